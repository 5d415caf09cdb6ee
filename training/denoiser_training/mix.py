#!/usr/bin/python3
"""Mixes noisy/clean training pairs and dumps the denoiser's features and targets for them.

Each segment (10 s by default) is speech from one source family of the pool built by
speech_corpus.py (train split only), with random pauses, plus synthesised noise: white, pink,
brown, mains hum with harmonics, modulated fan noise, clicks, or babble of mixed training speech,
sometimes two of them (babble is chosen about twice as often as any other). Speech level is
-30 dBFS active RMS times a random -40..+20 dB, SNR is -5..+20 dB (0..+20 dB with babble) over
the speech-active frames; 20 % of segments are speech only and 15 % noise only; speech and noise
get random second-order spectral tilts and low-passes. The pair is handed to `denoiser_dump
features` with the clean source's bandwidth, so bands above it are left out of the loss
(text-to-speech voices stop at 4-11 kHz). The voice-activity target of each record is then
replaced by the per-utterance rule of voice_targets (the dump's own rule refers to the whole
segment's loudest frame).

Options for calls that sound like real calls (all off by default, so earlier data are rebuilt as
they were):
  --noise-pool DIR --recorded-weight W  recorded noises of noise_corpus.py (music on hold; game
                                        sound effects), each family drawn with weight W;
  --typing-weight W                     synthetic typing-like clicks;
  --keyboard-weight W                   synthetic keyboards (keyboard: key presses and releases
                                        ringing a keyboard's modes, at a typist's timing); the
                                        noise pool's short clicks and knocks (family "knocks")
                                        come with --recorded-weight;
  --asterisk-weight W                   the asterisk telephone prompts as talkers, per family;
  --narrowband-share P                  speech and noise of a share P of the segments through the
                                        library's resamplers to 8 or 16 kHz and back
                                        (`denoiser_dump bandlimit`), as a narrowband talker
                                        reaches the denoiser; bands above 0.95 of the narrow
                                        Nyquist frequency are left out of the loss;
  --wideband-talker-share P             a share P of those at 16 kHz, the rest at 8 kHz (0.5);
  --white-weight W, --pink-weight W     draw weights of white (1) and pink (1.5) noise;
  --reverb-share P                      the talker of a share P of the segments in a simulated
                                        room (room_response: image sources and a decaying tail);
                                        the target is the reverberant talker (suppression only);
  --babble-share P                      the noise of a share P of the segments is babble of 3-8
                                        talkers of the real recordings, under the dominant talker
                                        (SNR 0..20 dB); the target is that talker alone, its voice
                                        activity 1 on its speech frames and 0 elsewhere;
  --infrasonic-share P                  the noise of a share P of the noisy segments continues its
                                        slope below 20 Hz (infrasonic), drawn from a stream of its
                                        own, so the other segments stay as they were;
  --target-highpass HZ                  the clean target high-passed at HZ (highpass), the noisy
                                        input keeping the recordings' own rumble;
  --turn-share P                        in a share P of the segments (drawn from a stream of its
                                        own) the talker starts after 2-7 s of noise alone, babble
                                        of 3-8 real talkers in 80 % of them (SNR 0..20 dB);
  --turn-voice-unscored P               in a share P of those in babble the voice-activity target
                                        before the talker's first word is left unscored (-1 in
                                        the record; train.py skips it): babble is not always
                                        noise.

Segment i uses seed SEED + i, so a run is reproducible. The generated audio is temporary and never
committed; only the feature records are kept, in OUT/part-<worker pid>.f32, whole segments
of SECONDS * 100 records each.

usage: mix.py CORPUS OUT --dump PATH/TO/denoiser_dump [--segments N] [--seconds S] [--seed S] [--jobs N]
              [--noise-pool DIR --recorded-weight W] [--typing-weight W] [--asterisk-weight W]
              [--narrowband-share P] [--wideband-talker-share P] [--white-weight W] [--pink-weight W]
              [--reverb-share P] [--babble-share P] [--infrasonic-share P] [--target-highpass HZ]
              [--keyboard-weight W] [--turn-share P] [--turn-voice-unscored P]
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
from multiprocessing import Pool

import numpy as np

RATE = 48000
FRAME = 480
NOMINAL_DBFS = -30.0
RECORD = 66  # denoiser_dump's record: 42 features, 22 band gains, voice activity, silence flag
VOICE_COLUMN = 64
REAL_FAMILIES = ("klettres", "tuxpaint", "asterisk-g722", "asterisk-wav", "asterisk-prompt")
ASTERISK_FAMILIES = ("asterisk-g722", "asterisk-wav", "asterisk-prompt")
# Turn-taking segments: noise alone for this long before the talker's first word (s).
TURN_ALONE_S = (2.0, 7.0)
TURN_BABBLE_SHARE = 0.8
VOICE_UNSCORED = -1.0
# The coloured noises here are flat under 20 Hz; infrasonic noise continues their slope below it.
INFRASONIC_TOP_HZ = 20.0
INFRASONIC_CORNER_HZ = (2.0, 15.0)
INFRASONIC_EXPONENT = (0.5, 2.0)
TARGET_HIGHPASS_ORDER = 4

_pool = None
_options = None


def load(path):
    return np.fromfile(path, dtype=np.float32).astype(np.float64)


def active_rms(x):
    """RMS over the frames within 40 dB of the loudest frame."""
    frames = len(x) // FRAME
    if frames == 0:
        return 0.0
    energy = (x[:frames * FRAME].reshape(frames, FRAME) ** 2).mean(axis=1)
    loudest = energy.max()
    if loudest <= 0.0:
        return 0.0
    return float(np.sqrt(energy[energy >= loudest * 1e-4].mean()))


def spectral_filter(x, response):
    """Applies a magnitude/phase response given on the rfft bins of x (circular, fine for noise and
    for the short responses used here)."""
    return np.fft.irfft(np.fft.rfft(x) * response, n=len(x))


def bins_hz(n):
    return np.fft.rfftfreq(n, 1.0 / RATE)


def random_tilt(rng, n):
    """A random second-order filter (1 + r1 z^-1 + r2 z^-2) / (1 + r3 z^-1 + r4 z^-2), r in [-3/8, 3/8]."""
    r = rng.uniform(-0.375, 0.375, 4)
    z = np.exp(-1j * 2 * np.pi * bins_hz(n) / RATE)
    return (1 + r[0] * z + r[1] * z * z) / (1 + r[2] * z + r[3] * z * z)


def lowpass(n, cutoff_hz, order):
    f = bins_hz(n)
    return 1.0 / np.sqrt(1.0 + (f / cutoff_hz) ** (2 * order))


def coloured_noise(rng, n, exponent):
    """Gaussian noise with power spectrum 1/f^exponent (0 white, 1 pink, 2 brown) above 20 Hz."""
    f = np.maximum(bins_hz(n), 20.0)
    return spectral_filter(rng.standard_normal(n), f ** (-exponent / 2.0))


def infrasonic(rng, x):
    """x with its spectrum under 20 Hz rising as 1/f^e down to a corner of 2-15 Hz (e 0.5-2): the
    rumble of pink noise made at a narrowband talker's rate (its lowest pole falls to a few hertz
    there), of rooms and of handling, which the synthetic noises lack. Shared by both trainers."""
    corner = np.exp(rng.uniform(*np.log(INFRASONIC_CORNER_HZ)))
    exponent = rng.uniform(*INFRASONIC_EXPONENT)
    f = np.clip(np.fft.rfftfreq(len(x), 1.0 / RATE), corner, INFRASONIC_TOP_HZ)
    return spectral_filter(x, (f / INFRASONIC_TOP_HZ) ** (-exponent / 2.0))


def highpass(x, cut_hz):
    """Zero-phase Butterworth magnitude high-pass (order 4): a target without the recordings' own
    room rumble, which is noise to remove. Shared by both trainers."""
    f = np.maximum(np.fft.rfftfreq(len(x), 1.0 / RATE), 1e-3)
    return spectral_filter(x, 1.0 / np.sqrt(1.0 + (cut_hz / f) ** (2 * TARGET_HIGHPASS_ORDER)))


def hum(rng, n):
    f0 = rng.choice([50.0, 60.0]) * rng.uniform(0.99, 1.01)
    t = np.arange(n) / RATE
    x = np.zeros(n)
    for k in range(1, rng.integers(3, 25)):
        if f0 * k > 20000:
            break
        x += rng.uniform(0.0, 1.0) / k ** rng.uniform(0.3, 1.5) * np.sin(2 * np.pi * f0 * k * t + rng.uniform(0, 6.3))
    return x + 0.01 * rng.standard_normal(n) * np.std(x)


def fan(rng, n):
    t = np.arange(n) / RATE
    x = coloured_noise(rng, n, rng.uniform(0.5, 2.0))
    x = spectral_filter(x, random_tilt(rng, n))
    modulation = 1.0 + rng.uniform(0.05, 0.5) * np.sin(2 * np.pi * rng.uniform(0.3, 12.0) * t)
    blade = rng.uniform(80.0, 400.0)
    tone = rng.uniform(0.0, 0.3) * np.std(x) * np.sin(2 * np.pi * blade * t)
    return x * modulation + tone


def clicks(rng, n):
    x = np.zeros(n)
    count = rng.poisson(rng.uniform(1.0, 20.0) * n / RATE)
    for _ in range(count):
        at = rng.integers(0, n - 2000)
        length = rng.integers(20, 2000)
        burst = rng.standard_normal(length) * np.exp(-np.arange(length) / rng.uniform(5, 400))
        x[at:at + length] += rng.uniform(0.1, 1.0) * burst
    x = spectral_filter(x, random_tilt(rng, n))
    return x + 1e-3 * rng.standard_normal(n)


def typing(rng, n):
    """Typing-like clicks: keystrokes in bursts (3-12 a second, with pauses between words), each a
    press and a release 40-160 ms apart; a click is a 0.5-6 ms decaying noise burst through a
    resonance at 1-6 kHz over a low thump."""
    x = np.zeros(n)
    at = int(rng.uniform(0.0, 0.5) * RATE)
    rate = rng.uniform(3.0, 12.0)
    resonance = rng.uniform(1000.0, 6000.0, 3)
    while at < n - 4000:
        for edge, delay in ((1.0, 0), (rng.uniform(0.3, 0.8), int(rng.uniform(0.04, 0.16) * RATE))):
            start = at + delay
            length = int(rng.uniform(0.004, 0.03) * RATE)
            if start + length >= n:
                break
            t = np.arange(length) / RATE
            decay = np.exp(-t / rng.uniform(0.0005, 0.006))
            f = resonance[rng.integers(0, 3)] * rng.uniform(0.9, 1.1)
            click = decay * (rng.standard_normal(length) * 0.5 + np.sin(2 * np.pi * f * t + rng.uniform(0, 6.3)))
            thump = rng.uniform(0.0, 0.6) * np.exp(-t / 0.008) * np.sin(2 * np.pi * rng.uniform(80, 250) * t)
            x[start:start + length] += edge * rng.uniform(0.3, 1.0) * (click + thump)
        gap = rng.exponential(1.0 / rate)
        if rng.random() < 0.12:
            gap += rng.uniform(0.2, 1.5)  # between words and lines
        at += int(gap * RATE) + 1
    return x + 1e-4 * rng.standard_normal(n)


def keyboard_profile(rng):
    """One keyboard's sound: the modes of its case and keycaps (3-5 at 0.7-7 kHz, decaying in
    1.5-12 ms), a board mode at 120-400 Hz (6-20 ms, weaker), how dull it is (membrane boards lose the
    top: a low-pass at 2.5-8 kHz) and its speed of typing."""
    modes = np.exp(rng.uniform(np.log(700.0), np.log(7000.0), rng.integers(3, 6)))
    return {"modes": modes, "mode_decay_s": rng.uniform(0.0015, 0.012, len(modes)),
            "mode_level": rng.uniform(0.3, 1.0, len(modes)), "board_hz": rng.uniform(120.0, 400.0),
            "board_decay_s": rng.uniform(0.006, 0.02), "board_level": rng.uniform(0.03, 0.25),
            "lowpass_hz": rng.uniform(2500.0, 8000.0) if rng.random() < 0.5 else None,
            "keys_per_s": rng.uniform(2.5, 7.0)}


def keystroke(rng, profile, scale=1.0, space=False):
    """One key event (a press or a release) of the keyboard `profile`: the keycap's touch (a
    0.3-1.5 ms broadband tick), then 2-10 ms later the key bottoming out, which rings the modes;
    a space bar rings lower and longer. After the acoustic studies of keystrokes (Asonov and
    Agrawal 2004: touch, hit and release peaks, most energy at 0.4-12 kHz)."""
    length = int(0.06 * RATE)
    t = np.arange(length) / RATE
    shift = 0.6 if space else rng.uniform(0.93, 1.07)  # where on the board the key sits
    x = np.zeros(length)
    touch = int(rng.uniform(0.0003, 0.0015) * RATE)
    x[:touch] += rng.uniform(0.1, 0.4) * rng.standard_normal(touch) * np.exp(-np.arange(touch) / (0.3 * touch + 1))
    hit = int(rng.uniform(0.002, 0.01) * RATE)
    tail = t[:length - hit]
    ring = np.zeros(length - hit)
    for f, decay, level in zip(profile["modes"], profile["mode_decay_s"], profile["mode_level"]):
        d = decay * (2.0 if space else 1.0)
        ring += level * rng.uniform(0.6, 1.2) * np.exp(-tail / d) * np.sin(2 * np.pi * f * shift * tail + rng.uniform(0, 6.3))
    board = profile["board_level"] * (2.0 if space else 1.0)
    ring += board * np.exp(-tail / profile["board_decay_s"]) * np.sin(2 * np.pi * profile["board_hz"] * shift * tail)
    burst = int(rng.uniform(0.0005, 0.002) * RATE)
    ring[:burst] += rng.standard_normal(burst) * np.exp(-np.arange(burst) / (0.3 * burst + 1))
    x[hit:] += ring
    return scale * x


def keyboard(rng, n):
    """Typing on one keyboard: key presses at the typist's rate (intervals log-normal around
    1 / keys_per_s), a space bar after words of 2-9 keys, a release 50-200 ms after each press at
    0.3-0.8 of its level, pauses of 0.4-3 s between phrases and of 1-6 s while thinking, every
    stroke 4 dB louder or softer at random."""
    profile = keyboard_profile(rng)
    x = np.zeros(n)
    at = int(rng.uniform(0.0, 0.5) * RATE)
    word = rng.integers(2, 10)
    while at < n:
        space = word == 0
        word = rng.integers(2, 10) if space else word - 1
        level = 10 ** (rng.uniform(-4.0, 4.0) / 20) * (1.4 if space else 1.0)
        for edge, delay in ((1.0, 0), (rng.uniform(0.3, 0.8), int(rng.lognormal(np.log(0.09), 0.35) * RATE))):
            start = at + delay
            if start >= n:
                break
            k = keystroke(rng, profile, edge * level, space)[:n - start]
            x[start:start + len(k)] += k
        gap = rng.lognormal(np.log(1.0 / profile["keys_per_s"]), 0.45)
        if space and rng.random() < 0.15:
            gap += rng.uniform(0.4, 3.0)
        if rng.random() < 0.02:
            gap += rng.uniform(1.0, 6.0)
        at += int(gap * RATE) + 1
    if profile["lowpass_hz"]:
        x = spectral_filter(x, lowpass(n, profile["lowpass_hz"], 2))
    return x + 1e-4 * np.std(x) * rng.standard_normal(n)


def knocks(rng, n, clips):
    """Recorded clicks and knocks (the short impulsive clips of the noise pool) one after another
    at a typist's or a fidgeting hand's pace: 1-8 a second in bursts, 0.5-4 s apart between
    them, each at a random level within 10 dB."""
    x = np.zeros(n)
    at = int(rng.uniform(0.0, 0.5) * RATE)
    rate = rng.uniform(1.0, 8.0)
    burst = rng.integers(3, 15)
    while at < n:
        clip = load(clips[rng.integers(0, len(clips))]["path"])[:n - at]
        x[at:at + len(clip)] += clip * 10 ** (rng.uniform(-10.0, 0.0) / 20)
        gap = rng.exponential(1.0 / rate)
        burst -= 1
        if burst == 0:
            burst = rng.integers(3, 15)
            gap += rng.uniform(0.5, 4.0)
        at += int(gap * RATE) + 1
    return x + 1e-4 * (np.std(x) + 1e-9) * rng.standard_normal(n)


def recorded(rng, n, clips, sporadic):
    """n samples of recorded noise: for music, a stretch of one clip from a random offset (looped);
    for sporadic sound effects, random clips at random moments with silences between them."""
    x = np.zeros(n)
    if not sporadic:
        clip = load(clips[rng.integers(0, len(clips))]["path"])
        start = rng.integers(0, max(1, len(clip) - n))
        piece = clip[start:start + n]
        x[:] = np.resize(piece, n) if len(piece) < n else piece
        return x
    at = int(rng.uniform(0.0, 1.0) * RATE)
    while at < n:
        clip = load(clips[rng.integers(0, len(clips))]["path"])[:n - at]
        x[at:at + len(clip)] += clip * rng.uniform(0.2, 1.0)
        at += len(clip) + int(rng.exponential(1.0) * RATE)
    return x + 1e-4 * (np.std(x) + 1e-9) * rng.standard_normal(n)


def room_response(rng, rt60=None):
    """A room impulse response at 48 kHz: image sources of a shoebox room (random size 3-12 m by
    3-10 m by 2.4-4 m, talker and microphone inside, one wall absorption set by the reverberation
    time) to order 6 for the first 50 ms, then an exponentially decaying noise tail with that
    reverberation time (Sabine), matched to the image sources' energy at 50 ms. The direct sound
    is at sample 0 with gain 1."""
    c = 343.0
    size = np.array([rng.uniform(3, 12), rng.uniform(3, 10), rng.uniform(2.4, 4.0)])
    rt60 = rng.uniform(0.15, 0.9) if rt60 is None else rt60
    volume = size.prod()
    surface = 2 * (size[0] * size[1] + size[0] * size[2] + size[1] * size[2])
    alpha = min(0.95, 0.161 * volume / (rt60 * surface))
    beta = np.sqrt(1 - alpha)
    src = rng.uniform(0.5, 1.0, 3) * (size - 1.0) + 0.5
    mic = np.clip(src + rng.normal(0, 1.0, 3), 0.3, size - 0.3)
    early = int(0.05 * RATE)
    length = int(min(rt60, 1.0) * RATE)
    h = np.zeros(length + early)
    order = 6
    r = np.arange(-order, order + 1)
    direct = np.linalg.norm(src - mic)
    for axes in np.array(np.meshgrid(r, r, r, indexing="ij")).reshape(3, -1).T:
        for parity in range(8):
            p = np.array([(parity >> k) & 1 for k in range(3)])
            image = (1 - 2 * p) * src + 2 * axes * size
            reflections = np.abs(axes - p).sum() + np.abs(axes).sum()
            d = np.linalg.norm(image - mic)
            delay = (d - direct) / c * RATE
            if delay >= early or reflections > 2 * order:
                continue
            k = int(round(delay))
            h[k] += beta ** reflections * direct / max(d, 0.1)
    decay = np.exp(-6.9 * np.arange(len(h) - early) / (rt60 * RATE))
    tail = rng.standard_normal(len(h) - early) * decay
    reference = np.sqrt(np.mean(h[early // 2:early] ** 2)) + 1e-9
    h[early:] += tail * reference
    return h


def reverberate(x, h):
    m = len(x) + len(h) - 1
    size = 1 << int(np.ceil(np.log2(m)))
    return np.fft.irfft(np.fft.rfft(x, size) * np.fft.rfft(h, size), size)[:len(x)]


def babble(rng, n, speech, talkers=(4, 9)):
    x = np.zeros(n)
    for _ in range(rng.integers(*talkers)):
        voice = speech_track(rng, n, speech[rng.integers(0, len(speech))], pauses=False)[0]
        rms = active_rms(voice)
        if rms > 0:
            x += voice / rms * rng.uniform(0.3, 1.0)
    return x


def noise(rng, n, speech, babble_weight=3.0, recordings=None, recorded_weight=0.0, typing_weight=0.0,
          babble_talkers=(4, 9), white_weight=1.0, pink_weight=1.5, keyboard_weight=0.0):
    """-> (noise, the kinds chosen). Babble weighs most by default: it is the noise most easily
    taken for the talker. recordings: {"music": [...], "effects": [...]} entries of the recorded
    noise pool (noise_corpus.py), each family drawn with recorded_weight; typing_weight draws
    synthetic typing and keyboard_weight synthetic keyboards (keyboard); the pool's family "knocks"
    (short clicks and knocks) plays as knocks(); babble_talkers: the range of babble voices (end
    excluded)."""
    kinds = ["white", "pink", "brown", "hum", "fan", "clicks", "babble"]
    weights = [white_weight, pink_weight, 1.0, 0.6, 1.5, 0.6, babble_weight]
    if typing_weight > 0:
        kinds.append("typing")
        weights.append(typing_weight)
    if keyboard_weight > 0:
        kinds.append("keyboard")
        weights.append(keyboard_weight)
    for family in sorted(recordings or {}):
        if recorded_weight > 0 and recordings[family]:
            kinds.append(family)
            weights.append(recorded_weight)
    weights = np.array(weights)
    chosen = rng.choice(kinds, size=2 if rng.random() < 0.3 else 1, replace=False, p=weights / weights.sum())
    total = np.zeros(n)
    for kind in chosen:
        if kind == "white":
            x = rng.standard_normal(n)
        elif kind == "pink":
            x = coloured_noise(rng, n, 1.0)
        elif kind == "brown":
            x = coloured_noise(rng, n, 2.0)
        elif kind == "hum":
            x = hum(rng, n)
        elif kind == "fan":
            x = fan(rng, n)
        elif kind == "clicks":
            x = clicks(rng, n)
        elif kind == "typing":
            x = typing(rng, n)
        elif kind == "keyboard":
            x = keyboard(rng, n)
        elif kind == "knocks":
            x = knocks(rng, n, recordings[kind])
        elif kind == "babble":
            x = babble(rng, n, speech, babble_talkers)
        else:
            x = recorded(rng, n, recordings[kind], sporadic=kind == "effects")
        if rng.random() < 0.5:
            x = spectral_filter(x, random_tilt(rng, n))
        rms = np.sqrt(np.mean(x * x))
        if rms > 0:
            total += x / rms * rng.uniform(0.3, 1.0)
    return total, chosen


def speech_track(rng, n, family, pauses=True, lead_in=True):
    """n samples of utterances of one family with pauses; returns (track, lowest source rate,
    [(first sample, samples)] of each utterance). lead_in: up to 1 s before the first one."""
    track = np.zeros(n)
    at = int(rng.uniform(0, 1.0) * RATE) if pauses and lead_in else 0
    lowest_rate = RATE
    spans = []
    while at < n:
        entry = family[rng.integers(0, len(family))]
        u = load(entry["path"])
        length = min(len(u), n - at)
        track[at:at + length] = u[:length]
        spans.append((at, length))
        lowest_rate = min(lowest_rate, entry["rate_hz"])
        at += length + (int(rng.uniform(0.05, 0.8) * RATE) if pauses else 0)
    return track, lowest_rate, spans


def voice_targets(clean, spans):
    """Per 480-sample frame: 1 when the clean frame's energy is within 40 dB of the loudest frame
    of its own utterance and 10 dB above the utterance's background (its quietest three-frame
    stretch). A reference per utterance, not per segment: utterances of one segment differ in
    level by 10 dB and more, and a quieter one's tails are still speech. The background test
    keeps a recording's room noise from counting as speech: many real recordings lie within
    40 dB of their own noise floor."""
    frames = len(clean) // FRAME
    energy = (clean[:frames * FRAME].reshape(frames, FRAME) ** 2).mean(axis=1)
    voice = np.zeros(frames, dtype=np.float32)
    for at, length in spans:
        first, end = at // FRAME, min(frames, -(-(at + length) // FRAME))
        if end <= first:
            continue
        e = energy[first:end]
        loudest = e.max()
        background = np.convolve(e, np.ones(3) / 3, mode="valid").min() if len(e) >= 3 else 0.0
        if loudest > 0.0:
            speech = (e > 0.0) & (e >= loudest * 1e-4) & (e >= background * 10.0)
            voice[first:end] = np.maximum(voice[first:end], speech)
    return voice


def segment(index):
    corpus, families, speech_families, recordings = _pool
    options = _options
    rng = np.random.default_rng(options.seed + index)
    n = int(options.seconds * RATE)
    speech_family = families[speech_families[rng.integers(0, len(speech_families))]]
    kind = rng.random()
    speech_only = kind < 0.2
    noise_only = 0.2 <= kind < 0.35

    # Drawn from a stream of its own, so the segments made without turns stay as they were.
    turn = options.turn_share > 0 and np.random.default_rng([options.seed + index, 3]).random() < options.turn_share
    if turn:
        # A talker who starts after seconds of noise alone (mostly babble), as in a meeting when
        # someone takes the floor.
        speech_only = noise_only = False
        alone = int(rng.uniform(*TURN_ALONE_S) * RATE) // FRAME * FRAME
        track, source_rate, spans = speech_track(rng, n - alone, speech_family, lead_in=False)
        clean = np.concatenate([np.zeros(alone), track])
        spans = [(at + alone, length) for at, length in spans]
    else:
        clean, source_rate, spans = speech_track(rng, n, speech_family)
    max_hz = 0.95 * source_rate / 2
    if rng.random() < options.reverb_share:
        clean = reverberate(clean, room_response(rng))
    if rng.random() < 0.5:
        clean = spectral_filter(clean, random_tilt(rng, n))
    if rng.random() < 0.3:
        cutoff = rng.uniform(3000.0, 20000.0)
        clean = spectral_filter(clean, lowpass(n, cutoff, rng.integers(2, 8)))
        max_hz = min(max_hz, cutoff)
    level = 10 ** ((NOMINAL_DBFS + rng.uniform(-40.0, 20.0)) / 20)
    rms = active_rms(clean)
    clean = clean / rms * level if rms > 0 else clean

    if noise_only:
        clean[:] = 0.0
    noisy = clean.copy()
    if not speech_only:
        all_speech = [families[k] for k in speech_families]
        if (rng.random() < TURN_BABBLE_SHARE) if turn else (rng.random() < options.babble_share):
            # A dominant talker over 3-8 background talkers of real recordings; the target stays
            # the dominant talker alone.
            real = [families[k] for k in REAL_FAMILIES if k in families]
            x, kinds = babble(rng, n, real, (3, 9)), ["babble"]
        else:
            x, kinds = noise(rng, n, all_speech, recordings=recordings, recorded_weight=options.recorded_weight,
                             typing_weight=options.typing_weight, white_weight=options.white_weight,
                             pink_weight=options.pink_weight, keyboard_weight=options.keyboard_weight)
        # Drawn from a stream of its own and only when used, so the segments made without it
        # stay as they were.
        if options.infrasonic_share > 0:
            extra = np.random.default_rng([options.seed + index, 2])
            if extra.random() < options.infrasonic_share:
                x = infrasonic(extra, x)
        if rng.random() < 0.3:
            x = spectral_filter(x, lowpass(n, rng.uniform(2000.0, 20000.0), rng.integers(1, 6)))
        x_rms = np.sqrt(np.mean(x * x))
        if noise_only:
            target = 10 ** ((NOMINAL_DBFS + rng.uniform(-40.0, 10.0)) / 20)
        else:
            # Babble louder than the talker would make it the talker: its SNR starts at 0 dB.
            lowest_snr_db = 0.0 if "babble" in kinds else -5.0
            target = level / 10 ** (rng.uniform(lowest_snr_db, 20.0) / 20)
        if x_rms > 0:
            noisy += x / x_rms * target

    voice = voice_targets(clean, [] if noise_only else spans)
    unscored_voice = turn and "babble" in kinds and rng.random() < options.turn_voice_unscored
    with tempfile.TemporaryDirectory(dir=options.tmp) as tmp:
        clean_path = os.path.join(tmp, "clean.f32")
        noisy_path = os.path.join(tmp, "noisy.f32")
        records_path = os.path.join(tmp, "records.f32")
        clean.astype(np.float32).tofile(clean_path)
        noisy.astype(np.float32).tofile(noisy_path)
        if rng.random() < options.narrowband_share:
            # A narrowband talker: speech and noise through the library's resamplers to 8 or
            # 16 kHz and back, as such a talker reaches the denoiser.
            rate = 16000 if rng.random() < options.wideband_talker_share else 8000
            for path in (clean_path, noisy_path):
                subprocess.run([options.dump, "bandlimit", str(rate), path, path], check=True)
            max_hz = min(max_hz, 0.95 * rate / 2)
            clean = np.fromfile(clean_path, dtype=np.float32).astype(np.float64)
            voice = voice_targets(clean, [] if noise_only else spans)
        if options.target_highpass > 0 and not noise_only:
            # After the voice-activity targets: they describe the talker, rumble or not.
            highpass(clean, options.target_highpass).astype(np.float32).tofile(clean_path)
        subprocess.run([options.dump, "features", clean_path, noisy_path, records_path, "--max-hz",
                        "%.0f" % max_hz], check=True)
        records = np.fromfile(records_path, dtype=np.float32).reshape(-1, RECORD)
        records[:, VOICE_COLUMN] = voice[:records.shape[0]]
        if unscored_voice:
            # Babble is not always noise: whether the voices before the talker's first word
            # count as speech is left open.
            records[:alone // FRAME, VOICE_COLUMN] = VOICE_UNSCORED
        # One part per worker process: appends never interleave.
        with open(os.path.join(options.out, "part-%d.f32" % os.getpid()), "ab") as out:
            out.write(records.tobytes())
    return index


def init(pool, options):
    global _pool, _options
    _pool = pool
    _options = options


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("corpus")
    parser.add_argument("out")
    parser.add_argument("--dump", required=True)
    parser.add_argument("--segments", type=int, default=600)
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--seed", type=int, default=1000)
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--tmp", default=None)
    parser.add_argument("--noise-pool", default=None, help="recorded noises of noise_corpus.py")
    parser.add_argument("--recorded-weight", type=float, default=0.0, help="draw weight of each recorded family")
    parser.add_argument("--typing-weight", type=float, default=0.0, help="draw weight of synthetic typing")
    parser.add_argument("--keyboard-weight", type=float, default=0.0, help="draw weight of synthetic keyboards")
    parser.add_argument("--turn-share", type=float, default=0.0,
                        help="share of segments where the talker starts after 2-7 s of noise alone (mostly babble)")
    parser.add_argument("--turn-voice-unscored", type=float, default=0.5,
                        help="share of the babble turn segments whose voice activity before the talker is unscored")
    parser.add_argument("--asterisk-weight", type=int, default=0,
                        help="draw weight of each asterisk family beside klettres/tuxpaint (3) and TTS (2)")
    parser.add_argument("--narrowband-share", type=float, default=0.0,
                        help="share of segments band-limited by the resampler round trip to 8 or 16 kHz")
    parser.add_argument("--wideband-talker-share", type=float, default=0.5,
                        help="share of the narrowband segments at 16 kHz (the others at 8 kHz)")
    parser.add_argument("--white-weight", type=float, default=1.0, help="draw weight of white noise")
    parser.add_argument("--pink-weight", type=float, default=1.5, help="draw weight of pink noise")
    parser.add_argument("--reverb-share", type=float, default=0.0, help="share of segments with room reverberation")
    parser.add_argument("--babble-share", type=float, default=0.0,
                        help="share of noisy segments whose noise is babble of 3-8 real talkers")
    parser.add_argument("--infrasonic-share", type=float, default=0.0,
                        help="share of noisy segments whose noise continues its slope below 20 Hz")
    parser.add_argument("--target-highpass", type=float, default=0.0,
                        help="high-pass the clean target at this frequency (Hz; 0: off)")
    options = parser.parse_args()
    os.makedirs(options.out, exist_ok=True)
    with open(os.path.join(options.corpus, "manifest.json")) as f:
        manifest = json.load(f)
    families = {}
    for entry in manifest:
        if entry["split"] == "train":
            families.setdefault(entry["family"], []).append(entry)
    # Real recordings and text-to-speech about equally often.
    speech_families = [k for k in ("klettres", "tuxpaint") if k in families] * 3 + \
                      [k for k in ("espeak-ng", "flite", "festival") if k in families] * 2
    speech_families += [k for k in ASTERISK_FAMILIES if k in families] * options.asterisk_weight
    recordings = {}
    if options.noise_pool:
        with open(os.path.join(options.noise_pool, "manifest.json")) as f:
            for entry in json.load(f):
                recordings.setdefault(entry["family"], []).append(entry)
    with Pool(options.jobs, initializer=init,
              initargs=((manifest, families, speech_families, recordings), options)) as pool:
        done = 0
        for _ in pool.imap_unordered(segment, range(options.segments), chunksize=4):
            done += 1
            if done % 50 == 0:
                print("segments: %d / %d" % (done, options.segments), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
