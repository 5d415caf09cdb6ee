#!/usr/bin/python3
"""Averages weights files of one network (candidates exported by train.py from runs that share a
starting checkpoint) and writes the mean as a weights file and as a training checkpoint, so
training resumes from it. The optimiser state, learning-rate schedule and epoch count come from
BASE_CHECKPOINT (one of the runs); the best validation loss is forgotten, and so is the rate of the
base's warm restart: the mean is a new starting point, so `train.py --restart-lr LR` restarts the
schedule from it even at the rate the base run used.

usage: /usr/bin/python3 average.py OUT_WEIGHTS OUT_CHECKPOINT BASE_CHECKPOINT WEIGHTS...
"""

import struct
import sys

import numpy as np
import torch

from model import DenoiserNetwork, export

HEADER_BYTES = 16


def read_weights(path):
    with open(path, "rb") as f:
        image = f.read()
    magic, version, count = image[:4], *struct.unpack("<II", image[4:12])
    if magic != b"VDNW" or version != 1:
        raise ValueError("%s is not a denoiser weights file" % path)
    data = np.frombuffer(image, dtype="<f4", offset=HEADER_BYTES)
    if data.size != count:
        raise ValueError("%s holds %d floats, its header says %d" % (path, data.size, count))
    return data


def main():
    if len(sys.argv) < 5:
        print(__doc__, file=sys.stderr)
        return 2
    out_weights, out_checkpoint, base_checkpoint = sys.argv[1:4]
    mean = np.mean([read_weights(path) for path in sys.argv[4:]], axis=0)
    model = DenoiserNetwork()
    at = 0
    with torch.no_grad():
        for tensor in model.tensors():
            tensor.copy_(torch.from_numpy(mean[at:at + tensor.numel()].reshape(tensor.shape)))
            at += tensor.numel()
    if at != mean.size:
        raise ValueError("the weights hold %d floats, the network %d" % (mean.size, at))
    export(model, out_weights)
    state = torch.load(base_checkpoint)
    state["model"] = model.state_dict()
    state["best"] = float("inf")
    # Kept, the base's restart rate would make a warm restart at that same rate a no-op.
    state["restart_lr"] = None
    torch.save(state, out_checkpoint)
    print("mean of %d weights files written to %s and %s" % (len(sys.argv) - 4, out_weights, out_checkpoint))
    return 0


if __name__ == "__main__":
    sys.exit(main())
