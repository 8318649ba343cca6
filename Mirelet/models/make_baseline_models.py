#!/usr/bin/python3
"""Writes the seven baseline classifiers of the vision service as ONNX files.

No trained models ship with the service. These stand-ins are transparent rules on colour and sharpness
statistics of the frame (scaled and centre-cropped to 64 x 64, RGB in 0...1) and, for the scene model, on the
face the service's face detector found:

    r, g, b           mean of each channel over the frame
    gx, gy            mean absolute horizontal and vertical difference of the luma (low on motion blur and flat sky)
    top, bottom       the channel means of the upper and the lower half
    face              height of the largest detected face as a share of the frame's height (0 without a face),
                      the scene model's second input; near = sigmoid(40 (face - 0.2)): a face at least a fifth
                      of the picture high is close to the lens, as the wrist camera sees the student

    blue(x)  = b - (r + g) / 2 of a half        green(x) = g - (r + b) / 2 of a half
    light    = (r + g + b) / 3

The scene model first says where the camera is, then whose view it is:

    sky       = 30 (blue(top) + blue(bottom))          open sky all round: freefall
    horizon   = 30 (blue(top) + green(bottom))          sky above, land below: under canopy
    ground    = 30 (green(top) + green(bottom))         grass all round: landed
    interior  = 30 (0.6 - light)                        dark: inside the aircraft
    elsewhere = 30 x 0.12                               none of these (a hangar, a card)

    the clip's own telemetry, the scene model's third input, one-hot (0 where the clip's telemetry has no
    exit or no opening): physics tells the places apart where colour cannot, so the phase between the exit and
    the opening adds 100 to sky, the phase between opening and landing 100 to horizon, the phase after the
    landing 100 to ground, whatever the picture shows; before the exit the camera is neither falling nor under
    canopy, so that phase takes 100 from sky and horizon (a door or a window open to the sky is the aircraft) and
    adds 6 to interior, and ground and elsewhere stay as the picture says (the ground before boarding, a hangar)

    each place has two labels: the handcam's ("h_...", "interview" elsewhere) gets + 6 near, the
    videographer's ("v_...", "other" elsewhere) + 6 (1 - near):

    sky       h_freefall  / v_freefall
    horizon   h_canopy    / v_opened
    ground    h_landed    / v_landing
    interior  h_pre_exit  / v_pre_exit
    elsewhere interview   / other

The phase models use the frame means and sharpness only:

    exit.*      before = 6 - 20 light (dark: inside the aircraft), after = 20 b - 10 r - 10 g + 2 - 100 (gx + gy)
    opening.*   before = 20 b - 10 r - 10 g (still falling under open sky), after = 1
    landing.*   after = 20 g - 5 r - 15 b (green above blue: grass, fields), before = 1

The handcam variants use the videographer's rules. A softmax turns the scores into confidences. The graph is
GlobalAveragePool (channel means), AveragePool over each half, a fixed 2 x 2 difference convolution with Abs and
GlobalAveragePool (sharpness), Concat, Gemm and Softmax; the scene model adds a 1 x 1 Conv and Sigmoid on the
face input and the telemetry input as four more features. The image input is named "image" and comes first,
the face input is named "face" (1 x 1 x 1 x 1), the telemetry input "telemetry" (1 x 4 x 1 x 1: aircraft,
freefall, canopy, landed);
the labels are in the model's metadata under "labels", comma-separated, in output order. A trained model
replaces a baseline by being dropped into the folder under a name that begins with its key (and removing the
baseline), with the same image input and a "labels" entry; it needs neither the face nor the telemetry input.

Usage: make_baseline_models.py OUTPUT_FOLDER
"""
import argparse
import os

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

SIDE = 64
THIRD = 1.0 / 3.0

# Feature order: r, g, b, gx, gy, r top, r bottom, g top, g bottom, b top, b bottom, near, and the telemetry
# phase: aircraft, freefall, canopy, landed. The phase models take the first eleven.
IMAGE_FEATURES = 11
FEATURES = 16


def rule(**weights):
    """A weight row over the features by name; 'bias' is the constant."""
    names = ["r", "g", "b", "gx", "gy", "rt", "rb", "gt", "gb", "bt", "bb", "near",
             "aircraft", "freefall", "canopy", "landed"]
    row = [0.0] * FEATURES
    for name, value in weights.items():
        if name != "bias":
            row[names.index(name)] = value
    return row, weights.get("bias", 0.0)


def combine(*parts, scale=1.0):
    row = [0.0] * FEATURES
    bias = 0.0
    for part_row, part_bias in parts:
        row = [a + b for a, b in zip(row, part_row)]
        bias += part_bias
    return [scale * v for v in row], scale * bias


PLACE = 30.0
FACE = 6.0
BLUE_TOP = rule(bt=1.0, rt=-0.5, gt=-0.5)
BLUE_BOTTOM = rule(bb=1.0, rb=-0.5, gb=-0.5)
GREEN_TOP = rule(gt=1.0, rt=-0.5, bt=-0.5)
GREEN_BOTTOM = rule(gb=1.0, rb=-0.5, bb=-0.5)
PHYSICS = 100.0
AIRCRAFT = 6.0
PLACES = {
    "sky": combine(BLUE_TOP, BLUE_BOTTOM, scale=PLACE),
    "horizon": combine(BLUE_TOP, GREEN_BOTTOM, scale=PLACE),
    "ground": combine(GREEN_TOP, GREEN_BOTTOM, scale=PLACE),
    "interior": combine(rule(r=-THIRD, g=-THIRD, b=-THIRD, bias=0.6), scale=PLACE),
    "elsewhere": combine(rule(bias=0.12), scale=PLACE),
}
PLACES["sky"] = combine(PLACES["sky"], rule(freefall=PHYSICS, aircraft=-PHYSICS))
PLACES["horizon"] = combine(PLACES["horizon"], rule(canopy=PHYSICS, aircraft=-PHYSICS))
PLACES["ground"] = combine(PLACES["ground"], rule(landed=PHYSICS))
PLACES["interior"] = combine(PLACES["interior"], rule(aircraft=AIRCRAFT))
NEAR = rule(near=FACE)
FAR = rule(near=-FACE, bias=FACE)
SCENES = [
    ("h_freefall", combine(PLACES["sky"], NEAR)), ("v_freefall", combine(PLACES["sky"], FAR)),
    ("h_canopy", combine(PLACES["horizon"], NEAR)), ("v_opened", combine(PLACES["horizon"], FAR)),
    ("h_landed", combine(PLACES["ground"], NEAR)), ("v_landing", combine(PLACES["ground"], FAR)),
    ("h_pre_exit", combine(PLACES["interior"], NEAR)), ("v_pre_exit", combine(PLACES["interior"], FAR)),
    ("interview", combine(PLACES["elsewhere"], NEAR)), ("other", combine(PLACES["elsewhere"], FAR)),
]

SKY = rule(b=20.0, r=-10.0, g=-10.0)
GROUND = rule(g=20.0, r=-5.0, b=-15.0)
INTERIOR = rule(r=-20.0 * THIRD, g=-20.0 * THIRD, b=-20.0 * THIRD, bias=6.0)
SKY_OR_BLUR = rule(b=20.0, r=-10.0, g=-10.0, gx=-100.0, gy=-100.0, bias=2.0)
CONSTANT = rule(bias=1.0)

RULES = {
    "scenes": SCENES,
    "exit": [("before", INTERIOR), ("after", SKY_OR_BLUR)],
    "opening": [("before", SKY), ("after", CONSTANT)],
    "landing": [("before", CONSTANT), ("after", GROUND)],
}

KEYS = ["exit.videographer", "opening.videographer", "landing.videographer",
        "exit.handcam", "opening.handcam", "landing.handcam", "scenes"]


def model_for(key):
    kind = key.split(".")[0]
    rules = RULES[kind]
    with_face = kind == "scenes"
    labels = [label for label, _ in rules]
    weights = np.array([w for _, (w, _) in rules], dtype=np.float32)
    biases = np.array([b for _, (_, b) in rules], dtype=np.float32)
    # Luma differences: channel 0 horizontal, channel 1 vertical, each input channel weighted a third.
    kernel = np.zeros((2, 3, 2, 2), dtype=np.float32)
    for c in range(3):
        kernel[0, c] = [[-THIRD, THIRD], [0, 0]]
        kernel[1, c] = [[-THIRD, 0], [THIRD, 0]]
    initializers = [numpy_helper.from_array(kernel, "kernel"),
                    numpy_helper.from_array(np.array([1, 6, 1, 1], dtype=np.int64), "halves_shape")]
    inputs = [helper.make_tensor_value_info("image", TensorProto.FLOAT, [1, 3, SIDE, SIDE])]
    nodes = [
        helper.make_node("GlobalAveragePool", ["image"], ["means"]),
        helper.make_node("AveragePool", ["image"], ["half_means"], kernel_shape=[SIDE // 2, SIDE],
                         strides=[SIDE // 2, SIDE]),
        helper.make_node("Reshape", ["half_means", "halves_shape"], ["halves"]),
        helper.make_node("Conv", ["image", "kernel"], ["differences"], kernel_shape=[2, 2], strides=[1, 1],
                         pads=[0, 0, 0, 0], dilations=[1, 1], group=1),
        helper.make_node("Abs", ["differences"], ["edges"]),
        helper.make_node("GlobalAveragePool", ["edges"], ["sharpness"]),
    ]
    parts = ["means", "sharpness", "halves"]
    if with_face:
        inputs.append(helper.make_tensor_value_info("face", TensorProto.FLOAT, [1, 1, 1, 1]))
        initializers += [numpy_helper.from_array(np.full((1, 1, 1, 1), 40.0, dtype=np.float32), "near_weight"),
                         numpy_helper.from_array(np.array([-8.0], dtype=np.float32), "near_bias")]
        nodes += [helper.make_node("Conv", ["face", "near_weight", "near_bias"], ["near_score"], kernel_shape=[1, 1]),
                  helper.make_node("Sigmoid", ["near_score"], ["near"])]
        parts.append("near")
        inputs.append(helper.make_tensor_value_info("telemetry", TensorProto.FLOAT, [1, 4, 1, 1]))
        parts.append("telemetry")
    else:
        weights = weights[:, :IMAGE_FEATURES]
    nodes += [
        helper.make_node("Concat", parts, ["features4d"], axis=1),
        helper.make_node("Flatten", ["features4d"], ["features"], axis=1),
        helper.make_node("Gemm", ["features", "weights", "biases"], ["scores"], transB=1),
        helper.make_node("Softmax", ["scores"], ["classLabelProbs"], axis=1),
    ]
    initializers += [numpy_helper.from_array(weights, "weights"), numpy_helper.from_array(biases, "biases")]
    graph = helper.make_graph(
        nodes, key.replace(".", "_") + "_baseline", inputs,
        [helper.make_tensor_value_info("classLabelProbs", TensorProto.FLOAT, [1, len(labels)])], initializers)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)], producer_name="velmora-baseline")
    model.ir_version = 6
    description = "baseline rules on colour, sharpness" + (", the nearest face and the telemetry" if with_face else "") + " statistics"
    helper.set_model_props(model, {"labels": ",".join(labels), "key": key, "description": description})
    onnx.checker.check_model(model)
    return model


# The file names carry the rules' generation: the application keys its cached analyses by the model names, so
# analyses made with earlier rules are not read back. Earlier generations in the folder are removed (one file
# per key).
GENERATION = "baseline3"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", metavar="OUTPUT_FOLDER")
    folder = parser.parse_args().folder
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        stem = name[:-len(".onnx")] if name.endswith(".onnx") else None
        if stem and any(stem.startswith(key + ".baseline") for key in KEYS) and not stem.endswith("." + GENERATION):
            os.remove(os.path.join(folder, name))
    for key in KEYS:
        path = os.path.join(folder, key + "." + GENERATION + ".onnx")
        temporary = path + ".tmp"
        onnx.save(model_for(key), temporary)
        os.replace(temporary, path)


if __name__ == "__main__":
    main()
