"""Seeded values shared with the C++ tests (tests/neural/nn_test_weights.h).

A splitmix64 stream: state += 0x9E3779B97F4A7C15 per draw, then the usual splitmix64 mix. A value
in [lo, hi) is lo + (hi - lo) * u in double, u = (z >> 11) / 2^53, rounded to float32. Both
languages compute every step in IEEE double, so the floats are identical.
"""
import numpy as np

GAMMA = np.uint64(0x9E3779B97F4A7C15)
M1 = np.uint64(0xBF58476D1CE4E5B9)
M2 = np.uint64(0x94D049BB133111EB)


class Splitmix64:
    def __init__(self, seed):
        self.state = np.uint64(seed)

    def next(self, count):
        """The next `count` raw 64-bit outputs."""
        with np.errstate(over="ignore"):
            steps = np.arange(1, count + 1, dtype=np.uint64)
            z = self.state + steps * GAMMA
            self.state = self.state + np.uint64(count) * GAMMA
            z = (z ^ (z >> np.uint64(30))) * M1
            z = (z ^ (z >> np.uint64(27))) * M2
            return z ^ (z >> np.uint64(31))

    def uniform(self, lo, hi, count):
        u = (self.next(count) >> np.uint64(11)).astype(np.float64) * (1.0 / 9007199254740992.0)
        return (lo + (hi - lo) * u).astype(np.float32)

    def symmetric(self, fan_in, count):
        bound = 1.0 / np.sqrt(float(fan_in))
        return self.uniform(-bound, bound, count)


def seeded_weights(seed):
    """The seeded weight set, in nn_weights order (see reference.TENSOR_KINDS)."""
    from reference import tensor_kinds  # local import: reference needs torch, this file does not

    rng = Splitmix64(seed)
    parts = []
    for kind, count, fan_in in tensor_kinds():
        if kind == "matrix":
            parts.append(rng.symmetric(fan_in, count))
        elif kind == "bias":
            parts.append(rng.uniform(-0.1, 0.1, count))
        elif kind == "gamma":
            parts.append(rng.uniform(0.5, 1.5, count))
        elif kind in ("beta", "mean"):
            parts.append(rng.uniform(-0.1, 0.1, count))
        elif kind == "variance":
            parts.append(rng.uniform(0.5, 2.0, count))
        else:
            raise ValueError(kind)
    return np.concatenate(parts)
