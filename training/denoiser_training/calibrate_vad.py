#!/usr/bin/python3
"""Calibrates the voice-activity output of trained weights: shifts the bias of its output layer
by the amount that maximises the accuracy of the decision at 0.5 on validation records, and
writes the weights with that bias. Nothing else changes, so the band gains stay as trained.

The records (mix.py output) must not overlap the training data: mix them from the same pool with
other seeds, e.g. babble validation segments with `--babble-share 1.0 --seed 900000`.

usage: OPENBLAS_NUM_THREADS=1 /usr/bin/python3 calibrate_vad.py RECORDS_DIR WEIGHTS.bin OUT.bin
       [--threads N] [--range R]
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
    args = parser.parse_args()
    torch.set_num_threads(args.threads)
    torch.set_flush_denormal(True)
    features, _, vad, mask, _, _ = load_sequences([args.records], 1000)
    model = load_model(args.weights)
    model.eval()
    logits, targets = [], []
    with torch.no_grad():
        for b in range(0, features.shape[0], 32):
            _, p, _ = model(features[b:b + 32])
            p = p.squeeze(-1).clamp(1e-7, 1 - 1e-7)
            keep = mask[b:b + 32] > 0
            logits.append(torch.log(p / (1 - p))[keep].numpy())
            targets.append(vad[b:b + 32][keep].numpy() > 0.5)
    logits = np.concatenate(logits)
    targets = np.concatenate(targets)
    shifts = np.linspace(-args.range, args.range, 121)
    accuracy = np.array([np.mean((logits + s >= 0) == targets) for s in shifts])
    best = shifts[int(np.argmax(accuracy))]
    print("%d frames, %.1f %% speech; accuracy at 0.5: %.2f %% as trained, %.2f %% with the bias shifted by %+.2f"
          % (len(targets), 100 * targets.mean(), 100 * accuracy[len(shifts) // 2], 100 * accuracy.max(), best))
    with torch.no_grad():
        model.vad_output.bias += float(best)
    export(model, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
