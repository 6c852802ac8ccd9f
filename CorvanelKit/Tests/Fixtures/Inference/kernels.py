"""Reference outputs of every inference kernel, computed by numpy in float64 on random float32 inputs.
Each case stores its inputs and "<case>/out" in one safetensors file, and its operation and parameters as JSON
in the metadata under the case's name. Usage: kernels.py <output file>"""
import json
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import safetensors_numpy as st  # noqa: E402

rng = np.random.default_rng(101)
tensors = {}
metadata = {}


def rand(*shape, scale=1.0):
    return (rng.standard_normal(shape) * scale).astype(np.float32)


def case(name, op, inputs, out, **params):
    metadata[name] = json.dumps(dict(op=op, **params))
    for role, value in inputs.items():
        if isinstance(value, tuple):
            tensors[name + "/" + role] = value
        else:
            tensors[name + "/" + role] = ("F32", value)
    tensors[name + "/out"] = ("F32", np.asarray(out, dtype=np.float64).astype(np.float32))


def d(x):
    return np.asarray(x, dtype=np.float64)


def softmax(x):
    e = np.exp(x - x.max(axis=-1, keepdims=True))
    return e / e.sum(axis=-1, keepdims=True)


def sigmoid(x):
    return 1.0 / (1.0 + np.exp(-x))


# Matrix products; shapes cross the chunk sizes (64 rows, 128 columns) and take both split directions.
for name, m, k, n in [("single", 1, 1, 1), ("odd", 3, 5, 7), ("tall", 130, 19, 37), ("wide", 2, 33, 300)]:
    a, b = rand(m, k), rand(k, n)
    case("matmul/" + name, "matmul", {"a": a, "b": b}, d(a) @ d(b))
for name, shape, n, bias in [("single", (1, 1), 1, True), ("batched", (2, 3, 17), 13, True), ("nobias", (5, 9), 130, False)]:
    x, w = rand(*shape), rand(n, shape[-1])
    inputs = {"x": x, "weight": w}
    y = d(x) @ d(w).T
    if bias:
        inputs["bias"] = rand(n)
        y = y + d(inputs["bias"])
    case("linear/" + name, "linear", inputs, y, bias=bias)

# Quantized products: one-row and few-row dot paths, the widened BLAS path, 4 and 8 bits, groups of 64 and
# groups whose length leaves an 8-wide tail.
for name, bits, group, m, k, n, side in [
    ("q8/matvec", 8, 64, 1, 64, 1, "F16"), ("q8/rows", 8, 64, 3, 192, 67, "BF16"), ("q8/blas", 8, 64, 9, 128, 130, "F16"),
    ("q8/tail", 8, 24, 2, 72, 5, "F16"), ("q4/matvec", 4, 64, 1, 128, 5, "F16"), ("q4/blas", 4, 64, 10, 64, 129, "BF16"),
    ("q4/tail", 4, 24, 1, 48, 3, "F16"), ("q8/batched", 8, 64, 2, 64, 3, "F16"),
    # Rows that split into neither whole chunks of 64 nor whole blocks of four, in groups of 32 and 128.
    ("q8/split", 8, 32, 1, 160, 135, "BF16"), ("q4/split", 4, 128, 2, 384, 71, "F16"),
    # Many input rows, an odd count, by weight rows that end inside a tile and inside a run of 32.
    ("q8/many", 8, 32, 13, 96, 161, "BF16"),
]:
    w = rand(n, k)
    words, scales, biases, _ = st.quantize(w, bits, group)
    if side == "BF16":
        s, b = st.bfloat16_bits(scales), st.bfloat16_bits(biases)
        sv, bv = st.bfloat16_values(s), st.bfloat16_values(b)
    else:
        s, b = scales.astype(np.float16), biases.astype(np.float16)
        sv, bv = s.astype(np.float32), b.astype(np.float32)
    wd = st.dequantize(words, sv, bv, bits, group)
    x = rand(m, k) if name != "q8/batched" else rand(2, m, k)
    bias = rand(n)
    case("quantized/" + name, "quantizedLinear",
         {"x": x, "weight": ("U32", words), "scales": (side, s), "biases": (side, b), "bias": bias},
         d(x) @ d(wd).T + d(bias), bits=bits, group=group)
    if name in ("q8/rows", "q4/blas"):
        ids = np.array([0, n - 1, 3, 3], dtype=np.int64)
        case("embedding/" + name, "embedding",
             {"weight": ("U32", words), "scales": (side, s), "biases": (side, b), "ids": ("I64", ids)},
             wd[ids], bits=bits, group=group)

# Normalisations.
for name, shape, affine in [("single", (1, 1), True), ("odd", (3, 5, 7), True), ("wide", (2, 896), True), ("plain", (4, 33), False)]:
    x = rand(*shape, scale=3.0) + 2.0
    mean = d(x).mean(axis=-1, keepdims=True)
    var = ((d(x) - mean) ** 2).mean(axis=-1, keepdims=True)
    y = (d(x) - mean) / np.sqrt(var + 1e-5)
    inputs = {"x": x}
    if affine:
        inputs["weight"], inputs["bias"] = rand(shape[-1]), rand(shape[-1])
        y = y * d(inputs["weight"]) + d(inputs["bias"])
    case("layerNorm/" + name, "layerNorm", inputs, y, eps=1e-5, affine=affine)
for name, shape in [("single", (1, 1)), ("odd", (4, 33)), ("heads", (2, 3, 128))]:
    x, w = rand(*shape), rand(shape[-1])
    y = d(x) / np.sqrt((d(x) ** 2).mean(axis=-1, keepdims=True) + 1e-6) * d(w)
    case("rmsNorm/" + name, "rmsNorm", {"x": x, "weight": w}, y, eps=1e-6)

# Activations and softmax; the softmax rows hold logits large enough to overflow a naive exp.
for op, fn in [("gelu", lambda x: 0.5 * x * (1 + np.vectorize(math.erf)(x / math.sqrt(2)))),
               ("silu", lambda x: x * sigmoid(x)), ("relu", lambda x: np.maximum(x, 0)),
               ("sigmoid", sigmoid), ("tanh", np.tanh)]:
    for name, shape in [("single", (1,)), ("odd", (5, 13))]:
        x = rand(*shape, scale=3.0)
        case(op + "/" + name, op, {"x": x}, fn(d(x)))
for name, shape, scale in [("single", (1, 1), 1.0), ("large", (3, 7), 80.0), ("wide", (2, 2, 129), 2.0)]:
    x = rand(*shape, scale=scale)
    case("softmax/" + name, "softmax", {"x": x}, softmax(d(x)))


# Attention with grouped heads.
def attention(q, k, v, scale, mask, block):
    if q.ndim == 3:
        q, k, v = q[None], k[None], v[None]
    b, hq, lq, _ = q.shape
    hk, lk = k.shape[1], k.shape[2]
    group = hq // hk
    k = np.repeat(d(k), group, axis=1)
    v = np.repeat(d(v), group, axis=1)
    s = np.einsum("bhqd,bhkd->bhqk", d(q), k) * scale
    allowed = np.ones((lq, lk), dtype=bool)
    qi = np.arange(lq)[:, None]
    kj = np.arange(lk)[None, :]
    if mask == "causal":
        allowed = kj <= qi + (lk - lq)
    elif mask == "block":
        allowed = (qi // block) == (kj // block)
    s = np.where(allowed, s, -np.inf)
    return np.einsum("bhqk,bhkd->bhqd", softmax(s), v)


for name, qs, ks, vs, scale, mask, block in [
    ("grouped", (1, 2, 1, 8), (1, 1, 5, 8), (1, 1, 5, 8), 0.35, "none", 0),
    ("causal", (1, 4, 6, 16), (1, 2, 6, 16), (1, 2, 6, 16), 0.25, "causal", 0),
    ("cached", (2, 2, 1, 8), (2, 1, 7, 8), (2, 1, 7, 8), 0.35, "causal", 0),
    ("prefix", (1, 2, 3, 8), (1, 1, 7, 8), (1, 1, 7, 8), 0.35, "causal", 0),
    ("block", (1, 2, 11, 8), (1, 2, 11, 8), (1, 2, 11, 5), 0.35, "block", 4),
    ("single", (1, 1, 1, 1), (1, 1, 1, 1), (1, 1, 1, 1), 1.0, "none", 0),
    ("rank3", (4, 3, 8), (2, 3, 8), (2, 3, 8), 0.35, "none", 0),
    ("long", (1, 16, 1, 128), (1, 8, 64, 128), (1, 8, 64, 128), 0.088, "none", 0),
    # A decoder step's query heads in threes on a key head, widths that end in a part of a register block.
    ("grouped/odd", (1, 3, 1, 24), (1, 1, 9, 24), (1, 1, 9, 40), 0.3, "causal", 0),
    # Queries are taken in tiles of 32, cut again where a block starts.
    ("causal/tiles", (1, 2, 70, 16), (1, 1, 70, 16), (1, 1, 70, 16), 0.25, "causal", 0),
    ("prefix/tiles", (1, 2, 40, 8), (1, 2, 75, 8), (1, 2, 75, 8), 0.35, "causal", 0),
    ("block/tiles", (1, 2, 80, 8), (1, 2, 80, 8), (1, 2, 80, 8), 0.35, "block", 37),
    ("batched/tiles", (2, 2, 33, 8), (2, 2, 33, 8), (2, 2, 33, 8), 0.35, "none", 0),
    # Heads as narrow as a voice network's, sixteen queries at a time, values wider than the keys.
    ("narrow", (1, 4, 40, 9), (1, 2, 100, 9), (1, 2, 100, 18), 0.33, "none", 0),
]:
    q, k, v = rand(*qs), rand(*ks), rand(*vs)
    out = attention(q, k, v, scale, mask, block)
    if len(qs) == 3:
        out = out[0]
    case("attention/" + name, "attention", {"q": q, "k": k, "v": v}, out, scale=scale, mask=mask, block=block)


def rope(x, offset, theta):
    width = x.shape[-1]
    half = width // 2
    pos = offset + np.arange(x.shape[-2])[:, None]
    angle = pos * theta ** (-2.0 * np.arange(half) / width)
    c, s = np.cos(angle), np.sin(angle)
    a, b = d(x)[..., :half], d(x)[..., half:]
    return np.concatenate([a * c - b * s, b * c + a * s], axis=-1)


for name, shape, offset, theta in [("heads", (1, 2, 5, 8), 0, 1e6), ("offset", (3, 1, 16), 7, 1e4), ("single", (1, 1, 1, 2), 3, 1e4)]:
    x = rand(*shape)
    case("rope/" + name, "rope", {"x": x}, rope(x, offset, theta), offset=offset, theta=theta)


# Convolutions, channels first, zero padding; lengths that leave a remainder, an input shorter than its kernel.
def conv2d(x, w, b, sh, sw, ph, pw, dh, dw, groups):
    n, cin, h, wd = x.shape
    cout, cg, kh, kw = w.shape
    xp = np.pad(d(x), ((0, 0), (0, 0), (ph, ph), (pw, pw)))
    hout = max(0, (h + 2 * ph - dh * (kh - 1) - 1) // sh + 1) if h + 2 * ph - dh * (kh - 1) - 1 >= 0 else 0
    wout = (wd + 2 * pw - dw * (kw - 1) - 1) // sw + 1 if wd + 2 * pw - dw * (kw - 1) - 1 >= 0 else 0
    out = np.zeros((n, cout, hout, wout))
    og = cout // groups
    for g in range(groups):
        for i in range(kh):
            for j in range(kw):
                patch = xp[:, g * cg:(g + 1) * cg, i * dh:i * dh + sh * (hout - 1) + 1:sh, j * dw:j * dw + sw * (wout - 1) + 1:sw]
                if hout == 0 or wout == 0:
                    continue
                out[:, g * og:(g + 1) * og] += np.einsum("nchw,oc->nohw", patch, d(w[g * og:(g + 1) * og, :, i, j]))
    if b is not None:
        out += d(b)[None, :, None, None]
    return out


for name, (n, cin, length), (cout, k), stride, pad, dil, groups in [
    ("same", (1, 5, 9), (4, 3), 1, 1, 1, 1), ("strided", (2, 6, 11), (4, 3), 2, 1, 1, 2),
    ("stft", (1, 1, 300), (6, 64), 32, 0, 1, 1), ("short", (1, 2, 3), (3, 5), 1, 0, 1, 1),
    ("dilated", (1, 3, 20), (2, 3), 1, 2, 2, 1), ("unbatched", (0, 4, 7), (3, 1), 1, 0, 1, 1),
    ("depthwise", (2, 6, 13), (6, 5), 2, 2, 1, 6), ("depthwise dilated", (1, 4, 15), (4, 3), 1, 3, 2, 4),
    ("depthwise padded past its input", (1, 2, 3), (2, 3), 1, 4, 1, 2),
]:
    x = rand(max(n, 1), cin, length)
    w, b = rand(cout, cin // groups, k), rand(cout)
    out = conv2d(x[:, :, None, :], w[:, :, None, :], b, 1, stride, 0, pad, 1, dil, groups)[:, :, 0, :]
    if n == 0:
        x, out = x[0], out[0]
    case("conv1d/" + name, "conv1d", {"x": x, "weight": w, "bias": b}, out, stride=stride, pad=pad, dilation=dil, groups=groups)
for name, (n, cin, h, wd), (cout, kh, kw), (sh, sw), (ph, pw), groups in [
    ("encoder", (2, 1, 16, 10), (3, 3, 3), (2, 2), (1, 1), 1), ("depthwise", (1, 4, 7, 5), (4, 3, 3), (1, 1), (1, 1), 4),
    ("pool", (1, 3, 9, 6), (6, 2, 1), (2, 1), (0, 0), 1), ("unbatched", (0, 2, 5, 5), (3, 3, 3), (1, 1), (0, 1), 1),
    ("depthwise strided", (2, 3, 8, 7), (3, 3, 3), (2, 3), (1, 2), 3),
    ("grouped into one channel each", (2, 6, 5, 7), (3, 3, 3), (1, 1), (1, 1), 3),
    ("pointwise", (2, 5, 4, 6), (3, 1, 1), (1, 1), (0, 0), 1),
]:
    x = rand(max(n, 1), cin, h, wd)
    w, b = rand(cout, cin // groups, kh, kw), rand(cout)
    out = conv2d(x, w, b, sh, sw, ph, pw, 1, 1, groups)
    if n == 0:
        x, out = x[0], out[0]
    case("conv2d/" + name, "conv2d", {"x": x, "weight": w, "bias": b}, out, strideH=sh, strideW=sw, padH=ph, padW=pw, groups=groups)


# One LSTM layer; "out" holds the outputs, then the final hidden and cell state.
def lstm(x, wih, whh, bih, bhh, h, c, reverse):
    hidden = whh.shape[1]
    outs = np.zeros((x.shape[0], hidden))
    h, c = d(h), d(c)
    steps = range(x.shape[0] - 1, -1, -1) if reverse else range(x.shape[0])
    for t in steps:
        g = d(wih) @ d(x[t]) + d(whh) @ h + d(bih) + d(bhh)
        i, f, gg, o = sigmoid(g[:hidden]), sigmoid(g[hidden:2 * hidden]), np.tanh(g[2 * hidden:3 * hidden]), sigmoid(g[3 * hidden:])
        c = f * c + i * gg
        h = o * np.tanh(c)
        outs[t] = h
    return np.concatenate([outs.ravel(), h, c])


for name, length, inputs, hidden, reverse in [("forward", 5, 7, 6, False), ("reverse", 4, 3, 5, True), ("single", 1, 1, 1, False)]:
    x = rand(length, inputs)
    wih, whh, bih, bhh = rand(4 * hidden, inputs, scale=0.5), rand(4 * hidden, hidden, scale=0.5), rand(4 * hidden), rand(4 * hidden)
    h0, c0 = rand(hidden), rand(hidden)
    case("lstm/" + name, "lstm", {"x": x, "weightIh": wih, "weightHh": whh, "biasIh": bih, "biasHh": bhh, "h": h0, "c": c0},
         lstm(x, wih, whh, bih, bhh, h0, c0, reverse), reverse=reverse)

# Group (and instance) norm over channels and positions; batch norm with running statistics.
for name, shape, groups in [("groups", (2, 6, 5), 2), ("instance", (1, 3, 7), 3), ("image", (1, 4, 3, 3), 1)]:
    x = rand(*shape, scale=2.0) + 1.0
    w, b = rand(shape[1]), rand(shape[1])
    xg = d(x).reshape(shape[0], groups, -1)
    mean = xg.mean(axis=2, keepdims=True)
    var = ((xg - mean) ** 2).mean(axis=2, keepdims=True)
    y = ((xg - mean) / np.sqrt(var + 1e-5)).reshape(shape)
    bshape = (1, shape[1]) + (1,) * (len(shape) - 2)
    case("groupNorm/" + name, "groupNorm", {"x": x, "weight": w, "bias": b}, y * d(w).reshape(bshape) + d(b).reshape(bshape),
         groups=groups, eps=1e-5)
for name, shape in [("sequence", (2, 3, 5)), ("image", (1, 2, 3, 4))]:
    x = rand(*shape)
    mean, var = rand(shape[1]), np.abs(rand(shape[1])) + 0.1
    w, b = rand(shape[1]), rand(shape[1])
    bshape = (1, shape[1]) + (1,) * (len(shape) - 2)
    y = (d(x) - d(mean).reshape(bshape)) / np.sqrt(d(var).reshape(bshape) + 1e-6) * d(w).reshape(bshape) + d(b).reshape(bshape)
    case("batchNorm/" + name, "batchNorm", {"x": x, "mean": mean, "variance": var, "weight": w, "bias": b}, y, eps=1e-6)

st.write(sys.argv[1], tensors, metadata)
