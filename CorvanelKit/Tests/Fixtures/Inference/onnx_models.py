"""ONNX files for the weight reader's tests, encoded by python3-onnx: initializers stored raw and typed,
Constant nodes (tensor, float, ints) at the top and inside the branches of an If, as exporters write them; and
files the reader must refuse. numpy's values are written beside them. Usage: onnx_models.py <output folder>"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import safetensors_numpy as st  # noqa: E402

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = np.random.default_rng(7)
expected = {}


def constant(output, **value):
    return helper.make_node("Constant", [], [output], **value)


raw = rng.standard_normal((3, 4)).astype(np.float32)
typed = rng.standard_normal((5,)).astype(np.float32)
half = np.array([1.0, -0.5, 65504.0, 6e-8], dtype=np.float16)
doubles = np.array([1e-3, -2.5], dtype=np.float64)
ints = np.array([-(2 ** 40), 3, 7], dtype=np.int64)
small = np.array([0, 200, 255], dtype=np.uint8)
initializers = [
    numpy_helper.from_array(raw, "encoder.0.weight"),
    helper.make_tensor("decoder.bias", TensorProto.FLOAT, [5], typed.tolist()),
    helper.make_tensor("half", TensorProto.FLOAT16, [2, 2], half.astype(np.float32).tolist()),
    helper.make_tensor("doubles", TensorProto.DOUBLE, [2], doubles.tolist()),
    helper.make_tensor("ints", TensorProto.INT64, [3], ints.tolist()),
    numpy_helper.from_array(small, "small"),
    helper.make_tensor("scalar", TensorProto.FLOAT, [], [0.25]),
]
expected.update({"encoder.0.weight": ("F32", raw), "decoder.bias": ("F32", typed), "half": ("F32", half.astype(np.float32).reshape(2, 2)),
                 "doubles": ("F32", doubles.astype(np.float32)), "ints": ("I64", ints), "small": ("I64", small.astype(np.int64)),
                 "scalar": ("F32", np.array(0.25, dtype=np.float32))})

basis16 = rng.standard_normal((6, 1, 4)).astype(np.float32)
basis8 = rng.standard_normal((4, 1, 2)).astype(np.float32)
then_branch = helper.make_graph(
    [constant("If_0_then_branch__Inline_0__stft.forward_basis_buffer", value=numpy_helper.from_array(basis16, "")),
     constant("If_0_then_branch__Inline_0__hop", value_int=128)],
    "then", [], [helper.make_tensor_value_info("If_0_then_branch__Inline_0__stft.forward_basis_buffer", TensorProto.FLOAT, None)])
else_branch = helper.make_graph(
    [constant("If_0_else_branch__Inline_0__stft.forward_basis_buffer",
              value=helper.make_tensor("", TensorProto.FLOAT, basis8.shape, basis8.ravel().tolist()))],
    "else", [], [helper.make_tensor_value_info("If_0_else_branch__Inline_0__stft.forward_basis_buffer", TensorProto.FLOAT, None)])
pad = np.array([0, 64], dtype=np.int64)
nodes = [
    constant("pad", value_ints=pad.tolist()),
    constant("threshold", value_float=0.5),
    helper.make_node("Equal", ["sr", "sixteen"], ["is16"]),
    helper.make_node("If", ["is16"], ["basis"], then_branch=then_branch, else_branch=else_branch),
]
initializers.append(numpy_helper.from_array(np.array(16000, dtype=np.int64), "sixteen"))
expected.update({
    "If_0_then_branch__Inline_0__stft.forward_basis_buffer": ("F32", basis16),
    "If_0_else_branch__Inline_0__stft.forward_basis_buffer": ("F32", basis8),
    "If_0_then_branch__Inline_0__hop": ("I64", np.array(128, dtype=np.int64)), "pad": ("I64", pad),
    "threshold": ("F32", np.array(0.5, dtype=np.float32)), "sixteen": ("I64", np.array(16000, dtype=np.int64)),
})
graph = helper.make_graph(nodes, "weights", [helper.make_tensor_value_info("sr", TensorProto.INT64, [])],
                          [helper.make_tensor_value_info("basis", TensorProto.FLOAT, None)], initializers)
model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 16)], producer_name="corvanel-tests")
onnx.save(model, os.path.join(out, "model.onnx"))
st.write(os.path.join(out, "expected.safetensors"), expected)


def save_graph(name, initializer=None, nodes=()):
    g = helper.make_graph(list(nodes), name, [], [], [initializer] if initializer is not None else [])
    onnx.save(helper.make_model(g), os.path.join(out, name + ".onnx"))


# A tensor whose data does not fill its shape, one with its data in another file, and graphs nested too deep.
short = TensorProto(name="short", data_type=TensorProto.FLOAT, dims=[4], raw_data=bytes(12))
save_graph("wrong-size", short)
outside = TensorProto(name="outside", data_type=TensorProto.FLOAT, dims=[2])
outside.data_location = TensorProto.EXTERNAL
entry = outside.external_data.add()
entry.key, entry.value = "location", "weights.bin"
save_graph("external", outside)
inner = helper.make_graph([], "g", [], [])
for _ in range(40):
    inner = helper.make_graph([helper.make_node("If", ["c"], [], then_branch=inner)], "g", [], [])
onnx.save(helper.make_model(inner), os.path.join(out, "deep.onnx"))
