#!/usr/bin/python3
"""Builds the pool of recorded noises for training speech enhancement, from Debian packages only.

Every clip is decoded once into CACHE as raw float32 mono at 48 kHz; CACHE/manifest.json lists them
with their family ("music": asterisk-moh-opsound-wav, CC-BY-SA-3.0; "effects": game sound effects of
frozen-bubble-data, pingus-data and lbreakout2-data, GPL-2), package and sample count. Clips with
speech in them (the games' spoken exclamations) are left out: noise must hold no talker. The
effects that are clicks and knocks (at most KNOCK_SECONDS long, with KNOCK_SHARE of their energy in
their first KNOCK_ONSET_SECONDS) are listed again as family "knocks": impulsive noise, played at a
typist's pace by mix.py.

usage: noise_corpus.py CACHE [--jobs N]
"""

import argparse
import glob
import json
import os
import sys
from multiprocessing import Pool

import numpy as np

from speech_corpus import decode

SOURCES = (
    ("music", "asterisk-moh-opsound-wav", "/usr/share/asterisk/moh/*.wav"),
    ("effects", "frozen-bubble-data", "/usr/share/games/frozen-bubble/snd/*.ogg"),
    ("effects", "pingus-data", "/usr/share/games/pingus/data/sounds/*.wav"),
    ("effects", "lbreakout2-data", "/usr/share/games/lbreakout2/**/*.wav"),
)
SPOKEN = ("goodidea", "letsgo", "ohno", "yipee", "hurry", "noh")
KNOCK_SECONDS = 0.6
KNOCK_ONSET_SECONDS = 0.12
KNOCK_SHARE = 0.8


def is_knock(path):
    x = np.fromfile(path, "<f4").astype(np.float64)
    if len(x) > KNOCK_SECONDS * 48000:
        return False
    energy = np.cumsum(x * x)
    return energy[-1] > 0 and energy[min(len(x), int(KNOCK_ONSET_SECONDS * 48000)) - 1] >= KNOCK_SHARE * energy[-1]


def job(task):
    source, out_path = task
    try:
        decode(source, out_path)
    except Exception:  # noqa: BLE001 - a clip sox cannot read is skipped
        return None
    return out_path if os.path.exists(out_path) and os.path.getsize(out_path) >= 4 * 480 else None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("cache")
    parser.add_argument("--jobs", type=int, default=2)
    args = parser.parse_args()
    os.makedirs(args.cache, exist_ok=True)
    entries = []
    for family, package, pattern in SOURCES:
        for path in sorted(glob.glob(pattern, recursive=True)):
            if os.path.splitext(os.path.basename(path))[0] in SPOKEN:
                continue
            entries.append({"family": family, "package": package, "source": path})
    tasks = [(e["source"], os.path.join(args.cache, "n%04d.f32" % i)) for i, e in enumerate(entries)]
    with Pool(args.jobs) as pool:
        results = pool.map(job, tasks)
    manifest = []
    for entry, result in zip(entries, results):
        if result is not None:
            entry["path"] = result
            entry["samples"] = os.path.getsize(result) // 4
            manifest.append(entry)
            if entry["family"] == "effects" and is_knock(result):
                manifest.append(dict(entry, family="knocks"))
    with open(os.path.join(args.cache, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=1)
    for family in sorted({m["family"] for m in manifest}):
        clips = [m for m in manifest if m["family"] == family]
        print("%-8s %4d clips %7.1f min" % (family, len(clips), sum(m["samples"] for m in clips) / 48000 / 60))
    return 0


if __name__ == "__main__":
    sys.exit(main())
