#!/usr/bin/python3
"""Makes a long-stream validation set from the training voices' held-out prompts (README step 7).

The layout and figures of the evaluation's long-stream modes (tools/kit_eval/long_streams.py:
60 s of noise alone per kind, the turn-taking stream in babble and pink at 0, 5 and 10 dB at 48,
16 and 8 kHz, a one-minute speech stream), with a talker and a babble of our own:
  talker  8 held-out prompts of the training voices (make_clean_validation.prompts: the speech
          pool's split "valid", the voices in turn), trimmed and at the kit's level;
  babble  6 continuous talkers, each a seeded random sequence of other held-out prompts of one
          training voice (its own voice each, at -26 dBFS), summed: the recipe of the kit's
          babble with our voices;
  pink, white  the kit's generators (its generate.py, imported from KIT; its files are never
          read); keyboard  mix.keyboard, synthetic typing (noise alone only).
Nothing trains on it: it serves to choose weights of both suppressors. Score it with
`tools/kit_eval/long_streams.py run --material OUT ...` (the same program and figures as the
evaluation's long streams).

usage: make_long_validation.py CORPUS OUT [--offset 700] [--seeds 3] [--kit /work/shared/speech-eval]
"""

import argparse
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "kit_eval"))
import long_streams  # noqa: E402
import make_clean_validation  # noqa: E402
import mix  # noqa: E402

TALKER_UTTERANCES = 8
BABBLE_TALKERS = 6
RATE = 48000


def babble_maker(generate, corpus, exclude):
    """-> babble(n, rate, seed) of held-out prompts not spoken by the talker."""
    voices = {v: [m for m in entries if "%s-%s" % (v, os.path.splitext(os.path.basename(m["source"]))[0])
                  not in exclude]
              for v, entries in make_clean_validation.held_out_prompts(corpus).items()}
    names = sorted(voices)
    cache = {}

    def prompt(m):
        if m["path"] not in cache:
            x = np.fromfile(m["path"], "<f4").astype(np.float64)
            u = generate.trim(x, RATE) if np.any(x) else x[:0]
            cache[m["path"]] = generate.set_level(u, RATE) if len(u) >= int(0.3 * RATE) else None
        return cache[m["path"]]

    def babble(n48, seed):
        rng = np.random.default_rng(seed)
        x = np.zeros(n48)
        for t in range(BABBLE_TALKERS):
            entries = voices[names[(t + seed) % len(names)]]
            parts, total = [], 0
            for k in rng.permutation(len(entries)).tolist() * 50:
                u = prompt(entries[k])
                if u is not None:
                    parts.append(u)
                    total += len(u)
                if total >= n48 + RATE:
                    break
            s = np.concatenate(parts)
            off = rng.integers(0, len(s) - n48)
            x += s[off:off + n48]
        return x

    return babble


def noise_maker(generate, babble):
    def noise(kind, n, rate, seed):
        if kind in ("pink", "white"):
            return generate.noise(kind, n, rate, seed)
        n48 = -(-n * RATE // rate)
        if kind == "babble":
            x = babble(n48, seed)
        elif kind == "keyboard":
            x = mix.keyboard(np.random.default_rng(seed), n48)
        else:
            raise ValueError(kind)
        return generate.resample(x, RATE, rate)[:n]
    return noise


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("corpus")
    parser.add_argument("out")
    parser.add_argument("--offset", type=int, default=700)
    parser.add_argument("--seeds", type=int, default=3)
    parser.add_argument("--modes", default="noise,turns,speech")
    parser.add_argument("--kit", default="/work/shared/speech-eval")
    options = parser.parse_args()
    generate, _ = long_streams.import_kit(options.kit)
    clips = make_clean_validation.prompts(generate, options.corpus, options.offset, TALKER_UTTERANCES,
                                          shortest_s=1.0, longest_s=3.0)
    # The seeds of the noises: the evaluation's plus the offset.
    long_streams.SEED_BASE += options.offset
    babble = babble_maker(generate, options.corpus, {name for name, _ in clips})
    long_streams.make_material(options.out, generate, [u for _, u in clips], noise_maker(generate, babble),
                               options.seeds, options.modes.split(","),
                               note="held-out prompts of the training voices: %s" % ", ".join(n for n, _ in clips),
                               noise_kinds=("pink", "white", "babble", "keyboard"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
