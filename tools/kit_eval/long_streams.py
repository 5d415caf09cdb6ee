#!/usr/bin/python3
"""Long-stream evaluation of the noise suppressors through the library's C interface: what a whole
call shows and the kit's 16-second files hide.

Three kinds of stream, made from a talker (a list of utterances at -26 dBFS active level) and a
noise maker (pink, white, babble at any rate):

  noise    60 s of noise alone per kind (pink, white, babble) at 48 kHz, -31 dBFS RMS (impulsive
           noise lower, its peaks at -6 dBFS), for each of
           SEEDS noise seeds. Figures: the attenuation (input over output energy) in the windows
           0-0.5, 2-4, 8-12, 20-30 and 45-60 s, and the share of 10 ms frames whose voice
           probability is 0.5 or more (called speech), over the whole stream and in 45-60 s; the
           median over the seeds.
  turns    turn-taking: 20 s of noise alone, the 8 utterances (0.3 s apart), 20 s of noise alone,
           the 8 utterances again, 20 s of noise alone; the noise runs on under the talker, in
           babble and pink at 0, 5 and 10 dB SNR, at 48 kHz and narrowband (16 and 8 kHz, noise
           made at that rate). Figures: the talker level kept in each utterance,
           20 log10(<y, c> / <c, c>) over its span against the clean stream (the output aligned
           at the lag of the best correlation); the first utterance after each noise-alone
           stretch (1 and 9) is the one a suppressor that took the noise for its talker mutes.
  speech   a one-minute speech stream: a 2 s lead-in, then the utterances over and over with
           seeded pauses of 0.6-2 s, in pink, white and babble at 5 dB SNR. Figures: the residual
           noise in the pauses (output power on the frames at least 100 ms from any utterance)
           in the last third (40-60 s) against the first (0-20 s), and the attenuation in the
           pauses of each third.

SNR and levels follow the kit's generate.py (imported from KIT: its pink, white and babble makers,
its levels and its speech-active rule). The kit's own material makes the evaluation set
(`make`): the talker is the kit's talker stream cut into its utterances, the babble the kit's
babble voices. Nothing trains, validates or chooses on it. The training pipelines make
validation sets of the same layout from their own voices (make_material with other clips and
another noise maker).

usage:
  long_streams.py make OUT [--kit /work/shared/speech-eval] [--seeds 3] [--modes noise,turns,speech]
  long_streams.py run --program build/release/tools/kit_eval/kit_eval --material DIR --out DIR
                  [--path standard|high-quality] [--weights FILE] [--nn-weights FILE] [--json FILE]
                  [--kit /work/shared/speech-eval]
`run` pushes every file through kit_eval (the kit's protocol: each file at its own rate, the
listener's 48 kHz output and the path's voice probabilities) and prints the tables.
"""

import argparse
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kit_eval  # noqa: E402  (the kit's protocol: kit_eval.run)

FS = 48000
FRAME = 480
NOISE_SECONDS = 60.0
WINDOWS_S = [(0.0, 0.5), (2.0, 4.0), (8.0, 12.0), (20.0, 30.0), (45.0, 60.0)]
NOISE_KINDS = ["pink", "white", "babble"]
TURN_NOISES = ["babble", "pink"]
TURN_SNRS = [0, 5, 10]
TURN_ALONE_S = 20.0
TURN_RATES = [("wideband", 48000), ("nb16k", 16000), ("nb8k", 8000)]
SPEECH_SECONDS = 60.0
SPEECH_SNR = 5
SPEECH_GAP_S = (0.6, 2.0)
PAUSE_MARGIN_S = 0.1
UTTERANCE_GAP_S = 0.3
PEAK_LIMIT = 0.5
# Noise seeds: 5000 + 100 x mode + 10 x seed index + kind index (the kit uses 1000-2002, its
# second set 1500-2502).
SEED_BASE = 5000


def import_kit(kit):
    """The kit's generate.py and score.py as modules (no bytecode beside the read-only kit)."""
    sys.dont_write_bytecode = True
    if kit not in sys.path:
        sys.path.insert(0, kit)
    import generate
    import score
    return generate, score


def kit_utterances(generate):
    """The kit's talker stream cut at its utterance spans: 8 utterances at -26 dBFS, 48 kHz."""
    stream, spans = generate.talker_stream()
    return [stream[a:b] for a, b in spans]


def kit_noise(generate):
    """noise(kind, n, rate, seed) of the kit's own recipe. Its babble maker fails on a prompt that
    trims to nothing, which a long babble of some seeds draws: then the seed + 1000 is used (and
    so on), deterministically."""
    def make(kind, n, rate, seed):
        for attempt in range(20):
            try:
                return generate.noise(kind, n, rate, seed + 1000 * attempt)
            except ValueError:
                continue
        raise SystemExit("no babble for seed %d" % seed)
    return make


def lay_out(pieces, total=None):
    """[(start sample, utterance)] -> the 48 kHz clean stream (whole 10 ms frames at every rate)
    and the utterance spans."""
    end = max(a + len(u) for a, u in pieces)
    n = max(end, total or 0)
    n += (-n) % FRAME
    x = np.zeros(n)
    spans = []
    for a, u in pieces:
        x[a:a + len(u)] = u
        spans.append((a, a + len(u)))
    return x, spans


def turn_stream(clips):
    """20 s alone, the utterances, 20 s alone, the utterances, 20 s alone -> (stream, spans, the
    noise-alone stretches)."""
    pieces, alone, at = [], [], 0
    for block in range(3):
        alone.append((at, at + int(TURN_ALONE_S * FS)))
        at += int(TURN_ALONE_S * FS)
        if block == 2:
            break
        for i, u in enumerate(clips):
            if i:
                at += int(UTTERANCE_GAP_S * FS)
            pieces.append((at, u))
            at += len(u)
    x, spans = lay_out(pieces, at)
    return x, spans, alone


def speech_stream(clips, seed):
    """A 2 s lead-in, then the utterances over and over with seeded pauses, for a minute."""
    rng = np.random.default_rng(seed)
    pieces, at, k = [], int(2.0 * FS), 0
    while at + len(clips[k % len(clips)]) <= SPEECH_SECONDS * FS:
        pieces.append((at, clips[k % len(clips)]))
        at += len(clips[k % len(clips)]) + int(rng.uniform(*SPEECH_GAP_S) * FS)
        k += 1
    x, spans = lay_out(pieces, int(SPEECH_SECONDS * FS))
    return x, spans


def noisy_at_rate(generate, noise, clean48, spans48, rate, kind, snr, seed):
    """(clean at rate, noisy at rate): the kit's SNR rule at the file's own rate, noise made there."""
    clean = generate.resample(clean48, FS, rate)
    spans = [(a * rate // FS, b * rate // FS) for a, b in spans48]
    e, act = generate.speech_spans(clean, spans, rate)
    p_speech = e[act].sum() / (act.sum() * (rate // 100))
    nz = noise(kind, len(clean), rate, seed)
    g = np.sqrt(p_speech / generate.active_power(nz, rate) / 10 ** (snr / 10))
    return clean, clean + g * nz


def make_material(out, generate, clips, noise, seeds=3, modes=("noise", "turns", "speech"), note="",
                  noise_kinds=tuple(NOISE_KINDS)):
    """Writes the streams (16-bit WAV at their own rates) and OUT/meta.json (kit_eval reads its
    "files"). clips: utterances at 48 kHz and their level; noise(kind, n, rate, seed), for the
    kinds of noise_kinds (noise alone) and those of the turn-taking and speech streams."""
    os.makedirs(out, exist_ok=True)
    files = {}

    def write(rel, rate, x, info):
        generate.write(out, rel, rate, x)
        files[rel] = dict(info, rate=rate)

    if "noise" in modes:
        for s in range(seeds):
            for ki, kind in enumerate(noise_kinds):
                seed = SEED_BASE + 10 * s + ki
                nz = noise(kind, int(NOISE_SECONDS * FS), FS, seed)
                nz *= 10 ** (generate.NOISE_ONLY_DBFS / 20) / np.sqrt(np.mean(nz ** 2))
                # Impulsive noise at that RMS would clip: its peaks are held at PEAK_LIMIT.
                nz *= min(1.0, PEAK_LIMIT / np.max(np.abs(nz)))
                write("noise/%s_s%d.wav" % (kind, s), FS, nz,
                      {"kind": "noise", "noise": kind, "seed": seed, "level_dbfs": db(np.mean(nz ** 2))})
            print("noise alone, seed %d done" % s, flush=True)
    if "turns" in modes:
        clean48, spans, alone = turn_stream(clips)
        for folder, rate in TURN_RATES:
            ref = "turns/%s/clean.wav" % folder
            for ki, kind in enumerate(TURN_NOISES):
                seed = SEED_BASE + 100 + 10 * ki + TURN_RATES.index((folder, rate))
                for snr in TURN_SNRS:
                    clean, noisy = noisy_at_rate(generate, noise, clean48, spans, rate, kind, snr, seed)
                    write("turns/%s/%s_%02ddB.wav" % (folder, kind, snr), rate, noisy,
                          {"kind": "turns", "noise": kind, "snr_db": snr, "seed": seed, "reference": ref,
                           "spans_48k": spans, "alone_48k": alone})
            write(ref, rate, generate.resample(clean48, FS, rate), {"kind": "clean", "spans_48k": spans})
            print("turn-taking, %s done" % folder, flush=True)
    if "speech" in modes:
        clean48, spans = speech_stream(clips, SEED_BASE + 200)
        ref = "speech/clean.wav"
        for ki, kind in enumerate(NOISE_KINDS):
            seed = SEED_BASE + 210 + ki
            clean, noisy = noisy_at_rate(generate, noise, clean48, spans, FS, kind, SPEECH_SNR, seed)
            write("speech/%s_%02ddB.wav" % (kind, SPEECH_SNR), FS, noisy,
                  {"kind": "speech", "noise": kind, "snr_db": SPEECH_SNR, "seed": seed, "reference": ref,
                   "spans_48k": spans})
        write(ref, FS, clean48, {"kind": "clean", "spans_48k": spans})
        print("speech stream done", flush=True)
    with open(os.path.join(out, "meta.json"), "w") as f:
        json.dump({"long_streams": True, "note": note, "files": files}, f, indent=1)


# ------------------------------------------------------------------------------------ scoring
def db(r):
    return float(10 * np.log10(max(r, 1e-30)))


def read(score, path):
    return score.read_audio(path)


def fitted(y, n, lag):
    """y moved earlier by lag samples, n long (zeros past its end)."""
    z = np.zeros(n)
    part = y[lag:lag + n]
    z[:len(part)] = part
    return z


def output_lag(score, clean, y, spans):
    """The lag (0..4000 samples) of the best correlation over the utterances' stretch."""
    lo, hi = spans[0][0], min(spans[-1][1], len(clean) - 4000)
    return int(score.align(clean, np.concatenate([y, np.zeros(4000)]), lo, hi, 4000)[0])


def voice_share(probs, lo_s=0.0, hi_s=None):
    f0 = int(lo_s * 100)
    f1 = len(probs) if hi_s is None else min(len(probs), int(hi_s * 100))
    return float(np.mean(probs[f0:f1] >= 0.5)) if f1 > f0 else float("nan")


def score_noise(x, y, lag, probs):
    r = {"windows": {}}
    for a, b in WINDOWS_S:
        i0, i1 = int(a * FS), min(len(x), int(b * FS))
        r["windows"]["%g-%g" % (a, b)] = db(np.mean(x[i0:i1] ** 2) / (np.mean(fitted(y, len(x), lag)[i0:i1] ** 2) + 1e-30))
    if probs is not None:
        r["speech_share"] = voice_share(probs)
        r["speech_share_45_60"] = voice_share(probs, 45.0, 60.0)
    return r


def level_kept(y, c):
    return float(20 * np.log10(max(np.dot(y, c) / np.dot(c, c), 1e-6)))


def score_turns(c, y, spans, lag, probs):
    ya = fitted(y, len(c), lag)
    levels = [level_kept(ya[a:b], c[a:b]) for a, b in spans]
    half = len(levels) // 2
    r = {"lag": lag, "levels": levels, "first_after_alone": [levels[0], levels[half]],
         "worst": min(levels), "rest_mean": float(np.mean(levels[1:half] + levels[half + 1:]))}
    if probs is not None:
        # Voice-probability share called speech on the utterances' frames.
        frames = np.zeros(len(c) // FRAME, bool)
        for a, b in spans:
            frames[a // FRAME:-(-b // FRAME)] = True
        r["speech_share_utterances"] = float(np.mean(probs[:len(frames)][frames[:len(probs)]] >= 0.5))
    return r


def pause_frames(n, spans):
    keep = np.ones(n // FRAME, bool)
    margin = int(PAUSE_MARGIN_S * FS)
    for a, b in spans:
        keep[max(0, (a - margin) // FRAME):-(-(b + margin) // FRAME)] = False
    keep[:int(2.0 * FS) // FRAME] = False   # the lead-in is the noise-alone mode's business
    return keep


def score_speech(x, c, y, spans, lag):
    ya = fitted(y, len(c), lag)
    keep = pause_frames(len(c), spans)
    nf = len(keep)
    noise_in = (x - c)[:nf * FRAME].reshape(nf, FRAME)
    out = ya[:nf * FRAME].reshape(nf, FRAME)
    r = {"lag": lag, "level_kept": level_kept(ya, c)}
    thirds = [(0, nf // 3), (nf - nf // 3, nf)]
    power = []
    for name, (f0, f1) in zip(("first", "last"), thirds):
        sel = np.zeros(nf, bool)
        sel[f0:f1] = True
        sel &= keep
        p_out = np.mean(out[sel] ** 2)
        power.append(p_out)
        r["residual_%s_dbfs" % name] = db(p_out)
        r["attenuation_%s" % name] = db(np.mean(noise_in[sel] ** 2) / (p_out + 1e-30))
    r["residual_rise"] = db(power[1] / (power[0] + 1e-30))
    return r


def score_run(material, out_dir, score):
    with open(os.path.join(material, "meta.json")) as f:
        meta = json.load(f)
    files = meta["files"]
    result = {}
    lags = []
    # Speech-bearing files first: their lag serves the noise-alone files.
    order = sorted(files, key=lambda rel: files[rel]["kind"] == "noise")
    for rel in order:
        info = files[rel]
        if info["kind"] == "clean":
            continue
        stem = os.path.join(out_dir, rel[:-4])
        y = np.fromfile(stem + ".f32", "<f4").astype(np.float64)
        probs = score.read_probs(stem + ".vad") if os.path.exists(stem + ".vad") else None
        x = read(score, os.path.join(material, rel))
        if info["kind"] == "noise":
            lag = int(np.median(lags)) if lags else 0
            result[rel] = score_noise(x, y, lag, probs)
            continue
        c = read(score, os.path.join(material, info["reference"]))
        n = min(len(c), len(x))
        c, x = c[:n], x[:n]
        spans = [tuple(s) for s in info["spans_48k"]]
        lag = output_lag(score, c, y, spans)
        lags.append(lag)
        if info["kind"] == "turns":
            result[rel] = score_turns(c, y, spans, lag, probs)
        else:
            result[rel] = score_speech(x, c, y, spans, lag)
    return summarise(files, result)


def summarise(files, result):
    summary = {"noise": {}, "turns": {}, "speech": {}}
    for kind in sorted({files[rel]["noise"] for rel in result if files[rel]["kind"] == "noise"},
                       key=lambda k: (NOISE_KINDS + [k]).index(k)):
        rels = [rel for rel in result if files[rel]["kind"] == "noise" and files[rel]["noise"] == kind]
        if not rels:
            continue
        s = {"windows": {w: float(np.median([result[r]["windows"][w] for r in rels])) for w in result[rels[0]]["windows"]},
             "seeds": len(rels)}
        if "speech_share" in result[rels[0]]:
            s["speech_share"] = float(np.median([result[r]["speech_share"] for r in rels]))
            s["speech_share_45_60"] = float(np.median([result[r]["speech_share_45_60"] for r in rels]))
        summary["noise"][kind] = s
    for rel, r in result.items():
        info = files[rel]
        if info["kind"] == "turns":
            summary["turns"][rel[len("turns/"):-4]] = r
        elif info["kind"] == "speech":
            summary["speech"][info["noise"]] = r
    return {"summary": summary, "files": result}


def tables(summary, title):
    lines = ["", "# " + title]
    if summary["noise"]:
        lines += ["", "Noise alone, 60 s: attenuation (dB) by window, median of %d seeds; share of frames called speech"
                  % max(s["seeds"] for s in summary["noise"].values()), "",
                  "| noise | " + " | ".join("%s s" % w for w in next(iter(summary["noise"].values()))["windows"])
                  + " | called speech | in 45-60 s |", "|---|" + "---|" * (len(WINDOWS_S) + 2)]
        for kind, s in summary["noise"].items():
            share = ("%.1f %% | %.1f %%" % (100 * s["speech_share"], 100 * s["speech_share_45_60"])
                     if "speech_share" in s else " | ")
            lines.append("| %s | %s | %s |" % (kind, " | ".join("%.1f" % v for v in s["windows"].values()), share))
    if summary["turns"]:
        lines += ["", "Turn-taking: talker level kept (dB) per utterance; 1 and 9 follow 20 s of noise alone", "",
                  "| stream | utt. 1 | utt. 9 | worst | mean of the others | speech share on utterances |",
                  "|---|---|---|---|---|---|"]
        for name, r in sorted(summary["turns"].items()):
            share = "%.1f %%" % (100 * r["speech_share_utterances"]) if "speech_share_utterances" in r else ""
            lines.append("| %s | %+.1f | %+.1f | %+.1f | %+.1f | %s |" % (
                name, r["first_after_alone"][0], r["first_after_alone"][1], r["worst"], r["rest_mean"], share))
    if summary["speech"]:
        lines += ["", "One-minute speech stream at %d dB SNR: noise in the pauses" % SPEECH_SNR, "",
                  "| noise | residual 0-20 s (dBFS) | residual 40-60 s (dBFS) | rise (dB) | attenuation 0-20 s | attenuation 40-60 s | talker level kept |",
                  "|---|---|---|---|---|---|---|"]
        for kind, r in summary["speech"].items():
            lines.append("| %s | %.1f | %.1f | %+.1f | %.1f | %.1f | %+.2f |" % (
                kind, r["residual_first_dbfs"], r["residual_last_dbfs"], r["residual_rise"],
                r["attenuation_first"], r["attenuation_last"], r["level_kept"]))
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    make = sub.add_parser("make")
    make.add_argument("out")
    make.add_argument("--kit", default="/work/shared/speech-eval")
    make.add_argument("--seeds", type=int, default=3)
    make.add_argument("--modes", default="noise,turns,speech")
    go = sub.add_parser("run")
    kit_eval.add_run_arguments(go)
    go.add_argument("--material", required=True)
    go.add_argument("--kit", default="/work/shared/speech-eval")
    go.add_argument("--title")
    args = parser.parse_args()
    generate, score = import_kit(args.kit)
    if args.command == "make":
        make_material(args.out, generate, kit_utterances(generate), kit_noise(generate), args.seeds,
                      args.modes.split(","), note="the speech-evaluation kit's talker and noises: evaluation only")
        return 0
    kit_eval.run(args.program, args.material, args.out, args.path, args.weights, args.nn_weights, None)
    result = score_run(args.material, args.out, score)
    print(tables(result["summary"], args.title or "%s path, %s" % (args.path, args.weights or args.nn_weights or "committed weights")))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(result, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
