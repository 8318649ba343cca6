#!/usr/bin/python3
"""Writes the exit and opening model (ExitOpening.onnx) and, with --test, two models of known outputs.

No trained model ships. The baseline is one fixed convolution over the slice statistics, as transparent as the
threshold rules it stands beside:

    before(c), after(c) = mean of channel c over the 40 slices before / after p (edges mirrored)
    exit score at p     = relu(before(meanMagnitude) - 5) * relu(5 - after(meanMagnitude))
                          (about 1 g before and well below 1 g after: the freefall start)
    opening score at p  = relu(after(maxMagnitude) - before(maxMagnitude))
                          (the peaks rise: the opening shock)

Contract (any replacement must meet it): input "telemetry", float32 [1, 6, 1, 2048], channels meanMagnitude,
minMagnitude, maxMagnitude, meanX, meanY, meanZ as they are (m/s^2); output "scores", 4096 float32 in memory
order, the 2048 exit scores then the 2048 opening scores. The graph: Pad (reflect, 40 each side), three
1 x 81 convolutions with Relu, Mul, Concat, Reshape to [1, 4096].

Test models (--test): "identity" scores exit = meanMagnitude and opening = maxMagnitude at each position (a
1 x 1 convolution), "short" gives 4094 scores (an unpadded 1 x 2 convolution).

Usage: make_exit_opening_model.py OUTPUT_FOLDER [--test]
"""
import argparse
import os

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

WINDOW = 2048
HALF = 40


def conv_model(weights, pads, out_length, name):
    x = helper.make_tensor_value_info("telemetry", TensorProto.FLOAT, [1, 6, 1, WINDOW])
    y = helper.make_tensor_value_info("scores", TensorProto.FLOAT, [1, out_length])
    w = numpy_helper.from_array(weights.astype(np.float32), "weights")
    shape = numpy_helper.from_array(np.array([1, out_length], dtype=np.int64), "shape")
    nodes = [
        helper.make_node("Conv", ["telemetry", "weights"], ["conv"], pads=pads,
                         kernel_shape=list(weights.shape[2:])),
        helper.make_node("Reshape", ["conv", "shape"], ["scores"]),
    ]
    graph = helper.make_graph(nodes, name, [x], [y], initializer=[w, shape])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])
    model.ir_version = 6
    onnx.checker.check_model(model)
    return model


def baseline():
    k = 2 * HALF + 1
    x = helper.make_tensor_value_info("telemetry", TensorProto.FLOAT, [1, 6, 1, WINDOW])
    y = helper.make_tensor_value_info("scores", TensorProto.FLOAT, [1, 2 * WINDOW])

    def kernel(channel, before, after):
        w = np.zeros((1, 6, 1, k), dtype=np.float32)
        w[0, channel, 0, :HALF] = before / HALF
        w[0, channel, 0, HALF + 1:] = after / HALF
        return w

    inits = [
        numpy_helper.from_array(kernel(0, 1.0, 0.0), "w_before"),
        numpy_helper.from_array(np.array([-5.0], dtype=np.float32), "b_before"),
        numpy_helper.from_array(kernel(0, 0.0, -1.0), "w_after"),
        numpy_helper.from_array(np.array([5.0], dtype=np.float32), "b_after"),
        numpy_helper.from_array(kernel(2, -1.0, 1.0), "w_opening"),
        numpy_helper.from_array(np.array([0, 0, 0, HALF, 0, 0, 0, HALF], dtype=np.int64), "pads"),
        numpy_helper.from_array(np.array([1, 2 * WINDOW], dtype=np.int64), "shape"),
    ]
    nodes = [
        helper.make_node("Pad", ["telemetry", "pads"], ["padded"], mode="reflect"),
        helper.make_node("Conv", ["padded", "w_before", "b_before"], ["before"], kernel_shape=[1, k]),
        helper.make_node("Relu", ["before"], ["high_before"]),
        helper.make_node("Conv", ["padded", "w_after", "b_after"], ["after"], kernel_shape=[1, k]),
        helper.make_node("Relu", ["after"], ["low_after"]),
        helper.make_node("Mul", ["high_before", "low_after"], ["exit"]),
        helper.make_node("Conv", ["padded", "w_opening"], ["rise"], kernel_shape=[1, k]),
        helper.make_node("Relu", ["rise"], ["opening"]),
        helper.make_node("Concat", ["exit", "opening"], ["both"], axis=1),
        helper.make_node("Reshape", ["both", "shape"], ["scores"]),
    ]
    graph = helper.make_graph(nodes, "ExitOpeningBaseline", [x], [y], initializer=inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])
    model.ir_version = 6
    onnx.checker.check_model(model)
    return model


def identity():
    w = np.zeros((2, 6, 1, 1))
    w[0, 0, 0, 0] = 1.0
    w[1, 2, 0, 0] = 1.0
    return conv_model(w, [0, 0, 0, 0], 2 * WINDOW, "ExitOpeningIdentity")


def short():
    w = np.zeros((2, 6, 1, 2))
    w[0, 0, 0, 0] = 1.0
    w[1, 2, 0, 0] = 1.0
    return conv_model(w, [0, 0, 0, 0], 2 * (WINDOW - 1), "ExitOpeningShort")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", metavar="OUTPUT_FOLDER")
    parser.add_argument("--test", action="store_true", help="the two test models instead of the baseline")
    args = parser.parse_args()
    folder = args.folder
    os.makedirs(folder, exist_ok=True)
    if args.test:
        onnx.save(identity(), os.path.join(folder, "ExitOpening.identity.onnx"))
        onnx.save(short(), os.path.join(folder, "ExitOpening.short.onnx"))
    else:
        onnx.save(baseline(), os.path.join(folder, "ExitOpening.onnx"))


if __name__ == "__main__":
    main()
