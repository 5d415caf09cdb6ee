#!/usr/bin/python3
"""Builds the speech pool for training and evaluating speech enhancement, from Debian packages only.

Every utterance is decoded (or synthesised) once into CACHE as raw float32 mono at 48 kHz, and
CACHE/manifest.json lists them with their source family, original sampling rate (the clean
signal's bandwidth is at most half of it) and split:

  train    text-to-speech voices (espeak-ng, flite, festival), the real recordings of
           klettres-data and tuxpaint-stamps-default outside the held-out languages, and the
           telephone prompts of asterisk-core-sounds-fr and -ru: the 16 kHz G.722 files (decoded
           with ffmpeg; family "asterisk-g722") and the 8 kHz WAV files ("asterisk-wav"); the
           8 kHz telephone prompts of three more voices ("asterisk-prompt", its field "voice"):
           asterisk-prompt-es-co (Colombian Spanish, GSM), asterisk-prompt-fr-armelle (French,
           GSM) and asterisk-prompt-it-menardi-wav (Italian, WAV);
  valid    the prompts of those asterisk voices whose name hashes into one tenth (the same
           prompt name in G.722 and WAV falls on the same side): held-out prompts of the
           training voices, for the validation sets that choose weights (the clean validation
           kit, the long-stream validation), never trained on;
  heldout  klettres-data and tuxpaint-stamps-default recordings in HELDOUT_LANGUAGES, kept out
           of training: the evaluation's babble is made of them.

Never used at all: the alsa-utils recordings and sound-theme-freedesktop (the evaluation clips),
asterisk-core-sounds-es (a babble voice of the speech-evaluation kit only), and the packages kept
for independent evaluation: asterisk-core-sounds-en-*, asterisk-core-sounds-it-* and
bucklespring-data. The kit's babble
also uses the French and Russian asterisk voices: its babble talkers share speakers with this pool.

usage: speech_corpus.py CACHE [--jobs N] [--tuxpaint-files N] [--seed S]
"""

import argparse
import glob
import json
import os
import random
import subprocess
import sys
import zlib
from multiprocessing import Pool

HELDOUT_LANGUAGES = ("de", "fr", "it", "nl", "ru")
KLETTRES = "/usr/share/klettres"
TUXPAINT = "/usr/share/tuxpaint/stamps"
TEXT_SOURCES = ("/usr/share/common-licenses/GPL-3", "/usr/share/common-licenses/Apache-2.0",
                "/usr/share/common-licenses/MPL-2.0")
ESPEAK_VOICES = ("en-us", "en-gb", "en-gb-scotland", "en-029", "es", "pt", "pl", "sv", "fi", "hu", "cs",
                 "el", "tr", "id", "vi", "ro", "da", "nb")
ESPEAK_VARIANTS = ("", "+m1", "+m2", "+m3", "+m4", "+m7", "+f1", "+f2", "+f3", "+f4", "+f5")
FLITE_VOICES = {"kal": 8000, "kal16": 16000, "awb": 16000, "rms": 16000, "slt": 16000}
FESTIVAL_VOICES = ("voice_kal_diphone", "voice_ked_diphone", "voice_cmu_us_slt_arctic_hts")
ASTERISK = "/usr/share/asterisk/sounds"
ASTERISK_VOICES = ("fr_CA_f_June", "ru_RU_f_IvrvoiceRU")
# Further prompt voices, 8 kHz: (package, voice, language, file suffix); the files are the package's
# own list (dpkg -L), so no other package's prompts in the shared folders are read.
PROMPT_PACKAGES = (("asterisk-prompt-es-co", "es-co", "es", ".gsm"),
                   ("asterisk-prompt-fr-armelle", "fr-armelle", "fr", ".gsm"),
                   ("asterisk-prompt-it-menardi-wav", "it-menardi", "it", ".wav"))
NOT_SPEECH = ("beep", "tone", "silence", "music", "dtmf", "ring", "hold")
VALIDATION_EVERY = 10


def prompt_split(voice, name):
    """"valid" for about one prompt name in VALIDATION_EVERY of a voice, else "train"."""
    return "valid" if zlib.crc32(("%s/%s" % (voice, name)).encode()) % VALIDATION_EVERY == 0 else "train"


def package_files(package, suffix):
    listed = subprocess.run(["dpkg", "-L", package], check=True, capture_output=True, text=True).stdout.split()
    return sorted(p for p in listed if p.endswith(suffix) and os.path.isfile(p)
                  and not any(w in p.lower() for w in NOT_SPEECH))


def decode(source, out_path):
    """Any audio file sox reads -> raw float32 mono 48 kHz."""
    subprocess.run(["sox", "-q", source, "-e", "floating-point", "-b", "32", "-t", "raw", "-r", "48000", "-c", "1",
                    out_path], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def source_rate(path):
    out = subprocess.run(["soxi", "-r", path], check=True, capture_output=True, text=True).stdout
    return int(float(out.strip()))


def sentences(rng, count):
    words = []
    for path in TEXT_SOURCES:
        if os.path.exists(path):
            with open(path, encoding="utf-8", errors="ignore") as f:
                words += f.read().split()
    words = [w for w in words if w.isascii() and any(c.isalpha() for c in w)]
    result = []
    for _ in range(count):
        start = rng.randrange(0, len(words) - 30)
        result.append(" ".join(words[start:start + rng.randrange(6, 25)]))
    return result


def job(task):
    kind, arg, out_path = task
    tmp = out_path + ".wav"
    try:
        if kind == "file":
            decode(arg["source"], out_path)
        elif kind == "g722":
            subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "g722", "-i", arg["source"], "-ac", "1",
                            "-ar", "16000", tmp], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            decode(tmp, out_path)
        elif kind == "espeak":
            subprocess.run(["espeak-ng", "-v", arg["voice"], "-s", str(arg["speed"]), "-p", str(arg["pitch"]),
                            "-w", tmp, arg["text"]], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            decode(tmp, out_path)
        elif kind == "flite":
            subprocess.run(["flite", "-voice", arg["voice"], "-t", arg["text"], "-o", tmp], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            decode(tmp, out_path)
        elif kind == "festival":
            subprocess.run(["text2wave", "-eval", "(" + arg["voice"] + ")", "-o", tmp], input=arg["text"],
                           text=True, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            decode(tmp, out_path)
    except (subprocess.CalledProcessError, OSError):
        return None
    finally:
        if os.path.exists(tmp):
            os.remove(tmp)
    if not os.path.exists(out_path) or os.path.getsize(out_path) < 4 * 4800:
        return None
    return out_path


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("cache")
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--tuxpaint-files", type=int, default=2500)
    parser.add_argument("--tts-utterances", type=int, default=600)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    os.makedirs(args.cache, exist_ok=True)

    entries = []  # (task, metadata)
    for path in sorted(glob.glob(KLETTRES + "/*/**/*.ogg", recursive=True)):
        language = os.path.relpath(path, KLETTRES).split(os.sep)[0]
        split = "heldout" if language in HELDOUT_LANGUAGES else "train"
        entries.append((("file", {"source": path}), {"family": "klettres", "language": language, "split": split,
                                                     "source": path}))
    tux = sorted(glob.glob(TUXPAINT + "/**/*_desc_*.ogg", recursive=True))
    rng.shuffle(tux)
    for path in tux[:args.tuxpaint_files]:
        language = os.path.basename(path).rsplit("_desc_", 1)[1][:-4]
        split = "heldout" if language.split("_")[0] in HELDOUT_LANGUAGES else "train"
        entries.append((("file", {"source": path}), {"family": "tuxpaint", "language": language, "split": split,
                                                     "source": path}))
    for voice in ASTERISK_VOICES:
        language = voice[:2]
        folder = os.path.join(ASTERISK, voice)
        for path in sorted(glob.glob(os.path.join(folder, "**", "*.g722"), recursive=True)):
            split = prompt_split(voice, os.path.relpath(path, folder)[:-len(".g722")])
            entries.append((("g722", {"source": path}), {"family": "asterisk-g722", "language": language, "voice": voice,
                                                         "split": split, "source": path, "rate_hz": 16000}))
        for path in sorted(glob.glob(os.path.join(folder, "**", "*.wav"), recursive=True)):
            split = prompt_split(voice, os.path.relpath(path, folder)[:-len(".wav")])
            entries.append((("file", {"source": path}), {"family": "asterisk-wav", "language": language, "voice": voice,
                                                         "split": split, "source": path}))
    for package, voice, language, suffix in PROMPT_PACKAGES:
        for path in package_files(package, suffix):
            split = prompt_split(voice, os.path.relpath(path, ASTERISK)[:-len(suffix)])
            entries.append((("file", {"source": path}), {"family": "asterisk-prompt", "language": language,
                                                         "voice": voice, "package": package, "split": split,
                                                         "source": path, "rate_hz": 8000}))
    texts = sentences(rng, args.tts_utterances)
    for i, text in enumerate(texts):
        pick = rng.random()
        if pick < 0.6:
            voice = rng.choice(ESPEAK_VOICES) + rng.choice(ESPEAK_VARIANTS)
            task = ("espeak", {"voice": voice, "speed": rng.randrange(120, 200), "pitch": rng.randrange(20, 80),
                               "text": text})
            meta = {"family": "espeak-ng", "voice": voice, "rate_hz": 22050}
        elif pick < 0.85:
            voice = rng.choice(sorted(FLITE_VOICES))
            task = ("flite", {"voice": voice, "text": text})
            meta = {"family": "flite", "voice": voice, "rate_hz": FLITE_VOICES[voice]}
        else:
            voice = rng.choice(FESTIVAL_VOICES)
            task = ("festival", {"voice": voice, "text": text})
            meta = {"family": "festival", "voice": voice, "rate_hz": 16000}
        meta["split"] = "train"
        entries.append((task, meta))

    tasks = []
    for index, (task, meta) in enumerate(entries):
        out_path = os.path.join(args.cache, "u%05d.f32" % index)
        tasks.append((task[0], task[1], out_path))
    with Pool(args.jobs) as pool:
        results = pool.map(job, tasks, chunksize=8)
    manifest = []
    for (task, meta), result in zip(entries, results):
        if result is None:
            continue
        if "rate_hz" not in meta:
            meta["rate_hz"] = source_rate(meta["source"])
        meta["path"] = result
        meta["samples"] = os.path.getsize(result) // 4
        manifest.append(meta)
    with open(os.path.join(args.cache, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=1)
    hours = {}
    for m in manifest:
        key = m["split"] + "/" + m["family"]
        hours[key] = hours.get(key, 0.0) + m["samples"] / 48000.0 / 3600.0
    for key in sorted(hours):
        print("%-20s %6.2f h" % (key, hours[key]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
