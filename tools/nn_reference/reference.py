"""Python reference of the speech-enhancement model (dev-only; never run by the build or CI).

The same graph as src/neural/nn_enhancement_model.cpp, written from the same description with
PyTorch modules whose parameters, flattened in module order, are exactly the nn_weights layout:
conv weights [out][in/groups][rows][columns], batch norm gamma, beta, running mean, running
variance, grouped linear [groups][in/group][out/group], GRU weight_ih (r, z, n), weight_hh,
bias_ih, bias_hh, transposed-convolution kernels [channels][1][1][3].

`export_weights` writes a model's parameters in that order (the weights file of the C++ library),
`load_weights` reads such a file back. `Enhancer` adds the STFT feature extractor and the
deep-filter synthesis around the network, so `Enhancer.run` matches nn_enhancement_model::run.
"""
import math

import numpy as np
import torch
import torch.nn.functional as F
from torch import nn

TOTAL_FLOATS = 1517904
FRAME = 480
HOP = 240
BINS = 241
NB_ERB = 32
NB_DF = 96
DF_ORDER = 5
CHANNELS = 64
HIDDEN = 256


class Conv(nn.Module):
    """Convolution sliding along the columns, columns padded by floor(kW/2), rows valid."""

    def __init__(self, cin, cout, kh, kw, stride=1, groups=1):
        super().__init__()
        self.weight = nn.Parameter(torch.zeros(cout, cin // groups, kh, kw))
        self.stride, self.groups, self.pad = stride, groups, kw // 2

    def forward(self, x):  # x [C][H][W] -> [Cout][W']
        y = F.conv2d(x.unsqueeze(0), self.weight, stride=(1, self.stride), padding=(0, self.pad), groups=self.groups)
        return y[0, :, 0, :]

    def fan_in(self):
        return self.weight.shape[1] * self.weight.shape[2] * self.weight.shape[3]


class BatchNorm(nn.Module):
    def __init__(self, channels):
        super().__init__()
        self.gamma = nn.Parameter(torch.ones(channels))
        self.beta = nn.Parameter(torch.zeros(channels))
        self.register_buffer("mean", torch.zeros(channels))
        self.register_buffer("variance", torch.ones(channels))

    def forward(self, x):  # x [C][W]
        scale = self.gamma / torch.sqrt(self.variance + 1e-5)
        return (x - self.mean[:, None]) * scale[:, None] + self.beta[:, None]

    def tensors(self):
        return [self.gamma, self.beta, self.mean, self.variance]


class GroupedLinear(nn.Module):
    def __init__(self, inputs, outputs, groups=8):
        super().__init__()
        self.weight = nn.Parameter(torch.zeros(groups, inputs // groups, outputs // groups))
        self.groups = groups

    def forward(self, x):
        return torch.einsum("gi,gio->go", x.reshape(self.groups, -1), self.weight).reshape(-1)


class Gru(nn.Module):
    def __init__(self, size=HIDDEN):
        super().__init__()
        self.cell = nn.GRUCell(size, size)
        self.register_buffer("h", torch.zeros(size))

    def forward(self, x):
        self.h = self.cell(x.unsqueeze(0), self.h.unsqueeze(0))[0]
        return self.h

    def tensors(self):
        c = self.cell
        return [c.weight_ih, c.weight_hh, c.bias_ih, c.bias_hh]


class Upsample(nn.Module):
    """Depthwise transposed convolution along the columns: 3 taps, stride 2, padding 1, output padding 1."""

    def __init__(self, channels=CHANNELS):
        super().__init__()
        self.weight = nn.Parameter(torch.zeros(channels, 1, 1, 3))
        self.channels = channels

    def forward(self, x):  # [C][W] -> [C][2W]
        y = F.conv_transpose2d(x[None, :, None, :], self.weight, stride=(1, 2), padding=(0, 1),
                               output_padding=(0, 1), groups=self.channels)
        return y[0, :, 0, :]


def _separable(stride):
    """Depthwise 1 x 3 convolution along the columns, pointwise convolution, batch norm."""
    return [("conv", CHANNELS, CHANNELS, 1, 3, stride, CHANNELS), ("conv", CHANNELS, CHANNELS, 1, 1, 1, 1),
            ("norm", CHANNELS)]


def _upsample():
    """Transposed convolution doubling the columns, pointwise convolution, batch norm."""
    return [("upsample",), ("conv", CHANNELS, CHANNELS, 1, 1, 1, 1), ("norm", CHANNELS)]


_SKIP = [("conv", CHANNELS, CHANNELS, 1, 1, 1, CHANNELS), ("norm", CHANNELS)]

# The network's 48 layers in weight order, by block: a block is a list of layers or a single layer.
# A layer is ("conv", cin, cout, kh, kw, stride, groups), ("norm", channels), ("linear", inputs,
# outputs) (8 groups), ("gru",) (HIDDEN wide) or ("upsample",) (CHANNELS wide). `Network` and the
# training graph (training/hq_training/graph.py) both build their layers from this list.
LAYERS = [
    ("e0", [("conv", 1, CHANNELS, 3, 3, 1, 1), ("norm", CHANNELS)]),
    ("e1", _separable(2)),
    ("e2", _separable(2)),
    ("e3", _separable(1)),
    ("c0", [("conv", 2, CHANNELS, 3, 3, 1, 2), ("conv", CHANNELS, CHANNELS, 1, 1, 1, 1), ("norm", CHANNELS)]),
    ("c1", _separable(2)),
    ("l1", ("linear", 3072, 512)),
    ("l2", ("linear", 1024, HIDDEN)),
    ("g1", ("gru",)),
    ("l3", ("linear", HIDDEN, HIDDEN)),
    ("g2", ("gru",)),
    ("l4", ("linear", HIDDEN, 512)),
    ("s3", _SKIP),
    ("d3", _separable(1)),
    ("s2", _SKIP),
    ("d2", _upsample()),
    ("s1", _SKIP),
    ("d1", _upsample()),
    ("s0", _SKIP),
    ("d0", [("conv", CHANNELS, 1, 1, 3, 1, 1), ("norm", 1)]),
    ("q", [("conv", CHANNELS, 10, DF_ORDER, 1, 1, 2), ("conv", 10, 10, 1, 1, 1, 1), ("norm", 10)]),
    ("l5", ("linear", HIDDEN, HIDDEN)),
    ("g3", ("gru",)),
    ("l6", ("linear", HIDDEN, NB_DF * 10)),
]


def build_layers(module, makers):
    """Registers the blocks of LAYERS on `module` in order (a list block as an nn.ModuleList), each
    layer made by makers[kind](*arguments); makers maps conv, norm, linear, gru and upsample."""
    for name, block in LAYERS:
        if isinstance(block, list):
            setattr(module, name, nn.ModuleList([makers[layer[0]](*layer[1:]) for layer in block]))
        else:
            setattr(module, name, makers[block[0]](*block[1:]))


def layers_of(module):
    """The layers of a module built by `build_layers`, in weight order."""
    for name, _ in LAYERS:
        block = getattr(module, name)
        yield from (block if isinstance(block, nn.ModuleList) else [block])


class Network(nn.Module):
    """The 48 layers, registered in weight order."""

    def __init__(self):
        super().__init__()
        build_layers(self, {"conv": Conv, "norm": BatchNorm, "linear": GroupedLinear, "gru": Gru,
                            "upsample": Upsample})
        self.register_buffer("df_history", torch.zeros(CHANNELS, DF_ORDER, NB_DF))
        self.runs = 0

    def layers(self):
        return layers_of(self)

    def forward(self, erb_in, cplx_in):
        """erb_in [1][3][32], cplx_in [2][3][96] -> gains [32], coefficients [5][96] complex."""
        self.runs = min(self.runs + 1, 4)
        relu = torch.relu

        def block(layers, x):
            conv, *rest = layers
            y = conv(x if x.dim() == 3 else x[:, None, :])
            for layer in rest:
                y = layer(y if isinstance(layer, BatchNorm) else y[:, None, :])
            return y

        e0 = relu(block(self.e0, erb_in))
        e1 = relu(block(self.e1, e0))
        e2 = relu(block(self.e2, e1))
        e3 = relu(block(self.e3, e2))
        c0 = relu(block(self.c0, cplx_in))
        if self.runs == 3:
            self.df_history = torch.zeros_like(self.df_history)
        self.df_history = torch.cat([self.df_history[:, 1:, :], c0[:, None, :]], dim=1)
        c1 = relu(block(self.c1, c0))

        t = relu(self.l1(c1.t().reshape(-1)))
        u = torch.cat([e3.t().reshape(-1), t])
        emb = self.g1(relu(self.l2(u)))

        a = relu(self.l3(emb))
        b = self.g2(a) + a
        d = relu(self.l4(b)).reshape(8, CHANNELS).t()

        def skip(layers, e):
            return relu(layers[1](layers[0](e[:, None, :])))

        def up(layers, p):
            return relu(layers[2](layers[1](layers[0](p)[:, None, :])))

        p3 = skip(self.s3, e3) + d
        d3 = relu(block(self.d3, p3))
        p2 = skip(self.s2, e2) + d3
        d2 = up(self.d2, p2)
        p1 = skip(self.s1, e1) + d2
        d1 = up(self.d1, p1)
        p0 = skip(self.s0, e0) + d1
        gains = torch.sigmoid(self.d0[1](self.d0[0](p0[:, None, :])))[0]

        q = relu(self.q[2](self.q[1](self.q[0](self.df_history)[:, None, :]))).t()  # [96][10]
        a2 = relu(self.l5(emb))
        b2 = self.g3(a2) + a2
        v = torch.tanh(self.l6(b2)).reshape(NB_DF, 10) + q
        coefficients = torch.complex(v[:, 0::2], v[:, 1::2]).t()  # [5][96]
        return gains, coefficients


def layer_tensors(layer):
    if hasattr(layer, "tensors"):
        return layer.tensors()
    return [layer.weight]


def tensor_kinds():
    """(kind, count, fan_in) of every tensor in nn_weights order, for the seeded generator."""
    kinds = []
    for layer in Network().layers():
        if isinstance(layer, BatchNorm):
            c = layer.gamma.numel()
            kinds += [("gamma", c, 0), ("beta", c, 0), ("mean", c, 0), ("variance", c, 0)]
        elif isinstance(layer, Gru):
            kinds += [("matrix", 3 * HIDDEN * HIDDEN, HIDDEN), ("matrix", 3 * HIDDEN * HIDDEN, HIDDEN),
                      ("bias", 3 * HIDDEN, 0), ("bias", 3 * HIDDEN, 0)]
        elif isinstance(layer, GroupedLinear):
            kinds.append(("matrix", layer.weight.numel(), layer.weight.shape[1]))
        elif isinstance(layer, Upsample):
            kinds.append(("matrix", layer.weight.numel(), 3))
        else:
            kinds.append(("matrix", layer.weight.numel(), layer.fan_in()))
    return kinds


def export_weights(network, path=None):
    """The network's parameters as one float32 array in nn_weights order (written to path if given)."""
    flat = np.concatenate([t.detach().cpu().double().numpy().astype(np.float32).reshape(-1)
                           for layer in network.layers() for t in layer_tensors(layer)])
    assert flat.size == TOTAL_FLOATS, flat.size
    if path is not None:
        flat.astype("<f4").tofile(path)
    return flat


def load_weights(network, flat):
    flat = np.asarray(flat, dtype=np.float32)
    assert flat.size == TOTAL_FLOATS, flat.size
    at = 0
    with torch.no_grad():
        for layer in network.layers():
            for t in layer_tensors(layer):
                n = t.numel()
                t.copy_(torch.from_numpy(flat[at:at + n].copy()).reshape(t.shape).to(t.dtype))
                at += n
    return network


def vorbis_window(n=FRAME):
    i = np.arange(n, dtype=np.float64)
    s = np.sin(1.5707963705062866 * (i + 0.5) / (n / 2)).astype(np.float32)
    return np.sin(np.float32(1.5707964) * (s * s)).astype(np.float32)


def erb_widths(n=FRAME, nb_erb=NB_ERB):
    def freq_to_erb(f):
        return np.float32(9.265 * math.log(1.0 + f / 228.8455))

    def erb_to_freq(e):
        x = np.power(np.float32(2.7182817), np.float32(e / 9.265))
        return np.float32(228.8455 * (float(x) - 1.0))

    freq_width = np.float32(48000.0 / n)
    step = np.float32(freq_to_erb(24000.0) / np.float32(nb_erb))
    widths, prev, over = [], 0, np.float32(0)
    for i in range(1, nb_erb + 1):
        f = erb_to_freq(np.float32(i) * step)
        fb = int(np.round(f / freq_width))
        width = int(np.float32(fb - prev) - over)
        if width < 2:
            over, width = np.float32(2 - width), 2
        else:
            over = np.float32(0)
        widths.append(width)
        prev = fb
    widths[-1] += 1
    excess = sum(widths) - (n // 2 + 1)
    if excess > 0:
        widths[-1] -= excess
    return widths


class Enhancer:
    """Feature extractor, network and deep-filter synthesis: one `run` per 480-sample frame."""

    def __init__(self, network, dtype=torch.float64):
        self.net = network.to(dtype)
        self.dtype = dtype
        self.window = torch.from_numpy(vorbis_window()).to(dtype)
        self.widths = erb_widths()
        assert sum(self.widths) == BINS
        self.band_of_bin = torch.repeat_interleave(torch.arange(NB_ERB), torch.tensor(self.widths))
        self.alpha = 0.995
        self.mean_norm = torch.linspace(-60.0, -90.0, NB_ERB, dtype=dtype)
        self.unit_norm = torch.linspace(0.001, 0.0001, NB_DF, dtype=dtype)
        cdt = torch.complex128 if dtype == torch.float64 else torch.complex64
        self.spectra = [torch.zeros(BINS, dtype=cdt) for _ in range(3)]
        self.erb_rows = [torch.zeros(NB_ERB, dtype=dtype) for _ in range(3)]
        self.cplx_rows = [torch.zeros(NB_DF, dtype=cdt) for _ in range(3)]
        self.df_spectra = torch.zeros(DF_ORDER, NB_DF, dtype=cdt)

    @torch.no_grad()
    def run(self, frame):
        x = torch.as_tensor(np.asarray(frame, dtype=np.float64)).to(self.dtype)
        spectrum = torch.fft.rfft(x * self.window) / FRAME
        self.spectra = self.spectra[1:] + [spectrum]
        delayed = self.spectra[0]

        power = spectrum.real ** 2 + spectrum.imag ** 2
        band = torch.zeros(NB_ERB, dtype=self.dtype).index_add_(0, self.band_of_bin, power)
        band = band / torch.tensor(self.widths, dtype=self.dtype) + 1e-16
        energy = 10.0 * torch.log10(band)
        self.mean_norm = energy * (1 - self.alpha) + self.mean_norm * self.alpha
        self.erb_rows = self.erb_rows[1:] + [(energy - self.mean_norm) / 40.0]

        low = spectrum[:NB_DF]
        self.unit_norm = low.abs() * (1 - self.alpha) + self.unit_norm * self.alpha
        self.cplx_rows = self.cplx_rows[1:] + [low / torch.sqrt(self.unit_norm)]

        erb_in = torch.stack(self.erb_rows)[None]
        rows = torch.stack(self.cplx_rows)
        cplx_in = torch.stack([rows.real, rows.imag])
        gains, coefficients = self.net(erb_in, cplx_in)

        gained = delayed * gains[self.band_of_bin]
        self.df_spectra = torch.cat([self.df_spectra[1:], gained[None, :NB_DF]])
        filtered = gained.clone()
        filtered[:NB_DF] = (coefficients * self.df_spectra).sum(0)
        return (torch.fft.irfft(filtered, n=FRAME) * FRAME * self.window).numpy()
