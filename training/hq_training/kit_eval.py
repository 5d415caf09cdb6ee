#!/usr/bin/python3
"""Scores weights on a speech-evaluation kit with the Python model (dev-only; a quick estimate
for choosing among training candidates; the figures that count come from the library itself).

    OPENBLAS_NUM_THREADS=1 /usr/bin/python3 training/hq_training/kit_eval.py KIT WEIGHTS.bin OUT_DIR

KIT is a directory with the kit's meta.json, WAV files, score.py and reference scores (scores/*.json).
Every kit file is run through the model at 48 kHz (narrowband files first resampled to 48 kHz with
resample_poly, where the library uses its own resampler), the outputs are written as float32
under OUT_DIR in the kit's layout, scored by the kit's score.py (OUT_DIR/result.json), and the
figures are set against the bars: the standard suppressor's and RNNoise's reference scores.
"""
import argparse
import json
import os
import subprocess
import sys

import numpy as np
import torch
from scipy.io import wavfile
from scipy.signal import resample_poly

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from graph import FRAME, HOP, Frontend, SequenceModel, import_flat  # noqa: E402
from losses import overlap_add  # noqa: E402

RATE = 48000


def enhance(model, front, x):
    """x at 48 kHz -> the model's output, 720 samples late as in the library."""
    padded = np.concatenate([np.zeros(HOP), x, np.zeros(2 * FRAME)])
    with torch.no_grad():
        spectrum = front.spectra(torch.from_numpy(padded).float()[None])
        erb, cplx = front.features(spectrum)
        gains, coef_re, coef_im = model(erb, cplx)
        frames = front.synthesise(*front.synthesis_spectrum(spectrum, gains, coef_re, coef_im))
    return overlap_add(frames)[0].double().numpy()


def read_48k(path):
    rate, x = wavfile.read(path)
    x = x.astype(np.float64) / 32768.0
    return x if rate == RATE else resample_poly(x, RATE // rate, 1)


def bars(kit, means, files):
    """-> lines: each bar with this run's figure and whether it is met."""
    with open(os.path.join(kit, "scores", "project-standard.json")) as f:
        standard = json.load(f)
    with open(os.path.join(kit, "scores", "rnnoise-0.1.json")) as f:
        rnnoise = json.load(f)
    wide = [r["gain"] for rel, r in files.items() if rel.startswith("wideband/") and "gain" in r]
    wide_std = [r["gain"] for rel, r in standard["files"].items() if rel.startswith("wideband/") and "gain" in r]
    lines = []

    def bar(name, value, limit, met):
        lines.append("%-52s %9.3f  bar %9.3f  %s" % (name, value, limit, "met" if met else "NOT MET"))
    bar("mean SI-SDR gain, wideband files", np.mean(wide), np.mean(wide_std) + 1.5, np.mean(wide) >= np.mean(wide_std) + 1.5)
    for group, m in means.items():
        if "stoi" in m and group not in ("clean",):
            bar("STOI %s (standard's)" % group, m["stoi"], standard["means"][group]["stoi"],
                m["stoi"] >= standard["means"][group]["stoi"])
    worst = min(files.items(), key=lambda kv: kv[1].get("stoi", 1) - kv[1].get("stoi_in", 0))
    bar("lowest STOI - input STOI (%s)" % worst[0], worst[1]["stoi"] - worst[1]["stoi_in"], 0.0,
        worst[1]["stoi"] >= worst[1]["stoi_in"])
    for group, m in means.items():
        if group.startswith("nb") and "gain" in m:
            bar("SI-SDR gain %s (RNNoise's)" % group, m["gain"], rnnoise["means"][group]["gain"],
                m["gain"] >= rnnoise["means"][group]["gain"])
    for group, m in means.items():
        if "gain" in m:
            bar("talker level kept %s" % group, m["level_kept"], -2.0, abs(m["level_kept"]) <= 2.0)
    for rel, r in files.items():
        if "level_change" in r:
            bar("level change %s" % rel, r["level_change"], 0.5, abs(r["level_change"]) <= 0.5)
        if "attenuation" in r and ("pink" in rel or "white" in rel):
            bar("attenuation %s" % rel, r["attenuation"], 20.0, r["attenuation"] >= 20.0)
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("kit")
    parser.add_argument("weights")
    parser.add_argument("out")
    parser.add_argument("--threads", type=int, default=2)
    options = parser.parse_args()
    torch.set_num_threads(options.threads)
    model = SequenceModel()
    import_flat(model, np.fromfile(options.weights, dtype="<f4"))
    model.eval()
    front = Frontend(torch.float32)
    with open(os.path.join(options.kit, "meta.json")) as f:
        meta = json.load(f)
    for rel in meta["files"]:
        y = enhance(model, front, read_48k(os.path.join(options.kit, rel)))
        path = os.path.join(options.out, rel[:-4] + ".f32")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        y.astype("<f4").tofile(path)
    result_path = os.path.join(options.out, "result.json")
    subprocess.run([sys.executable, os.path.join(options.kit, "score.py"), "--dir", options.out, "--json",
                    result_path], check=True, stdout=subprocess.DEVNULL)
    with open(result_path) as f:
        result = json.load(f)
    for group, m in result["means"].items():
        print("%-16s %s" % (group, "  ".join("%s %.3f" % kv for kv in m.items())))
    print("\n".join(bars(options.kit, result["means"], result["files"])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
