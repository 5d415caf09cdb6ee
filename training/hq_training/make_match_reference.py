#!/usr/bin/python3
"""The reference output of the C++-vs-Python match test (dev-only).

    build/tools/speech_eval/speech_eval --write-match-input /tmp/hq-match-input.f32
    OPENBLAS_NUM_THREADS=1 /usr/bin/python3 training/hq_training/make_match_reference.py \
        /tmp/hq-match-input.f32 data/nn_weights.bin tests/data/nn_match_output.f32

INPUT: the noisy signal (float32, 48 kHz, no header) of N samples. The reference model
(tools/nn_reference Enhancer, float64 inside) with WEIGHTS runs on the windows
INPUT[240 r .. 240 r + 479], r = 0 .. (N - 480) / 240; all runs' 480 outputs are written as
float32, run after run, to OUTPUT.
"""
import os
import sys

import numpy as np
import torch

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "nn_reference"))
from reference import Enhancer, Network, load_weights  # noqa: E402


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    torch.set_num_threads(1)
    signal = np.fromfile(sys.argv[1], dtype="<f4").astype(np.float64)
    weights = np.fromfile(sys.argv[2], dtype="<f4")
    enhancer = Enhancer(load_weights(Network(), weights))
    runs = (signal.size - 480) // 240 + 1
    out = np.stack([enhancer.run(signal[240 * r:240 * r + 480]) for r in range(runs)]).astype("<f4")
    out.tofile(sys.argv[3])
    tail = out[6:].astype(np.float64)
    print("%d samples, %d runs; rms of runs 7 onward %.6g" % (signal.size, runs, np.sqrt(np.mean(tail ** 2))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
