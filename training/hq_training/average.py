#!/usr/bin/python3
"""Averages weights in the nn_weights layout (dev-only).

    /usr/bin/python3 training/hq_training/average.py OUT.bin WEIGHTS.bin...

The candidates of one training line (exported by train.py at its validations) wander around a
minimum at a constant learning rate; their mean usually lies nearer to it than any one of them.
Every tensor is averaged value by value (batch norm is in its inference form, so its gamma and beta
average like any weight). Calibrate the mean (calibrate.py) before evaluating or committing it.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "nn_reference"))
from reference import TOTAL_FLOATS  # noqa: E402


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    total = np.zeros(TOTAL_FLOATS)
    for path in sys.argv[2:]:
        weights = np.fromfile(path, dtype="<f4")
        if weights.size != TOTAL_FLOATS:
            raise ValueError("%s holds %d floats, not %d" % (path, weights.size, TOTAL_FLOATS))
        total += weights
    (total / (len(sys.argv) - 2)).astype("<f4").tofile(sys.argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main())
