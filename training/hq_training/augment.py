"""Further kinds of training segment for the speech-enhancement model (dev-only).

Each is drawn from a random stream of its own (seed [SEED + i, 1]), so with every share at 0 the
segments are exactly those of the base mixing in data.py:

- reverberation: the talker through a synthetic room (exponentially decaying noise, RT60
  0.15-0.9 s, after a direct path); the target is the direct path with the first 50 ms of
  reflections, so the model learns to keep the talker and drop the late tail;
- competing talkers: one to three other voices, each 6-20 dB under the talker (babble in which
  the talker stays the dominant voice, which the target keeps);
- non-stationary noise: typing-like bursts, knocks and noise whose level swings within a second;
- narrowband: the noisy and clean signals both band-limited as by a talker at 8 or 16 kHz
  (decimated and interpolated back), the loss mask cut at the band edge;
- narrowband stationary: a share of the narrowband segments with steady coloured noise alone;
- babble alone: the noise of a segment without speech is babble of 3-8 voices, which the model
  is to remove like any other noise when nobody talks over it.
"""
import os
import subprocess
import tempfile

import numpy as np
from scipy.signal import fftconvolve, resample_poly

import mix

RATE = 48000
EARLY_SECONDS = 0.05


def stream(seed, index):
    return np.random.default_rng([seed + index, 1])


def room_response(rng):
    """-> (full impulse response, its direct path with the early reflections)."""
    rt60 = rng.uniform(0.15, 0.9)
    length = int(min(1.2, rt60 * 1.2) * RATE)
    t = np.arange(length) / RATE
    tail = rng.standard_normal(length) * 10 ** (-3.0 * t / rt60)
    # A softer tail: high frequencies die faster in rooms.
    tail = np.convolve(tail, np.ones(4) / 4, mode="same")
    delay = int(rng.uniform(0.0, 0.004) * RATE)
    tail[:delay + 24] = 0.0
    direct_to_reverb = 10 ** (rng.uniform(-6.0, 12.0) / 20)
    tail *= 1.0 / (np.sqrt(np.sum(tail * tail)) * direct_to_reverb)
    full = tail.copy()
    full[delay] += 1.0
    early = full.copy()
    early[delay + int(EARLY_SECONDS * RATE):] = 0.0
    return full, early


def reverberate(rng, clean):
    """-> (reverberant talker, target) of the same length."""
    full, early = room_response(rng)
    n = len(clean)
    return fftconvolve(clean, full)[:n], fftconvolve(clean, early)[:n]


def competing_talkers(rng, n, speech, talker_rms):
    """One to three voices with pauses, each 6-20 dB under the talker's active level."""
    x = np.zeros(n)
    for _ in range(rng.integers(1, 4)):
        family = speech[rng.integers(0, len(speech))]
        voice = mix.speech_track(rng, n, family)[0]
        rms = mix.active_rms(voice)
        if rms > 0:
            x += voice / rms * talker_rms * 10 ** (-rng.uniform(6.0, 20.0) / 20)
    return x


def non_stationary(rng, n):
    """Unit-RMS noise that comes and goes: typing, knocks or a swinging level."""
    kind = rng.integers(0, 3)
    if kind == 0:  # typing: short bright bursts, 3-12 a second
        x = np.zeros(n)
        at = 0
        while True:
            at += int(rng.exponential(RATE / rng.uniform(3.0, 12.0)))
            if at >= n:
                break
            length = int(rng.uniform(0.004, 0.03) * RATE)
            burst = rng.standard_normal(length) * np.exp(-np.arange(length) / (length / 4))
            end = min(n, at + length)
            x[at:end] += burst[:end - at] * rng.uniform(0.3, 1.0)
        x = mix.spectral_filter(x, mix.random_tilt(rng, n))
    elif kind == 1:  # knocks: a few low resonant thuds
        x = np.zeros(n)
        for _ in range(rng.integers(1, 6)):
            at = rng.integers(0, n)
            length = int(rng.uniform(0.05, 0.3) * RATE)
            t = np.arange(length) / RATE
            f = rng.uniform(80.0, 600.0)
            thud = np.sin(2 * np.pi * f * t) * np.exp(-t / rng.uniform(0.01, 0.08))
            thud += 0.3 * rng.standard_normal(length) * np.exp(-t / 0.005)
            end = min(n, at + length)
            x[at:end] += thud[:end - at] * rng.uniform(0.3, 1.0)
    else:  # noise whose level swings by 10-30 dB within a second
        x = mix.coloured_noise(rng, n, rng.uniform(0.0, 2.0))
        points = int(n / RATE * rng.uniform(2.0, 8.0)) + 2
        envelope_db = rng.uniform(-rng.uniform(10.0, 30.0), 0.0, points)
        envelope = 10 ** (np.interp(np.arange(n), np.linspace(0, n, points), envelope_db) / 20)
        x = x * envelope
    rms = np.sqrt(np.mean(x * x))
    return x / rms if rms > 0 else x


def band_limit(x, rate, program=None):
    """x at 48 kHz as a talker sampled at `rate` would give it (decimated, interpolated back). With
    `program` (denoiser_dump), through the library's own resampler round trip, as such a talker
    reaches the front end; otherwise through scipy's resample_poly, whose band edge differs."""
    if program:
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "x.f32")
            x.astype(np.float32).tofile(path)
            subprocess.run([program, "bandlimit", str(rate), path, path], check=True)
            return np.fromfile(path, dtype=np.float32).astype(np.float64)[:len(x)]
    factor = RATE // rate
    y = resample_poly(resample_poly(x, 1, factor), factor, 1)
    return y[:len(x)]


def recorded_noise(rng, n, entries):
    """Unit-RMS noise from recordings (manifest entries with "path" and "samples"): a stretch of a
    long recording, or short clips dropped at random moments."""
    entry = entries[rng.integers(0, len(entries))]
    samples = np.memmap(entry["path"], dtype=np.float32, mode="r")
    if len(samples) >= n:
        at = rng.integers(0, len(samples) - n + 1)
        x = np.array(samples[at:at + n], dtype=np.float64)
    else:
        x = np.zeros(n)
        for _ in range(rng.integers(1, 6)):
            clip = entries[rng.integers(0, len(entries))]
            clip_samples = np.array(np.memmap(clip["path"], dtype=np.float32, mode="r")[:n], dtype=np.float64)
            at = rng.integers(0, n)
            end = min(n, at + len(clip_samples))
            x[at:end] += clip_samples[:end - at] * rng.uniform(0.3, 1.0)
    rms = np.sqrt(np.mean(x * x))
    return x / rms if rms > 0 else x
