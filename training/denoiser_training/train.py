#!/usr/bin/python3
"""Trains the denoiser network on records from mix.py and exports the weights file.

Each record (66 float32, see tools/denoiser_dump) holds the noisy frame's 42 features, 22 band
gain targets (-1 = not scored), the voice-activity target and a silence flag. Silent frames are
dropped, as the core skips the network on them; each segment becomes one training sequence.

Loss: over scored bands, squared error of the square-rooted gains plus a quartic term, with
under-estimates of the gain (speech removed) weighted double; plus binary cross-entropy of the
voice-activity output (weight W of --vad-weight, 0.5 by default) on the frames whose target is not
negative; --under-weight sets the weight
of under-estimates (2 by default), --narrowband-under-weight their weight in band-limited sequences
(no band above --narrowband-top-band scored: talkers through the 8 or 16 kHz round trip and
low-passed voices), where the network cut speech most. Adam, learning rate 1e-3
decaying, fixed seed; truncated back-propagation through time over CHUNK frames with the state
carried through each segment.

The checkpoint (model, optimiser, epoch) is written to CHECKPOINT after every epoch and resumed
from when it exists, so training survives the end of a session. The epoch with the best
validation loss is exported to EXPORT (the validation split holds out whole segments); with
--candidates every epoch is also exported to DIR/epoch-NNN.bin, for evaluation on held-out speech. After a change of the data or of the loss,
--reset-best forgets the checkpoint's best validation loss (it was measured on other terms).

Fresh data per epoch: with --fresh ROOT, each epoch also trains on the next unused chunk directory
ROOT/*/ that holds a DONE file (mix.py output written while training runs; the newest chunk again
when none is new), beside a random share --base-share of the training split of DATA_DIR. Chunks
never validate; the validation split stays that of DATA_DIR, so epochs compare on equal terms.

--restart-lr LR restarts the learning-rate schedule at LR when resuming (a warm restart: the rate
decays as 1 / (1 + 0.1 k) over the k epochs since); the checkpoint remembers it, so resuming
again with the same option continues the restarted schedule.

usage: OPENBLAS_NUM_THREADS=1 /usr/bin/python3 train.py DATA_DIR... --checkpoint PATH --export PATH
       [--epochs N] [--threads N] [--batch N] [--chunk N] [--segment-frames N] [--seed S] [--max-minutes M]
       [--vad-weight W] [--candidates DIR] [--reset-best] [--warmup-frames N]
       [--clean-restarts N] [--under-weight W] [--narrowband-under-weight W] [--narrowband-top-band B]
       [--fresh ROOT --base-share P] [--restart-lr LR] [--score WEIGHTS...]

With --score, nothing trains: the validation loss of each weights file is printed, on the same
split and loss as training with the same data and options, so candidates of different runs and
the committed weights compare on equal terms.
"""

import argparse
import glob
import os
import sys
import time

import numpy as np
import torch

from model import BANDS, FEATURES, DenoiserNetwork, export

RECORD = FEATURES + BANDS + 2


def load_sequences(data_dirs, segment_frames, warmup_frames=0, clean_restarts=0):
    """-> features, gain targets, voice-activity targets, frame masks, and per sequence the number
    of the segment it comes from and the index of its data directory."""
    parts = sorted((path, i) for i, d in enumerate(data_dirs) for path in glob.glob(os.path.join(d, "part-*.f32")))
    features, gains, vad, mask, source, origin = [], [], [], [], [], []
    segment_count = 0
    directory = 0

    def add(seq, warmup=0, length=None):
        n = seq.shape[0] if length is None else min(length, seq.shape[0])
        padded = np.zeros((segment_frames, RECORD), dtype=np.float32)
        padded[:n] = seq[:n]
        padded[:warmup, FEATURES:FEATURES + BANDS] = -1.0
        m = np.zeros(segment_frames, dtype=np.float32)
        m[:n] = 1.0
        features.append(padded[:, :FEATURES])
        gains.append(padded[:, FEATURES:FEATURES + BANDS])
        vad.append(padded[:, FEATURES + BANDS])
        mask.append(m)
        source.append(segment_count)
        origin.append(directory)

    for path, directory in parts:
        records = np.fromfile(path, dtype=np.float32)
        records = records[:records.size // RECORD * RECORD].reshape(-1, RECORD)
        segments = records.shape[0] // segment_frames
        for s in range(segments):
            whole = records[s * segment_frames:(s + 1) * segment_frames]
            silent = whole[:, -1] != 0.0
            seg = whole[~silent]  # the core skips the network on silent frames
            if seg.shape[0] < 50:
                continue
            segment_count += 1
            # Before the first speech of a sequence the network starts from a zero state and has
            # not heard the noise yet: its gains are not scored there, so it is not taught to
            # mute whatever comes first.
            voiced = np.flatnonzero(seg[:, FEATURES + BANDS] > 0.5)
            add(seg, min(warmup_frames, voiced[0] if voiced.size else seg.shape[0]))
            targets = seg[:, FEATURES:FEATURES + BANDS]
            scored = targets[targets >= 0.0]
            if clean_restarts and scored.size and (scored > 0.95).mean() > 0.98:
                # Noise-free speech: every resumption after digital silence is also a sequence of
                # its own, from a zero state, as a talker's first word out of silence meets the
                # core. Such onsets are otherwise rare (one per segment at most).
                position = np.cumsum(~silent) - 1  # index into seg of each non-silent frame
                starts = np.flatnonzero(~silent[1:] & silent[:-1]) + 1
                for start in starts:
                    add(seg[position[start]:], length=clean_restarts)
    return (torch.from_numpy(np.stack(features)), torch.from_numpy(np.stack(gains)),
            torch.from_numpy(np.stack(vad)), torch.from_numpy(np.stack(mask)), np.array(source), np.array(origin))


def band_limited(gains, mask, top_band):
    """-> per sequence, whether no band above top_band is ever scored (a narrowband talker)."""
    scored = ((gains >= 0) & (mask.unsqueeze(-1) > 0)).any(dim=1)
    return ~scored[:, top_band + 1:].any(dim=1) & scored.any(dim=1)


def under_weights(gains, mask, args):
    """-> per sequence, the weight of its gain under-estimates."""
    narrow = band_limited(gains, mask, args.narrowband_top_band)
    weight = args.under_weight if args.narrowband_under_weight is None else args.narrowband_under_weight
    return narrow.float() * weight + (~narrow).float() * args.under_weight


def split_by_segment(source, share, rng):
    """-> (validation, training) sequence indices. Whole segments are held out, so a sequence cut
    from a segment (a clean restart) never validates while its parent segment trains."""
    segments = np.unique(source)
    held = segments[rng.permutation(len(segments))[:max(1, int(len(segments) * share))]]
    in_validation = np.isin(source, held)
    return np.flatnonzero(in_validation), np.flatnonzero(~in_validation)


def loss_terms(model, features, target_gains, target_vad, mask, state=None, under_weight=2.0):
    """under_weight: a number, or one weight per sequence of the batch."""
    gains, vad, state = model(features, state)
    vad = vad.squeeze(-1)
    scored = (target_gains >= 0).float() * mask.unsqueeze(-1)
    target = target_gains.clamp(min=0)
    diff = torch.sqrt(gains + 1e-9) - torch.sqrt(target + 1e-9)
    if torch.is_tensor(under_weight):
        under_weight = under_weight.view(-1, 1, 1)
    weight = torch.where(diff < 0, under_weight, 1.0)
    gain_loss = (scored * weight * (diff * diff + 5.0 * diff ** 4)).sum() / scored.sum().clamp(min=1)
    eps = 1e-6
    # A negative voice-activity target is left unscored (mix.py --turn-voice-unscored).
    vad_mask = mask * (target_vad >= 0).float()
    target_vad = target_vad.clamp(min=0)
    bce = -(target_vad * torch.log(vad + eps) + (1 - target_vad) * torch.log(1 - vad + eps))
    vad_loss = (bce * vad_mask).sum() / vad_mask.sum().clamp(min=1)
    with torch.no_grad():
        accuracy = (((vad > 0.5).float() == target_vad).float() * vad_mask).sum() / vad_mask.sum().clamp(min=1)
    return gain_loss, vad_loss, accuracy, state


def validate(model, data, valid, args):
    """-> mean (gain loss, voice-activity loss, accuracy) over the validation batches."""
    features, gains, vad, mask, under = data
    model.eval()
    with torch.no_grad():
        vt = np.zeros(3)
        vb = 0
        for b in range(0, len(valid), args.batch):
            idx = torch.from_numpy(valid[b:b + args.batch])
            g, v, a, _ = loss_terms(model, features[idx], gains[idx], vad[idx], mask[idx],
                                    under_weight=under[idx])
            vt += [g.item(), v.item(), a.item()]
            vb += 1
    return vt / max(vb, 1)


def batches_of(dataset, sequences, args):
    """-> [(dataset, sequence indices)] in batches; sequences of one chunk or less are batched
    together, so their batches stop early."""
    lengths = dataset[-1]
    short = lengths[sequences] <= args.chunk
    ordered = np.concatenate([sequences[~short], sequences[short]])
    return [(dataset, torch.from_numpy(ordered[b:b + args.batch])) for b in range(0, len(ordered), args.batch)]


def next_chunk(root, used):
    """-> the oldest complete chunk directory under root not in used (None when there is none)."""
    done = sorted(os.path.abspath(os.path.dirname(p)) for p in glob.glob(os.path.join(root, "*", "DONE")))
    new = [d for d in done if d not in used]
    return new[0] if new else None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("data", nargs="+", help="directories of mix.py records")
    parser.add_argument("--checkpoint", required=True)
    parser.add_argument("--export", required=True)
    parser.add_argument("--epochs", type=int, default=40)
    parser.add_argument("--threads", type=int, default=3)
    parser.add_argument("--batch", type=int, default=64)
    parser.add_argument("--chunk", type=int, default=100, help="frames of back-propagation through time")
    parser.add_argument("--segment-frames", type=int, default=1000)
    parser.add_argument("--validation", type=float, default=0.05, help="share of the segments held out")
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--max-minutes", type=float, default=0.0, help="stop after this long (0: no limit)")
    parser.add_argument("--vad-weight", type=float, default=0.5, help="weight of the voice-activity loss")
    parser.add_argument("--candidates", default=None, help="export every epoch into this directory")
    parser.add_argument("--reset-best", action="store_true", help="ignore the checkpoint's best validation loss")
    parser.add_argument("--warmup-frames", type=int, default=0,
                        help="gains not scored before a sequence's first speech, up to this many frames")
    parser.add_argument("--under-weight", type=float, default=2.0,
                        help="weight of gain under-estimates (speech removed) against over-estimates")
    parser.add_argument("--narrowband-under-weight", type=float, default=None,
                        help="weight of gain under-estimates in band-limited sequences (default: --under-weight)")
    parser.add_argument("--narrowband-top-band", type=int, default=18,
                        help="a sequence with no band above this one scored counts as band-limited")
    parser.add_argument("--fresh", default=None, help="directory of mix.py chunks, one new chunk per epoch")
    parser.add_argument("--base-share", type=float, default=1.0,
                        help="share of the DATA_DIR training split trained on per epoch")
    parser.add_argument("--clean-restarts", type=int, default=0,
                        help="noise-free speech also trains from a zero state after each silence, this many frames")
    parser.add_argument("--restart-lr", type=float, default=None,
                        help="on resuming, restart the learning-rate schedule at this rate (once per checkpoint)")
    parser.add_argument("--score", nargs="+", default=None, metavar="WEIGHTS",
                        help="only print the validation loss of these weights files (same split and loss)")
    args = parser.parse_args()

    torch.set_num_threads(args.threads)
    torch.set_flush_denormal(True)
    torch.manual_seed(args.seed)
    rng = np.random.default_rng(args.seed)

    features, gains, vad, mask, source, origin = load_sequences(args.data, args.segment_frames, args.warmup_frames,
                                                                args.clean_restarts)
    lengths = mask.sum(dim=1).numpy().astype(np.int64)
    valid, train = split_by_segment(source, args.validation, rng)
    print("sequences: %d train, %d validation (%.1f h scored)" % (len(train), len(valid), mask.sum() / 360000.0),
          flush=True)
    data = (features, gains, vad, mask, under_weights(gains, mask, args))
    if args.score:
        from calibrate_vad import load_model
        # Each data directory's share of the split too: weights trained before this split saw
        # most of its older segments.
        subsets = [("all", valid)] + [(d, valid[origin[valid] == i]) for i, d in enumerate(args.data)]
        for path in args.score:
            model = load_model(path)
            for name, subset in subsets:
                g, v, a = validate(model, data, subset, args)
                print("%s on %s (%d sequences): valid gain %.5f vad %.4f acc %.3f, loss %.5f"
                      % (path, name, len(subset), g, v, a, g + args.vad_weight * v), flush=True)
        return 0

    model = DenoiserNetwork()
    optimiser = torch.optim.Adam(model.parameters(), lr=1e-3)
    scheduler = torch.optim.lr_scheduler.LambdaLR(optimiser, lambda e: 1.0 / (1.0 + 0.1 * e))
    start_epoch = 0
    best = float("inf")
    restart_lr = args.restart_lr
    if os.path.exists(args.checkpoint):
        state = torch.load(args.checkpoint)
        model.load_state_dict(state["model"])
        optimiser.load_state_dict(state["optimiser"])
        scheduler.load_state_dict(state["scheduler"])
        start_epoch = state["epoch"]
        if not args.reset_best:
            best = state.get("best", best)
        print("resumed after epoch %d (best validation %.5f)" % (start_epoch, best), flush=True)
        if args.restart_lr is not None and state.get("restart_lr") != args.restart_lr:
            # A warm restart: the decay starts again from this rate (the resumed schedule had
            # decayed to a rate at which new data hardly moved the weights any more).
            for group in optimiser.param_groups:
                group["lr"] = group["initial_lr"] = args.restart_lr
            scheduler = torch.optim.lr_scheduler.LambdaLR(optimiser, lambda e: 1.0 / (1.0 + 0.1 * e))
            print("learning rate restarted at %g" % args.restart_lr, flush=True)
        restart_lr = args.restart_lr if args.restart_lr is not None else state.get("restart_lr")

    base = data + (lengths,)
    used = set(os.path.abspath(d) for d in args.data)
    fresh = None
    started = time.time()
    for epoch in range(start_epoch, args.epochs):
        model.train()
        epoch_rng = np.random.default_rng(args.seed * 1000 + epoch)
        picked = train[epoch_rng.permutation(len(train))[:max(1, int(round(len(train) * args.base_share)))]]
        batches_list = batches_of(base, picked, args)
        if args.fresh:
            chunk = next_chunk(args.fresh, used)
            if chunk:
                used.add(chunk)
                f, g, v, m, _, _ = load_sequences([chunk], args.segment_frames, args.warmup_frames,
                                                  args.clean_restarts)
                fresh = (f, g, v, m, under_weights(g, m, args), m.sum(dim=1).numpy().astype(np.int64))
                print("fresh chunk %s: %d sequences" % (chunk, len(f)), flush=True)
            if fresh is not None:
                batches_list += batches_of(fresh, np.arange(len(fresh[0])), args)
        totals = np.zeros(3)
        batches = 0
        for k in epoch_rng.permutation(len(batches_list)):
            (features_, gains_, vad_, mask_, under_, lengths_), idx = batches_list[k]
            frames = int(lengths_[idx.numpy()].max())
            # Truncated back-propagation: the state runs through the whole segment, gradients
            # through args.chunk frames (long autograd graphs are slow on the CPU).
            state = None
            for c in range(0, frames, args.chunk):
                window = slice(c, c + args.chunk)
                g, v, a, state = loss_terms(model, features_[idx, window], gains_[idx, window], vad_[idx, window],
                                            mask_[idx, window], state, under_[idx])
                state = tuple(h.detach() for h in state)
                loss = g + args.vad_weight * v
                optimiser.zero_grad()
                loss.backward()
                torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
                optimiser.step()
                totals += [g.item(), v.item(), a.item()]
                batches += 1
        scheduler.step()
        vt = validate(model, data, valid, args)
        totals /= max(batches, 1)
        score = vt[0] + args.vad_weight * vt[1]
        print("epoch %3d  train gain %.5f vad %.4f acc %.3f | valid gain %.5f vad %.4f acc %.3f | %.0f s"
              % (epoch + 1, totals[0], totals[1], totals[2], vt[0], vt[1], vt[2], time.time() - started), flush=True)
        if args.candidates:
            os.makedirs(args.candidates, exist_ok=True)
            export(model, os.path.join(args.candidates, "epoch-%03d.bin" % (epoch + 1)))
        if score < best:
            best = score
            export(model, args.export)
            print("  exported %s" % args.export, flush=True)
        tmp = args.checkpoint + ".tmp"
        torch.save({"model": model.state_dict(), "optimiser": optimiser.state_dict(),
                    "scheduler": scheduler.state_dict(), "epoch": epoch + 1, "best": best,
                    "restart_lr": restart_lr}, tmp)
        os.replace(tmp, args.checkpoint)
        if args.max_minutes > 0 and time.time() - started > args.max_minutes * 60:
            print("time limit reached", flush=True)
            break
    return 0


if __name__ == "__main__":
    sys.exit(main())
