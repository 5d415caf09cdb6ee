#!/usr/bin/python3
"""Shows on which side of the ideal band gains a network's errors lie, on mix.py records no weights
trained on, in the band domain of band_scores.py: whether its gains during speech sit above the
targets (noise kept) or below them (speech removed), and so whether the loss's weight on
under-estimates (--under-weight, --narrowband-under-weight of train.py) is what limits the SDR gain.

Per talker group (8 kHz, 16 kHz, wideband) and input SDR (the noisy input's, per sequence):
  - of the squared gain error sum (g - t)^2 E on speech frames (voice target above 0.5), the share
    where g > t (noise kept) and where g < t (speech removed), and that error over the input's;
  - on the speech frames of inputs under 10 dB, per target-gain class, the class's share of the
    error, how much of it is noise kept, and the energy-weighted mean of 20 log10(g / t);
  - the level kept and SDR gain of the gains raised to powers p (p > 1 removes more of everything):
    if a p above 1 scores better, the network keeps more noise than its errors can afford.

usage: OPENBLAS_NUM_THREADS=1 /usr/bin/python3 gain_bias.py RECORDS_DIR WEIGHTS.bin
"""

import sys

import numpy as np
import torch

from band_scores import GROUPS, Records

SNR_BINS = ((-99, 0), (0, 5), (5, 10), (10, 15), (15, 99))
TARGET_CLASSES = ((0.0, 0.25), (0.25, 0.5), (0.5, 0.75), (0.75, 1.01))
POWERS = (0.8, 1.0, 1.15, 1.3, 1.5, 2.0)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    torch.set_num_threads(1)
    torch.set_flush_denormal(True)
    r = Records(sys.argv[1])
    g = r.gains(sys.argv[2])
    snr = 10 * np.log10(np.maximum(r.speech, 1e-12) / np.maximum(r.input_error, 1e-12))
    speech = r.scored & (r.vad > 0.5)[..., None]
    error = r.scored * (g - r.t) ** 2 * r.energy
    input_error = r.scored * (1 - r.t) ** 2 * r.energy
    kept = g > r.t
    print("speech frames: error share noise kept / speech removed, error over the input's")
    for name, low, high in GROUPS:
        for lo, hi in SNR_BINS:
            sel = r.group(low, high) & (snr >= lo) & (snr < hi)
            if sel.any():
                e = (error * speech)[sel]
                print("%-15s input %+3d..%+3d dB (%3d): %5.1f %% / %5.1f %%, %.3f" % (
                    name, lo, hi, sel.sum(), 100 * e[kept[sel]].sum() / e.sum(),
                    100 * e[~kept[sel]].sum() / e.sum(), e.sum() / (input_error * speech)[sel].sum()))
    print("speech frames of inputs under 10 dB, by target gain t: share of the error, of it noise kept, "
          "mean 20 log10(g / t)")
    for name, low, high in GROUPS:
        sel = r.group(low, high) & (snr < 10)
        e, s, t, gs = error[sel], speech[sel], r.t[sel], g[sel]
        row = []
        for a, b in TARGET_CLASSES:
            m = s & (t >= a) & (t < b)
            w = (r.energy[sel] * np.maximum(t, 0.05) ** 2)[m]
            ratio = 20 * np.log10(np.maximum(gs[m], 1e-4) / np.maximum(t[m], 0.05))
            row.append("t %.2f-%.2f: %4.1f %%, %3.0f %%, %+.2f dB" % (
                a, min(b, 1.0), 100 * e[m].sum() / e[s].sum(), 100 * e[m & kept[sel]].sum() / max(e[m].sum(), 1e-12),
                (w * ratio).sum() / w.sum()))
        print("%-15s %s" % (name, " | ".join(row)))
    print("gains raised to p: level kept / SDR gain")
    for p in POWERS:
        level, gain = r.scores(g ** p)
        print("p %.2f  %s" % (p, " | ".join("%s %+.2f / %+.2f dB" % (name, level[r.group(low, high)].mean(),
                                                                     gain[r.group(low, high)].mean())
                                           for name, low, high in GROUPS)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
