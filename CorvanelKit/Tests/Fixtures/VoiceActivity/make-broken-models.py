# Writes the small ONNX files that the voice-activity model loader must refuse: another model with none of the
# expected weights, and files whose first weight has the real name but the wrong shape or type (checked first).
#   python3 make-broken-models.py   (python3-onnx), in this folder
import numpy as np
import onnx
from onnx import helper, numpy_helper

prefix = 'If_0_then_branch__Inline_0__'


def model(constants, name):
    nodes = [helper.make_node('Constant', [], [n], value=numpy_helper.from_array(v, n)) for n, v in constants]
    out = helper.make_tensor_value_info(constants[-1][0], onnx.TensorProto.FLOAT, None)
    graph = helper.make_graph(nodes, 'broken', [], [out])
    onnx.save(helper.make_model(graph, opset_imports=[helper.make_opsetid('', 16)]), name)


rng = np.random.default_rng(3)
model([('weight', rng.standard_normal((2, 3)).astype(np.float32))], 'other-model.onnx')
model([(prefix + 'stft.forward_basis_buffer', rng.standard_normal((4, 1, 8)).astype(np.float32))], 'wrong-shape.onnx')
model([(prefix + 'stft.forward_basis_buffer', rng.standard_normal((4, 1, 8)).astype(np.float16))],
      'wrong-type.onnx')
