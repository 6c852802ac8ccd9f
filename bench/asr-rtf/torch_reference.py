"""The same pass in PyTorch on the CPU in float32: the repository's weights widened (8-bit codes dequantized
as scale * q + bias), the encoder and decoder written from the model's definition, a key/value cache.
Usage: torch_reference.py <model folder> <samples.f32> <threads> <tokens>"""
import json
import math
import os
import sys
import time

import numpy as np
import torch
import torch.nn.functional as F

folder, samples_path, threads, steps = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
torch.set_num_threads(threads)
torch.set_grad_enabled(False)

load_start = time.perf_counter()
with open(os.path.join(folder, "model.safetensors"), "rb") as f:
    size = int.from_bytes(f.read(8), "little")
    header = json.loads(f.read(size))
    data = np.memmap(f, dtype=np.uint8, mode="r", offset=8 + size)
types = {"F16": np.float16, "F32": np.float32, "U32": np.uint32}


def raw(name):
    entry = header[name]
    begin, end = entry["data_offsets"]
    return np.frombuffer(data[begin:end], dtype=types[entry["dtype"]]).reshape(entry["shape"])


def weight(name):
    if name + ".scales" in header:
        words = raw(name + ".weight")
        # Little-endian words with code k at bits 8k: their bytes are the codes in column order.
        codes = torch.from_numpy(np.ascontiguousarray(words).view(np.uint8).reshape(words.shape[0], -1)).float()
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
theta = config["text_decoder"]["rope_theta"]
tokenizer = json.load(open(os.path.join(folder, "tokenizer_config.json")))["added_tokens_decoder"]
special = {v["content"]: int(k) for k, v in tokenizer.items()}
loading = time.perf_counter() - load_start

samples = torch.from_numpy(np.fromfile(samples_path, dtype=np.float32))
AH, TH, TKV, HD = 14, 16, 8, 128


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


def encoder(mel):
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
    for l in range(18):
        p = lambda r: P["audio_tower.layers.%d.%s" % (l, r)]  # noqa: E731
        y = F.layer_norm(h, (width,), p("self_attn_layer_norm.weight"), p("self_attn_layer_norm.bias"))
        q, k, v = (F.linear(y, p("self_attn.%s_proj.weight" % r), p("self_attn.%s_proj.bias" % r)).view(tokens, AH, 64).transpose(0, 1) for r in "qkv")
        a = attention(q, k, v, mask).transpose(0, 1).reshape(tokens, width)
        h = h + F.linear(a, p("self_attn.out_proj.weight"), p("self_attn.out_proj.bias"))
        y = F.layer_norm(h, (width,), p("final_layer_norm.weight"), p("final_layer_norm.bias"))
        h = h + F.linear(F.gelu(F.linear(y, p("fc1.weight"), p("fc1.bias"))), p("fc2.weight"), p("fc2.bias"))
    h = F.layer_norm(h, (width,), P["audio_tower.ln_post.weight"], P["audio_tower.ln_post.bias"])
    h = F.gelu(F.linear(h, P["audio_tower.proj1.weight"], P["audio_tower.proj1.bias"]))
    return F.linear(h, P["audio_tower.proj2.weight"], P["audio_tower.proj2.bias"])


def attention(q, k, v, mask=None):
    scores = (q @ k.transpose(-1, -2)) / math.sqrt(q.shape[-1])
    if mask is not None:
        scores = scores + mask
    return torch.softmax(scores, dim=-1) @ v


def rms(x, w):
    return w * (x * torch.rsqrt(x.pow(2).mean(-1, keepdim=True) + 1e-6))


inv_freq = 1.0 / (theta ** (torch.arange(0, HD, 2, dtype=torch.float64) / HD))


def rope(x, start):
    length = x.shape[1]
    angle = (torch.arange(start, start + length, dtype=torch.float64)[:, None] * inv_freq[None]).float()
    cos, sin = torch.cos(angle), torch.sin(angle)
    a, b = x[..., :HD // 2], x[..., HD // 2:]
    return torch.cat([a * cos - b * sin, b * cos + a * sin], dim=-1)


def decoder(x, cache):
    start = cache[0][0].shape[1] if cache[0] else 0
    length = x.shape[0]
    for l in range(28):
        p = lambda r: P["model.layers.%d.%s" % (l, r)]  # noqa: E731
        y = rms(x, p("input_layernorm.weight"))
        q = rope(rms((y @ p("self_attn.q_proj.weight").T).view(length, TH, HD), p("self_attn.q_norm.weight")).transpose(0, 1), start)
        k = rope(rms((y @ p("self_attn.k_proj.weight").T).view(length, TKV, HD), p("self_attn.k_norm.weight")).transpose(0, 1), start)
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
    return rms(x[-1:], P["model.norm.weight"]) @ P["model.embed_tokens.weight"].T


def encode_plain(text):
    # The prompt's ordinary pieces: "system", "user", "assistant" and "\n" in the Qwen3 vocabulary.
    return {"system\n": [8948, 198], "\n": [198], "user\n": [872, 198], "assistant\n": [77091, 198]}[text]


start = time.perf_counter()
audio = encoder(features(samples))
encoding = time.perf_counter() - start
ids = ([special["<|im_start|>"]] + encode_plain("system\n") + [special["<|im_end|>"]] + encode_plain("\n") +
       [special["<|im_start|>"]] + encode_plain("user\n") + [special["<|audio_start|>"]] +
       [special["<|audio_pad|>"]] * audio.shape[0] + [special["<|audio_end|>"], special["<|im_end|>"]] +
       encode_plain("\n") + [special["<|im_start|>"]] + encode_plain("assistant\n"))
prefill_start = time.perf_counter()
hidden = P["model.embed_tokens.weight"][torch.tensor(ids)].clone()
hidden[torch.tensor(ids) == special["<|audio_pad|>"]] = audio
cache = [None] * 28
logits = decoder(hidden, cache)
prefilling = time.perf_counter() - prefill_start
decode_start = time.perf_counter()
generated = []
for i in range(steps):
    token = int(torch.argmax(logits[0]))
    generated.append(token)
    if i + 1 < steps:
        logits = decoder(P["model.embed_tokens.weight"][token:token + 1], cache)
decoding = time.perf_counter() - decode_start
total = time.perf_counter() - start
duration = samples.shape[0] / 16000
print("reference threads %d load %.2f s encoder %.3f s prefill %.3f s (%d positions) decode %.3f s total %.3f s rtf %.4f"
      % (threads, loading, encoding, prefilling, len(ids), decoding, total, total / duration))
print("tokens " + " ".join(str(t) for t in generated[:10]))
