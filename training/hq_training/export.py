#!/usr/bin/python3
"""Exports a training checkpoint's weights in the nn_weights layout (dev-only).

    /usr/bin/python3 training/hq_training/export.py training/hq_training/checkpoint.pt OUT.bin

Writes 1,517,904 little-endian float32 values (6,071,616 bytes), the tensors of the 48 layers in
the model's construction order (the layout of data/nn_weights.bin).
"""
import os
import sys

import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from graph import SequenceModel, export_flat  # noqa: E402


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    model = SequenceModel()
    model.load_state_dict(torch.load(sys.argv[1])["model"])
    flat = export_flat(model, sys.argv[2])
    print("%s: %d floats, %d bytes, after step %d" % (sys.argv[2], flat.size, os.path.getsize(sys.argv[2]),
                                                     torch.load(sys.argv[1])["state"]["step"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
