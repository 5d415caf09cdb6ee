#!/usr/bin/python3
"""Output-level calibration of trained weights (dev-only).

    OPENBLAS_NUM_THREADS=1 /usr/bin/python3 training/hq_training/calibrate.py /tmp/denoiser-corpus IN.bin OUT.bin

Trained weights may lift clean speech by a dB or two: the compressed spectral losses barely see a
steady level error in the loudest bins. This measures the lift on noise-free segments made as in
training (the speech of `data.SegmentMaker`, from a seed stream of its own), each brought to the
nominal active speech level of telephony, -26 dBFS (ITU-T P.56's reference level, here as the RMS of
the frames within 40 dB of the loudest), and started after a second of digital silence, the way a
talker starts after a muted input: the median over the segments of the output's level against the
input's, measured the same way. (The lift grows with the level, so the training's own wide level
spread would calibrate for speech far quieter than talkers' usual.)
Then it scales the deep-filter coefficient branch Q (the gamma and beta of its batch norm, which
feeds only a ReLU: an exact scaling of that branch's output) by the inverse and measures again, a
few rounds, until the median lift is within 0.05 dB. The coefficients' other branch (a tanh) is
left alone, which is why one round is not enough.
"""
import argparse
import os
import sys

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "denoiser_training"))
import mix  # noqa: E402
from data import SegmentMaker  # noqa: E402
from graph import FRAME, HOP, Frontend, SequenceModel, export_flat, import_flat  # noqa: E402

SEED = 950000
LEAD_SECONDS = 1.0
SPEECH_DBFS = -26.0
RATE = 48000


def segments(corpus, count, seconds):
    maker = SegmentMaker(corpus, seconds, SEED, speech_only_share=1.0)
    lead = np.zeros(int(LEAD_SECONDS * RATE))
    out = []
    for i in range(count):
        _, clean, _ = maker.segment(i)
        rms = mix.active_rms(clean)
        if rms > 0:
            out.append(np.concatenate([lead, clean * (10 ** (SPEECH_DBFS / 20) / rms)]))
    return out


def lifts_db(model, front, signals):
    """Level of the output against the input of each signal, in dB."""
    lifts = []
    with torch.no_grad():
        for x in signals:
            padded = np.concatenate([np.zeros(HOP), x, np.zeros(2 * FRAME)])
            spectrum = front.spectra(torch.from_numpy(padded).float()[None])
            erb, cplx = front.features(spectrum)
            gains, coef_re, coef_im = model(erb, cplx)
            frames = front.synthesise(*front.synthesis_spectrum(spectrum, gains, coef_re, coef_im))[0].numpy()
            y = np.zeros((frames.shape[0] + 1) * HOP)
            for t in range(frames.shape[0]):
                y[t * HOP:t * HOP + FRAME] += frames[t]
            lifts.append(20 * np.log10(mix.active_rms(y) / mix.active_rms(x)))
    return np.array(lifts)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("corpus")
    parser.add_argument("weights")
    parser.add_argument("out")
    parser.add_argument("--segments", type=int, default=64)
    parser.add_argument("--seconds", type=float, default=3.0)
    parser.add_argument("--threads", type=int, default=3)
    options = parser.parse_args()
    torch.set_num_threads(options.threads)
    model = SequenceModel()
    import_flat(model, np.fromfile(options.weights, dtype="<f4"))
    model.eval()
    front = Frontend(torch.float32)
    signals = segments(options.corpus, options.segments, options.seconds)
    total_db = 0.0
    for round_ in range(6):
        lifts = lifts_db(model, front, signals)
        lift = float(np.median(lifts))
        print("round %d: median lift %+.3f dB (quartiles %+.2f, %+.2f) over %d segments, Q scaled by %+.3f dB so far"
              % (round_, lift, np.percentile(lifts, 25), np.percentile(lifts, 75), len(lifts), total_db), flush=True)
        if abs(lift) <= 0.05:
            break
        scale = 10 ** (-lift / 20)
        with torch.no_grad():
            model.q[2].gamma.mul_(scale)
            model.q[2].beta.mul_(scale)
        total_db -= lift
    export_flat(model, options.out)
    print("%s: Q branch scaled by %+.3f dB" % (options.out, total_db))
    return 0


if __name__ == "__main__":
    sys.exit(main())
