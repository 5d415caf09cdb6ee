"""Checks the trainable graph against the Python reference before any training (dev-only).

    OPENBLAS_NUM_THREADS=1 /usr/bin/python3 training/hq_training/check.py

1. The seeded weight set 1 of the golden vectors, loaded into `SequenceModel` and run over the
   golden noise stream in float64, reproduces tests/data/nn_golden_output.f32 (all 200 runs).
2. The initial (near pass-through) parameters give the same outputs in `SequenceModel` as in the
   reference's run-by-run `Enhancer`.
3. The same signal run in uneven chunks with the state carried over (`streams.run_chunk`, as the
   long-stream training runs it) gives the output of one run over the whole signal.
4. Export: 1,517,904 floats (6,071,616 bytes); the pass-through-equivalent parameters (all zero,
   gain beta 20, unit tap beta 1) export to exactly data/nn_weights.bin's pass-through set, and
   export/import round-trips.
"""
import os
import sys

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from graph import Frontend, SequenceModel, export_flat, import_flat  # noqa: E402
from streams import StreamState, run_chunk  # noqa: E402
from reference import Enhancer, Network, load_weights  # noqa: E402
from seeded import Splitmix64, seeded_weights  # noqa: E402

ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))


def run_sequence(model, signal, dtype=torch.float64):
    front = Frontend(dtype)
    x = torch.from_numpy(np.asarray(signal, dtype=np.float64)).to(dtype)[None]
    with torch.no_grad():
        spectrum = front.spectra(x)
        erb, cplx = front.features(spectrum)
        gains, cre, cim = model.to(dtype)(erb, cplx)
        re, im = front.synthesis_spectrum(spectrum, gains, cre, cim)
        return front.synthesise(re, im)[0].numpy()


def run_chunks(model, signal, bounds, dtype=torch.float64):
    front = Frontend(dtype)
    x = torch.from_numpy(np.asarray(signal, dtype=np.float64)).to(dtype)[None]
    with torch.no_grad():
        spectrum = front.spectra(x)
        erb, cplx = front.features(spectrum)
        delayed = front.delayed(spectrum)
        state = StreamState()
        frames = [front.synthesise(*run_chunk(model.to(dtype), front, delayed, erb, cplx, state, stop))
                  for stop in bounds]
        return torch.cat(frames, dim=1)[0].numpy()


def relative_error(a, b):
    return float(np.abs(a - b).max() / np.sqrt(np.mean(b.astype(np.float64) ** 2)))


def main():
    torch.set_num_threads(3)
    ok = True
    golden = np.fromfile(os.path.join(ROOT, "tests", "data", "nn_golden_output.f32"), dtype="<f4").reshape(-1, 480)
    signal = Splitmix64(2).uniform(-0.5, 0.5, 240 * (golden.shape[0] + 1))
    model = import_flat(SequenceModel(), seeded_weights(1))
    out = run_sequence(model, signal)[:golden.shape[0]]
    error = relative_error(out, golden)
    print("golden vectors: max |difference| / rms = %.3g over %d runs" % (error, golden.shape[0]))
    ok &= error < 1e-6

    chunked = run_chunks(model, signal, [5, 7, 60, 61, 130, golden.shape[0]])
    error = relative_error(chunked, out)
    print("in chunks with the state carried over against one run: %.3g" % error)
    ok &= error < 1e-9

    torch.manual_seed(1)
    model = SequenceModel()
    model.start_near_pass_through()
    flat = export_flat(model)
    enhancer = Enhancer(load_weights(Network(), flat))
    noise = Splitmix64(5).uniform(-0.3, 0.3, 240 * 121)
    reference = np.stack([enhancer.run(noise[240 * r:240 * r + 480]) for r in range(120)])
    out = run_sequence(import_flat(SequenceModel(), flat), noise)[:120]
    error = relative_error(out, reference)
    print("initial parameters against the reference Enhancer: %.3g" % error)
    ok &= error < 1e-6
    ok &= np.array_equal(export_flat(import_flat(SequenceModel(), flat)), flat)

    passthrough = SequenceModel()
    with torch.no_grad():
        for t in passthrough.tensors():
            t.zero_()
        passthrough.d0[1].beta.fill_(20.0)
        passthrough.q[2].beta[8] = 1.0
    flat = export_flat(passthrough)
    committed = np.fromfile(os.path.join(ROOT, "data", "nn_weights.bin"), dtype="<f4")
    expected = np.zeros(1517904, dtype=np.float32)
    expected[1082497] = 20.0
    expected[1084218] = 1.0
    print("export: %d bytes; pass-through layout %s; committed file is %s" % (
        flat.astype("<f4").nbytes, "equal" if np.array_equal(flat, expected) else "DIFFERENT",
        "the pass-through set" if np.array_equal(committed, expected) else "trained weights"))
    ok &= flat.astype("<f4").nbytes == 6071616 and np.array_equal(flat, expected)
    print("all checks passed" if ok else "CHECK FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
