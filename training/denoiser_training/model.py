"""The denoiser network in PyTorch, layer for layer as src/denoise/denoiser_network.cpp runs it.

GRU: z = sigmoid(W_z x + b_z + U_z h + c_z), r likewise, candidate = act(W_n x + b_n + U_n (r * h) + c_n),
h' = z * h + (1 - z) * candidate (the reset gate acts before the recurrent matrix).
"""

import struct

import numpy as np
import torch
from torch import nn

FEATURES = 42
BANDS = 22


class Gru(nn.Module):
    def __init__(self, inputs, units, activation):
        super().__init__()
        self.units = units
        self.activation = activation
        self.input_weights = nn.Parameter(torch.empty(3 * units, inputs))
        self.recurrent_weights = nn.Parameter(torch.empty(3 * units, units))
        self.input_bias = nn.Parameter(torch.zeros(3 * units))
        self.recurrent_bias = nn.Parameter(torch.zeros(3 * units))
        nn.init.xavier_uniform_(self.input_weights)
        for g in range(3):
            nn.init.orthogonal_(self.recurrent_weights.data[g * units:(g + 1) * units])

    def forward(self, x, h=None):
        """x: [batch, time, inputs], h: [batch, units] or None -> (states [batch, time, units], last state)."""
        batch = x.shape[0]
        u = self.units
        projected = torch.matmul(x, self.input_weights.t()) + self.input_bias + self.recurrent_bias
        # Unbind once: slicing one step at a time would make autograd copy the whole sequence per step.
        steps_zr = projected[..., :2 * u].unbind(1)
        steps_n = projected[..., 2 * u:].unbind(1)
        w_zr = self.recurrent_weights[:2 * u].t()
        w_n = self.recurrent_weights[2 * u:].t()
        if h is None:
            h = x.new_zeros(batch, u)
        states = []
        for p_zr, p_n in zip(steps_zr, steps_n):
            zr = torch.sigmoid(p_zr + torch.matmul(h, w_zr))
            z, r = zr.split(u, dim=1)
            candidate = p_n + torch.matmul(r * h, w_n)
            candidate = torch.relu(candidate) if self.activation == "relu" else torch.tanh(candidate)
            h = z * h + (1 - z) * candidate
            states.append(h)
        return torch.stack(states, dim=1), h


class DenoiserNetwork(nn.Module):
    def __init__(self):
        super().__init__()
        self.input_dense = nn.Linear(FEATURES, 24)
        self.vad_gru = Gru(24, 24, "tanh")
        self.vad_output = nn.Linear(24, 1)
        self.noise_gru = Gru(24 + 24 + FEATURES, 48, "relu")
        self.denoise_gru = Gru(24 + 48 + FEATURES, 96, "tanh")
        self.denoise_output = nn.Linear(96, BANDS)

    def forward(self, features, state=None):
        """features: [batch, time, 42]; state: the last states of a previous call (or None for zeros).
        Returns (gains [batch, time, 22], vad [batch, time, 1], state)."""
        h_vad, h_noise, h_denoise = state if state is not None else (None, None, None)
        dense = torch.tanh(self.input_dense(features))
        vad_state, h_vad = self.vad_gru(dense, h_vad)
        vad = torch.sigmoid(self.vad_output(vad_state))
        noise_state, h_noise = self.noise_gru(torch.cat([dense, vad_state, features], dim=-1), h_noise)
        denoise_state, h_denoise = self.denoise_gru(torch.cat([vad_state, noise_state, features], dim=-1), h_denoise)
        gains = torch.sigmoid(self.denoise_output(denoise_state))
        return gains, vad, (h_vad, h_noise, h_denoise)

    def tensors(self):
        """The weights in the order of the file format (src/denoise/denoiser_weights.h)."""
        out = []
        for layer in (self.input_dense, self.vad_gru, self.vad_output, self.noise_gru, self.denoise_gru,
                      self.denoise_output):
            if isinstance(layer, nn.Linear):
                out += [layer.weight, layer.bias]
            else:
                out += [layer.input_weights, layer.recurrent_weights, layer.input_bias, layer.recurrent_bias]
        return out


def export(model, path):
    """Writes the weights file the build embeds: 'VDNW', version 1, float count, 0, then float32 data."""
    data = np.concatenate([t.detach().cpu().numpy().astype("<f4").ravel() for t in model.tensors()])
    with open(path, "wb") as f:
        f.write(b"VDNW" + struct.pack("<III", 1, data.size, 0))
        f.write(data.tobytes())
    return data.size
