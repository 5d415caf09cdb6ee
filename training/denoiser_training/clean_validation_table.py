#!/usr/bin/python3
"""Scores weights files on the clean validation sets (make_clean_validation.py) and prints the
figures the choice rule reads, one line per file.

Each file runs through the C interface with tools/kit_eval/kit_eval.py (scored by the kit's
score.py) into OUT/NAME-SET, skipped when OUT/NAME-SET/result.json exists; NAME is the file's
name without .bin, or NAME=PATH.

  clean_validation_table.py --program build/release/tools/kit_eval/kit_eval
      --sets /work/pool/valid-clean/c800 [/work/pool/valid-clean/c900] --out DIR
      [--jobs N] NAME=A.bin B.bin ...

Per set and file: SI-SDR gain of each noisy group and T, their mean over the seven groups; the
talker's level kept per group; STOI and voice-activity accuracy (label A, 0.5) per group; the
clean files' level change; noise alone (pink, white) attenuation and the share of noise-alone
frames (pink, white, babble) called non-speech.
"""

import argparse
import json
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
KIT_EVAL = os.path.join(HERE, "..", "..", "tools", "kit_eval", "kit_eval.py")
GROUPS = ["wideband pink", "wideband white", "wideband babble", "nb16k pink", "nb16k babble", "nb8k pink",
          "nb8k babble"]
SHORT = ["wbP", "wbW", "wbB", "16P", "16B", "8P", "8B"]


def named(argument):
    if "=" in argument:
        name, path = argument.split("=", 1)
        return name, path
    return os.path.basename(argument)[:-len(".bin")] if argument.endswith(".bin") else argument, argument


def evaluate(program, kit, out, weights):
    if not os.path.exists(os.path.join(out, "result.json")):
        subprocess.run([sys.executable, KIT_EVAL, "--program", program, "--kit", kit, "--out", out,
                        "--weights", weights], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(out, "result.json")) as f:
        return json.load(f)


def figures(result):
    """-> {figure: value} of one run."""
    means, files = result["means"], result["files"]
    out = {}
    for group, short in zip(GROUPS, SHORT):
        for figure in ("gain", "level_kept", "stoi", "vad_050"):
            out["%s %s" % (short, figure)] = means[group][figure]
    out["T"] = sum(means[g]["gain"] for g in GROUPS) / len(GROUPS)
    out["clean level_change"] = means["clean"]["level_change"]
    for kind in ("pink", "white", "babble"):
        r = files["noise/%s.wav" % kind]
        if kind != "babble":
            out["noise %s attenuation" % kind] = r["attenuation"]
        out["noise %s non-speech" % kind] = r["vad_050"]
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("weights", nargs="+")
    parser.add_argument("--program", required=True)
    parser.add_argument("--sets", nargs="+", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--json", help="write every file's figures here")
    options = parser.parse_args()
    files = [named(w) for w in options.weights]
    runs = [(name, path, kit) for name, path in files for kit in options.sets]
    with ThreadPoolExecutor(options.jobs) as pool:
        results = list(pool.map(lambda r: evaluate(options.program, r[2], os.path.join(
            options.out, "%s-%s" % (r[0], os.path.basename(r[2].rstrip("/")))), r[1]), runs))
    table = {}
    for (name, _, kit), result in zip(runs, results):
        table.setdefault(name, {})[os.path.basename(kit.rstrip("/"))] = figures(result)
    width = max(len(n) for n, _ in files)
    for s in [os.path.basename(k.rstrip("/")) for k in options.sets]:
        print("\n%s: SI-SDR gain per group, T = their mean; clean level change" % s)
        print("%-*s %s" % (width, "file", " ".join("%6s" % g for g in SHORT + ["T", "clean"])))
        for name, _ in files:
            f = table[name][s]
            print("%-*s %s %6.2f %6.2f" % (width, name, " ".join("%+6.2f" % f["%s gain" % g] for g in SHORT),
                                           f["T"], f["clean level_change"]))
        print("\n%s: talker level kept per group (dB)" % s)
        for name, _ in files:
            f = table[name][s]
            print("%-*s %s" % (width, name, " ".join("%+6.2f" % f["%s level_kept" % g] for g in SHORT)))
        print("\n%s: STOI per group; noise alone attenuation pink, white (dB)" % s)
        for name, _ in files:
            f = table[name][s]
            print("%-*s %s %6.1f %6.1f" % (width, name, " ".join("%6.3f" % f["%s stoi" % g] for g in SHORT),
                                           f["noise pink attenuation"], f["noise white attenuation"]))
        print("\n%s: voice activity at 0.5 per group; noise alone called non-speech pink, white, babble (%%)" % s)
        for name, _ in files:
            f = table[name][s]
            print("%-*s %s %6.1f %6.1f %6.1f" % (width, name, " ".join("%6.1f" % (100 * f["%s vad_050" % g]) for g in SHORT),
                                                 100 * f["noise pink non-speech"], 100 * f["noise white non-speech"],
                                                 100 * f["noise babble non-speech"]))
    if options.json:
        with open(options.json, "w") as f:
            json.dump(table, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
