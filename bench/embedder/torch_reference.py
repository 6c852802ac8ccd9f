"""The same 10 s piece through PyTorch on the CPU in float32: the features by the same formulas (torch.fft),
the network written from its definition with torch.nn.functional on the model folder's weights.
Usage: torch_reference.py <model folder> <samples.f32> <threads> <runs>"""
import json
import math
import os
import statistics
import sys
import time

import numpy as np
import torch
import torch.nn.functional as F

torch.set_grad_enabled(False)
config, W, v2 = {}, {}, False


def load(folder):
    """Reads the model folder's config and weights; other benchmarks import this module for the network."""
    global config, W, v2
    with open(os.path.join(folder, "config.json")) as f:
        config = json.load(f)
    with open(os.path.join(folder, "model.safetensors"), "rb") as f:
        size = int.from_bytes(f.read(8), "little")
        header = json.loads(f.read(size))
        data = f.read()
    W = {}
    for name, entry in header.items():
        if name == "__metadata__" or entry["dtype"] != "F32":
            continue
        begin, end = entry["data_offsets"]
        W[name] = torch.from_numpy(np.frombuffer(data[begin:end], dtype=np.float32).reshape(entry["shape"]).copy())
    v2 = config["architecture"] == "ReDimNet2"


HEADS = 4


def filterbank():
    mel = lambda f: 2595.0 * math.log10(1.0 + f / 700.0)  # noqa: E731
    points = torch.linspace(mel(20.0), mel(7600.0), 74, dtype=torch.float64)
    m = 2595.0 * torch.log10(1.0 + torch.arange(256, dtype=torch.float64) * 8000.0 / 255.0 / 700.0)[:, None]
    rising = (m - points[None, :-2]) / (points[None, 1:-1] - points[None, :-2])
    falling = (points[None, 2:] - m) / (points[None, 2:] - points[None, 1:-1])
    bank = torch.clamp(torch.minimum(rising, falling), min=0.0)
    bank[0] = 0
    return bank.float()


BANK = filterbank()
WINDOW = (0.54 - 0.46 * torch.cos(2 * math.pi * torch.arange(400, dtype=torch.float64) / 399)).float()


def features(x):
    n = x.shape[0]
    mean = x.double().mean()
    std = x.double().std(unbiased=False)
    y = (x - mean.float()) * float(1.0 / (std + 1e-8))
    e = torch.cat([(y[0] - 0.97 * y[1])[None], y[1:] - 0.97 * y[:-1]])
    padded = F.pad(e, (80, 80))
    frames = padded.unfold(0, 400, 160)[: (n - 240) // 160 + 1] * WINDOW
    power = torch.fft.rfft(frames, n=512).abs().pow(2)[:, :256].clamp(1e-8, 1e8)
    logs = torch.log((power @ BANK).clamp(1e-8, 1e8) + 1e-8).T
    return logs - logs.mean(dim=1, keepdim=True)


def conv(x, p, stride=1, same=True, d2=True):
    w = W[p + ".weight"]
    b = W.get(p + ".bias")
    groups = x.shape[1] // w.shape[1]
    if d2:
        pad = (w.shape[2] // 2, w.shape[3] // 2) if same else 0
        return F.conv2d(x, w, b, stride=stride, padding=pad, groups=groups)
    return F.conv1d(x, w, b, padding=w.shape[2] // 2, groups=groups)


def bn(x, p, eps=1e-5):
    return F.batch_norm(x, W[p + ".running_mean"], W[p + ".running_var"], W[p + ".weight"], W[p + ".bias"], False, 0.0, eps)


def cln(x, p):
    u = x.mean(1, keepdim=True)
    s = (x - u).pow(2).mean(1, keepdim=True)
    x = (x - u) / torch.sqrt(s + 1e-6)
    shape = (1, -1) + (1,) * (x.dim() - 2)
    return W[p + ".weight"].view(shape) * x + W[p + ".bias"].view(shape)


def res_block(x, p, fwse):
    out = conv(x, p + ".conv1")
    if p + ".conv1pw.weight" in W:
        out = conv(out, p + ".conv1pw")
    out = bn(F.relu(out), p + ".bn1")
    out = conv(out, p + ".conv2")
    if p + ".conv2pw.weight" in W:
        out = conv(out, p + ".conv2pw")
    out = bn(out, p + ".bn2")
    if fwse:
        s = out.mean(dim=[1, 3])
        h = F.relu(F.linear(s, W[p + ".se.squeeze.weight"], W[p + ".se.squeeze.bias"]))
        out = out * torch.sigmoid(F.linear(h, W[p + ".se.exitation.weight"], W[p + ".se.exitation.bias"]))[:, None, :, None]
    return F.relu(out + x)


def convnext(x, p, count, d2):
    y = torch.cat([conv(x, "%s.dwconvs.%d" % (p, k), d2=d2) for k in range(count)], dim=1)
    return x + conv(F.gelu(bn(y, p + ".norm")), p + ".pwconv1", d2=d2)


def transformer(x, p):
    h = x.transpose(1, 2)
    b, t, width = h.shape
    d = width // HEADS

    def proj(name, v):
        return F.linear(v, W["%s.attention.%s.weight" % (p, name)], W["%s.attention.%s.bias" % (p, name)])

    q = proj("q_proj", h).view(b, t, HEADS, d).transpose(1, 2) * d ** -0.5
    k = proj("k_proj", h).view(b, t, HEADS, d).transpose(1, 2)
    v = proj("v_proj", h).view(b, t, HEADS, d).transpose(1, 2)
    a = torch.softmax(q @ k.transpose(2, 3), dim=-1) @ v
    y = h + proj("out_proj", a.transpose(1, 2).reshape(b, t, width))
    y = F.layer_norm(y, (width,), W[p + ".layer_norm.weight"], W[p + ".layer_norm.bias"], 1e-6)
    f = p + ".feed_forward."
    m = F.gelu(F.linear(y, W[f + "intermediate_dense.weight"], W[f + "intermediate_dense.bias"]))
    z = y + F.linear(m, W[f + "output_dense.weight"], W[f + "output_dense.bias"])
    z = F.layer_norm(z, (width,), W[p + ".final_layer_norm.weight"], W[p + ".final_layer_norm.bias"], 1e-6)
    return z.transpose(1, 2)


def time_context(x, p):
    h = cln(conv(x, p + ".red_dim_conv.0", d2=False), p + ".red_dim_conv.1")
    if config.get("block_1d_type", "conv+att") == "conv+att":
        for k in range(4):
            h = convnext(h, "%s.tcm.%d" % (p, k), 1, False)
        h = transformer(h, p + ".tcm.4")
    else:
        h = h + cln(conv(h, p + ".tcm.0.conv", d2=False), p + ".tcm.0.norm")
        h = transformer(h, p + ".tcm.1")
    return x + conv(h, p + ".exp_dim_conv", d2=False)


def to1d(x):
    b, c, f, t = x.shape
    return x.permute(0, 2, 1, 3).reshape(b, f * c, t)


def to2d(x, c, f):
    b, cf, t = x.shape
    return x.reshape(b, f, c, t).permute(0, 2, 1, 3)


def network(feats):
    rows = []
    for row in config["stages_setup"]:
        stride = row[0]
        sf, st = (stride[0], stride[1]) if isinstance(stride, list) else (stride, 1)
        rows.append((sf, st, row[1], row[2], row[3], row[4] if len(row) > 4 else None))
    total = 1
    for r in rows:
        total *= r[1]
    frames = feats.shape[1] - feats.shape[1] % total
    x = conv(feats[None, None, :, :frames], "backbone.stem.0")
    outs = [to1d(cln(x, "backbone.stem.1"))]
    c, f, cumulative = config["C"], config["F"], 1
    for i, (sf, st, blocks, expansion, kernels, reduction) in enumerate(rows):
        pre = "backbone.stage%d." % i
        w = torch.softmax(W[pre + "0.w"], dim=1)
        x = (w * torch.stack(outs, dim=1)).sum(dim=1)
        cumulative *= st
        y = conv(to2d(x, c, f), pre + "2", stride=(sf, cumulative), same=False)
        c, f = c * sf, f // sf
        for b in range(blocks):
            p = pre + "%d.conv_block" % (3 + b)
            if config["block_2d_type"] == "convnext_like":
                y = convnext(y, p, len(kernels), True)
            else:
                y = res_block(y, p, config["block_2d_type"] == "basic_resnet_fwse")
        index = 3 + blocks
        if expansion != 1:
            p = pre + "%d." % index
            if v2:
                y = bn(conv(y, p + "0"), p + "1")
            else:
                y = conv(F.gelu(bn(conv(y, p + "0"), p + "1", 1e-6)), p + "3")
            index += 1
        flat = to1d(y)
        if reduction is not None:
            flat = time_context(flat, pre + "%d" % (index + 1))
        outs.append(flat.repeat_interleave(cumulative, dim=2) if cumulative > 1 else flat)
    w = torch.softmax(W["backbone.fin_wght1d.w"], dim=1)
    x = (w * torch.stack(outs, dim=1)).sum(dim=1)
    if config.get("out_channels") is not None:
        x = bn(conv(x, "backbone.mfa.0", d2=False), "backbone.mfa.1")
    if config.get("global_context_att", v2):
        t = x.shape[-1]
        mean = x.mean(dim=-1, keepdim=True).expand(-1, -1, t)
        std = torch.sqrt(torch.var(x, dim=-1, keepdim=True) + 1e-7).expand(-1, -1, t)
        a_in = torch.cat([x, mean, std], dim=1)
    else:
        a_in = x
    alpha = torch.tanh(conv(a_in, "pool.linear1", d2=False))
    alpha = torch.softmax(conv(alpha, "pool.linear2", d2=False), dim=2)
    mean = (alpha * x).sum(dim=2)
    std = torch.sqrt(((alpha * x * x).sum(dim=2) - mean ** 2).clamp(min=1e-7))
    out = F.linear(bn(torch.cat([mean, std], dim=1), "bn"), W["linear.weight"], W["linear.bias"])
    if config.get("emb_bn"):
        out = bn(out, "bn2")
    return out[0]


def embed(samples):
    feats = features(samples)
    frames = feats.shape[1] - feats.shape[1] % 4
    out = network(feats[:, :frames])
    return out / out.norm()


if __name__ == "__main__":
    folder, samples_path, threads, runs = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    torch.set_num_threads(threads)
    load(folder)
    samples = torch.from_numpy(np.fromfile(samples_path, dtype=np.float32))
    embed(samples)
    feature_times, totals = [], []
    for _ in range(runs):
        start = time.perf_counter()
        features(samples)
        feature_times.append(time.perf_counter() - start)
        start = time.perf_counter()
        embedding = embed(samples)
        totals.append(time.perf_counter() - start)
    print("reference threads %d features %.4f total %.4f" % (threads, statistics.median(feature_times),
                                                             statistics.median(totals)))
    print("embedding " + " ".join("%.6f" % v for v in embedding.tolist()))
