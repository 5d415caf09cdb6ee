#!/usr/bin/python3
"""Writes a checkpoint's validation curves as a tab-separated table (dev-only).

    OPENBLAS_NUM_THREADS=1 /usr/bin/python3 training/hq_training/curve.py training/hq_training/checkpoint.pt \
        > training/hq_training/validation_curve.tsv

One row per validation: the step, the base validation segments' loss and terms, and where they were
measured, the SI-SDR gain and talker level of their noisy segments, then the further kinds' and the
pool's loss with the same two figures (the SI-SDR term, in bels, from the stage that added it), and those of narrowband steady noise (train.py
--narrowband-validation) where measured. The losses of one row are those of the recipe phase the step belongs to (the phases
are listed first): totals of different phases weigh their terms differently; the magnitude and
complex terms are alike throughout.
"""
import sys

import torch

TERMS = ("loss", "magnitude", "complex", "level", "multi-resolution magnitude", "multi-resolution complex",
         "talker level", "envelope correlation", "SI-SDR")


def main():
    state = torch.load(sys.argv[1])["state"]
    for phase in state.get("phases", []):
        print("# phase from step %d: speech-only share %s, learning rate %s%s" % (
            phase[0], phase[1], phase[2], "".join(", %s" % p for p in phase[3:])))
    further = {row[0]: row for row in state.get("validation_further", [])}
    pool = {row[0]: row for row in state.get("validation_pool", [])}
    narrowband = {row[0]: row for row in state.get("validation_narrowband", [])}
    figures = {row[0]: row for row in state.get("validation_figures", [])}
    print("step\t" + "\t".join(TERMS) + "\tSI-SDR gain dB\ttalker level dB\tfurther kinds loss\tSI-SDR gain dB\ttalker level dB"
          "\tpool loss\tSI-SDR gain dB\ttalker level dB\tnarrowband steady loss\tSI-SDR gain dB\ttalker level dB")
    for row in state["validation"]:
        step = row[0]
        cells = ["%.6f" % v for v in row[1:]] + [""] * (len(TERMS) + 1 - len(row))
        b = figures.get(step)
        cells += ["%.2f" % b[1], "%+.2f" % b[2]] if b else ["", ""]
        f = further.get(step)
        cells += ["%.6f" % f[1], "%.2f" % f[-2], "%+.2f" % f[-1]] if f else ["", "", ""]
        for table in (pool, narrowband):
            p = table.get(step)
            cells += ["%.6f" % p[1], "%.2f" % p[-2], "%+.2f" % p[-1]] if p else ["", "", ""]
        print("%d\t%s" % (step, "\t".join(cells)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
