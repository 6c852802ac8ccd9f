"""Tiny ReDimNet model folders with random weights, their numpy embeddings of random features, and broken
folders that must fail to load. Usage: redimnet_tiny.py <output folder>"""
import json
import os
import sys

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "Inference"))
import redimnet_reference as ref  # noqa: E402
import safetensors_numpy as st  # noqa: E402

MODELS = {
    # Pooling over time, expansion with its 1x1 squeeze, depthwise residual blocks, both time-context stages,
    # a channel mixer, global context and a last batch norm.
    "pooling": ({
        "architecture": "ReDimNet2", "F": 72, "C": 2, "block_1d_type": "conv+att", "block_2d_type": "basic_resnet",
        "stages_setup": [[[2, 2], 1, 2, [[3, 3]], 4], [[1, 2], 2, 1, [[3, 3]], 4], [[2, 1], 1, 1, [[3, 3]], None]],
        "out_channels": 32, "embed_dim": 24, "global_context_att": True, "emb_bn": True, "compress_tconvs": True,
        "pooling_func": "ASTP", "feat_type": "pt",
    }, 1, 40),
    # No pooling over time: squeeze-and-excitation over bands, full convolutions, the 3x3 squeeze with GELU,
    # the attention-only time context, plain pooling.
    "plain": ({
        "architecture": "ReDimNet", "F": 72, "C": 2, "block_1d_type": "att", "block_2d_type": "basic_resnet_fwse",
        "stages_setup": [[1, 1, 2, [[3, 3]], 4], [2, 1, 1, [[3, 3]], 4]],
        "embed_dim": 16, "global_context_att": False,
    }, None, 37),
    # The full-size network's kinds of block (depthwise with squeeze-and-excitation, the 3x3 squeeze, both
    # time-context forms' convolution-and-attention one) over more frames than one piece of the 2D blocks' work,
    # three blocks in a stage so that the middle one both takes the first's band weighting on and leaves its own.
    "long": ({
        "architecture": "ReDimNet", "F": 72, "C": 2, "block_1d_type": "conv+att", "block_2d_type": "basic_resnet_fwse",
        "stages_setup": [[1, 3, 2, [[3, 3]], 4], [2, 1, 1, [[3, 3]], None]],
        "embed_dim": 16, "global_context_att": True,
    }, 1, 601),
    # ConvNeXt-like 2D blocks with two kernels and no time context.
    "convnext": ({
        "architecture": "ReDimNet2", "F": 72, "C": 2, "block_2d_type": "convnext_like",
        "stages_setup": [[[3, 2], 1, 1, [[3, 3], [5, 5]], None]], "embed_dim": 8,
    }, 1, 42),
    # Full convolutions in residual blocks without band weights over several pieces of the 2D blocks' work,
    # whose first convolutions overlap at the pieces' edges.
    "full": ({
        "architecture": "ReDimNet", "F": 72, "C": 2, "block_1d_type": "att", "block_2d_type": "basic_resnet",
        "stages_setup": [[1, 2, 2, [[3, 3]], None], [2, 1, 1, [[3, 3]], None]], "embed_dim": 8,
    }, None, 300),
    # Blocks of 40 channels, more than one call of the blocks' products takes, over two pieces of their work.
    "wide": ({
        "architecture": "ReDimNet", "F": 72, "C": 20, "block_1d_type": "att", "block_2d_type": "basic_resnet_fwse",
        "stages_setup": [[1, 1, 2, [[3, 3]], None]], "embed_dim": 8,
    }, 1, 140),
}


def save(folder, config, weights):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "config.json"), "w") as f:
        json.dump(config, f)
    tensors = {}
    for name, value in weights.items():
        value = np.asarray(value)
        tensors[name] = ("I64", value) if value.dtype == np.int64 else ("F32", value.astype(np.float32))
    st.write(os.path.join(folder, "model.safetensors"), tensors)


out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = np.random.default_rng(33)
reference = {}
for name, (config, group_divisor, frames) in MODELS.items():
    weights = ref.random_weights(config, rng, group_divisor)
    # The front end's buffers of a checkpoint come along and are not ours to use.
    weights["spec.torchfbank.1.mel_scale.fb"] = rng.standard_normal((257, 72))
    save(os.path.join(out, name), config, weights)
    features = rng.standard_normal((72, frames)).astype(np.float32)
    stored = {k: np.asarray(v, np.float32) if np.asarray(v).dtype != np.int64 else v for k, v in weights.items()}
    reference[name + ".features"] = ("F32", features)
    reference[name + ".embedding"] = ("F32", ref.forward(config, stored, features).astype(np.float32))
    if name == "pooling":
        missing = dict(weights)
        del missing["backbone.stage1.4.conv_block.bn2.running_var"]
        save(os.path.join(out, "missing-tensor"), config, missing)
        wrong = dict(weights)
        wrong["linear.weight"] = wrong["linear.weight"].T
        save(os.path.join(out, "wrong-shape"), config, wrong)
        extra = dict(weights)
        extra["backbone.stage3.0.w"] = np.zeros((1, 4, 144, 1))
        save(os.path.join(out, "extra-tensor"), config, extra)
        save(os.path.join(out, "unknown-block"), dict(config, block_2d_type="resnext"), weights)
        save(os.path.join(out, "wrong-architecture"), dict(config, architecture="ReDimNet"), weights)
st.write(os.path.join(out, "reference.safetensors"), reference)
