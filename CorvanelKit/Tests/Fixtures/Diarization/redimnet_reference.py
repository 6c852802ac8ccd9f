"""A plain numpy pass of the ReDimNet voice-embedding network (float64), from a config and a dict of weights
named as the published checkpoints name them, and random weights for any config."""
import numpy as np

LN_EPS = 1e-6
BN_EPS = 1e-5
SQUEEZE_BN_EPS = 1e-6
HEADS = 4


def stages(config):
    """(frequency stride, time stride, blocks, expansion, kernels, reduction) per row."""
    rows = []
    for row in config["stages_setup"]:
        stride, blocks, expansion, kernels = row[0], row[1], row[2], row[3]
        reduction = row[4] if len(row) > 4 else None
        sf, st = (stride[0], stride[1]) if isinstance(stride, list) else (stride, 1)
        kernels = [tuple(k) if isinstance(k, list) else (k, k) for k in kernels]
        rows.append((sf, st, blocks, expansion, kernels, reduction))
    return rows


def v2(config):
    return config["architecture"] == "ReDimNet2"


def global_context(config):
    # The model class of each architecture has its own default.
    return config.get("global_context_att", v2(config))


# ---- layers -------------------------------------------------------------------------------------------------

def conv2d(x, w, b=None, stride=(1, 1), pad=(0, 0)):
    cin, height, width = x.shape
    cout, per_group, kh, kw = w.shape
    groups = cin // per_group
    xp = np.pad(x, ((0, 0), (pad[0], pad[0]), (pad[1], pad[1])))
    ho = (height + 2 * pad[0] - kh) // stride[0] + 1
    wo = (width + 2 * pad[1] - kw) // stride[1] + 1
    out = np.zeros((cout, ho, wo))
    out_per_group = cout // groups
    for g in range(groups):
        xg = xp[g * per_group:(g + 1) * per_group]
        wg = w[g * out_per_group:(g + 1) * out_per_group]
        for i in range(kh):
            for j in range(kw):
                patch = xg[:, i:i + stride[0] * ho:stride[0], j:j + stride[1] * wo:stride[1]]
                out[g * out_per_group:(g + 1) * out_per_group] += np.einsum("oc,chw->ohw", wg[:, :, i, j], patch)
    if b is not None:
        out += b[:, None, None]
    return out


def conv1d(x, w, b=None):
    k = w.shape[2]
    return conv2d(x[:, None, :], w[:, :, None, :], b, pad=(0, k // 2))[:, 0, :]


def same2d(x, w, b=None):
    return conv2d(x, w, b, pad=(w.shape[2] // 2, w.shape[3] // 2))


def batch_norm(x, weights, prefix, eps=BN_EPS):
    shape = (-1,) + (1,) * (x.ndim - 1)
    mean = weights[prefix + ".running_mean"].reshape(shape)
    var = weights[prefix + ".running_var"].reshape(shape)
    return (x - mean) / np.sqrt(var + eps) * weights[prefix + ".weight"].reshape(shape) + weights[prefix + ".bias"].reshape(shape)


def channel_layer_norm(x, weights, prefix):
    mean = x.mean(axis=0, keepdims=True)
    var = ((x - mean) ** 2).mean(axis=0, keepdims=True)
    shape = (-1,) + (1,) * (x.ndim - 1)
    return (x - mean) / np.sqrt(var + LN_EPS) * weights[prefix + ".weight"].reshape(shape) + weights[prefix + ".bias"].reshape(shape)


def layer_norm(x, weights, prefix):
    mean = x.mean(axis=-1, keepdims=True)
    var = ((x - mean) ** 2).mean(axis=-1, keepdims=True)
    return (x - mean) / np.sqrt(var + LN_EPS) * weights[prefix + ".weight"] + weights[prefix + ".bias"]


def gelu(x):
    from math import erf, sqrt
    return x * 0.5 * (1.0 + np.vectorize(erf)(x / sqrt(2.0)))


def softmax(x, axis):
    e = np.exp(x - x.max(axis=axis, keepdims=True))
    return e / e.sum(axis=axis, keepdims=True)


def bias(weights, name):
    return weights.get(name)


# ---- blocks -------------------------------------------------------------------------------------------------

def res_block(x, weights, p, fwse):
    out = same2d(x, weights[p + ".conv1.weight"], bias(weights, p + ".conv1.bias"))
    if p + ".conv1pw.weight" in weights:
        out = same2d(out, weights[p + ".conv1pw.weight"], bias(weights, p + ".conv1pw.bias"))
    out = np.maximum(out, 0)
    out = batch_norm(out, weights, p + ".bn1")
    out = same2d(out, weights[p + ".conv2.weight"], bias(weights, p + ".conv2.bias"))
    if p + ".conv2pw.weight" in weights:
        out = same2d(out, weights[p + ".conv2pw.weight"], bias(weights, p + ".conv2pw.bias"))
    out = batch_norm(out, weights, p + ".bn2")
    if fwse:
        s = out.mean(axis=(0, 2))
        h = np.maximum(weights[p + ".se.squeeze.weight"] @ s + weights[p + ".se.squeeze.bias"], 0)
        e = 1 / (1 + np.exp(-(weights[p + ".se.exitation.weight"] @ h + weights[p + ".se.exitation.bias"])))
        out = out * e[None, :, None]
    return np.maximum(out + x, 0)


def convnext(x, weights, p, count, two_d):
    branches = []
    for k in range(count):
        w = weights["%s.dwconvs.%d.weight" % (p, k)]
        b = bias(weights, "%s.dwconvs.%d.bias" % (p, k))
        branches.append(same2d(x, w, b) if two_d else conv1d(x, w, b))
    y = gelu(batch_norm(np.concatenate(branches, axis=0), weights, p + ".norm"))
    w, b = weights[p + ".pwconv1.weight"], bias(weights, p + ".pwconv1.bias")
    return x + (same2d(y, w, b) if two_d else conv1d(y, w, b))


def transformer(x, weights, p):
    h = x.T
    frames, width = h.shape
    d = width // HEADS

    def proj(name, v):
        return v @ weights["%s.attention.%s.weight" % (p, name)].T + weights["%s.attention.%s.bias" % (p, name)]

    q = proj("q_proj", h).reshape(frames, HEADS, d).transpose(1, 0, 2) * d ** -0.5
    k = proj("k_proj", h).reshape(frames, HEADS, d).transpose(1, 0, 2)
    v = proj("v_proj", h).reshape(frames, HEADS, d).transpose(1, 0, 2)
    a = softmax(q @ k.transpose(0, 2, 1), axis=-1) @ v
    a = a.transpose(1, 0, 2).reshape(frames, width)
    y = layer_norm(h + proj("out_proj", a), weights, p + ".layer_norm")
    f = p + ".feed_forward."
    m = gelu(y @ weights[f + "intermediate_dense.weight"].T + weights[f + "intermediate_dense.bias"])
    z = y + m @ weights[f + "output_dense.weight"].T + weights[f + "output_dense.bias"]
    return layer_norm(z, weights, p + ".final_layer_norm").T


def time_context(x, weights, p, conv_att):
    h = conv1d(x, weights[p + ".red_dim_conv.0.weight"], bias(weights, p + ".red_dim_conv.0.bias"))
    h = channel_layer_norm(h, weights, p + ".red_dim_conv.1")
    if conv_att:
        for k in range(4):
            h = convnext(h, weights, "%s.tcm.%d" % (p, k), 1, False)
        h = transformer(h, weights, p + ".tcm.4")
    else:
        c = conv1d(h, weights[p + ".tcm.0.conv.weight"], bias(weights, p + ".tcm.0.conv.bias"))
        h = h + channel_layer_norm(c, weights, p + ".tcm.0.norm")
        h = transformer(h, weights, p + ".tcm.1")
    return x + conv1d(h, weights[p + ".exp_dim_conv.weight"], bias(weights, p + ".exp_dim_conv.bias"))


def to1d(x):
    c, f, t = x.shape
    return x.transpose(1, 0, 2).reshape(f * c, t)


def to2d(x, c, f):
    return x.reshape(f, c, -1).transpose(1, 0, 2)


def forward(config, weights, features):
    """features [F, frames] -> embedding [embed_dim], in float64."""
    weights = {k: np.asarray(v, dtype=np.float64) for k, v in weights.items()}
    F, C = config["F"], config["C"]
    rows = stages(config)
    total = int(np.prod([r[1] for r in rows]))
    frames = features.shape[1] - features.shape[1] % total
    x = np.asarray(features, dtype=np.float64)[None, :, :frames]
    x = same2d(x, weights["backbone.stem.0.weight"], bias(weights, "backbone.stem.0.bias"))
    outputs = [to1d(channel_layer_norm(x, weights, "backbone.stem.1"))]
    c, f, cumulative = C, F, 1
    for i, (sf, st, blocks, expansion, kernels, reduction) in enumerate(rows):
        prefix = "backbone.stage%d." % i
        w = softmax(weights[prefix + "0.w"], axis=1)[0, :, :, 0]
        mixed = sum(w[j][:, None] * outputs[j] for j in range(len(outputs)))
        cumulative *= st
        y = conv2d(to2d(mixed, c, f), weights[prefix + "2.weight"], bias(weights, prefix + "2.bias"),
                   stride=(sf, cumulative))
        c, f = c * sf, f // sf
        for b in range(blocks):
            p = prefix + "%d.conv_block" % (3 + b)
            if config["block_2d_type"] == "convnext_like":
                y = convnext(y, weights, p, len(kernels), True)
            else:
                y = res_block(y, weights, p, config["block_2d_type"] == "basic_resnet_fwse")
        index = 3 + blocks
        if expansion != 1:
            p = prefix + "%d." % index
            if v2(config):
                y = same2d(y, weights[p + "0.weight"], bias(weights, p + "0.bias"))
                y = batch_norm(y, weights, p + "1")
            else:
                y = same2d(y, weights[p + "0.weight"], bias(weights, p + "0.bias"))
                y = gelu(batch_norm(y, weights, p + "1", SQUEEZE_BN_EPS))
                y = same2d(y, weights[p + "3.weight"], bias(weights, p + "3.bias"))
            index += 1
        flat = to1d(y)
        if reduction is not None:
            flat = time_context(flat, weights, prefix + "%d" % (index + 1), config["block_1d_type"] == "conv+att")
        outputs.append(np.repeat(flat, cumulative, axis=1))
    w = softmax(weights["backbone.fin_wght1d.w"], axis=1)[0, :, :, 0]
    x = sum(w[j][:, None] * outputs[j] for j in range(len(outputs)))
    if config.get("out_channels") is not None:
        x = conv1d(x, weights["backbone.mfa.0.weight"], bias(weights, "backbone.mfa.0.bias"))
        x = batch_norm(x, weights, "backbone.mfa.1")
    if global_context(config):
        mean = np.repeat(x.mean(axis=1, keepdims=True), x.shape[1], axis=1)
        std = np.repeat(np.sqrt(x.var(axis=1, ddof=1, keepdims=True) + 1e-7), x.shape[1], axis=1)
        attention_in = np.concatenate([x, mean, std], axis=0)
    else:
        attention_in = x
    alpha = np.tanh(conv1d(attention_in, weights["pool.linear1.weight"], weights["pool.linear1.bias"]))
    alpha = softmax(conv1d(alpha, weights["pool.linear2.weight"], weights["pool.linear2.bias"]), axis=1)
    mean = (alpha * x).sum(axis=1)
    std = np.sqrt(np.maximum((alpha * x * x).sum(axis=1) - mean ** 2, 1e-7))
    pooled = batch_norm(np.concatenate([mean, std]), weights, "bn")
    out = weights["linear.weight"] @ pooled + weights["linear.bias"]
    if config.get("emb_bn"):
        out = batch_norm(out, weights, "bn2")
    return out


# ---- random weights -----------------------------------------------------------------------------------------

def random_weights(config, rng, group_divisor=1):
    """Weights for every tensor the config implies, scaled so activations stay near unit size.
    group_divisor None: full 3x3 convolutions in the residual blocks, without pointwise ones."""
    weights = {}

    def conv(name, cout, cin_per_group, *kernel, with_bias=True):
        fan_in = cin_per_group * int(np.prod(kernel))
        weights[name + ".weight"] = rng.standard_normal((cout, cin_per_group) + kernel) / np.sqrt(fan_in)
        if with_bias:
            weights[name + ".bias"] = 0.1 * rng.standard_normal(cout)

    def bn(name, n):
        weights[name + ".weight"] = 1 + 0.1 * rng.standard_normal(n)
        weights[name + ".bias"] = 0.1 * rng.standard_normal(n)
        weights[name + ".running_mean"] = 0.1 * rng.standard_normal(n)
        weights[name + ".running_var"] = rng.uniform(0.5, 1.5, n)
        weights[name + ".num_batches_tracked"] = np.array(1000, dtype=np.int64)

    def ln(name, n):
        weights[name + ".weight"] = 1 + 0.1 * rng.standard_normal(n)
        weights[name + ".bias"] = 0.1 * rng.standard_normal(n)

    def linear(name, out, inp):
        weights[name + ".weight"] = rng.standard_normal((out, inp)) / np.sqrt(inp)
        weights[name + ".bias"] = 0.1 * rng.standard_normal(out)

    def convnext_weights(p, ch, kernels, two_d):
        for k, kernel in enumerate(kernels):
            conv("%s.dwconvs.%d" % (p, k), ch, 1, *(kernel if two_d else kernel[:1]))
        bn(p + ".norm", ch * len(kernels))
        conv(p + ".pwconv1", ch, ch * len(kernels), *((1, 1) if two_d else (1,)))

    def transformer_weights(p, width, mlp):
        for name in ("q_proj", "k_proj", "v_proj", "out_proj"):
            linear("%s.attention.%s" % (p, name), width, width)
        ln(p + ".layer_norm", width)
        linear(p + ".feed_forward.intermediate_dense", mlp, width)
        linear(p + ".feed_forward.output_dense", width, mlp)
        ln(p + ".final_layer_norm", width)

    F, C = config["F"], config["C"]
    width = F * C
    conv("backbone.stem.0", C, 1, 3, 3)
    ln("backbone.stem.1", C)
    c, f, cumulative = C, F, 1
    rows = stages(config)
    for i, (sf, st, blocks, expansion, kernels, reduction) in enumerate(rows):
        prefix = "backbone.stage%d." % i
        weights[prefix + "0.w"] = 0.5 * rng.standard_normal((1, i + 1, width, 1))
        cumulative *= st
        inner = sf * c * expansion
        per_group = 1 if config.get("compress_tconvs") else c
        conv(prefix + "2", inner, per_group, sf, cumulative)
        c, f = c * sf, f // sf
        for b in range(blocks):
            p = prefix + "%d.conv_block" % (3 + b)
            if config["block_2d_type"] == "convnext_like":
                convnext_weights(p, inner, kernels, True)
                continue
            for n in ("1", "2"):
                if group_divisor is None:
                    conv(p + ".conv" + n, inner, inner, 3, 3, with_bias=False)
                else:
                    conv(p + ".conv" + n, inner, group_divisor, 3, 3, with_bias=False)
                    conv(p + ".conv" + n + "pw", inner, inner, 1, 1)
                bn(p + ".bn" + n, inner)
            if config["block_2d_type"] == "basic_resnet_fwse":
                linear(p + ".se.squeeze", max(f // 4, 1), f)
                linear(p + ".se.exitation", f, max(f // 4, 1))
        index = 3 + blocks
        if expansion != 1:
            p = prefix + "%d." % index
            if v2(config):
                conv(p + "0", c, inner, 1, 1)
                bn(p + "1", c)
            else:
                conv(p + "0", c, inner // c, 3, 3)
                bn(p + "1", c)
                conv(p + "3", c, c, 1, 1)
            index += 1
        if reduction is not None:
            p = prefix + "%d" % (index + 1)
            hidden = width // reduction
            conv(p + ".red_dim_conv.0", hidden, width, 1)
            ln(p + ".red_dim_conv.1", hidden)
            if config["block_1d_type"] == "conv+att":
                for k, kernel in enumerate((7, 19, 31, 59)):
                    convnext_weights("%s.tcm.%d" % (p, k), hidden, [(kernel, kernel)], False)
                transformer_weights(p + ".tcm.4", hidden, hidden)
            else:
                conv(p + ".tcm.0.conv", hidden, 1, 59)
                ln(p + ".tcm.0.norm", hidden)
                transformer_weights(p + ".tcm.1", hidden, 2 * hidden)
            conv(p + ".exp_dim_conv", width, hidden, 1)
    weights["backbone.fin_wght1d.w"] = 0.5 * rng.standard_normal((1, len(rows) + 1, width, 1))
    pooled = width
    if config.get("out_channels") is not None:
        pooled = config["out_channels"]
        conv("backbone.mfa.0", pooled, width, 1)
        bn("backbone.mfa.1", pooled)
    conv("pool.linear1", 128, 3 * pooled if global_context(config) else pooled, 1)
    conv("pool.linear2", pooled, 128, 1)
    bn("bn", 2 * pooled)
    linear("linear", config["embed_dim"], 2 * pooled)
    if config.get("emb_bn"):
        bn("bn2", config["embed_dim"])
    return weights
