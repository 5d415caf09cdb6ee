#!/usr/bin/python3
"""Calibrates the voice-activity output of trained weights: shifts the bias of its output layer
by the amount that maximises the accuracy of the decision at 0.5 on validation records, and
writes the weights with that bias. Nothing else changes, so the band gains stay as trained.

The records (mix.py output) must not overlap the training data: mix them from the same pool with
other seeds, e.g. babble validation segments with `--babble-share 1.0 --seed 900000`.

With --noise-alone P, only shifts that call at least a share P of the frames of noise-only
sequences (no speech target anywhere: babble alone, in babble validation records) non-speech are
tried; babble alone taken for a talker opens the line to the whole room.

usage: OPENBLAS_NUM_THREADS=1 /usr/bin/python3 calibrate_vad.py RECORDS_DIR WEIGHTS.bin OUT.bin
       [--threads N] [--range R] [--noise-alone P]
"""

import argparse
import sys

import numpy as np
import torch

from average import read_weights
from model import DenoiserNetwork, export
from train import load_sequences


def load_model(path):
    model = DenoiserNetwork()
    data = read_weights(path).copy()
    at = 0
    with torch.no_grad():
        for tensor in model.tensors():
            tensor.copy_(torch.from_numpy(data[at:at + tensor.numel()].reshape(tensor.shape)))
            at += tensor.numel()
    return model


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("records")
    parser.add_argument("weights")
    parser.add_argument("out")
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--range", type=float, default=3.0, help="largest bias shift tried, either way")
    parser.add_argument("--noise-alone", type=float, default=0.0,
                        help="least share of noise-only frames called non-speech")
    args = parser.parse_args()
    torch.set_num_threads(args.threads)
    torch.set_flush_denormal(True)
    features, _, vad, mask, _, _ = load_sequences([args.records], 1000)
    model = load_model(args.weights)
    model.eval()
    logits, targets, alone = [], [], []
    with torch.no_grad():
        for b in range(0, features.shape[0], 32):
            _, p, _ = model(features[b:b + 32])
            p = p.squeeze(-1).clamp(1e-7, 1 - 1e-7)
            keep = mask[b:b + 32] > 0
            logits.append(torch.log(p / (1 - p))[keep].numpy())
            targets.append(vad[b:b + 32][keep].numpy() > 0.5)
            noise_only = ((vad[b:b + 32] * mask[b:b + 32]).amax(dim=1) < 0.5).unsqueeze(1).expand_as(keep)
            alone.append(noise_only[keep].numpy())
    logits = np.concatenate(logits)
    targets = np.concatenate(targets)
    alone = np.concatenate(alone)
    shifts = np.linspace(-args.range, args.range, 121)
    accuracy = np.array([np.mean((logits + s >= 0) == targets) for s in shifts])
    quiet = np.array([np.mean(logits[alone] + s < 0) if alone.any() else 1.0 for s in shifts])
    allowed = quiet >= args.noise_alone
    if not allowed.any():
        print("no shift calls %.1f %% of the noise-only frames non-speech" % (100 * args.noise_alone))
        return 1
    chosen = int(np.argmax(np.where(allowed, accuracy, -1.0)))
    best = shifts[chosen]
    print("%d frames, %.1f %% speech, %d noise-only; accuracy at 0.5: %.2f %% as trained (noise-only called "
          "non-speech %.2f %%), %.2f %% with the bias shifted by %+.2f (noise-only %.2f %%)"
          % (len(targets), 100 * targets.mean(), alone.sum(), 100 * accuracy[len(shifts) // 2],
             100 * quiet[len(shifts) // 2], 100 * accuracy[chosen], best, 100 * quiet[chosen]))
    with torch.no_grad():
        model.vad_output.bias += float(best)
    export(model, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
