"""The Qwen3 speech models in PyTorch float32 on the CPU, for the benchmarks' references: a repository's
weights widened (8-bit codes dequantized as scale * q + bias), the log-mel features, the audio encoder and
the text decoder, written from the models' definition."""
import json
import math
import os

import numpy as np
import torch
import torch.nn.functional as F

TYPES = {"F16": np.float16, "F32": np.float32, "U32": np.uint32, "BF16": np.uint16}


def find(config, key):
    """The first value of `key` anywhere in the config, depth first."""
    if isinstance(config, dict):
        if key in config:
            return config[key]
        for value in config.values():
            found = find(value, key)
            if found is not None:
                return found
    return None


def load(folder):
    """Weights by name (convolutions as [O, I, kH, kW]), the config and the added tokens' ids."""
    with open(os.path.join(folder, "model.safetensors"), "rb") as f:
        size = int.from_bytes(f.read(8), "little")
        header = json.loads(f.read(size))
        data = np.memmap(f, dtype=np.uint8, mode="r", offset=8 + size)

    def raw(name):
        entry = header[name]
        begin, end = entry["data_offsets"]
        values = np.frombuffer(data[begin:end], dtype=TYPES[entry["dtype"]]).reshape(entry["shape"])
        if entry["dtype"] == "BF16":
            return (values.astype(np.uint32) << 16).view(np.float32)
        return values

    def weight(name):
        if name + ".scales" in header:
            words = raw(name + ".weight")
            # Little-endian words with code k at bits 8k: their bytes are the codes in column order.
            codes = torch.from_numpy(np.array(words).view(np.uint8).reshape(words.shape[0], -1)).float()
            scales = torch.from_numpy(raw(name + ".scales").astype(np.float32)).repeat_interleave(64, dim=1)
            biases = torch.from_numpy(raw(name + ".biases").astype(np.float32)).repeat_interleave(64, dim=1)
            return scales * codes + biases
        return torch.from_numpy(raw(name).astype(np.float32))

    P = {}
    for name in header:
        quantized_side = name.endswith(".scales") or (name.endswith(".biases") and name[:-7] + ".scales" in header)
        if name == "__metadata__" or quantized_side:
            continue
        if name.endswith(".weight") and name[:-7] + ".scales" in header:
            P[name] = weight(name[:-7])
        else:
            P[name] = weight(name)
    for k in (1, 2, 3):
        P["audio_tower.conv2d%d.weight" % k] = P["audio_tower.conv2d%d.weight" % k].permute(0, 3, 1, 2).contiguous()
    with open(os.path.join(folder, "config.json")) as f:
        config = json.load(f)
    tokenizer = json.load(open(os.path.join(folder, "tokenizer_config.json")))["added_tokens_decoder"]
    special = {v["content"]: int(k) for k, v in tokenizer.items()}
    return P, config, special


def features(x):
    window = torch.hann_window(400, periodic=True)
    spec = torch.stft(x, 400, 160, window=window, center=True, pad_mode="reflect", return_complex=True)
    power = spec.abs() ** 2
    fft_freqs = torch.linspace(0, 8000, 201, dtype=torch.float64)

    def to_mel(f):
        return torch.where(f >= 1000, 15 + torch.log(f.clamp(min=1e-12) / 1000) * 27 / math.log(6.4), 3 * f / 200)

    def to_hz(m):
        return torch.where(m >= 15, 1000 * torch.exp(math.log(6.4) / 27 * (m - 15)), 200 * m / 3)

    edges = to_hz(torch.linspace(0, float(to_mel(torch.tensor(8000.0, dtype=torch.float64))), 130, dtype=torch.float64))
    slopes = edges[None, :] - fft_freqs[:, None]
    down = -slopes[:, :-2] / (edges[1:-1] - edges[:-2])
    up = slopes[:, 2:] / (edges[2:] - edges[1:-1])
    filters = (torch.clamp(torch.minimum(down, up), min=0) * (2 / (edges[2:] - edges[:-2]))).float()
    mel = filters.T @ power[:, :-1]
    log_spec = torch.log10(mel.clamp(min=1e-10))
    log_spec = torch.maximum(log_spec, log_spec.max() - 8)
    return (log_spec + 4) / 4


def attention(q, k, v, mask=None):
    scores = (q @ k.transpose(-1, -2)) / math.sqrt(q.shape[-1])
    if mask is not None:
        scores = scores + mask
    return torch.softmax(scores, dim=-1) @ v


def encoder(P, mel, heads):
    frames = mel.shape[1]
    count = -(-frames // 100)
    lengths = [100] * count
    if frames % 100:
        lengths[-1] = frames % 100
    longest = max(lengths)
    batch = torch.zeros(count, 1, 128, longest)
    for k in range(count):
        batch[k, 0, :, :lengths[k]] = mel[:, k * 100:k * 100 + lengths[k]]
    x = batch
    for k in (1, 2, 3):
        x = F.gelu(F.conv2d(x, P["audio_tower.conv2d%d.weight" % k], P["audio_tower.conv2d%d.bias" % k], stride=2, padding=1))
    n, c, f, t = x.shape
    x = x.permute(0, 3, 1, 2).reshape(n, t, c * f) @ P["audio_tower.conv_out.weight"].T
    half = x.shape[-1] // 2
    inv = torch.exp(-math.log(10000.0) / (half - 1) * torch.arange(half))
    scaled = torch.arange(t)[:, None] * inv[None, :]
    x = x + torch.cat([torch.sin(scaled), torch.cos(scaled)], dim=1)[None]

    def g(n):
        for _ in range(3):
            n = (n - 1) // 2 + 1
        return n
    h = torch.cat([x[k, :g(lengths[k])] for k in range(count)])
    window = g(longest) * 8
    tokens, width = h.shape
    mask = torch.full((tokens, tokens), float("-inf"))
    for start in range(0, tokens, window):
        mask[start:start + window, start:start + window] = 0
    layers = len({name.split(".")[2] for name in P if name.startswith("audio_tower.layers.")})
    for l in range(layers):
        p = lambda r: P["audio_tower.layers.%d.%s" % (l, r)]  # noqa: E731
        y = F.layer_norm(h, (width,), p("self_attn_layer_norm.weight"), p("self_attn_layer_norm.bias"))
        q, k, v = (F.linear(y, p("self_attn.%s_proj.weight" % r), p("self_attn.%s_proj.bias" % r))
                   .view(tokens, heads, width // heads).transpose(0, 1) for r in "qkv")
        a = attention(q, k, v, mask).transpose(0, 1).reshape(tokens, width)
        h = h + F.linear(a, p("self_attn.out_proj.weight"), p("self_attn.out_proj.bias"))
        y = F.layer_norm(h, (width,), p("final_layer_norm.weight"), p("final_layer_norm.bias"))
        h = h + F.linear(F.gelu(F.linear(y, p("fc1.weight"), p("fc1.bias"))), p("fc2.weight"), p("fc2.bias"))
    h = F.layer_norm(h, (width,), P["audio_tower.ln_post.weight"], P["audio_tower.ln_post.bias"])
    h = F.gelu(F.linear(h, P["audio_tower.proj1.weight"], P["audio_tower.proj1.bias"]))
    return F.linear(h, P["audio_tower.proj2.weight"], P["audio_tower.proj2.bias"])


def rms(x, w):
    return w * (x * torch.rsqrt(x.pow(2).mean(-1, keepdim=True) + 1e-6))


class Decoder:
    """The text decoder's layers; `run` goes on from the positions in the cache and gives the hidden states
    after the final norm."""

    def __init__(self, P, theta, heads=16, kv_heads=8, head_width=128):
        self.P, self.heads, self.kv, self.hd = P, heads, kv_heads, head_width
        self.layers = len({name.split(".")[2] for name in P if name.startswith("model.layers.")})
        self.inv_freq = 1.0 / (theta ** (torch.arange(0, head_width, 2, dtype=torch.float64) / head_width))

    def rope(self, x, start):
        length = x.shape[1]
        angle = (torch.arange(start, start + length, dtype=torch.float64)[:, None] * self.inv_freq[None]).float()
        cos, sin = torch.cos(angle), torch.sin(angle)
        a, b = x[..., :self.hd // 2], x[..., self.hd // 2:]
        return torch.cat([a * cos - b * sin, b * cos + a * sin], dim=-1)

    def new_cache(self):
        return [None] * self.layers

    def run(self, x, cache):
        P, TH, TKV, HD = self.P, self.heads, self.kv, self.hd
        start = cache[0][0].shape[1] if cache[0] else 0
        length = x.shape[0]
        for l in range(self.layers):
            p = lambda r: P["model.layers.%d.%s" % (l, r)]  # noqa: E731
            y = rms(x, p("input_layernorm.weight"))
            q = self.rope(rms((y @ p("self_attn.q_proj.weight").T).view(length, TH, HD), p("self_attn.q_norm.weight")).transpose(0, 1), start)
            k = self.rope(rms((y @ p("self_attn.k_proj.weight").T).view(length, TKV, HD), p("self_attn.k_norm.weight")).transpose(0, 1), start)
            v = (y @ p("self_attn.v_proj.weight").T).view(length, TKV, HD).transpose(0, 1)
            if cache[l]:
                k = torch.cat([cache[l][0], k], dim=1)
                v = torch.cat([cache[l][1], v], dim=1)
            cache[l] = (k, v)
            kk, vv = k.repeat_interleave(TH // TKV, dim=0), v.repeat_interleave(TH // TKV, dim=0)
            causal = None
            if length > 1:
                causal = torch.full((length, k.shape[1]), float("-inf")).triu(k.shape[1] - length + 1)
            a = attention(q, kk, vv, causal)
            x = x + a.transpose(0, 1).reshape(length, TH * HD) @ p("self_attn.o_proj.weight").T
            y = rms(x, p("post_attention_layernorm.weight"))
            x = x + (F.silu(y @ p("mlp.gate_proj.weight").T) * (y @ p("mlp.up_proj.weight").T)) @ p("mlp.down_proj.weight").T
        return rms(x, P["model.norm.weight"])
