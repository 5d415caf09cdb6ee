#!/usr/bin/python3
"""Makes a time-domain validation kit with clean references (README step 7).

The evaluation kit's recipe (its generate.py, imported from KIT: levels, trimming, gaps, noises
made at each file's own rate, SNRs, noise alone, meta.json) with one change: the talker stream is
COUNT held-out prompts of the training voices (the speech pool's split "valid" of
speech_corpus.py: asterisk telephone prompts whose names no training segment reads), the same
number from each voice, drawn with the seed OFFSET, each 1-6 s long after trimming, in place of
the kit's clips. The voices are the 16 kHz G.722 prompts of asterisk-core-sounds-fr and -ru and
the 8 kHz prompts of asterisk-prompt-es-co, -fr-armelle and -it-menardi. OFFSET also shifts every
noise seed, as generate.py's own offset does, so two offsets give other noises and other prompts.
The kit's WAV files are never read. The kit's score.py is copied beside the files, so
`tools/kit_eval/kit_eval.py --kit OUT` scores them (the set has no reference scores of its own).

usage: make_clean_validation.py CORPUS OUT OFFSET [COUNT] [--kit /work/shared/speech-eval]
       (the sets in use: OUT/v800 with offset 800 and OUT/v900 with offset 900, COUNT 20)
"""

import argparse
import json
import os
import shutil
import sys

import numpy as np

SHORTEST_S, LONGEST_S = 1.0, 6.0
FAMILIES = ("asterisk-g722", "asterisk-prompt")


def held_out_prompts(corpus):
    """-> {voice: [manifest entries]} of the pool's held-out prompts (16 kHz G.722 where a voice
    has both rates)."""
    with open(os.path.join(corpus, "manifest.json")) as f:
        manifest = json.load(f)
    voices = {}
    for m in manifest:
        if m["split"] == "valid" and m["family"] in FAMILIES:
            voices.setdefault(m["voice"], []).append(m)
    return {v: sorted(entries, key=lambda m: m["source"]) for v, entries in sorted(voices.items())}


def prompts(generate, corpus, offset, count, shortest_s=SHORTEST_S, longest_s=LONGEST_S):
    """-> [(name, trimmed prompt at the kit's rate and level)]: `count` seeded prompts, taken from
    the voices in turn."""
    rng = np.random.default_rng(offset)
    voices = held_out_prompts(corpus)
    queues = {v: [entries[k] for k in rng.permutation(len(entries))] for v, entries in voices.items()}
    chosen = []
    while len(chosen) < count:
        progress = False
        for voice, queue in queues.items():
            while queue and len(chosen) < count:
                m = queue.pop(0)
                x = np.fromfile(m["path"], "<f4").astype(np.float64)
                u = generate.trim(x, generate.FS)
                if shortest_s * generate.FS <= len(u) <= longest_s * generate.FS:
                    name = "%s-%s" % (voice, os.path.splitext(os.path.basename(m["source"]))[0])
                    chosen.append((name, generate.set_level(u, generate.FS)))
                    progress = True
                    break
        if not progress:
            raise SystemExit("only %d held-out prompts are %g-%g s long" % (len(chosen), shortest_s, longest_s))
    return chosen


def talker_stream(generate, clips):
    """generate.talker_stream's layout (lead-in, gaps, tail to whole 10 ms blocks) over `clips`."""
    fs = generate.FS
    parts, spans, pos = [np.zeros(int(generate.LEAD_IN_S * fs))], [], int(generate.LEAD_IN_S * fs)
    for i, (_, u) in enumerate(clips):
        if i:
            parts.append(np.zeros(int(generate.GAP_S * fs)))
            pos += int(generate.GAP_S * fs)
        parts.append(u)
        spans.append((pos, pos + len(u)))
        pos += len(u)
    tail = int(generate.TAIL_S * fs)
    parts.append(np.zeros(tail + (-(pos + tail)) % 480))
    return np.concatenate(parts), spans


def write_kit(generate, clips, stream, out, offset, kit):
    """Runs the kit's own recipe (generate.main) into `out` with `stream` as its talker, and puts the
    kit's score.py beside the files."""
    generate.talker_stream = lambda: stream
    generate.CLIPS = [name for name, _ in clips]
    os.makedirs(out, exist_ok=True)
    generate.main(out, offset)
    shutil.copy(os.path.join(kit, "score.py"), out)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("corpus")
    parser.add_argument("out")
    parser.add_argument("offset", type=int)
    parser.add_argument("count", type=int, nargs="?", default=20)
    parser.add_argument("--kit", default="/work/shared/speech-eval")
    options = parser.parse_args()
    # The kit is read-only: no bytecode beside it.
    sys.dont_write_bytecode = True
    sys.path.insert(0, options.kit)
    import generate

    clips = prompts(generate, options.corpus, options.offset, options.count)
    write_kit(generate, clips, talker_stream(generate, clips), options.out, options.offset, options.kit)
    return 0


if __name__ == "__main__":
    sys.exit(main())
