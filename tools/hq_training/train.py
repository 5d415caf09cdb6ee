#!/usr/bin/python3
"""Trains the speech-enhancement model's weights (dev-only; never run by the build or CI).

    OPENBLAS_NUM_THREADS=1 /usr/bin/python3 tools/hq_training/train.py /tmp/denoiser-corpus \
        --checkpoint tools/hq_training/checkpoint.pt --candidates /tmp/hq-candidates --threads 3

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
from data import SegmentDataset, worker_init  # noqa: E402
from graph import Frontend, SequenceModel, export_flat  # noqa: E402

COMPRESSION = 0.3
COMPLEX_WEIGHT = 1.0
FIRST_SCORED_RUN = 2  # runs 0 and 1 synthesise the empty spectra before the signal
VALIDATION_SEED = 900000
VALIDATION_SEGMENTS = 32
LEVEL_RANGE = 1e-2  # frames within 20 dB of the segment's loudest frame carry the level term


def spectral_loss(re, im, target, mask):
    """Compressed-magnitude and compressed-complex mean squared errors over the unmasked bins."""
    eps = 1e-12
    y_mag = (re * re + im * im + eps) ** 0.5
    s_mag = (target.real ** 2 + target.imag ** 2 + eps) ** 0.5
    y_c = y_mag ** COMPRESSION
    s_c = s_mag ** COMPRESSION
    count = mask.sum().clamp_min(1.0)
    magnitude = (((y_c - s_c) ** 2) * mask).sum() / count
    y_re, y_im = y_c * re / y_mag, y_c * im / y_mag
    s_re, s_im = s_c * target.real / s_mag, s_c * target.imag / s_mag
    complex_term = ((((y_re - s_re) ** 2) + ((y_im - s_im) ** 2)) * mask).sum() / count
    return magnitude, complex_term


def level_loss(re, im, target, mask, clean_input, per_segment=False):
    """Mean squared log10 ratio of output to clean energy per frame (per_segment: of each segment's
    frames together), over the bins below the source
    bandwidth, the frames within 20 dB of each segment's loudest frame and the segments whose input
    is the clean speech itself (clean_input [B]). On noisy input the frames where speech lies under
    the noise would swamp the term."""
    out_energy = ((re * re + im * im) * mask).sum(-1)  # [B][T]
    clean_energy = ((target.real ** 2 + target.imag ** 2) * mask).sum(-1)
    loudest = clean_energy.amax(dim=1, keepdim=True)
    active = ((clean_energy >= loudest * LEVEL_RANGE) & (loudest > 0) & clean_input[:, None]).to(re.dtype)
    if per_segment:
        # One ratio per segment: the output energy of its loud frames against their clean energy.
        out_energy = (out_energy * active).sum(1)
        clean_energy = (clean_energy * active).sum(1)
        loudest = loudest[:, 0]
        active = active.amax(1)
    eps = loudest * 1e-6 + 1e-30
    ratio = torch.log10((out_energy + eps) / (clean_energy + eps))
    return (ratio * ratio * active).sum() / active.sum().clamp_min(1.0)


def batch_loss(model, front, batch, level_weight=0.0, level_per_segment=False):
    spectrum, erb, cplx, target, mask = batch
    clean_input = (spectrum == target).flatten(1).all(dim=1)  # the noise-free segments
    gains, coef_re, coef_im = model(erb, cplx)
    re, im = front.synthesis_spectrum(spectrum, gains, coef_re, coef_im)
    # Run t synthesises the window of run t - 2: compare with the clean spectrum of that window
    # (runs 0 and 1, which synthesise the empty spectra before the signal, are not scored).
    target = F.pad(target[:, :-FIRST_SCORED_RUN], (0, 0, FIRST_SCORED_RUN, 0))
    mask = F.pad(mask[:, :-FIRST_SCORED_RUN], (0, 0, FIRST_SCORED_RUN, 0))
    magnitude, complex_term = spectral_loss(re, im, target, mask)
    level = level_loss(re, im, target, mask, clean_input, level_per_segment)
    return magnitude + COMPLEX_WEIGHT * complex_term + level_weight * level, magnitude, complex_term, level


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
                        help="share of training segments without noise (10 %% more are noise only)")
    parser.add_argument("--lr", type=float, default=1e-3)
    parser.add_argument("--level-weight", type=float, default=0.0,
                        help="weight of the level term (0: magnitude and complex terms only)")
    parser.add_argument("--level-per-segment", action="store_true",
                        help="the level term compares each noise-free segment's loud frames together")
    parser.add_argument("--warmup", type=int, default=100)
    parser.add_argument("--max-minutes", type=float, default=1e9)
    parser.add_argument("--max-steps", type=int, default=10 ** 9)
    parser.add_argument("--save-minutes", type=float, default=10.0)
    parser.add_argument("--candidate-minutes", type=float, default=20.0)
    parser.add_argument("--validate-steps", type=int, default=100)
    options = parser.parse_args()
    torch.set_num_threads(options.threads)
    os.makedirs(options.candidates, exist_ok=True)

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

    validation = SegmentDataset(options.corpus, options.seconds, VALIDATION_SEED, VALIDATION_SEGMENTS)
    validation_batches = None

    def validate():
        nonlocal validation_batches
        if validation_batches is None:
            loader = torch.utils.data.DataLoader(validation, batch_size=options.batch, num_workers=0)
            validation_batches = list(loader)
        model.eval()
        totals = np.zeros(4)
        with torch.no_grad():
            for batch in validation_batches:
                totals += [float(v) for v in batch_loss(model, front, batch, options.level_weight,
                                                           options.level_per_segment)]
        model.train()
        return totals / len(validation_batches)

    if not state["validation"]:
        v = validate()
        state["validation"].append((state["step"], *v))
        print("step %d validation loss %.5f (magnitude %.5f, complex %.5f, level %.5f)" % (state["step"], *v),
              flush=True)

    first = state["step"]
    train = SegmentDataset(options.corpus, options.seconds, options.data_seed, 10 ** 9, options.speech_only_share)
    phases = state.setdefault("phases", [[0, 0.1, options.lr]] if first else [])
    recipe = [options.speech_only_share, options.lr, options.level_weight] + \
        (["per segment"] if options.level_per_segment else [])
    # Phases recorded before the level term existed had none (weight 0).
    if not phases or (phases[-1][1:] + [0.0])[:len(recipe)] != recipe:
        phases.append([first] + recipe)
    print("phases (first step, speech-only share, learning rate, level weight[, per segment]): %s" % phases,
          flush=True)
    sampler = range(first * options.batch, 10 ** 9)
    loader = torch.utils.data.DataLoader(train, batch_size=options.batch, sampler=sampler,
                                         num_workers=options.workers, worker_init_fn=worker_init, prefetch_factor=4,
                                         persistent_workers=True)
    start = time.time()
    last_save = last_candidate = start
    running = []
    step_times = []
    for batch in loader:
        t0 = time.time()
        step = state["step"]
        for group in optimizer.param_groups:
            group["lr"] = learning_rate(step, options)
        loss, magnitude, complex_term, level = batch_loss(model, front, batch, options.level_weight,
                                                           options.level_per_segment)
        optimizer.zero_grad()
        loss.backward()
        norm = torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
        optimizer.step()
        state["step"] = step + 1
        running.append((float(loss), float(magnitude), float(complex_term), float(level), float(norm)))
        step_times.append(time.time() - t0)
        if state["step"] % 10 == 0:
            m = np.mean(running, axis=0)
            state["history"].append((state["step"], *m[:4]))
            print("step %d loss %.5f (magnitude %.5f, complex %.5f, level %.5f) grad norm %.3g, %.2f s/step "
                  "(compute %.2f)" % (
                state["step"], *m, (time.time() - start) / (state["step"] - first), np.mean(step_times)), flush=True)
            running, step_times = [], []
        if state["step"] % options.validate_steps == 0:
            v = validate()
            state["validation"].append((state["step"], *v))
            print("step %d validation loss %.5f (magnitude %.5f, complex %.5f, level %.5f)" % (state["step"], *v),
                  flush=True)
        now = time.time()
        done = now - start > options.max_minutes * 60 or state["step"] - first >= options.max_steps
        if now - last_save > options.save_minutes * 60 or done:
            save(options.checkpoint, model, optimizer, state)
            last_save = now
        if now - last_candidate > options.candidate_minutes * 60 or done:
            path = os.path.join(options.candidates, "step-%05d.bin" % state["step"])
            export_flat(model, path)
            print("candidate %s" % path, flush=True)
            last_candidate = now
        if done:
            break
    return 0


if __name__ == "__main__":
    sys.exit(main())
