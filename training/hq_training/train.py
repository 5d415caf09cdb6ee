#!/usr/bin/python3
"""Trains the speech-enhancement model's weights (dev-only; never run by the build or CI).

    OPENBLAS_NUM_THREADS=1 /usr/bin/python3 training/hq_training/train.py /tmp/denoiser-corpus \
        --checkpoint training/hq_training/checkpoint.pt --candidates /tmp/hq-candidates --threads 3

Resumes from --checkpoint when it exists (one fixed path, rewritten every --save-minutes), otherwise
starts from the seeded initialisation near the pass-through point (PyTorch's default
initialisation under torch.manual_seed(SEED), D0 batch-norm beta 4, Q batch-norm beta of channel
8 = 1, D0 and L6 weights x 0.1). Training segments are mixed on the fly (data.py); batch b uses
segments b * BATCH .. b * BATCH + BATCH - 1 of the stream seeded with --data-seed, so a resumed run
continues with new data. The loss compares each run's synthesised spectrum (the spectrum of two runs
earlier, gained and deep-filtered) with the clean spectrum of that same window: a compressed
magnitude term and a compressed complex term, both over the bins below each frame's source
bandwidth. With --level-weight, a third term holds each frame's output energy to the input energy on
the segments without noise (squared log ratio over the frames within 20 dB of the segment's
loudest; with --level-per-segment, of those frames together), so clean speech keeps its level (the
committed recipe does not use it: calibrate.py corrects the level instead). Every
--candidate-minutes the weights are exported in the nn_weights layout to --candidates/step-<N>.bin.
"""
import argparse
import os
import sys
import time

import numpy as np
import torch
import torch.nn.functional as F

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import data  # noqa: E402
from data import HOP, RATE, SegmentDataset, worker_init  # noqa: E402
from graph import Frontend, SequenceModel, export_flat, import_flat  # noqa: E402
from streams import WINDOWS_S, LongValidation, StreamDataset, StreamSlots, format_long  # noqa: E402
from losses import (envelope_correlation_loss, level_loss, multi_resolution_loss, overlap_add,  # noqa: E402
                    si_sdr_loss, spectral_loss, talker_level_loss)

COMPLEX_WEIGHT = 1.0
FIRST_SCORED_RUN = 2  # runs 0 and 1 synthesise the empty spectra before the signal
VALIDATION_SEED = 900000
VALIDATION_SEGMENTS = 32
EXTRA_VALIDATION_SEED = 910000
VALIDATION_SHARES = {"reverb": 0.3, "talkers": 0.3, "non_stationary": 0.3, "narrowband": 0.3}
POOL_VALIDATION_SEED = 920000
POOL_VALIDATION_SHARES = {"recorded": 0.6, "reverb": 0.2, "narrowband": 0.3}
NARROWBAND_VALIDATION_SEED = 930000
NARROWBAND_VALIDATION_SHARES = {"narrowband": 1.0, "narrowband_stationary": 1.0}
FURTHER_DEFAULTS = {"under weight": 1.0, "noise-only share": 0.1, "babble weight": data.BABBLE_WEIGHT,
                    "stream longest spell": 15.0}
TERMS = ("magnitude", "complex", "level", "multi-resolution magnitude", "multi-resolution complex", "talker level",
         "envelope correlation", "SI-SDR")


def batch_loss(model, front, batch, options):
    """-> (total, the TERMS, the scored output spectrum (re, im), target, mask)."""
    spectrum, erb, cplx, target, mask = batch
    clean_input = (spectrum == target).flatten(1).all(dim=1)  # the noise-free segments
    gains, coef_re, coef_im = model(erb, cplx)
    re, im = front.synthesis_spectrum(spectrum, gains, coef_re, coef_im)
    # Run t synthesises the window of run t - 2: compare with the clean spectrum of that window
    # (runs 0 and 1, which synthesise the empty spectra before the signal, are not scored).
    target = F.pad(target[:, :-FIRST_SCORED_RUN], (0, 0, FIRST_SCORED_RUN, 0))
    mask = F.pad(mask[:, :-FIRST_SCORED_RUN], (0, 0, FIRST_SCORED_RUN, 0))
    return scored_terms(front, re, im, target, mask, clean_input, options), (re, im), target, mask


def scored_terms(front, re, im, target, mask, clean_input, options, talking=None):
    """The loss terms (total first, then TERMS) of synthesised spectra against the clean spectra of
    the same windows. talking [B] (bool): the segments whose talker terms count (None: every one with
    speech)."""
    magnitude, complex_term = spectral_loss(re, im, target, mask, options.under_weight)
    total = magnitude + COMPLEX_WEIGHT * complex_term
    level = level_loss(re, im, target, mask, clean_input, options.level_per_segment)
    total = total + options.level_weight * level
    multi_magnitude = multi_complex = torch.zeros(())
    if options.multi_resolution_weight > 0:
        multi_magnitude, multi_complex = multi_resolution_loss(front, re, im, target, mask, options.under_weight)
        total = total + options.multi_resolution_weight * (multi_magnitude + COMPLEX_WEIGHT * multi_complex)
    talker = talker_level_loss(re, im, target, mask, talking)
    total = total + options.talker_level_weight * talker
    envelope = envelope_correlation_loss(re, im, target, mask, talking)
    if options.envelope_weight > 0:
        total = total + options.envelope_weight * envelope
    si_sdr = si_sdr_loss(front, re, im, target, mask, talking)
    if options.si_sdr_weight > 0:
        total = total + options.si_sdr_weight * si_sdr
    return total, magnitude, complex_term, level, multi_magnitude, multi_complex, talker, envelope, si_sdr


def segment_figures(front, batch, output, target, mask):
    """Per segment with both speech and noise: (SI-SDR gain in dB, talker level kept in dB) of the
    band-limited output against the band-limited clean signal."""
    spectrum = F.pad(batch[0][:, :-FIRST_SCORED_RUN], (0, 0, FIRST_SCORED_RUN, 0))
    y = overlap_add(front.synthesise(output[0] * mask, output[1] * mask)).double()
    s = overlap_add(front.synthesise(target.real * mask, target.imag * mask)).double()
    x = overlap_add(front.synthesise(spectrum.real * mask, spectrum.imag * mask)).double()
    figures = []
    for b in range(y.shape[0]):
        ss = float((s[b] * s[b]).sum())
        noise = float(((x[b] - s[b]) ** 2).sum())
        if ss <= 0 or noise <= 1e-6 * ss:
            continue

        def si_sdr(v):
            a = float((v * s[b]).sum()) / ss
            e = v - a * s[b]
            return 10 * np.log10(a * a * ss / max(float((e * e).sum()), 1e-30))
        kept = float((y[b] * s[b]).sum()) / ss
        figures.append((si_sdr(y[b]) - si_sdr(x[b]), 20 * np.log10(max(kept, 1e-3))))
    return figures


def learning_rate(step, options):
    warm = min(1.0, (step + 1) / options.warmup)
    return options.lr * warm


def save(path, model, optimizer, state):
    tmp = path + ".tmp"
    torch.save({"model": {k: v.detach().float() for k, v in model.state_dict().items()},
                "optimizer": optimizer.state_dict(), "state": state}, tmp)
    os.replace(tmp, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("corpus")
    parser.add_argument("--checkpoint", default=os.path.join(HERE, "checkpoint.pt"))
    parser.add_argument("--candidates", default="/tmp/hq-candidates")
    parser.add_argument("--threads", type=int, default=3)
    parser.add_argument("--workers", type=int, default=2)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--data-seed", type=int, default=2000000)
    parser.add_argument("--seconds", type=float, default=3.0)
    parser.add_argument("--batch", type=int, default=8)
    parser.add_argument("--speech-only-share", type=float, default=0.1,
                        help="share of training segments without noise")
    parser.add_argument("--noise-only-share", type=float, default=0.1, help="share of training segments without speech")
    parser.add_argument("--lr", type=float, default=1e-3)
    parser.add_argument("--level-weight", type=float, default=0.0,
                        help="weight of the level term (0: magnitude and complex terms only)")
    parser.add_argument("--level-per-segment", action="store_true",
                        help="the level term compares each noise-free segment's loud frames together")
    parser.add_argument("--under-weight", type=float, default=1.0,
                        help="cost of an output magnitude under the clean one against one over it (1: alike)")
    parser.add_argument("--multi-resolution-weight", type=float, default=0.0,
                        help="weight of the magnitude and complex terms at the other STFT resolutions")
    parser.add_argument("--talker-level-weight", type=float, default=0.0,
                        help="weight of the talker-level term (the talker's level inside the output)")
    parser.add_argument("--envelope-weight", type=float, default=0.0,
                        help="weight of the envelope-correlation (intelligibility) term")
    parser.add_argument("--si-sdr-weight", type=float, default=0.0,
                        help="weight of the time-domain SI-SDR term (losses.si_sdr_loss, in bels)")
    parser.add_argument("--target-highpass", type=float, default=0.0, metavar="HZ",
                        help="high-passes the training's clean target at HZ (the recordings' rumble is noise)")
    parser.add_argument("--babble-weight", type=float, default=data.BABBLE_WEIGHT,
                        help="how often babble is drawn as the noise, against pink's 1.5")
    for kind in data.NO_EXTRAS:
        parser.add_argument("--%s-share" % kind.replace("_", "-"), type=float, default=0.0,
                            help="share of training segments with %s (augment.py)" % kind.replace("_", " "))
    parser.add_argument("--talker-families", default="",
                        help="comma-separated further families of the speech pool spoken by the talker")
    parser.add_argument("--noise-pool", default=None, help="directory of recorded noises (manifest.json)")
    parser.add_argument("--bandlimit-program", default=None,
                        help="denoiser_dump: training's narrowband segments through the library's resampler "
                             "(validation keeps its own band-limiting, so the curve stays comparable)")
    parser.add_argument("--score", nargs="+", default=None, metavar="WEIGHTS",
                        help="prints each weights file's validation figures and exits (no training)")
    parser.add_argument("--narrowband-validation", action="store_true",
                        help="validates also on narrowband talkers in steady coloured noise (through "
                             "--bandlimit-program when given)")
    parser.add_argument("--curve", default=None, help="appends each validation to this tab-separated file")
    parser.add_argument("--stream-seconds", type=float, default=0.0,
                        help="trains also on long streams of this length (streams.py), chunk by chunk "
                             "(--seconds each) with the state carried over; 0: segments only")
    parser.add_argument("--stream-slots", type=int, default=6,
                        help="streams side by side in each step (beside --batch segments)")
    parser.add_argument("--stream-seed", type=int, default=60000000)
    parser.add_argument("--stream-longest-spell", type=float, default=15.0,
                        help="longest talk spell of a stream in seconds (spells are 3 s or more)")
    parser.add_argument("--long-validation", action="store_true",
                        help="validates also on 60 s streams (streams.LongValidation): noise alone per "
                             "time window and the residual in the pauses of speech")
    parser.add_argument("--long-curve", default=None, help="appends each long-stream validation to this file")
    parser.add_argument("--warmup", type=int, default=100)
    parser.add_argument("--max-minutes", type=float, default=1e9)
    parser.add_argument("--max-steps", type=int, default=10 ** 9)
    parser.add_argument("--save-minutes", type=float, default=10.0)
    parser.add_argument("--candidate-minutes", type=float, default=20.0)
    parser.add_argument("--validate-steps", type=int, default=100)
    options = parser.parse_args()
    torch.set_num_threads(options.threads)
    os.makedirs(options.candidates, exist_ok=True)
    shares = {kind: getattr(options, kind + "_share") for kind in data.NO_EXTRAS}

    torch.manual_seed(options.seed)
    model = SequenceModel()
    model.start_near_pass_through()
    optimizer = torch.optim.Adam(model.parameters(), lr=options.lr)
    state = {"step": 0, "history": [], "validation": []}
    if os.path.exists(options.checkpoint):
        saved = torch.load(options.checkpoint)
        model.load_state_dict(saved["model"])
        optimizer.load_state_dict(saved["optimizer"])
        state = saved["state"]
        print("resumed at step %d" % state["step"], flush=True)
    front = Frontend(torch.float32)

    # The base validation segments, then as many with every further kind (fixed shares, so the
    # curve means the same whatever the training's shares).
    talker_families = [k for k in options.talker_families.split(",") if k]
    sets = [SegmentDataset(options.corpus, options.seconds, VALIDATION_SEED, VALIDATION_SEGMENTS),
            SegmentDataset(options.corpus, options.seconds, EXTRA_VALIDATION_SEED, VALIDATION_SEGMENTS,
                           shares=VALIDATION_SHARES)]
    if options.noise_pool:
        sets.append(SegmentDataset(options.corpus, options.seconds, POOL_VALIDATION_SEED, VALIDATION_SEGMENTS,
                                   shares=POOL_VALIDATION_SHARES, talker_families=talker_families,
                                   noise_pool=options.noise_pool, validation_noise=True))
    narrowband_set = None
    if options.narrowband_validation:
        narrowband_set = len(sets)
        sets.append(SegmentDataset(options.corpus, options.seconds, NARROWBAND_VALIDATION_SEED, VALIDATION_SEGMENTS,
                                   0.0, NARROWBAND_VALIDATION_SHARES, noise_only_share=0.0,
                                   bandlimit_program=options.bandlimit_program))
    validation_batches = None
    long_validation = LongValidation(options.corpus) if options.long_validation else None

    def validate():
        """-> per validation set (base segments, further kinds[, the pool's talkers and recorded noises]):
        the mean loss terms (total first), then the mean SI-SDR gain and talker level of its noisy segments."""
        nonlocal validation_batches
        if validation_batches is None:
            validation_batches = [list(torch.utils.data.DataLoader(d, batch_size=options.batch, num_workers=0))
                                  for d in sets]
        model.eval()
        results = []
        with torch.no_grad():
            for batches in validation_batches:
                terms, figures = [], []
                for batch in batches:
                    t, output, target, mask = batch_loss(model, front, batch, options)
                    terms.append([float(v) for v in t])
                    figures += segment_figures(front, batch, output, target, mask)
                results.append((np.mean(terms, axis=0), np.mean(figures, axis=0)))
        model.train()
        return results

    def record_validation():
        results = validate()
        (base, base_figures), (further, further_figures) = results[:2]
        state["validation"].append((state["step"], *base))
        state.setdefault("validation_figures", []).append((state["step"], *base_figures))
        state.setdefault("validation_further", []).append((state["step"], *further, *further_figures))
        line = "step %d validation loss %.5f (%s); SI-SDR gain %.2f dB, talker level %+.2f dB; further kinds %.5f, " \
               "%.2f dB, %+.2f dB" % (state["step"], base[0], ", ".join("%s %.5f" % kv for kv in zip(TERMS, base[1:])),
                                      *base_figures, further[0], *further_figures)
        pool = [np.nan] * 3
        if options.noise_pool:
            pool = [results[2][0][0], *results[2][1]]
            state.setdefault("validation_pool", []).append((state["step"], *results[2][0], *results[2][1]))
            line += "; pool %.5f, %.2f dB, %+.2f dB" % tuple(pool)
        if narrowband_set is not None:
            narrow = results[narrowband_set]
            state.setdefault("validation_narrowband", []).append((state["step"], *narrow[0], *narrow[1]))
            line += "; narrowband steady noise %.5f, %.2f dB, %+.2f dB" % (narrow[0][0], *narrow[1])
        if long_validation is not None:
            figures = long_validation.measure(model, front)
            state.setdefault("validation_long", []).append(
                (state["step"], {kind: [float(v) for v in row] for kind, row in figures.items()}))
            line += "; long streams: %s" % format_long(figures)
            if options.long_curve:
                new = not os.path.exists(options.long_curve)
                with open(options.long_curve, "a") as f:
                    if new:
                        f.write("step\t%s\n" % "\t".join(
                            "%s %s" % (kind, window) for kind in figures
                            for window in ["%g-%g s" % w for w in WINDOWS_S] + ["2-12 s", "pause rise dB"]))
                    f.write("%d\t%s\n" % (state["step"], "\t".join("%.2f" % v for row in figures.values() for v in row)))
        print(line, flush=True)
        if options.curve:
            new = not os.path.exists(options.curve)
            with open(options.curve, "a") as f:
                if new:
                    f.write("step\tloss\tSI-SDR gain dB\ttalker level dB\tfurther kinds loss\tSI-SDR gain dB\t"
                            "talker level dB\tpool loss\tSI-SDR gain dB\ttalker level dB\t%s\n" % "\t".join(TERMS))
                f.write("%d\t%.6f\t%.3f\t%+.3f\t%.6f\t%.3f\t%+.3f\t%.6f\t%.3f\t%+.3f\t%s\n" % (
                    state["step"], base[0], *base_figures, further[0], *further_figures, *pool,
                    "\t".join("%.6f" % v for v in base[1:])))

    if options.score:
        for path in options.score:
            import_flat(model, np.fromfile(path, dtype="<f4"))
            results = validate()
            print("%s\t%s" % (path, "\t".join("loss %.5f envelope %.4f gain %.3f dB level %+.3f dB" % (
                r[0][0], r[0][1 + TERMS.index("envelope correlation")], *r[1]) for r in results)), flush=True)
        return 0

    first = state["step"]
    if not state["validation"] or state["validation"][-1][0] != first or "validation_further" not in state:
        record_validation()

    train = SegmentDataset(options.corpus, options.seconds, options.data_seed, 10 ** 9, options.speech_only_share,
                           shares, talker_families=talker_families, noise_pool=options.noise_pool,
                           noise_only_share=options.noise_only_share, bandlimit_program=options.bandlimit_program,
                           babble_weight=options.babble_weight, target_highpass_hz=options.target_highpass)
    phases = state.setdefault("phases", [[0, 0.1, options.lr]] if first else [])
    recipe = [options.speech_only_share, options.lr, options.level_weight] + \
        (["per segment"] if options.level_per_segment else [])
    further_options = {k: v for k, v in [("under weight", options.under_weight),
                                          ("multi-resolution weight", options.multi_resolution_weight),
                                          ("talker level weight", options.talker_level_weight),
                                          ("envelope weight", options.envelope_weight),
                                          ("SI-SDR weight", options.si_sdr_weight),
                                          ("target high-pass Hz", options.target_highpass),
                                          ("babble weight", options.babble_weight),
                                          ("noise-only share", options.noise_only_share),
                                          ("stream seconds", options.stream_seconds),
                                          ("stream slots", options.stream_slots if options.stream_seconds else 0),
                                          ("stream longest spell", options.stream_longest_spell
                                           if options.stream_seconds else 0)]
                       + [(k + " share", v) for k, v in shares.items()]
                       + [("talker families", ",".join(talker_families)), ("noise pool", options.noise_pool),
                          ("library band-limiting", bool(options.bandlimit_program))]
                       if v != FURTHER_DEFAULTS.get(k, 0.0) and v}
    if further_options:
        recipe.append(further_options)
    # Phases recorded before the level term existed had none (weight 0).
    if not phases or (phases[-1][1:] + [0.0])[:len(recipe)] != recipe:
        phases.append([first] + recipe)
    print("phases (first step, speech-only share, learning rate, level weight[, per segment][, further]): %s"
          % phases, flush=True)
    sampler = range(first * options.batch, 10 ** 9)
    loader = torch.utils.data.DataLoader(train, batch_size=options.batch, sampler=sampler,
                                         num_workers=options.workers, worker_init_fn=worker_init, prefetch_factor=4,
                                         persistent_workers=True)
    slots = None
    if options.stream_seconds > 0:
        streams = StreamDataset(options.corpus, options.stream_seconds, options.stream_seed, 10 ** 9, shares,
                                longest_spell_s=options.stream_longest_spell,
                                talker_families=talker_families, bandlimit_program=options.bandlimit_program,
                                babble_weight=options.babble_weight, target_highpass_hz=options.target_highpass)
        # A resumed run goes on with streams it has not trained on.
        taken = state.get("streams_taken", 0)
        stream_loader = torch.utils.data.DataLoader(
            streams, batch_size=None, sampler=range(taken, 10 ** 9), num_workers=1, worker_init_fn=worker_init,
            prefetch_factor=2, persistent_workers=True)

        def stream_items():
            for item in stream_loader:
                state["streams_taken"] = state.get("streams_taken", 0) + 1
                yield item
        slots = StreamSlots(stream_items(), options.stream_slots, int(round(options.seconds * RATE / HOP)),
                            model.g1.gru.hidden_size)
    start = time.time()
    last_save = last_candidate = start
    running = []
    step_times = []
    for batch in loader:
        t0 = time.time()
        step = state["step"]
        for group in optimizer.param_groups:
            group["lr"] = learning_rate(step, options)
        terms = batch_loss(model, front, batch, options)[0]
        if slots is not None:
            re, im, delayed, target, mask, talking = slots.next_batch(model, front)
            clean_input = (delayed == target).flatten(1).all(dim=1)
            stream_terms = scored_terms(front, re, im, target, mask, clean_input, options, talking)
            # Every stream chunk counts as much as a segment.
            share = options.stream_slots / (options.stream_slots + options.batch)
            terms = tuple((1 - share) * a + share * b for a, b in zip(terms, stream_terms))
        optimizer.zero_grad()
        terms[0].backward()
        norm = torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
        optimizer.step()
        state["step"] = step + 1
        running.append([float(v) for v in terms] + [float(norm)])
        step_times.append(time.time() - t0)
        if state["step"] % 10 == 0:
            m = np.mean(running, axis=0)
            state["history"].append((state["step"], *m[:-1]))
            print("step %d loss %.5f (%s) grad norm %.3g, %.2f s/step (compute %.2f)" % (
                state["step"], m[0], ", ".join("%s %.5f" % kv for kv in zip(TERMS, m[1:-1])), m[-1],
                (time.time() - start) / (state["step"] - first), np.mean(step_times)), flush=True)
            running, step_times = [], []
        validated = state["step"] % options.validate_steps == 0
        if validated:
            record_validation()
        now = time.time()
        done = now - start > options.max_minutes * 60 or state["step"] - first >= options.max_steps
        if now - last_save > options.save_minutes * 60 or done or validated:
            save(options.checkpoint, model, optimizer, state)
            last_save = now
        if now - last_candidate > options.candidate_minutes * 60 or done or validated:
            path = os.path.join(options.candidates, "step-%05d.bin" % state["step"])
            export_flat(model, path)
            print("candidate %s" % path, flush=True)
            last_candidate = now
        if done:
            break
    return 0


if __name__ == "__main__":
    sys.exit(main())
