#!/usr/bin/python3
"""Scores weights files on mix.py records the way the speech evaluation scores audio, in the band
domain: per sequence, the talker level kept (20 log10 of <y, c> / <c, c>) and the SDR gain
(SDR of the gains over that of the noisy input), where the noisy band energies E are recovered
from the features (the inverse of the cepstrum; its first six coefficients are three-frame sums,
taken as the middle frame's) and the talker's as t^2 E (t the gain target):
  <y, c> = sum g t E,  <c, c> = sum t^2 E,  error = sum (g - t)^2 E,  input error = sum (1 - t)^2 E
over the scored bands of the frames the network runs on. Sequences are grouped by their top scored
band: talkers through the 8 kHz round trip (band 15 or below), through 16 kHz (16-18) and wideband.
Only segments with both speech and noise count. The records must not have trained the weights.

usage: OPENBLAS_NUM_THREADS=1 /usr/bin/python3 band_scores.py RECORDS_DIR WEIGHTS.bin... [--threads N]
"""

import argparse
import sys

import numpy as np
import torch

from calibrate_vad import load_model
from model import BANDS, FEATURES
from train import load_sequences

GROUPS = (("8 kHz talkers", 0, 15), ("16 kHz talkers", 16, 18), ("wideband", 19, BANDS - 1))


def band_energies(features):
    """-> the noisy band energies of each frame from its cepstrum (features [..., :BANDS])."""
    i = np.arange(BANDS)[:, None]
    j = np.arange(BANDS)[None, :]
    table = np.sqrt(np.where(i == 0, 1.0, 2.0) / BANDS) * np.cos(np.pi * (j + 0.5) * i / BANDS)
    cepstrum = features[..., :BANDS].astype(np.float64).copy()
    cepstrum[..., :6] /= 3.0
    cepstrum[..., 0] += 12.0
    cepstrum[..., 1] += 4.0
    return np.maximum(10.0 ** (cepstrum @ table) - 1e-2, 0.0)


class Records:
    """The records of RECORDS_DIR as scored here: features, voice-activity targets, band energies,
    clipped gain targets t, the scored cells, per sequence its top scored band, talker and input
    error energies, and whether it holds both speech and noise."""

    def __init__(self, path):
        self.features, gains, vad, mask, _, _ = load_sequences([path], 1000)
        self.vad = vad.numpy()
        self.energy = band_energies(self.features.numpy())
        target = gains.numpy()
        self.scored = (target >= 0) & (mask.numpy()[..., None] > 0)
        self.t = np.clip(target, 0.0, 1.0)
        self.top = np.array([np.flatnonzero(s.any(axis=0)).max() if s.any() else -1 for s in self.scored])
        self.speech = (self.scored * self.t * self.t * self.energy).sum(axis=(1, 2))
        self.input_error = (self.scored * (1 - self.t) ** 2 * self.energy).sum(axis=(1, 2))
        self.both = ((self.speech > 0) & (self.input_error > 1e-3 * self.speech)
                     & (self.input_error < 1e3 * self.speech))

    def gains(self, path):
        """-> the band gains of the weights file at path on every frame."""
        model = load_model(path)
        model.eval()
        with torch.no_grad():
            return torch.cat([model(self.features[b:b + 64])[0] for b in range(0, len(self.features), 64)]).numpy()

    def scores(self, g):
        """-> per sequence, the talker level kept and the SDR gain (dB) of band gains g."""
        c = self.scored * self.energy
        kept = 20 * np.log10(np.maximum((c * g * self.t).sum(axis=(1, 2)), 1e-12) / np.maximum(self.speech, 1e-12))
        error = (c * (g - self.t) ** 2).sum(axis=(1, 2))
        return kept, 10 * np.log10(np.maximum(self.input_error, 1e-12) / np.maximum(error, 1e-12))

    def group(self, low, high):
        """-> the sequences with speech and noise whose top scored band lies in [low, high]."""
        return self.both & (self.top >= low) & (self.top <= high)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("records")
    parser.add_argument("weights", nargs="+")
    parser.add_argument("--threads", type=int, default=1)
    args = parser.parse_args()
    torch.set_num_threads(args.threads)
    torch.set_flush_denormal(True)
    r = Records(args.records)
    for path in args.weights:
        kept, gain = r.scores(r.gains(path))
        row = []
        for name, low, high in GROUPS:
            sel = r.group(low, high)
            row.append("%s (%d): level %+.2f dB, SDR gain %+.2f dB" % (name, sel.sum(), kept[sel].mean(),
                                                                     gain[sel].mean()))
        print("%s: %s" % (path, "; ".join(row)), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
