#!/usr/bin/python3
"""Runs a speech-evaluation kit through the library's C interface and scores it with the kit's own
score.py, then prints this run's figures beside the kit's reference figures (KIT/scores/*.json),
condition group by condition group, and the bars of the standard suppressor.

  kit_eval.py --program build/release/tools/kit_eval/kit_eval --kit /work/shared/speech-eval
              --out /tmp/run [--path standard|high-quality] [--weights FILE] [--nn-weights FILE]
              [--files REL,REL,...] [--json RESULT.json] [--bars] [--seed-kit DIR]

--weights is the standard denoiser's weights file (the format of data/denoiser_weights.bin),
--nn-weights the high-quality suppressor's (data/nn_weights.bin); each defaults to the committed
file. --seed-kit names a second kit made by the kit's `generate.py DIR 500` (same talker, other
noise seeds; it has no scores/ of its own: the peers' figures on it are in the kit's README and in
SEED_500_REFERENCE below); its narrowband gains are checked too. --bars exits with 1 when a bar is
not met (the bars are those of the standard path).
"""

import argparse
import json
import os
import shutil
import subprocess
import sys

ORDER = ["unprocessed", "rnnoise-0.1", "webrtc-ns-0.3", "project-standard", "project-high-quality"]
WIDEBAND = ["wideband pink", "wideband white", "wideband babble"]
NARROWBAND = ["nb16k pink", "nb16k babble", "nb8k pink", "nb8k babble"]
# RNNoise 0.1's SI-SDR gain (dB) on the kit regenerated with noise seeds + 500 (kit README).
SEED_500_REFERENCE = {"nb16k pink": 7.67, "nb16k babble": 2.48, "nb8k pink": 8.21, "nb8k babble": 2.45}


def add_run_arguments(parser):
    """The options of a run through the C interface: the program, where its output goes, the
    suppressor and its weights, and a JSON file for the figures."""
    parser.add_argument("--program", required=True, help="the kit_eval program")
    parser.add_argument("--out", required=True)
    parser.add_argument("--path", default="standard", choices=["standard", "high-quality"])
    parser.add_argument("--weights")
    parser.add_argument("--nn-weights")
    parser.add_argument("--json")


def run(program, kit, out, path, weights, nn_weights, files):
    command = [program, "--kit", kit, "--out", out, "--path", path]
    if weights:
        command += ["--weights", weights]
    if nn_weights:
        command += ["--nn-weights", nn_weights]
    if files:
        command += ["--files", files]
    subprocess.run(command, check=True)


def score(kit, out, result_path):
    """Scores OUT with KIT's score.py (copied from the main kit when a regenerated kit lacks it)."""
    subprocess.run([sys.executable, os.path.join(kit, "score.py"), "--dir", out, "--json", result_path],
                   check=True, stdout=subprocess.DEVNULL)
    with open(result_path) as f:
        return json.load(f)


def references(kit):
    refs = {}
    folder = os.path.join(kit, "scores")
    if os.path.isdir(folder):
        for name in sorted(os.listdir(folder), key=lambda n: ORDER.index(n[:-5]) if n[:-5] in ORDER else 99):
            if name.endswith(".json"):
                with open(os.path.join(folder, name)) as f:
                    refs[name[:-5]] = json.load(f)["means"]
    return refs


def cell(figure, value):
    if value is None:
        return ""
    if figure.startswith("vad"):
        return "%.1f" % (100 * value)
    return "%.3f" % value if figure == "stoi" else "%+.2f" % value


def table(means, refs, title):
    names = list(refs)
    lines = ["", title, "", "| group | figure | this run | " + " | ".join(names) + " |",
             "|---|---|---|" + "---|" * len(names)]
    for group, figures in means.items():
        for figure, value in figures.items():
            if figure in ("si_sdr",):
                continue
            others = [cell(figure, refs[n].get(group, {}).get(figure)) for n in names]
            lines.append("| %s | %s | %s | %s |" % (group, figure, cell(figure, value), " | ".join(others)))
    return "\n".join(lines)


def bars(means, rnnoise, seed_means=None):
    """The standard suppressor's bars -> [(text, met)]."""
    out = []

    def bar(text, met):
        out.append((text, bool(met)))

    gain = lambda g: means[g]["gain"]
    ours_wb = sum(gain(g) for g in WIDEBAND) / len(WIDEBAND)
    theirs_wb = sum(rnnoise[g]["gain"] for g in WIDEBAND) / len(WIDEBAND)
    bar("wideband mean SI-SDR gain %+.2f >= RNNoise %+.2f + 0.5" % (ours_wb, theirs_wb), ours_wb >= theirs_wb + 0.5)
    for g in WIDEBAND:
        bar("%s gain %+.2f >= RNNoise %+.2f - 0.5" % (g, gain(g), rnnoise[g]["gain"]), gain(g) >= rnnoise[g]["gain"] - 0.5)
        bar("%s STOI %.3f >= RNNoise %.3f" % (g, means[g]["stoi"], rnnoise[g]["stoi"]),
            means[g]["stoi"] >= rnnoise[g]["stoi"])
    for g in NARROWBAND:
        bar("%s gain %+.2f >= RNNoise %+.2f" % (g, gain(g), rnnoise[g]["gain"]), gain(g) >= rnnoise[g]["gain"])
        if seed_means is not None:
            s = seed_means[g]["gain"]
            bar("%s gain, seed + 500: %+.2f >= RNNoise %+.2f - 1" % (g, s, SEED_500_REFERENCE[g]),
                s >= SEED_500_REFERENCE[g] - 1.0)
    for g in NARROWBAND + ["wideband babble"]:
        level = means[g]["level_kept"]
        bar("%s talker level kept %+.2f within 2 dB" % (g, level), abs(level) <= 2.0)
    clean = means["clean"].get("level_change")
    if clean is not None:
        bar("clean level change %+.2f within 0.5 dB" % clean, abs(clean) <= 0.5)
    for g in means:
        if "vad_050" in means[g] and g in rnnoise and "vad_050" in rnnoise[g] and g not in ("noise", "clean"):
            bar("%s voice activity %.1f %% >= RNNoise %.1f %%" % (g, 100 * means[g]["vad_050"], 100 * rnnoise[g]["vad_050"]),
                means[g]["vad_050"] >= rnnoise[g]["vad_050"])
    return out


def noise_bars(result):
    out = []
    for rel in ("noise/pink.wav", "noise/white.wav", "noise/babble.wav"):
        r = result["files"].get(rel)
        if r is None:
            continue
        if "babble" not in rel:
            out.append(("%s attenuation %.1f dB >= 20" % (rel, r["attenuation"]), r["attenuation"] >= 20.0))
        if "vad_050" in r:
            out.append(("%s called non-speech on %.1f %% >= 95 %%" % (rel, 100 * r["vad_050"]), r["vad_050"] >= 0.95))
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    add_run_arguments(parser)
    parser.add_argument("--kit", required=True)
    parser.add_argument("--files")
    parser.add_argument("--bars", action="store_true")
    parser.add_argument("--seed-kit")
    args = parser.parse_args()

    shutil.rmtree(args.out, ignore_errors=True)
    run(args.program, args.kit, args.out, args.path, args.weights, args.nn_weights, args.files)
    result = score(args.kit, args.out, os.path.join(args.out, "result.json"))
    refs = references(args.kit)
    print(table(result["means"], refs, "%s path, kit %s" % (args.path, args.kit)))
    seed_result = None
    if args.seed_kit:
        if not os.path.exists(os.path.join(args.seed_kit, "score.py")):
            shutil.copy(os.path.join(args.kit, "score.py"), args.seed_kit)
        seed_out = args.out.rstrip("/") + "-seed"
        shutil.rmtree(seed_out, ignore_errors=True)
        run(args.program, args.seed_kit, seed_out, args.path, args.weights, args.nn_weights, args.files)
        seed_result = score(args.seed_kit, seed_out, os.path.join(seed_out, "result.json"))
        print("\nSI-SDR gain on %s (RNNoise 0.1 from the kit README)\n" % args.seed_kit)
        print("| group | this run | RNNoise 0.1 |\n|---|---|---|")
        for g, figures in seed_result["means"].items():
            if "gain" in figures:
                print("| %s | %+.2f | %s |" % (g, figures["gain"],
                                               "%+.2f" % SEED_500_REFERENCE[g] if g in SEED_500_REFERENCE else ""))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"kit": result, "seed_kit": seed_result}, f, indent=1)
    if args.path != "standard" or "rnnoise-0.1" not in refs or args.files:
        return 0
    checks = bars(result["means"], refs["rnnoise-0.1"], seed_result["means"] if seed_result else None)
    checks += noise_bars(result)
    print("\nbars of the standard suppressor\n")
    for text, met in checks:
        print("%s  %s" % ("met    " if met else "NOT MET", text))
    print("\n%d of %d bars met" % (sum(m for _, m in checks), len(checks)))
    return 1 if args.bars and not all(m for _, m in checks) else 0


if __name__ == "__main__":
    sys.exit(main())
