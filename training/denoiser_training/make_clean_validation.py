#!/usr/bin/python3
"""Makes a time-domain validation kit with clean references (README step 7).

The evaluation kit's recipe (its generate.py, imported from KIT: levels, trimming, gaps, noises
made at each file's own rate, SNRs, noise alone, meta.json) with one change: the talker stream is
COUNT English prompts of asterisk-core-sounds-en-g722 (one speaker, 16 kHz studio recordings)
drawn with the seed OFFSET, each 1-6 s long after trimming, in place of the kit's clips. OFFSET
also shifts every noise seed, as generate.py's own offset does, so two offsets give other noises
and other prompts. The kit's WAV files are never read; nothing trains on the English prompts.
The kit's score.py is copied beside the files, so `tools/kit_eval/kit_eval.py --kit OUT` scores
them (the set has no reference scores of its own).

usage: make_clean_validation.py OUT OFFSET [COUNT] [--kit /work/shared/speech-eval]
       (the sets in use: OUT/c800 with offset 800 and OUT/c900 with offset 900, COUNT 20)
"""

import argparse
import os
import shutil
import sys

import numpy as np

VOICE = "en_US"
SHORTEST_S, LONGEST_S = 1.0, 6.0


def prompts(generate, offset, count):
    """-> [(name, trimmed prompt at the kit's rate and level)] of `count` seeded prompts."""
    files = generate.voice_files(VOICE)
    order = np.random.default_rng(offset).permutation(len(files))
    chosen = []
    for k in order:
        u = generate.trim(generate.decode_g722(files[k], generate.FS), generate.FS)
        if SHORTEST_S * generate.FS <= len(u) <= LONGEST_S * generate.FS:
            chosen.append((os.path.basename(files[k])[:-len(".g722")], generate.set_level(u, generate.FS)))
            if len(chosen) == count:
                return chosen
    raise SystemExit("only %d prompts of %s are 1-6 s long" % (len(chosen), VOICE))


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
    parser.add_argument("out")
    parser.add_argument("offset", type=int)
    parser.add_argument("count", type=int, nargs="?", default=20)
    parser.add_argument("--kit", default="/work/shared/speech-eval")
    options = parser.parse_args()
    # The kit is read-only: no bytecode beside it.
    sys.dont_write_bytecode = True
    sys.path.insert(0, options.kit)
    import generate

    clips = prompts(generate, options.offset, options.count)
    write_kit(generate, clips, talker_stream(generate, clips), options.out, options.offset, options.kit)
    return 0


if __name__ == "__main__":
    sys.exit(main())
