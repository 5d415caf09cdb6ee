#!/usr/bin/python3
"""Averages weights in the nn_weights layout (dev-only).

    /usr/bin/python3 training/hq_training/average.py OUT.bin WEIGHTS.bin...
    /usr/bin/python3 training/hq_training/average.py --checkpoint FROM.pt OUT.pt WEIGHTS.bin...

The candidates of one training line (exported by train.py at its validations) wander around a
minimum at a constant learning rate; their mean usually lies nearer to it than any one of them.
Every tensor is averaged value by value (batch norm is in its inference form, so its gamma and beta
average like any weight). Calibrate the mean (calibrate.py) before evaluating or committing it.

With --checkpoint, OUT.pt is the training checkpoint FROM.pt (optimizer, step, curves) with the
mean as its model, so that training can go on from the mean; its state records the files averaged
("averaged_from").
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "nn_reference"))
from reference import TOTAL_FLOATS  # noqa: E402


def mean(paths):
    total = np.zeros(TOTAL_FLOATS)
    for path in paths:
        weights = np.fromfile(path, dtype="<f4")
        if weights.size != TOTAL_FLOATS:
            raise ValueError("%s holds %d floats, not %d" % (path, weights.size, TOTAL_FLOATS))
        total += weights
    return (total / len(paths)).astype("<f4")


def write_checkpoint(source, out, paths):
    import torch
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from graph import SequenceModel, import_flat
    saved = torch.load(source)
    model = SequenceModel()
    model.load_state_dict(saved["model"])
    import_flat(model, mean(paths))
    saved["model"] = {k: v.detach().float() for k, v in model.state_dict().items()}
    saved["state"]["averaged_from"] = [os.path.basename(p) for p in paths]
    torch.save(saved, out)


def main():
    args = sys.argv[1:]
    if args[:1] == ["--checkpoint"] and len(args) >= 4:
        write_checkpoint(args[1], args[2], args[3:])
        return 0
    if len(args) < 2 or args[0].startswith("-"):
        print(__doc__, file=sys.stderr)
        return 2
    mean(args[1:]).tofile(args[0])
    return 0


if __name__ == "__main__":
    sys.exit(main())
