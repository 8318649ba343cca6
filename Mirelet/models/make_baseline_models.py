#!/usr/bin/python3
"""Writes the seven baseline classifiers of the vision service as ONNX files.

No trained models ship with the service. These stand-ins are transparent rules on five colour and sharpness
statistics of the frame (scaled and centre-cropped to 64 x 64, RGB in 0...1):

    r, g, b   mean of each channel
    gx, gy    mean absolute horizontal and vertical difference of the luma (low on motion blur and flat sky)

Each label's score is a weighted sum of those five numbers plus a bias; a softmax turns the scores into
confidences. The rules:

    sky       = 20 b - 10 r - 10 g              (blue above red and green)
    ground    = 20 g - 5 r - 15 b                (green above blue: grass, fields)
    interior  = 6 - 20 (r + g + b) / 3           (dark: inside the aircraft)
    blur      = 2 - 100 (gx + gy)                (few edges: motion blur or open sky)

    scenes      v_freefall = sky, v_landing = ground, v_pre_exit = interior, other = 1
    exit.*      after = sky + blur, before = interior
    opening.*   before = sky (still falling under open sky), after = 1
    landing.*   after = ground, before = 1

The handcam variants use the videographer's rules. The graph is GlobalAveragePool (channel means), a fixed
2 x 2 difference convolution with Abs and GlobalAveragePool (sharpness), Concat, Gemm and Softmax; its input is
named "image" and its labels are in the model's metadata under "labels", comma-separated, in output order.
A trained model replaces a baseline by being dropped into the folder under a name that begins with its key
(and removing the baseline), with the same input name and a "labels" entry.

Usage: make_baseline_models.py OUTPUT_FOLDER
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

SIDE = 64
THIRD = 20.0 / 3.0

SKY = ([-10.0, -10.0, 20.0, 0.0, 0.0], 0.0)
GROUND = ([-5.0, 20.0, -15.0, 0.0, 0.0], 0.0)
INTERIOR = ([-THIRD, -THIRD, -THIRD, 0.0, 0.0], 6.0)
SKY_OR_BLUR = ([-10.0, -10.0, 20.0, -100.0, -100.0], 2.0)
CONSTANT = ([0.0, 0.0, 0.0, 0.0, 0.0], 1.0)

RULES = {
    "scenes": [("v_freefall", SKY), ("v_landing", GROUND), ("v_pre_exit", INTERIOR), ("other", CONSTANT)],
    "exit": [("before", INTERIOR), ("after", SKY_OR_BLUR)],
    "opening": [("before", SKY), ("after", CONSTANT)],
    "landing": [("before", CONSTANT), ("after", GROUND)],
}

KEYS = ["exit.videographer", "opening.videographer", "landing.videographer",
        "exit.handcam", "opening.handcam", "landing.handcam", "scenes"]


def model_for(key):
    rules = RULES[key.split(".")[0]]
    labels = [label for label, _ in rules]
    weights = np.array([w for _, (w, _) in rules], dtype=np.float32)
    biases = np.array([b for _, (_, b) in rules], dtype=np.float32)
    # Luma differences: channel 0 horizontal, channel 1 vertical, each input channel weighted a third.
    kernel = np.zeros((2, 3, 2, 2), dtype=np.float32)
    for c in range(3):
        kernel[0, c] = [[-1.0 / 3, 1.0 / 3], [0, 0]]
        kernel[1, c] = [[-1.0 / 3, 0], [1.0 / 3, 0]]
    nodes = [
        helper.make_node("GlobalAveragePool", ["image"], ["means"]),
        helper.make_node("Conv", ["image", "kernel"], ["differences"], kernel_shape=[2, 2], strides=[1, 1],
                         pads=[0, 0, 0, 0], dilations=[1, 1], group=1),
        helper.make_node("Abs", ["differences"], ["edges"]),
        helper.make_node("GlobalAveragePool", ["edges"], ["sharpness"]),
        helper.make_node("Concat", ["means", "sharpness"], ["features4d"], axis=1),
        helper.make_node("Flatten", ["features4d"], ["features"], axis=1),
        helper.make_node("Gemm", ["features", "weights", "biases"], ["scores"], transB=1),
        helper.make_node("Softmax", ["scores"], ["classLabelProbs"], axis=1),
    ]
    graph = helper.make_graph(
        nodes, key.replace(".", "_") + "_baseline",
        [helper.make_tensor_value_info("image", TensorProto.FLOAT, [1, 3, SIDE, SIDE])],
        [helper.make_tensor_value_info("classLabelProbs", TensorProto.FLOAT, [1, len(labels)])],
        [numpy_helper.from_array(kernel, "kernel"), numpy_helper.from_array(weights, "weights"),
         numpy_helper.from_array(biases, "biases")])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)], producer_name="velmora-baseline")
    model.ir_version = 6
    helper.set_model_props(model, {"labels": ",".join(labels), "key": key,
                                   "description": "baseline rules on colour and sharpness statistics"})
    onnx.checker.check_model(model)
    return model


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for key in KEYS:
        path = os.path.join(folder, key + ".baseline.onnx")
        temporary = path + ".tmp"
        onnx.save(model_for(key), temporary)
        os.replace(temporary, path)


if __name__ == "__main__":
    main()
