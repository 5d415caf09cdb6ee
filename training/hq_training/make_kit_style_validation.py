#!/usr/bin/python3
"""A validation set made by the speech-evaluation kit's recipe with talkers of our own (dev-only).

    OPENBLAS_NUM_THREADS=1 /usr/bin/python3 training/hq_training/make_kit_style_validation.py \
        /work/pool/corpus OUT [--offset 400] [--kit /work/shared/speech-eval]

The kit's `generate.py` (levels, gaps, noises made at each file's own rate, SNRs, noise alone,
meta.json) run as it is, with one change: the talker stream is made of held-out utterances of the
speech pool (`speech_corpus.py`'s split "heldout": klettres-data and tuxpaint-stamps-default in
languages no training reads) in place of the evaluation clips. The utterances are drawn by a seeded
permutation (seed = OFFSET) among those recorded at 32 kHz or more, 0.8-3.5 s long after the kit's
trimming, at most MAX_PER_LANGUAGE per language; each is trimmed and set to -26 dBFS as the kit
does. The stream is then high-passed at 40 Hz (`mix.highpass`, as the training's clean target):
these recordings carry room rumble that the kit's clips lack, and left in the clean reference it
would count as speech that a suppressor removing it had lost. Every noise seed is shifted by OFFSET
(the kit's own files are offset 0, its second set 500; use another).

Nothing trains on OUT: it serves to choose weights. Score it through the C interface with
`tools/kit_eval/kit_eval.py --kit OUT` (the kit's `score.py` is copied into OUT for that; OUT has no
reference scores). Only the recipe of the kit is used, never its files.
"""
import argparse
import importlib.util
import json
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "denoiser_training"))
import make_clean_validation  # noqa: E402
from mix import highpass  # noqa: E402

UTTERANCES = 10
MIN_RATE_HZ = 32000
SECONDS = (0.8, 3.5)
MAX_PER_LANGUAGE = 3
RUMBLE_CUT_HZ = 40.0


def load_recipe(kit):
    found = importlib.util.spec_from_file_location("kit_generate", os.path.join(kit, "generate.py"))
    recipe = importlib.util.module_from_spec(found)
    found.loader.exec_module(recipe)
    return recipe


def held_out_utterances(recipe, corpus, seed, count):
    """-> [(name, 48 kHz utterance trimmed and at the kit's level)] drawn from the held-out split."""
    with open(os.path.join(corpus, "manifest.json")) as f:
        manifest = json.load(f)
    pool = [m for m in manifest if m["split"] == "heldout" and m["rate_hz"] >= MIN_RATE_HZ]
    chosen, per_language = [], {}
    for i in np.random.default_rng(seed).permutation(len(pool)):
        m = pool[i]
        language = m["language"].split("_")[0]
        if per_language.get(language, 0) >= MAX_PER_LANGUAGE:
            continue
        x = np.fromfile(os.path.join(corpus, os.path.basename(m["path"])), "<f4").astype(np.float64)
        if not np.any(x):
            continue
        u = recipe.trim(x, recipe.FS)
        if not SECONDS[0] <= len(u) / recipe.FS <= SECONDS[1]:
            continue
        per_language[language] = per_language.get(language, 0) + 1
        name = "%s-%s-%s" % (m["family"], m["language"], os.path.splitext(os.path.basename(m["source"]))[0])
        chosen.append((name, recipe.set_level(u, recipe.FS)))
        if len(chosen) == count:
            return chosen
    raise SystemExit("only %d held-out utterances fit" % len(chosen))


def talker_stream(recipe, utterances):
    """The kit's stream layout (lead-in, gaps, tail, whole 10 ms blocks) over our utterances, high-passed."""
    stream, spans = make_clean_validation.talker_stream(recipe, utterances)
    return highpass(stream, RUMBLE_CUT_HZ), spans


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("corpus")
    parser.add_argument("out")
    parser.add_argument("--offset", type=int, default=400, help="noise seed offset and utterance draw seed")
    parser.add_argument("--kit", default="/work/shared/speech-eval", help="the kit whose generate.py is the recipe")
    parser.add_argument("--utterances", type=int, default=UTTERANCES)
    args = parser.parse_args()
    if args.offset in (0, 500):
        raise SystemExit("offsets 0 and 500 are the evaluation kit's own noise seeds")
    recipe = load_recipe(args.kit)
    utterances = held_out_utterances(recipe, args.corpus, args.offset, args.utterances)
    stream = talker_stream(recipe, utterances)
    make_clean_validation.write_kit(recipe, utterances, stream, args.out, args.offset, args.kit)
    print("talker: %s; %.1f s" % (", ".join(recipe.CLIPS), len(stream[0]) / recipe.FS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
