"""Noisy/clean training segments mixed on the fly for the speech-enhancement model (dev-only).

The speech pool is the one of training/denoiser_training/speech_corpus.py (train split only) and the
noise is that training's synthesis (mix.noise: white, pink, brown, hum, fan, clicks, babble of
training voices, sometimes two; random tilts and low-passes). Segment i is made from the seed
SEED + i alone, so a run is reproducible and never repeats a segment.

Every segment also gives a loss mask per frame and bin: bins above the bandwidth of the source
file speaking in that frame are left out, the bandwidth being the highest frequency where the
file's long-term spectrum is within 60 dB of its peak (text-to-speech voices and compressed
recordings are band-limited; without the mask the model would learn to cut the highs of real
voices).
"""
import json
import os
import sys

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "denoiser_training"))
import augment  # noqa: E402
import mix  # noqa: E402
from graph import FRAME, HOP, Frontend  # noqa: E402

RATE = 48000
NYQUIST_HZ = RATE / 2
BANDWIDTH_RANGE_DB = 60.0
BIN_HZ = RATE / FRAME
# Babble as often as pink and fan noise: the weight this training has used from its first step
# (the standard denoiser's mixing later doubled it).
BABBLE_WEIGHT = 1.5
NO_EXTRAS = {"reverb": 0.0, "talkers": 0.0, "non_stationary": 0.0, "narrowband": 0.0, "recorded": 0.0,
             "babble_alone": 0.0, "narrowband_stationary": 0.0, "infrasonic": 0.0}
# Babble alone is made of the real recordings (never of the talker families of the pool).
BABBLE_FAMILIES = ("klettres", "tuxpaint")
# Every fifth recorded noise is kept for validation.
VALIDATION_NOISE_EVERY = 5


def long_term_bandwidth_hz(x, n=960):
    """Highest frequency where the long-term (Hann-windowed, averaged) power spectrum is within
    60 dB of its peak."""
    frames = len(x) // n
    if frames == 0:
        return NYQUIST_HZ
    w = np.hanning(n)
    power = (np.abs(np.fft.rfft(x[:frames * n].reshape(frames, n) * w, axis=1)) ** 2).mean(axis=0)
    peak = power.max()
    if peak <= 0:
        return NYQUIST_HZ
    above = np.nonzero(power >= peak * 10 ** (-BANDWIDTH_RANGE_DB / 10))[0]
    return float(above[-1] * RATE / n)


class SegmentMaker:
    def __init__(self, corpus, seconds, seed, speech_only_share=0.1, shares=None, talker_families=(),
                 noise_pool=None, validation_noise=False, noise_only_share=0.1, bandlimit_program=None, babble_weight=BABBLE_WEIGHT,
                 target_highpass_hz=0.0):
        """talker_families: further families of the pool spoken by the talker (never in babble);
        noise_pool: a directory of recorded noises (manifest.json), its validation share or the rest;
        babble_weight: how often babble is the base noise (mix.noise's weights; pink's is 1.5);
        bandlimit_program: denoiser_dump, whose resampler round trip makes the narrowband segments;
        target_highpass_hz: the clean target is high-passed there (the speech recordings' own room
        rumble is noise to remove; the noisy input keeps it)."""
        self.bandlimit_program = bandlimit_program
        self.target_highpass_hz = target_highpass_hz
        self.babble_weight = babble_weight
        self.shares = dict(NO_EXTRAS, **(shares or {}))
        self.noise_only_share = noise_only_share
        self.noises = []
        if noise_pool:
            with open(os.path.join(noise_pool, "manifest.json")) as f:
                noises = json.load(f)
            self.noises = [e for i, e in enumerate(noises) if (i % VALIDATION_NOISE_EVERY == 0) == validation_noise]
        with open(os.path.join(corpus, "manifest.json")) as f:
            manifest = json.load(f)
        self.families = {}
        for entry in manifest:
            if entry["split"] == "train":
                self.families.setdefault(entry["family"], []).append(entry)
        # Real recordings and text-to-speech about equally often, as in the denoiser's mixing.
        self.speech_families = [k for k in ("klettres", "tuxpaint") if k in self.families] * 3 + \
                               [k for k in ("espeak-ng", "flite", "festival") if k in self.families] * 2
        self.all_speech = [self.families[k] for k in self.speech_families]
        self.babble_speech = [self.families[k] for k in BABBLE_FAMILIES if k in self.families]
        self.speech_families += [k for k in talker_families if k in self.families]
        self.n = int(seconds * RATE)
        self.seed = seed
        self.speech_only_share = speech_only_share
        self.bandwidths = {}

    def bandwidth_hz(self, entry, samples):
        path = entry["path"]
        if path not in self.bandwidths:
            self.bandwidths[path] = long_term_bandwidth_hz(samples)
        return self.bandwidths[path]

    def speech_track(self, rng, family, first_s=1.0, spells=None):
        """Utterances of one family with pauses, the first within first_s seconds -> (track,
        per-sample bandwidth in Hz). spells: ((shortest, longest) spell, (shortest, longest) silence
        between spells) in seconds, or None: one spell throughout."""
        n = self.n
        track = np.zeros(n)
        bandwidth = np.full(n, NYQUIST_HZ)
        at = int(rng.uniform(0, first_s) * RATE)
        while at < n:
            spell_end = n if spells is None else min(n, at + int(rng.uniform(*spells[0]) * RATE))
            while at < spell_end:
                at = self.place_utterance(rng, family, track, bandwidth, at)
            if spells is not None:
                at += int(rng.uniform(*spells[1]) * RATE)
        return track, bandwidth

    def place_utterance(self, rng, family, track, bandwidth, at):
        """Puts an utterance of the family into track at `at` (and its source bandwidth into
        bandwidth) -> where the next one may start, after a pause of 0.05-0.8 s."""
        entry = family[rng.integers(0, len(family))]
        u = mix.load(entry["path"])
        length = min(len(u), len(track) - at)
        track[at:at + length] = u[:length]
        bandwidth[at:at + length] = self.bandwidth_hz(entry, u)
        return at + length + int(rng.uniform(0.05, 0.8) * RATE)

    def segment(self, index):
        """-> noisy, clean (float64, n samples) and per-sample bandwidth of the clean speech."""
        rng = np.random.default_rng(self.seed + index)
        extra = augment.stream(self.seed, index)
        chosen = {k: extra.random() < self.shares[k] for k in ("reverb", "talkers", "non_stationary", "narrowband")}
        narrow_rate = 8000 if extra.random() < 0.5 else 16000
        # Drawn only when used, so the segments made without recordings stay as they were.
        chosen["recorded"] = bool(self.noises) and self.shares["recorded"] > 0 and extra.random() < self.shares["recorded"]
        # A share of the narrowband segments has steady coloured noise alone (white to brown): the
        # telephone-band hiss the model is to remove as well as it does in wideband.
        stationary = chosen["narrowband"] and self.shares["narrowband_stationary"] > 0 and \
            extra.random() < self.shares["narrowband_stationary"]
        if stationary:
            chosen.update(talkers=False, non_stationary=False, recorded=False)
        n = self.n
        family = self.families[self.speech_families[rng.integers(0, len(self.speech_families))]]
        kind = rng.random()
        speech_only = kind < self.speech_only_share
        noise_only = self.speech_only_share <= kind < self.speech_only_share + self.noise_only_share
        clean, bandwidth = self.speech_track(rng, family)
        if rng.random() < 0.5:
            clean = mix.spectral_filter(clean, mix.random_tilt(rng, n))
        if rng.random() < 0.3:
            cutoff, order = rng.uniform(3000.0, 20000.0), rng.integers(2, 8)
            clean = mix.spectral_filter(clean, mix.lowpass(n, cutoff, order))
            # The low-pass is 60 dB down at cutoff * 10^(3 / order).
            bandwidth = np.minimum(bandwidth, cutoff * 10 ** (3.0 / order))
        level = 10 ** ((mix.NOMINAL_DBFS + rng.uniform(-40.0, 20.0)) / 20)
        heard = None
        if chosen["reverb"] and not noise_only:
            heard, clean = augment.reverberate(extra, clean)
        rms = mix.active_rms(clean)
        if rms > 0:
            heard = None if heard is None else heard / rms * level
            clean = clean / rms * level
        if noise_only:
            clean[:] = 0.0
            bandwidth[:] = NYQUIST_HZ
            heard = None
        noisy = (clean if heard is None else heard).copy()
        if not speech_only:
            x, _ = mix.noise(rng, n, self.all_speech, babble_weight=self.babble_weight)
            if stationary:
                x = mix.coloured_noise(extra, n, extra.uniform(0.0, 2.0))
            # Drawn only when used, so the segments made without it stay as they were.
            if noise_only and not stationary and self.shares["babble_alone"] > 0 and extra.random() < self.shares["babble_alone"]:
                x = mix.babble(extra, n, self.babble_speech, (3, 9))
            x = self.shaped_noise(x, rng, extra)
            x_rms = np.sqrt(np.mean(x * x))
            target = noise_target(rng, noise_only, level, (-40.0, 10.0))
            # With a further noise the base one is often much quieter, so the further one leads.
            if (chosen["talkers"] and not noise_only) or chosen["non_stationary"] or chosen["recorded"]:
                target *= 10 ** (-extra.uniform(0.0, 25.0) / 20)
            if x_rms > 0:
                noisy += x / x_rms * target
            if chosen["talkers"] and not noise_only:
                noisy += augment.competing_talkers(extra, n, self.all_speech, level)
            if chosen["non_stationary"]:
                reference = 10 ** ((mix.NOMINAL_DBFS + extra.uniform(-40.0, 10.0)) / 20) if noise_only else level
                noisy += augment.non_stationary(extra, n) * reference / 10 ** (extra.uniform(-5.0, 20.0) / 20)
            if chosen["recorded"]:
                reference = 10 ** ((mix.NOMINAL_DBFS + extra.uniform(-40.0, 10.0)) / 20) if noise_only else level
                noisy += augment.recorded_noise(extra, n, self.noises) * reference / 10 ** (extra.uniform(-5.0, 20.0) / 20)
        return self.finish(noisy, clean, bandwidth, narrow_rate if chosen["narrowband"] else None)

    def shaped_noise(self, x, rng, extra):
        """x continued below 20 Hz in the infrasonic share (drawn from `extra` only when used, so
        the segments made without it stay as they were) and low-passed in 30 % (from `rng`)."""
        if self.shares["infrasonic"] > 0 and extra.random() < self.shares["infrasonic"]:
            x = mix.infrasonic(extra, x)
        if rng.random() < 0.3:
            x = mix.spectral_filter(x, mix.lowpass(len(x), rng.uniform(2000.0, 20000.0), rng.integers(1, 6)))
        return x

    def finish(self, noisy, clean, bandwidth, narrow_rate):
        """Band-limits noisy and clean to narrow_rate (None: wideband) and high-passes the target."""
        if narrow_rate:
            noisy = augment.band_limit(noisy, narrow_rate, self.bandlimit_program)
            clean = augment.band_limit(clean, narrow_rate, self.bandlimit_program)
            bandwidth = np.minimum(bandwidth, 0.45 * narrow_rate)
        if self.target_highpass_hz > 0:
            clean = mix.highpass(clean, self.target_highpass_hz)
        return noisy, clean, bandwidth


def noise_target(rng, noise_only, level, alone_range_db):
    """RMS of the noise: alone, NOMINAL_DBFS plus a level drawn in alone_range_db; under a talker of
    RMS `level`, an SNR of -5 to 20 dB."""
    if noise_only:
        return 10 ** ((mix.NOMINAL_DBFS + rng.uniform(*alone_range_db)) / 20)
    return level / 10 ** (rng.uniform(-5.0, 20.0) / 20)


def frame_masks(bandwidth, runs):
    """Per-sample bandwidth (with the front end's 240 leading zeros) -> [runs][241] bin mask of each
    run's window (bins up to the lowest bandwidth inside the window)."""
    blocks = bandwidth[:(len(bandwidth) // HOP) * HOP].reshape(-1, HOP).min(axis=1)
    window_bw = np.minimum(blocks[:-1], blocks[1:])[:runs]
    bins = np.arange(FRAME // 2 + 1) * BIN_HZ
    return (bins[None, :] <= window_bw[:, None]).astype(np.float32)


class SegmentDataset(torch.utils.data.Dataset):
    """Item i: model inputs and loss targets of segment i, as float32 tensors."""

    def __init__(self, corpus, seconds, seed, count, speech_only_share=0.1, shares=None, **pool):
        self.maker = SegmentMaker(corpus, seconds, seed, speech_only_share, shares, **pool)
        self.count = count
        self.front = Frontend(torch.float32)

    def __len__(self):
        return self.count

    def __getitem__(self, index):
        return self.tensors(*self.maker.segment(index))

    def tensors(self, noisy, clean, bandwidth):
        """Noisy and clean signals and the per-sample bandwidth -> the item's tensors."""
        # The front end's first window is 240 zeros followed by the first 240 samples.
        lead = np.zeros(HOP)
        noisy = torch.from_numpy(np.concatenate([lead, noisy])).float()[None]
        clean = torch.from_numpy(np.concatenate([lead, clean])).float()[None]
        bandwidth = np.concatenate([np.full(HOP, NYQUIST_HZ), bandwidth])
        spectrum = self.front.spectra(noisy)
        target = self.front.spectra(clean)
        erb, cplx = self.front.features(spectrum)
        mask = torch.from_numpy(frame_masks(bandwidth, spectrum.shape[1]))
        return spectrum[0], erb[0], cplx[0], target[0], mask


def worker_init(_):
    torch.set_num_threads(1)
