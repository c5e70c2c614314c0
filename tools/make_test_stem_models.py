#!/usr/bin/python3
"""Writes small ONNX networks with the stem separator's tensor contract, for tests
and benchmarks: "mix" [1,2,343980] and "spec" [1,4,2048,336] in, "spec_out"
[1,S,4,2048,336] and "wave_out" [1,S,2,343980] out. Source s gets the input scaled
by a fixed gain on both branches, so the stems add back up to the input and the
vocals (output 3) carry a clear share. Also writes the malformed files the loader
must refuse. Needs Debian's python3-onnx: run it with /usr/bin/python3."""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper

L = 343980
BINS = 2048
FRAMES = 336


def gains(sources):
    # Half of each source's share goes through each branch; the shares add up to 1.
    share = {4: [0.2, 0.2, 0.2, 0.4], 6: [0.15, 0.15, 0.1, 0.4, 0.1, 0.1]}.get(sources)
    if share is None:
        share = [1.0 / sources] * sources
    return np.array(share, dtype=np.float32) * 0.5


def build(sources, source_dim=None, extra_input=False):
    dim = sources if source_dim is None else source_dim
    inputs = [helper.make_tensor_value_info("mix", TensorProto.FLOAT, [1, 2, L]),
              helper.make_tensor_value_info("spec", TensorProto.FLOAT, [1, 4, BINS, FRAMES])]
    if extra_input:
        inputs.append(helper.make_tensor_value_info("extra", TensorProto.FLOAT, [1]))
    outputs = [helper.make_tensor_value_info("spec_out", TensorProto.FLOAT, [1, dim, 4, BINS, FRAMES]),
               helper.make_tensor_value_info("wave_out", TensorProto.FLOAT, [1, dim, 2, L])]
    g = gains(sources)
    inits = [helper.make_tensor("axis1", TensorProto.INT64, [1], [1]),
             helper.make_tensor("wave_gain", TensorProto.FLOAT, [1, sources, 1, 1], g.tolist()),
             helper.make_tensor("spec_gain", TensorProto.FLOAT, [1, sources, 1, 1, 1], g.tolist())]
    nodes = [helper.make_node("Unsqueeze", ["mix", "axis1"], ["mix1"]),
             helper.make_node("Mul", ["mix1", "wave_gain"], ["wave_out"]),
             helper.make_node("Unsqueeze", ["spec", "axis1"], ["spec1"]),
             helper.make_node("Mul", ["spec1", "spec_gain"], ["spec_out"])]
    graph = helper.make_graph(nodes, "htdemucs_test", inputs, outputs, inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    return model


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    files = {
        "htdemucs.onnx": build(4),
        "htdemucs_6s.onnx": build(6),
        "dynamic_sources.onnx": build(4, source_dim="sources"),
        "three_inputs.onnx": build(4, extra_input=True),
        "three_sources.onnx": build(3),
    }
    for name, model in files.items():
        onnx.save(model, os.path.join(out, name))
    print("[models] wrote %d test networks to %s" % (len(files), out))


if __name__ == "__main__":
    main()
