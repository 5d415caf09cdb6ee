#!/usr/bin/python3
"""Exports the model of a training checkpoint in the embedded weights format.

usage: /usr/bin/python3 export.py CHECKPOINT OUT
"""

import sys

import torch

from model import DenoiserNetwork, export


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    model = DenoiserNetwork()
    model.load_state_dict(torch.load(sys.argv[1])["model"])
    print("%d floats written to %s" % (export(model, sys.argv[2]), sys.argv[2]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
