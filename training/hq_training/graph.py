"""The speech-enhancement model as a trainable PyTorch module over whole sequences (dev-only).

`SequenceModel` computes the same graph as `Network` of tools/nn_reference/reference.py, with its
layers built from the same list (`LAYERS`) by this file's trainable layer classes, but for a batch
of signals and all their frames at once (convolutions over time, GRUs over sequences), so it
can be trained. It is streaming-equivalent to the C++ model started from zero state: features
from the same running normalisations, histories empty at the start, the deep-filter history of the
Q convolution cleared on the third run, gains and deep filter applied to the spectrum of two runs
earlier. Batch normalisation is trained in its inference form (running mean 0 and variance 1 stay
fixed, gamma and beta learn), so training and inference compute the same thing.

`export_flat` / `import_flat` convert between the module's parameters and the nn_weights layout.
"""
import math
import os
import sys

import numpy as np
import torch
import torch.nn.functional as F
from torch import nn

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "nn_reference"))
from reference import (BINS, CHANNELS, DF_ORDER, FRAME, HIDDEN, HOP, NB_DF, NB_ERB, TOTAL_FLOATS,  # noqa: E402
                       build_layers, erb_widths, layers_of, vorbis_window)

ALPHA = 0.995
# Runs before a chunk that its convolutions over time still see: E0 and C0 look back two runs, the
# deep-filter convolution Q four runs of C0.
CONTEXT_RUNS = 6


class BatchNorm(nn.Module):
    """Inference-form batch normalisation; gamma and beta train, mean and variance stay as set."""

    def __init__(self, channels):
        super().__init__()
        self.gamma = nn.Parameter(torch.ones(channels))
        self.beta = nn.Parameter(torch.zeros(channels))
        self.register_buffer("mean", torch.zeros(channels))
        self.register_buffer("variance", torch.ones(channels))

    def forward(self, x):  # [B][T][W][C]
        scale = self.gamma / torch.sqrt(self.variance + 1e-5)
        return (x - self.mean) * scale + self.beta

    def tensors(self):
        return [self.gamma, self.beta, self.mean, self.variance]


class Conv(nn.Module):
    """Convolution over channels-last [B][T][W][C] maps: kernel rows are the current and past frames
    (rows before the first frame are zero), columns are padded by kW // 2 on both sides. The weight
    is a torch Conv2d's ([Cout][Cin/groups][kH][kW], PyTorch's default initialisation); the sum is
    formed tap by tap as matrix products over the channels, far faster on a CPU than grouped and
    depthwise convolution kernels for these shapes."""

    def __init__(self, cin, cout, kh, kw, stride=1, groups=1):
        super().__init__()
        self.conv = nn.Conv2d(cin, cout, (kh, kw), stride=(1, stride), padding=(0, kw // 2), groups=groups,
                              bias=False)
        self.cin, self.cout, self.kh, self.kw, self.stride, self.groups = cin, cout, kh, kw, stride, groups

    def forward(self, x):
        w = self.conv.weight
        if self.kh == 1 and self.kw == 1:
            return x * w[:, 0, 0, 0] if self.groups > 1 else F.linear(x, w[:, :, 0, 0])
        pad = self.kw // 2
        if self.groups == self.cin == self.cout:  # depthwise along the columns
            taps = F.pad(x, (0, 0, pad, pad)).unfold(2, self.kw, self.stride)  # [B][T][W'][C][kW]
            return (taps * w[:, 0, 0, :]).sum(-1)
        if self.cin <= 2:  # input convolutions: gather the few input values of every tap
            taps = F.pad(x, (0, 0, pad, pad, self.kh - 1, 0)).unfold(1, self.kh, 1).unfold(2, self.kw, self.stride)
            taps = taps.reshape(*taps.shape[:3], -1)  # [B][T][W'][Cin * kH * kW], channel-major
            opg = self.cout // self.groups
            blocks = [w[g * opg:(g + 1) * opg].reshape(opg, -1) for g in range(self.groups)]
            return F.linear(taps, torch.block_diag(*blocks))
        # Wide inputs (Q: 5 x 1 over time, D0: 1 x 3 to one channel): one matrix product per tap on
        # the unpadded input, each product shifted into place by padding (sliced gradients would
        # cost a zero fill each).
        assert self.stride == 1
        opg = self.cout // self.groups
        y = None
        for r in range(self.kh):
            for u in range(self.kw):
                rows, cols = self.kh - 1 - r, u - pad
                blocks = [w[g * opg:(g + 1) * opg, :, r, u] for g in range(self.groups)]
                term = F.linear(x, torch.block_diag(*blocks))
                if rows or cols:
                    term = F.pad(term, (0, 0, -cols, cols, rows, -rows))
                y = term if y is None else y + term
        return y

    def tensors(self):
        return [self.conv.weight]


class Upsample(nn.Module):
    """Depthwise transposed convolution along the columns: 3 taps, stride 2, padding 1, output padding 1
    (output column 2k gets tap 1 of input k, column 2k + 1 taps 2 of k and 0 of k + 1)."""

    def __init__(self):
        super().__init__()
        self.conv = nn.ConvTranspose2d(CHANNELS, CHANNELS, (1, 3), stride=(1, 2), padding=(0, 1),
                                       output_padding=(0, 1), groups=CHANNELS, bias=False)

    def forward(self, x):  # [B][T][W][C] -> [B][T][2W][C]
        w = self.conv.weight[:, 0, 0, :]  # [C][3]
        even = x * w[:, 1]
        odd = x * w[:, 2] + F.pad(x[:, :, 1:], (0, 0, 0, 1)) * w[:, 0]
        b, t, width, c = x.shape
        return torch.stack([even, odd], dim=3).reshape(b, t, 2 * width, c)

    def tensors(self):
        return [self.conv.weight]  # [64][1][1][3]


class GroupedLinear(nn.Module):
    """Weights [groups][in/group][out/group]; each group starts as PyTorch's default Linear would."""

    def __init__(self, inputs, outputs, groups=8):
        super().__init__()
        ipg, opg = inputs // groups, outputs // groups
        bound = 1.0 / math.sqrt(ipg)
        self.weight = nn.Parameter(torch.empty(groups, ipg, opg).uniform_(-bound, bound))
        self.groups = groups

    def forward(self, x):  # [..][inputs]
        shape = x.shape[:-1]
        y = torch.einsum("ngi,gio->ngo", x.reshape(-1, self.groups, self.weight.shape[1]), self.weight)
        return y.reshape(*shape, -1)

    def tensors(self):
        return [self.weight]


class Gru(nn.Module):
    def __init__(self):
        super().__init__()
        self.gru = nn.GRU(HIDDEN, HIDDEN, batch_first=True)

    def forward(self, x, h0=None):  # [B][T][H]; h0 [1][B][H] or None (zero initial state)
        return self.gru(x, h0)

    def tensors(self):
        g = self.gru
        return [g.weight_ih_l0, g.weight_hh_l0, g.bias_ih_l0, g.bias_hh_l0]


class SequenceModel(nn.Module):
    """The 48 layers of the reference's LAYERS list, in weight order, applied to [B][T] frame
    sequences (maps channels-last)."""

    def __init__(self):
        super().__init__()
        build_layers(self, {"conv": Conv, "norm": BatchNorm, "linear": GroupedLinear, "gru": Gru,
                            "upsample": Upsample})

    def layers(self):
        return layers_of(self)

    def tensors(self):
        return [t for layer in self.layers() for t in layer.tensors()]

    def start_near_pass_through(self):
        """Seeded defaults, then gains near 1 and a unit tap on the newest frame, still trainable."""
        with torch.no_grad():
            self.d0[1].beta.fill_(4.0)
            self.q[2].beta[8] = 1.0
            self.d0[0].conv.weight.mul_(0.1)
            self.l6.weight.mul_(0.1)

    def forward(self, erb_in, cplx_in):
        """erb_in [B][T][32] and cplx_in [B][2][T][96] (the per-frame features, newest row of each run)
        -> gains [B][T][32], coefficients (real, imag) [B][T][5][96] each."""
        return self.forward_chunk(erb_in, cplx_in)[:3]

    def forward_chunk(self, erb_in, cplx_in, state=None, context=0, first_run=0):
        """One chunk of a longer stream: the features of runs first_run - context .. first_run + T - 1
        (the `context` runs before the chunk feed only the convolutions over time, which look back
        CONTEXT_RUNS runs at most) and the recurrent state at the chunk's start (None: zero, the
        stream's start) -> gains and coefficients of the chunk's T runs, and the recurrent state
        after them. Chunks in sequence give what one call over the whole stream gives."""
        relu = torch.relu
        batch = erb_in.shape[0]

        def chain(layers, x):
            for layer in layers:
                x = layer(x)
            return x

        e0 = relu(chain(self.e0, erb_in[..., None]))  # [B][T][32][64]
        e1 = relu(chain(self.e1, e0))  # 16 columns
        e2 = relu(chain(self.e2, e1))  # 8
        e3 = relu(chain(self.e3, e2))  # 8
        c0 = relu(chain(self.c0, cplx_in.permute(0, 2, 3, 1)))  # [B][T][96][64]
        c1 = relu(chain(self.c1, c0))  # [B][T][48][64]

        # The DF history holds c0 of the last five runs; runs 1 and 2 never reach it (cleared on run 3).
        # first_run and context may differ per stream of the batch (tensors [B]).
        runs = torch.arange(c0.shape[1]) + torch.as_tensor(first_run - context).reshape(-1, 1)
        history = c0 * (runs >= 2).to(c0.dtype)[..., None, None]
        skip = int(torch.as_tensor(context).max())
        q = relu(chain(self.q, history))[:, skip:]  # [B][T][96][10]
        e0, e1, e2, e3, c1 = (x[:, skip:] for x in (e0, e1, e2, e3, c1))
        frames = e0.shape[1]
        h1, h2, h3 = (None, None, None) if state is None else state

        t = relu(self.l1(c1.reshape(batch, frames, -1)))
        u = torch.cat([e3.reshape(batch, frames, -1), t], dim=-1)
        emb, h1 = self.g1(relu(self.l2(u)), h1)  # [B][T][256]

        a = relu(self.l3(emb))
        b, h2 = self.g2(a, h2)
        b = b + a
        d = relu(self.l4(b)).reshape(batch, frames, 8, CHANNELS)

        p3 = relu(chain(self.s3, e3)) + d
        d3 = relu(chain(self.d3, p3))
        p2 = relu(chain(self.s2, e2)) + d3
        d2 = relu(chain(self.d2, p2))
        p1 = relu(chain(self.s1, e1)) + d2
        d1 = relu(chain(self.d1, p1))
        p0 = relu(chain(self.s0, e0)) + d1
        gains = torch.sigmoid(chain(self.d0, p0)).squeeze(-1)  # [B][T][32]

        a2 = relu(self.l5(emb))
        b2, h3 = self.g3(a2, h3)
        b2 = b2 + a2
        v = torch.tanh(self.l6(b2)).reshape(batch, frames, NB_DF, 10) + q
        v = v.reshape(batch, frames, NB_DF, DF_ORDER, 2).permute(0, 1, 3, 2, 4)  # [B][T][5][96][2]
        coef_re, coef_im = v.unbind(-1)
        return gains, coef_re, coef_im, (h1, h2, h3)


class Frontend:
    """STFT features and deep-filter synthesis around `SequenceModel`, as the C++ model computes them."""

    def __init__(self, dtype=torch.float32):
        self.dtype = dtype
        self.window = torch.from_numpy(vorbis_window()).to(dtype)
        self.widths = erb_widths()
        assert sum(self.widths) == BINS
        self.band_of_bin = torch.repeat_interleave(torch.arange(NB_ERB), torch.tensor(self.widths))

    def spectra(self, signal):
        """signal [B][N] -> spectrum of each run's window [B][T][241] (complex), run r = samples 240r .. 240r + 479."""
        frames = signal.unfold(-1, FRAME, HOP) * self.window.to(signal.dtype)
        return torch.fft.rfft(frames) / FRAME

    @torch.no_grad()
    def features(self, spectrum):
        """-> erb features [B][T][32] and complex features [B][2][T][96], with the running normalisations."""
        power = spectrum.real ** 2 + spectrum.imag ** 2
        band = torch.zeros(*power.shape[:-1], NB_ERB, dtype=power.dtype).index_add_(-1, self.band_of_bin, power)
        energy = 10.0 * torch.log10(band / torch.tensor(self.widths, dtype=power.dtype) + 1e-16)
        mean = torch.linspace(-60.0, -90.0, NB_ERB, dtype=power.dtype).expand(energy.shape[0], NB_ERB)
        low = spectrum[..., :NB_DF]
        magnitude = low.abs()
        unit = torch.linspace(0.001, 0.0001, NB_DF, dtype=power.dtype).expand(energy.shape[0], NB_DF)
        erb = torch.empty_like(energy)
        scale = torch.empty_like(magnitude)
        for t in range(energy.shape[1]):
            mean = energy[:, t] * (1 - ALPHA) + mean * ALPHA
            erb[:, t] = (energy[:, t] - mean) / 40.0
            unit = magnitude[:, t] * (1 - ALPHA) + unit * ALPHA
            scale[:, t] = torch.sqrt(unit)
        cplx = low / scale
        return erb.to(self.dtype), torch.stack([cplx.real, cplx.imag], dim=1).to(self.dtype)

    def synthesis_spectrum(self, spectrum, gains, coef_re, coef_im):
        """The spectrum each run synthesises: the spectrum of two runs earlier, gained, its lowest bins
        replaced by the deep filter over the gained spectra of that run and the four before. -> (re, im) [B][T][241]."""
        return self.synthesis_chunk(self.delayed(spectrum), gains, coef_re, coef_im)[:2]

    def delayed(self, spectrum):
        """Each run's spectrum of two runs earlier (zeros before the signal)."""
        frames = spectrum.shape[1]
        return F.pad(spectrum[:, :max(frames - 2, 0)], (0, 0, 2, 0))

    def synthesis_chunk(self, delayed, gains, coef_re, coef_im, past=None):
        """synthesis_spectrum over one chunk of a stream, given each run's delayed spectrum and the
        gained lowest bins (re, im) [B][4][96] of the four runs before the chunk (None: the stream's
        start) -> (re, im) [B][T][241] and the gained lowest bins of the chunk's last four runs."""
        delayed = delayed.to(torch.complex64 if gains.dtype == torch.float32 else torch.complex128)
        # Low and high bins apart: slicing a tensor that needs a gradient costs a zero fill in backward.
        g_low = gains[..., self.band_of_bin[:NB_DF]]
        g_high = gains[..., self.band_of_bin[NB_DF:]]
        low = delayed[..., :NB_DF]
        high = delayed[..., NB_DF:]
        re, im = low.real * g_low, low.imag * g_low
        if past is None:
            full_re, full_im = F.pad(re, (0, 0, DF_ORDER - 1, 0)), F.pad(im, (0, 0, DF_ORDER - 1, 0))
        else:
            full_re, full_im = torch.cat([past[0], re], dim=1), torch.cat([past[1], im], dim=1)
        hist_re = full_re.unfold(1, DF_ORDER, 1).permute(0, 1, 3, 2)  # [B][T][5][96]
        hist_im = full_im.unfold(1, DF_ORDER, 1).permute(0, 1, 3, 2)  # tap 4 newest
        low_re = (coef_re * hist_re - coef_im * hist_im).sum(2)
        low_im = (coef_re * hist_im + coef_im * hist_re).sum(2)
        return torch.cat([low_re, high.real * g_high], dim=-1), torch.cat([low_im, high.imag * g_high], dim=-1), \
            (full_re[:, -(DF_ORDER - 1):], full_im[:, -(DF_ORDER - 1):])

    def synthesise(self, re, im):
        """-> the 480 windowed output samples of each run [B][T][480]."""
        return torch.fft.irfft(torch.complex(re, im), n=FRAME) * FRAME * self.window.to(re.dtype)


def export_flat(model, path=None):
    flat = np.concatenate([t.detach().cpu().double().numpy().astype(np.float32).reshape(-1) for t in model.tensors()])
    assert flat.size == TOTAL_FLOATS, flat.size
    if path is not None:
        tmp = path + ".tmp"
        flat.astype("<f4").tofile(tmp)
        os.replace(tmp, path)
    return flat


def import_flat(model, flat):
    flat = np.asarray(flat, dtype=np.float32)
    assert flat.size == TOTAL_FLOATS, flat.size
    at = 0
    with torch.no_grad():
        for t in model.tensors():
            n = t.numel()
            t.copy_(torch.from_numpy(flat[at:at + n].copy()).reshape(t.shape).to(t.dtype))
            at += n
    return model
