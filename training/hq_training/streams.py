"""Long streams for the speech-enhancement training (dev-only): the model run chunk by chunk with its
state carried over, and streams of one call's length mixed from the training pool.

A whole call lasts minutes; segments of a few seconds, each started from zero state, never show the
model its recurrent state or its feature normalisations after the first seconds. Here one stream
(tens of seconds: long stretches of noise alone, talk spells with pauses) is cut into consecutive
chunks; each chunk is one training step, and the recurrent states and the deep filter's history
at its end start the next chunk (truncated backpropagation through time: the gradient stops at the
chunk's start, the state does not). The features come from the running normalisations over the
whole stream, as the library computes them.
"""
import numpy as np
import torch

from data import HOP, NYQUIST_HZ, RATE, SegmentDataset, SegmentMaker, noise_target  # noqa: I100 (mix's path)
from graph import CONTEXT_RUNS, Frontend
import mix  # noqa: E402


class StreamState:
    """What one chunk leaves to the next: the three GRU states and the deep filter's gained history."""

    def __init__(self):
        self.recurrent = None
        self.past = None
        self.next_run = 0

    def detach(self):
        if self.recurrent is not None:
            self.recurrent = tuple(h.detach() for h in self.recurrent)
            self.past = tuple(p.detach() for p in self.past)


def run_chunk(model, front, delayed, erb, cplx, state, stop):
    """Runs state.next_run .. stop - 1 of a stream whose per-run inputs (delayed spectrum [B][T][241],
    erb [B][T][32], cplx [B][2][T][96]) cover the whole stream -> synthesised (re, im) of those runs.
    The state moves on to `stop`."""
    start = state.next_run
    context = min(CONTEXT_RUNS, start)
    gains, coef_re, coef_im, recurrent = model.forward_chunk(
        erb[:, start - context:stop], cplx[:, :, start - context:stop], state.recurrent, context, start)
    re, im, past = front.synthesis_chunk(delayed[:, start:stop], gains, coef_re, coef_im, state.past)
    state.recurrent, state.past, state.next_run = recurrent, past, stop
    return re, im


def stream_output(model, front, signal, chunk_runs=2000):
    """Whole-stream output of the model (no gradient), chunk by chunk: signal [B][N] (the front end's
    first window is 240 zeros and the first 240 samples: put them in front) -> [B][(T + 1) * 240]."""
    from losses import overlap_add
    with torch.no_grad():
        spectrum = front.spectra(signal)
        erb, cplx = front.features(spectrum)
        delayed = front.delayed(spectrum)
        state = StreamState()
        parts = []
        runs = spectrum.shape[1]
        while state.next_run < runs:
            re, im = run_chunk(model, front, delayed, erb, cplx, state, min(runs, state.next_run + chunk_runs))
            parts.append(front.synthesise(re, im))
        return overlap_add(torch.cat(parts, dim=1))


class StreamMaker(SegmentMaker):
    """Streams of `seconds` from the training pool: one noise through the whole stream (any kind of
    mix.noise, or steady coloured noise, or babble of real recordings alone), with a stretch of
    noise alone at the start (0-20 s) and between talk spells of 3 s to `longest_spell_s` (2-20 s; a
    fifth of the streams have no talker at all, a tenth no noise). The talker speaks the utterances of one family with short
    pauses in each spell. Segment options of the base maker that change a segment's kind (reverb,
    competing talkers, narrowband, recorded noises, infrasonic) are drawn per stream with its
    shares."""

    NOISE_ALONE_SHARE = 0.2
    SPEECH_ONLY_SHARE = 0.1
    longest_spell_s = 15.0

    def stream(self, index):
        """-> noisy, clean (float64, n samples) and the per-sample bandwidth of the clean speech."""
        rng = np.random.default_rng(self.seed + index)
        n = self.n
        kind = rng.random()
        noise_only = kind < self.NOISE_ALONE_SHARE
        speech_only = self.NOISE_ALONE_SHARE <= kind < self.NOISE_ALONE_SHARE + self.SPEECH_ONLY_SHARE
        family = self.families[self.speech_families[rng.integers(0, len(self.speech_families))]]
        clean, bandwidth = self.speech_track(rng, family, 20.0, ((3.0, self.longest_spell_s), (2.0, 20.0)))
        # Filtering spreads values of 1e-18 over the silence between spells; a chunk holding only
        # those would weigh in the talker's terms as a speaking one. The target is exactly zero
        # from 0.1 s after each utterance to 0.1 s before the next.
        guard = int(0.1 * RATE)
        speaking = np.convolve(clean != 0, np.ones(2 * guard + 1), mode="same") > 0
        if rng.random() < 0.5:
            clean = mix.spectral_filter(clean, mix.random_tilt(rng, n))
        level = 10 ** ((mix.NOMINAL_DBFS + rng.uniform(-30.0, 15.0)) / 20)
        rms = mix.active_rms(clean)
        if noise_only or rms <= 0:
            clean[:] = 0.0
            bandwidth[:] = NYQUIST_HZ
        else:
            clean = clean / rms * level
        noisy = clean.copy()
        narrowband = rng.random() < self.shares["narrowband"]
        if not speech_only:
            choice = rng.random()
            if choice < 0.2:  # steady coloured noise, white to brown
                x = mix.coloured_noise(rng, n, rng.uniform(0.0, 2.0))
            elif choice < 0.35 and self.babble_speech:  # babble of real recordings with nobody over it
                x = mix.babble(rng, n, self.babble_speech, (3, 9))
            else:
                x, _ = mix.noise(rng, n, self.all_speech, babble_weight=self.babble_weight)
            x = self.shaped_noise(x, rng, rng)
            x_rms = np.sqrt(np.mean(x * x))
            target = noise_target(rng, noise_only, level, (-35.0, 5.0))
            if x_rms > 0:
                noisy += x / x_rms * target
        rate = (8000 if rng.random() < 0.5 else 16000) if narrowband else None
        noisy, clean, bandwidth = self.finish(noisy, clean, bandwidth, rate)
        return noisy, clean * speaking, bandwidth


class StreamDataset(SegmentDataset):
    """Item i: the model's inputs and loss targets over the whole stream i, as float32 tensors
    (spectrum, erb, cplx, clean spectrum, mask), as data.SegmentDataset gives them for a segment."""

    def __init__(self, corpus, seconds, seed, count, shares=None, longest_spell_s=15.0, **pool):
        super().__init__(corpus, seconds, seed, count, 0.0, shares)
        self.maker = StreamMaker(corpus, seconds, seed, 0.0, shares, **pool)
        self.maker.longest_spell_s = longest_spell_s

    def __getitem__(self, index):
        return self.tensors(*self.maker.stream(index))


TALKING_RANGE = 1e-3
TALKING_RUNS = 60  # 0.3 s


class StreamSlots:
    """B streams trained side by side, chunk by chunk; each slot takes the next stream of `streams`
    (an iterator of StreamDataset items) when its own ends. Slot j's first stream starts j / B of
    the way in, so the slots stay out of step: every batch mixes chunks from early and late in a
    stream. The convolutions over time see CONTEXT_RUNS runs before each chunk (zero features before
    a stream's start, which is what their zero padding gives)."""

    def __init__(self, streams, slots, chunk_runs, hidden):
        self.streams = streams
        self.chunk_runs = chunk_runs
        self.hidden = hidden
        self.items = [None] * slots
        self.positions = [0] * slots
        self.recurrent = None
        self.past = None
        for j in range(slots):
            self.load(j, offset_share=j / slots)

    def load(self, j, offset_share=0.0):
        spectrum, erb, cplx, target, mask = next(self.streams)
        runs = spectrum.shape[0]
        chunks = runs // self.chunk_runs
        assert chunks >= 1, "streams must be at least one chunk long"
        pad = torch.zeros(CONTEXT_RUNS, erb.shape[-1], dtype=erb.dtype)
        erb = torch.cat([pad, erb])
        cplx = torch.cat([torch.zeros(2, CONTEXT_RUNS, cplx.shape[-1], dtype=cplx.dtype), cplx], dim=1)
        delay = lambda x: torch.cat([torch.zeros_like(x[:2]), x[:-2]])  # noqa: E731 (run t: window t - 2)
        target, mask = delay(target), delay(mask)
        # Runs where the talker speaks: within 30 dB of the stream's loud runs (its 95th percentile).
        energy = ((target.real ** 2 + target.imag ** 2) * mask).sum(-1)
        active = energy[energy > 0]
        loud = float(torch.quantile(active, 0.95)) if active.numel() else 0.0
        speaking = (energy >= loud * TALKING_RANGE) & (energy > 0)
        self.items[j] = (delay(spectrum), erb, cplx, target, mask, chunks * self.chunk_runs, speaking)
        self.positions[j] = int(offset_share * chunks) * self.chunk_runs
        if self.recurrent is not None:
            for h in self.recurrent:
                h[:, j] = 0.0
            for p in self.past:
                p[j] = 0.0

    def next_batch(self, model, front):
        """-> synthesised (re, im), the input spectra they were made from, the clean target and the mask
        of the next chunk of every slot [B][C][..], and whether the talker speaks in it [B]: for at
        least TALKING_RUNS runs (the talker's terms of a chunk holding only the edge of an utterance
        would weigh a few faint runs as much as a whole segment of speech)."""
        c = self.chunk_runs
        delayed, erb, cplx, target, mask = [], [], [], [], []
        talking = []
        for j, (d, e, x, t, m, _, speaking) in enumerate(self.items):
            at = self.positions[j]
            talking.append(int(speaking[at:at + c].sum()) >= TALKING_RUNS)
            delayed.append(d[at:at + c])
            erb.append(e[at:at + c + CONTEXT_RUNS])
            cplx.append(x[:, at:at + c + CONTEXT_RUNS])
            target.append(t[at:at + c])
            mask.append(m[at:at + c])
        first = torch.tensor(self.positions)
        batch = len(self.items)
        if self.recurrent is None:
            self.recurrent = tuple(torch.zeros(1, batch, self.hidden) for _ in range(3))
        gains, coef_re, coef_im, recurrent = model.forward_chunk(
            torch.stack(erb), torch.stack(cplx), self.recurrent, CONTEXT_RUNS, first)
        re, im, past = front.synthesis_chunk(torch.stack(delayed), gains, coef_re, coef_im, self.past)
        self.recurrent = tuple(h.detach().clone() for h in recurrent)
        self.past = tuple(p.detach().clone() for p in past)
        for j in range(batch):
            self.positions[j] += c
            if self.positions[j] >= self.items[j][5]:
                self.load(j)
        return re, im, torch.stack(delayed), torch.stack(target), torch.stack(mask), torch.tensor(talking)


WINDOWS_S = ((0.0, 0.5), (2.0, 4.0), (8.0, 12.0), (20.0, 30.0), (45.0, 60.0))
LONG_SECONDS = 60.0
NOISE_ALONE_DBFS = -31.0
SPEECH_SNR_DB = 5.0
LONG_VALIDATION_SEED = 940000
LONG_KINDS = ("pink", "white", "babble")
LONG_SEEDS = 3
# Output sample k is input sample k - 720: the 240 zeros of the first window, then two runs.
OUTPUT_LAG = 3 * HOP


class LongValidation:
    """Fixed long streams of the training pool, never trained on (seeds of their own), and what a
    whole call shows of a model: per kind (pink, white, babble of training voices) and seed, 60 s of
    noise alone at -31 dBFS (attenuation in each of WINDOWS_S) and a 60 s speech stream (a 2 s
    lead-in, then utterances of the training talkers with pauses of 0.6-2 s, at 5 dB SNR against the
    talker's -26 dBFS active level): the residual noise in its pauses, the last third against the
    first."""

    def __init__(self, corpus, seconds=LONG_SECONDS):
        self.maker = SegmentMaker(corpus, seconds, LONG_VALIDATION_SEED)
        self.n = int(seconds * RATE)
        self.material = []
        for k, kind in enumerate(LONG_KINDS):
            for seed in range(LONG_SEEDS):
                rng = np.random.default_rng(LONG_VALIDATION_SEED + 10 * k + seed)
                noise = self.noise(rng, kind)
                noise *= 10 ** (NOISE_ALONE_DBFS / 20) / np.sqrt(np.mean(noise ** 2))
                talker, spans = self.talker(rng)
                level = 10 ** (mix.NOMINAL_DBFS / 20)
                talker *= level / max(mix.active_rms(talker), 1e-12)
                speech_noise = self.noise(rng, kind)
                speech_noise *= level / 10 ** (SPEECH_SNR_DB / 20) / np.sqrt(np.mean(speech_noise ** 2))
                self.material.append((kind, noise, talker + speech_noise, spans))

    def noise(self, rng, kind):
        if kind == "pink":
            return mix.coloured_noise(rng, self.n, 1.0)
        if kind == "white":
            return rng.standard_normal(self.n)
        return mix.babble(rng, self.n, self.maker.babble_speech, (5, 8))

    def talker(self, rng):
        family = self.maker.families[self.maker.speech_families[rng.integers(0, len(self.maker.speech_families))]]
        track = np.zeros(self.n)
        spans = []
        at = 2 * RATE
        while at < self.n:
            u = mix.load(family[rng.integers(0, len(family))]["path"])
            length = min(len(u), self.n - at)
            track[at:at + length] = u[:length]
            spans.append((at, at + length))
            at += length + int(rng.uniform(0.6, 2.0) * RATE)
        return track, spans

    def output(self, model, front, x):
        signal = torch.from_numpy(np.concatenate([np.zeros(HOP), x])).float()[None]
        y = stream_output(model, front, signal)[0].double().numpy()
        return y[OUTPUT_LAG:OUTPUT_LAG + len(x)]

    def measure(self, model, front):
        """-> {kind: (attenuation per window of WINDOWS_S..., over 2-12 s, pause residual rise dB)},
        medians over the seeds."""
        was_training = model.training
        model.eval()
        figures = {kind: [] for kind in LONG_KINDS}
        for kind, noise, speech, spans in self.material:
            y = self.output(model, front, noise)
            row = []
            for a, b in WINDOWS_S + ((2.0, 12.0),):
                i, j = int(a * RATE), int(b * RATE)
                row.append(10 * np.log10(np.sum(noise[i:j] ** 2) / max(np.sum(y[i:j] ** 2), 1e-30)))
            y = self.output(model, front, speech)
            pause = np.ones(self.n, dtype=bool)
            guard = int(0.1 * RATE)
            for a, b in spans:
                pause[max(0, a - guard):b + guard] = False
            pause[:int(0.1 * RATE)] = False
            third = self.n // 3
            first = np.mean(y[:third][pause[:third]] ** 2)
            last = np.mean(y[-third:][pause[-third:]] ** 2)
            row.append(10 * np.log10(max(last, 1e-30) / max(first, 1e-30)))
            figures[kind].append(row)
        model.train(was_training)
        return {kind: np.median(np.array(rows), axis=0) for kind, rows in figures.items()}


def format_long(figures):
    return "; ".join("%s %s (2-12 s %.1f), pauses %+.1f dB" % (kind, " ".join("%.1f" % v for v in row[:-2]),
                                                                 row[-2], row[-1])
                     for kind, row in figures.items())


def main():
    import argparse
    import os

    from graph import SequenceModel, import_flat
    parser = argparse.ArgumentParser(description="Long-stream figures of weights files (attenuation of noise "
                                     "alone per window %s s; pause residual rise)" % (WINDOWS_S,))
    parser.add_argument("corpus")
    parser.add_argument("weights", nargs="+")
    parser.add_argument("--threads", type=int, default=1)
    options = parser.parse_args()
    torch.set_num_threads(options.threads)
    validation = LongValidation(options.corpus)
    front = Frontend(torch.float32)
    for path in options.weights:
        model = import_flat(SequenceModel(), np.fromfile(path, dtype="<f4"))
        print("%s\t%s" % (os.path.basename(path), format_long(validation.measure(model, front))), flush=True)


if __name__ == "__main__":
    main()
