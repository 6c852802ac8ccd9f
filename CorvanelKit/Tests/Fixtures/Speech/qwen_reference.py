"""An independent numpy forward pass of the speech model, in float64: features, audio encoder, text decoder
and greedy decoding. Written from the published model code's definitions, not from our C++."""
import numpy as np

SAMPLE_RATE = 16000
N_FFT = 400
HOP = 160


def hertz_to_mel(freq):
    freq = np.asarray(freq, dtype=np.float64)
    mels = 3.0 * freq / 200.0
    logstep = 27.0 / np.log(6.4)
    return np.where(freq >= 1000.0, 15.0 + np.log(np.maximum(freq, 1e-12) / 1000.0) * logstep, mels)


def mel_to_hertz(mels):
    mels = np.asarray(mels, dtype=np.float64)
    freq = 200.0 * mels / 3.0
    logstep = np.log(6.4) / 27.0
    return np.where(mels >= 15.0, 1000.0 * np.exp(logstep * (mels - 15.0)), freq)


def mel_filters(n_mels=128):
    """[n_fft/2+1, n_mels], triangles between mel-spaced edges with Slaney's area normalisation."""
    fft_freqs = np.linspace(0, SAMPLE_RATE // 2, N_FFT // 2 + 1)
    mel_freqs = np.linspace(hertz_to_mel(0.0), hertz_to_mel(8000.0), n_mels + 2)
    filter_freqs = mel_to_hertz(mel_freqs)
    filter_diff = np.diff(filter_freqs)
    slopes = np.expand_dims(filter_freqs, 0) - np.expand_dims(fft_freqs, 1)
    down = -slopes[:, :-2] / filter_diff[:-1]
    up = slopes[:, 2:] / filter_diff[1:]
    filters = np.maximum(np.zeros(1), np.minimum(down, up))
    enorm = 2.0 / (filter_freqs[2:n_mels + 2] - filter_freqs[:n_mels])
    return filters * np.expand_dims(enorm, 0)


def log_mel(samples, n_mels=128):
    """[n_mels, len // 160] in float64."""
    x = np.asarray(samples, dtype=np.float64)
    if len(x) < HOP:
        return np.zeros((n_mels, 0))
    padded = np.pad(x, (N_FFT // 2, N_FFT // 2), mode="reflect")
    window = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(N_FFT) / N_FFT)
    count = 1 + (len(padded) - N_FFT) // HOP
    frames = np.stack([padded[i * HOP:i * HOP + N_FFT] * window for i in range(count)])
    power = np.abs(np.fft.rfft(frames, axis=1)) ** 2
    mel = mel_filters(n_mels).T @ power.T
    log_spec = np.log10(np.maximum(mel, 1e-10))[:, :-1]
    log_spec = np.maximum(log_spec, log_spec.max() - 8.0)
    return (log_spec + 4.0) / 4.0


_erf = np.frompyfunc(__import__("math").erf, 1, 1)


def gelu(x):
    return 0.5 * x * (1.0 + _erf(x / np.sqrt(2.0)).astype(np.float64))


def prepared(samples):
    """At least 0.5 s, scaled down when the peak exceeds 1, clipped to [-1, 1]."""
    x = np.asarray(samples, dtype=np.float32).astype(np.float64)
    peak = np.abs(x).max() if len(x) else 0.0
    if peak > 1.0:
        x = x / peak
    x = np.clip(x, -1.0, 1.0)
    if len(x) < 8000:
        x = np.concatenate([x, np.zeros(8000 - len(x))])
    return x


def conv_length(n):
    return (n - 1) // 2 + 1


def chunk_tokens(frames):
    return conv_length(conv_length(conv_length(frames)))


def conv2d_stride2(x, w, b):
    """x [N, C, H, W], w [O, C, 3, 3]: stride 2, zero padding 1."""
    n, c, h, wd = x.shape
    xp = np.pad(x, ((0, 0), (0, 0), (1, 1), (1, 1)))
    ho, wo = conv_length(h), conv_length(wd)
    out = np.zeros((n, w.shape[0], ho, wo))
    for i in range(3):
        for j in range(3):
            window = xp[:, :, i:i + 2 * ho:2, j:j + 2 * wo:2]
            out += np.tensordot(w[:, :, i, j], window, axes=([1], [1])).transpose(1, 0, 2, 3)
    return out + b[None, :, None, None]


def layer_norm(x, w, b, eps=1e-5):
    mean = x.mean(-1, keepdims=True)
    var = ((x - mean) ** 2).mean(-1, keepdims=True)
    return (x - mean) / np.sqrt(var + eps) * w + b


def softmax(x):
    e = np.exp(x - x.max(-1, keepdims=True))
    return e / e.sum(-1, keepdims=True)


def audio_encoder(mel, W, heads, chunk=100, window_chunks=8):
    """mel [128, T] -> [tokens, output width]; W holds float64 weights under the checkpoint's names,
    convolutions [O, I, kH, kW]."""
    frames = mel.shape[1]
    count = -(-frames // chunk)
    lengths = [chunk] * count
    if frames % chunk:
        lengths[-1] = frames % chunk
    longest = max(lengths)
    batch = np.zeros((count, 1, mel.shape[0], longest))
    for k in range(count):
        batch[k, 0, :, :lengths[k]] = mel[:, k * chunk:k * chunk + lengths[k]]
    x = gelu(conv2d_stride2(batch, W["conv2d1.weight"], W["conv2d1.bias"]))
    x = gelu(conv2d_stride2(x, W["conv2d2.weight"], W["conv2d2.bias"]))
    x = gelu(conv2d_stride2(x, W["conv2d3.weight"], W["conv2d3.bias"]))
    n, c, f, t = x.shape
    x = x.transpose(0, 3, 1, 2).reshape(n, t, c * f) @ W["conv_out.weight"].T
    width = x.shape[-1]
    half = width // 2
    inv = np.exp(-np.log(10000.0) / (half - 1) * np.arange(half))
    scaled = np.arange(t)[:, None] * inv[None, :]
    x = x + np.concatenate([np.sin(scaled), np.cos(scaled)], axis=1)[None]
    h = np.concatenate([x[k, :chunk_tokens(lengths[k])] for k in range(count)])
    window = chunk_tokens(longest) * window_chunks
    tokens = h.shape[0]
    allowed = np.zeros((tokens, tokens), dtype=bool)
    for start in range(0, tokens, window):
        allowed[start:start + window, start:start + window] = True
    hd = width // heads
    layers = sorted({int(k.split(".")[1]) for k in W if k.startswith("layers.")})
    for l in layers:
        p = lambda role: W["layers.%d.%s" % (l, role)]  # noqa: E731
        y = layer_norm(h, p("self_attn_layer_norm.weight"), p("self_attn_layer_norm.bias"))
        q = (y @ p("self_attn.q_proj.weight").T + p("self_attn.q_proj.bias")).reshape(tokens, heads, hd)
        k = (y @ p("self_attn.k_proj.weight").T + p("self_attn.k_proj.bias")).reshape(tokens, heads, hd)
        v = (y @ p("self_attn.v_proj.weight").T + p("self_attn.v_proj.bias")).reshape(tokens, heads, hd)
        scores = (q.transpose(1, 0, 2) @ k.transpose(1, 2, 0)) / np.sqrt(hd)
        scores = np.where(allowed[None], scores, -np.inf)
        attended = (softmax(scores) @ v.transpose(1, 0, 2)).transpose(1, 0, 2).reshape(tokens, width)
        h = h + attended @ p("self_attn.out_proj.weight").T + p("self_attn.out_proj.bias")
        y = layer_norm(h, p("final_layer_norm.weight"), p("final_layer_norm.bias"))
        y = gelu(y @ p("fc1.weight").T + p("fc1.bias"))
        h = h + y @ p("fc2.weight").T + p("fc2.bias")
    h = layer_norm(h, W["ln_post.weight"], W["ln_post.bias"])
    h = gelu(h @ W["proj1.weight"].T + W["proj1.bias"])
    return h @ W["proj2.weight"].T + W["proj2.bias"]


def rms_norm(x, w, eps):
    return w * x / np.sqrt((x * x).mean(-1, keepdims=True) + eps)


def rope(x, theta):
    """x [L, H, D], positions 0..L-1, rotate-half pairs (i, i + D/2)."""
    length, _, d = x.shape
    half = d // 2
    inv = theta ** (-2.0 * np.arange(half) / d)
    angle = np.arange(length)[:, None] * inv[None, :]
    cos, sin = np.cos(angle)[:, None, :], np.sin(angle)[:, None, :]
    a, b = x[..., :half], x[..., half:]
    return np.concatenate([a * cos - b * sin, b * cos + a * sin], axis=-1)


def text_logits(hidden, T, heads, kv_heads, theta, eps):
    """hidden [L, W] -> logits [L, V], attending causally over all positions at once (no cache)."""
    length, width = hidden.shape
    hd = T["layers.0.self_attn.q_norm.weight"].shape[0]
    layers = sorted({int(k.split(".")[1]) for k in T if k.startswith("layers.")})
    causal = np.tril(np.ones((length, length), dtype=bool))
    group = heads // kv_heads
    x = hidden
    for l in layers:
        p = lambda role: T["layers.%d.%s" % (l, role)]  # noqa: E731
        y = rms_norm(x, p("input_layernorm.weight"), eps)
        q = rms_norm((y @ p("self_attn.q_proj.weight").T).reshape(length, heads, hd), p("self_attn.q_norm.weight"), eps)
        k = rms_norm((y @ p("self_attn.k_proj.weight").T).reshape(length, kv_heads, hd), p("self_attn.k_norm.weight"), eps)
        v = (y @ p("self_attn.v_proj.weight").T).reshape(length, kv_heads, hd)
        q, k = rope(q, theta), rope(k, theta)
        k, v = np.repeat(k, group, axis=1), np.repeat(v, group, axis=1)
        scores = (q.transpose(1, 0, 2) @ k.transpose(1, 2, 0)) / np.sqrt(hd)
        scores = np.where(causal[None], scores, -np.inf)
        attended = (softmax(scores) @ v.transpose(1, 0, 2)).transpose(1, 0, 2).reshape(length, heads * hd)
        x = x + attended @ p("self_attn.o_proj.weight").T
        y = rms_norm(x, p("post_attention_layernorm.weight"), eps)
        gate = y @ p("mlp.gate_proj.weight").T
        x = x + ((gate / (1.0 + np.exp(-gate))) * (y @ p("mlp.up_proj.weight").T)) @ p("mlp.down_proj.weight").T
    x = rms_norm(x, T["norm.weight"], eps)
    return x @ T["lm_head.weight"].T
