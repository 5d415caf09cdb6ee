"""Loss terms of the speech-enhancement training (dev-only).

All terms compare the spectrum each run synthesises with the clean spectrum of that same window,
over the bins below each frame's source bandwidth (`mask`), on magnitudes compressed by the power
0.3:

- `spectral_loss`: mean squared error of the compressed magnitudes and of the compressed complex
  values (magnitude^0.3 with the phase) on the model's own 480-point frames. With
  `under_weight` > 1 a bin whose output magnitude lies under the clean one costs that many times
  more in the magnitude term: removed speech costs more than kept noise (speech-distortion
  weighting), so the model cannot buy silence with speech.
- `multi_resolution_loss`: the same two terms (with the same weighting) on other STFT resolutions
  of the overlap-added output and clean signals, both band-limited by the mask first: short frames
  see onsets and clicks, long ones the harmonics of voiced speech.
- `talker_level_loss`: per segment with speech, the absolute log10 of the talker's level inside
  the output, <Y, S> / <S, S> over the unmasked bins (the noise is uncorrelated with the talker,
  so kept noise neither helps nor hurts it); a talker turned down with the noise pays, whatever
  the SNR. Absolute rather than squared: a segment where the talker was lost under loud noise
  would otherwise steer the whole batch.
- `envelope_correlation_loss`: an intelligibility term in the manner of short-time objective
  intelligibility: the output's and the clean signal's band envelopes (third-octave bands from
  150 Hz to 4.8 kHz, where intelligibility lives) are correlated over windows of 320 ms; the term
  is one minus the mean correlation over the windows and bands where the talker speaks. Kept noise
  and removed speech both lower the correlation, but a steady gain does not.
- `si_sdr_loss`: minus the scale-invariant signal-to-distortion ratio (in bels) of the
  overlap-added, band-limited output against the clean signal, per segment with speech, softly
  capped at 30 dB: the evaluation's own measure, which weighs errors by their energy where the
  compressed terms flatten them (loud residual rumble or hum costs little in those).
- `level_loss`: the older per-frame level term on the noise-free segments.
"""
import numpy as np
import torch
import torch.nn.functional as F

from graph import FRAME, HOP

COMPRESSION = 0.3
LEVEL_RANGE = 1e-2  # frames within 20 dB of the segment's loudest frame carry the level term
# (FFT size, hop) of the extra resolutions; the model's own is 480 / 240.
RESOLUTIONS = ((256, 64), (1024, 256), (2048, 512))
TALKER_FLOOR = 1e-2  # level ratios under -40 dB (or negative) count as -40 dB
ENVELOPE_BANDS = 15  # third-octave bands from 150 Hz to about 4.8 kHz
ENVELOPE_LOWEST_HZ = 150.0
ENVELOPE_WINDOW = 64  # runs (320 ms at the 5 ms hop) over which the envelopes are correlated
ENVELOPE_HOP = 32
ENVELOPE_RANGE = 1e-4  # windows and bands within 40 dB of the segment's loudest carry the term
SI_SDR_CAP = 1e-3  # distortion floor relative to the scaled talker: SI-SDR saturates at 30 dB


def _compressed_terms(re, im, t_re, t_im, mask, under_weight):
    eps = 1e-12
    y_mag = (re * re + im * im + eps) ** 0.5
    s_mag = (t_re * t_re + t_im * t_im + eps) ** 0.5
    y_c = y_mag ** COMPRESSION
    s_c = s_mag ** COMPRESSION
    count = mask.sum().clamp_min(1.0)
    difference = y_c - s_c
    weight = mask if under_weight == 1.0 else mask * (1.0 + (under_weight - 1.0) * (difference < 0).to(re.dtype))
    magnitude = ((difference ** 2) * weight).sum() / count
    y_re, y_im = y_c * re / y_mag, y_c * im / y_mag
    s_re, s_im = s_c * t_re / s_mag, s_c * t_im / s_mag
    complex_term = ((((y_re - s_re) ** 2) + ((y_im - s_im) ** 2)) * mask).sum() / count
    return magnitude, complex_term


def spectral_loss(re, im, target, mask, under_weight=1.0):
    """Compressed-magnitude and compressed-complex mean squared errors over the unmasked bins."""
    return _compressed_terms(re, im, target.real, target.imag, mask, under_weight)


def overlap_add(frames):
    """[B][T][480] windowed frames at hop 240 -> [B][(T + 1) * 240] signal."""
    b, t, _ = frames.shape
    first = F.pad(frames[..., :HOP], (0, 0, 0, 1))
    second = F.pad(frames[..., HOP:], (0, 0, 1, 0))
    return (first + second).reshape(b, (t + 1) * HOP)


def multi_resolution_loss(front, re, im, target, mask, under_weight=1.0):
    """-> (magnitude, complex) terms averaged over RESOLUTIONS."""
    y = overlap_add(front.synthesise(re * mask, im * mask))
    s = overlap_add(front.synthesise(target.real * mask, target.imag * mask))
    magnitude = complex_term = 0.0
    for n, hop in RESOLUTIONS:
        window = torch.hann_window(n, dtype=y.dtype)
        y_spec = torch.stft(y, n, hop, window=window, center=False, return_complex=True) / n
        s_spec = torch.stft(s, n, hop, window=window, center=False, return_complex=True) / n
        ones = torch.ones(y_spec.shape, dtype=y.dtype)
        m, c = _compressed_terms(y_spec.real, y_spec.imag, s_spec.real, s_spec.imag, ones, under_weight)
        magnitude = magnitude + m
        complex_term = complex_term + c
    return magnitude / len(RESOLUTIONS), complex_term / len(RESOLUTIONS)


def si_sdr_loss(front, re, im, target, mask, include=None):
    """Mean over the segments with speech of -SI-SDR / 10 (bels) of the overlap-added output.
    include [B] (bool): the segments that may count as speaking (None: all)."""
    y = overlap_add(front.synthesise(re * mask, im * mask))
    s = overlap_add(front.synthesise(target.real * mask, target.imag * mask))
    clean = (s * s).sum(1)
    speaking = clean > 0
    scale = (y * s).sum(1) / clean.clamp_min(1e-30)
    distortion = y - scale[:, None] * s
    talker = scale * scale * clean
    ratio = (distortion * distortion).sum(1) / talker.clamp_min(1e-30) + SI_SDR_CAP
    # A segment whose talker was lost entirely (scale <= 0) is left to the other terms.
    usable = speaking & (scale > 0)
    if include is not None:
        usable = usable & include
    return (torch.log10(ratio) * usable).sum() / usable.sum().clamp_min(1)


def talker_level_loss(re, im, target, mask, include=None):
    """Mean over the segments with speech of |log10(<Y, S> / <S, S>)|, over the unmasked bins.
    include [B] (bool): the segments that may count as speaking (None: all)."""
    cross = ((re * target.real + im * target.imag) * mask).flatten(1).sum(1)
    clean = ((target.real ** 2 + target.imag ** 2) * mask).flatten(1).sum(1)
    speaking = clean > 0
    if include is not None:
        speaking = speaking & include
    ratio = cross / clean.clamp_min(1e-30)
    # Beneath the floor the ratio gives no gradient: an output that lost the talker entirely is
    # left to the spectral terms.
    ratio = torch.clamp(ratio, min=TALKER_FLOOR)
    level = torch.log10(ratio)
    return (level.abs() * speaking).sum() / speaking.sum().clamp_min(1)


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


def _band_matrix(rate=48000):
    """[bins][ENVELOPE_BANDS] 0/1 matrix of the third-octave bands (each at least one bin)."""
    bins = FRAME // 2 + 1
    edges_hz = ENVELOPE_LOWEST_HZ * 2.0 ** ((np.arange(ENVELOPE_BANDS + 1) - 0.5) / 3.0)
    edges = np.round(edges_hz / (rate / FRAME)).astype(int)
    for k in range(1, len(edges)):
        edges[k] = max(edges[k], edges[k - 1] + 1)
    matrix = np.zeros((bins, ENVELOPE_BANDS), dtype=np.float32)
    for k in range(ENVELOPE_BANDS):
        matrix[edges[k]:edges[k + 1], k] = 1.0
    return torch.from_numpy(matrix)


BAND_MATRIX = _band_matrix()


def envelope_correlation_loss(re, im, target, mask, include=None):
    """1 - mean correlation of output and clean band envelopes over the speaking windows and bands.
    include [B] (bool): the segments that may count as speaking (None: all)."""
    bands = BAND_MATRIX.to(re.dtype)
    y = torch.sqrt(((re * re + im * im) * mask) @ bands + 1e-16)  # [B][T][K]
    s = torch.sqrt(((target.real ** 2 + target.imag ** 2) * mask) @ bands + 1e-16)
    if y.shape[1] < ENVELOPE_WINDOW:
        return torch.zeros((), dtype=re.dtype)
    y = y.unfold(1, ENVELOPE_WINDOW, ENVELOPE_HOP)  # [B][W][K][window]
    s = s.unfold(1, ENVELOPE_WINDOW, ENVELOPE_HOP)
    yc = y - y.mean(-1, keepdim=True)
    sc = s - s.mean(-1, keepdim=True)
    s_var = (sc * sc).sum(-1)
    y_var = (yc * yc).sum(-1)
    energy = (s * s).sum(-1)  # [B][W][K]
    loudest = energy.flatten(1).amax(1)[:, None, None]
    speaking = (energy >= loudest * ENVELOPE_RANGE) & (loudest > 0) & (s_var > 1e-6 * energy)
    if include is not None:
        speaking = speaking & include[:, None, None]
    # Silent windows and bands are left out before dividing, so they give no gradient at all.
    floor = 1e-6 * s_var + 1e-20
    correlation = (yc * sc).sum(-1) / (torch.sqrt(torch.where(speaking, y_var, 1.0) + floor)
                                       * torch.sqrt(torch.where(speaking, s_var, 1.0)))
    active = speaking.to(re.dtype)
    return ((1.0 - correlation) * active).sum() / active.sum().clamp_min(1.0)
