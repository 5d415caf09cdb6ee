#!/usr/bin/python3
"""One line of figures per scored run of a kit-style set (dev-only), for choosing weights by a rule.

    /usr/bin/python3 training/hq_training/kit_style_summary.py NAME=RESULT.json...

RESULT.json is the `result.json` that `tools/kit_eval/kit_eval.py` leaves in its --out directory
(the kit's score.py output). Per run: the mean SI-SDR gain over the seven noisy groups (wideband
pink, white, babble; nb16k and nb8k pink and babble), the mean STOI over the same groups, the
lowest STOI minus the input's over the noisy files and that of the 0 dB babble and pink files, the
talker level kept (the group furthest from 0 dB), the clean level change (the rate furthest from
0 dB), the attenuation of pink and white noise alone, and each group's gain.
"""
import json
import sys

NOISY = ["wideband pink", "wideband white", "wideband babble", "nb16k pink", "nb16k babble", "nb8k pink",
         "nb8k babble"]


def summary(result):
    means, files = result["means"], result["files"]
    noisy = {rel: r for rel, r in files.items() if "gain" in r}
    zero_db = [r["stoi"] - r["stoi_in"] for rel, r in noisy.items()
               if rel.endswith("_00dB.wav") and ("babble" in rel or "pink" in rel)]
    levels = [means[g]["level_kept"] for g in NOISY]
    clean = [r["level_change"] for r in files.values() if "level_change" in r]
    return {
        "gain": sum(means[g]["gain"] for g in NOISY) / len(NOISY),
        "stoi": sum(means[g]["stoi"] for g in NOISY) / len(NOISY),
        "worst stoi-in": min(r["stoi"] - r["stoi_in"] for r in noisy.values()),
        "0dB stoi-in": sum(zero_db) / len(zero_db),
        "talker level": max(levels, key=abs),
        "clean level": max(clean, key=abs),
        "pink alone": files["noise/pink.wav"]["attenuation"],
        "white alone": files["noise/white.wav"]["attenuation"],
        "groups": {g: means[g]["gain"] for g in NOISY},
    }


def main():
    rows = []
    for arg in sys.argv[1:]:
        name, path = arg.split("=", 1)
        with open(path) as f:
            rows.append((name, summary(json.load(f))))
    head = ["run", "gain", "stoi", "worst stoi-in", "0dB stoi-in", "talker level", "clean level", "pink alone",
            "white alone"] + NOISY
    print("\t".join(head))
    for name, s in rows:
        print("\t".join([name, "%.2f" % s["gain"], "%.4f" % s["stoi"], "%+.4f" % s["worst stoi-in"],
                         "%+.4f" % s["0dB stoi-in"], "%+.2f" % s["talker level"], "%+.2f" % s["clean level"],
                         "%.1f" % s["pink alone"], "%.1f" % s["white alone"]]
                        + ["%+.2f" % s["groups"][g] for g in NOISY]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
