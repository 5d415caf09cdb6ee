"""Writes the golden vectors of the C++ tests (dev-only).

    OPENBLAS_NUM_THREADS=1 /usr/bin/python3 tools/nn_reference/make_golden.py

tests/data/nn_golden_output.f32: 200 runs x 480 float32 samples of the reference model (float64
    inside) on the seeded weight set 1, fed the seeded noise stream 2 (uniform in +-0.5, 48240
    samples; run t reads samples 240t .. 240t + 479).
tests/data/nn_layer_cases.f32: outputs of PyTorch's own layers on seeded inputs (stream 3), in the
    order of `layer_cases` below; the C++ test draws the same inputs.
Prints the sequential float64 sum of the seeded weights, which the C++ test checks first.
"""
import os
import sys

import numpy as np
import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from reference import Enhancer, Network, export_weights, load_weights  # noqa: E402
from seeded import Splitmix64, seeded_weights  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DATA = os.path.join(ROOT, "tests", "data")
RUNS = 200


def t(a, *shape):
    return torch.from_numpy(a.astype(np.float64)).reshape(*shape)


def layer_cases():
    """Each case draws its tensors from one stream, inputs first; returns the outputs in order."""
    rng = Splitmix64(3)
    out = []
    # 1. ERB input convolution: [1][3][32], 3x3, 64 outputs, column padding 1.
    x, w = rng.uniform(-1, 1, 96), rng.uniform(-0.5, 0.5, 576)
    out.append(F.conv2d(t(x, 1, 1, 3, 32), t(w, 64, 1, 3, 3), padding=(0, 1)))
    # 2. Depthwise 1x3, stride 2 over 32 columns.
    x, w = rng.uniform(-1, 1, 64 * 32), rng.uniform(-0.5, 0.5, 192)
    out.append(F.conv2d(t(x, 1, 64, 1, 32), t(w, 64, 1, 1, 3), stride=(1, 2), padding=(0, 1), groups=64))
    # 3. The DF history convolution: [64][5][96], 5x1, 10 outputs, 2 groups.
    x, w = rng.uniform(-1, 1, 64 * 5 * 96), rng.uniform(-0.5, 0.5, 1600)
    out.append(F.conv2d(t(x, 1, 64, 5, 96), t(w, 10, 32, 5, 1), groups=2))
    # 4. Depthwise transposed convolution, 8 to 16 columns.
    x, w = rng.uniform(-1, 1, 64 * 8), rng.uniform(-0.5, 0.5, 192)
    out.append(F.conv_transpose2d(t(x, 1, 64, 1, 8), t(w, 64, 1, 1, 3), stride=(1, 2), padding=(0, 1),
                                  output_padding=(0, 1), groups=64))
    # 5. GRU cell, 24 inputs and 16 hidden units, three steps from h = 0.
    xs = rng.uniform(-1, 1, 3 * 24)
    w_ih, w_hh = rng.uniform(-0.5, 0.5, 48 * 24), rng.uniform(-0.5, 0.5, 48 * 16)
    b_ih, b_hh = rng.uniform(-0.1, 0.1, 48), rng.uniform(-0.1, 0.1, 48)
    cell = torch.nn.GRUCell(24, 16).double()
    with torch.no_grad():
        cell.weight_ih.copy_(t(w_ih, 48, 24))
        cell.weight_hh.copy_(t(w_hh, 48, 16))
        cell.bias_ih.copy_(t(b_ih, 48))
        cell.bias_hh.copy_(t(b_hh, 48))
        h = torch.zeros(1, 16, dtype=torch.float64)
        for step in range(3):
            h = cell(t(xs[24 * step:24 * step + 24], 1, 24), h)
            out.append(h.clone())
    # 6. Batch norm over [8][12].
    x = rng.uniform(-1, 1, 96)
    gamma, beta, mean = rng.uniform(0.5, 1.5, 8), rng.uniform(-0.1, 0.1, 8), rng.uniform(-0.1, 0.1, 8)
    var = rng.uniform(0.5, 2.0, 8)
    out.append(F.batch_norm(t(x, 1, 8, 12), t(mean, 8), t(var, 8), t(gamma, 8), t(beta, 8), training=False, eps=1e-5))
    # 7. Grouped linear, 64 inputs, 32 outputs, 4 groups ([4][16][8]).
    x, w = rng.uniform(-1, 1, 64), rng.uniform(-0.5, 0.5, 4 * 16 * 8)
    out.append(torch.einsum("gi,gio->go", t(x, 4, 16), t(w, 4, 16, 8)))
    return np.concatenate([o.detach().numpy().reshape(-1) for o in out]).astype("<f4")


def main():
    torch.set_num_threads(2)
    weights = seeded_weights(1)
    print("seeded weights 1: %d floats, sequential float64 sum %r (%s)"
          % (weights.size, float(np.cumsum(weights.astype(np.float64))[-1]),
             float(np.cumsum(weights.astype(np.float64))[-1]).hex()))
    network = load_weights(Network(), weights)
    assert np.array_equal(export_weights(network), weights), "export does not round-trip"
    enhancer = Enhancer(network)
    signal = Splitmix64(2).uniform(-0.5, 0.5, 240 * (RUNS + 1))
    outputs = np.stack([enhancer.run(signal[240 * r:240 * r + 480]) for r in range(RUNS)]).astype("<f4")
    tail = outputs[6:]
    print("output rms over runs 7..200: %.6g, max |x| %.6g" % (np.sqrt(np.mean(tail.astype(np.float64) ** 2)),
                                                               np.abs(tail).max()))
    outputs.tofile(os.path.join(DATA, "nn_golden_output.f32"))
    cases = layer_cases()
    cases.tofile(os.path.join(DATA, "nn_layer_cases.f32"))
    print("layer cases: %d floats" % cases.size)


if __name__ == "__main__":
    main()
