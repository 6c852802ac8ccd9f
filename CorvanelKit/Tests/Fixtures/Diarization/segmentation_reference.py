"""A plain numpy pass of the speaker-segmentation network (float64), from a dict of weights named as the
trained network names them, random weights of any size, and the ONNX file that holds such weights as
initializers (the layout our loader reads)."""
import numpy as np

RATE = 16000
KERNEL = 251
HALF = KERNEL // 2
EPS = 1e-5
SLOPE = 0.01


def instance_norm(x, weight, bias):
    """x [C, L]: each channel over time, then the affine weights."""
    mean = x.mean(axis=1, keepdims=True)
    var = ((x - mean) ** 2).mean(axis=1, keepdims=True)
    return (x - mean) / np.sqrt(var + EPS) * weight[:, None] + bias[:, None]


def leaky(x):
    return np.where(x < 0, SLOPE * x, x)


def max_pool(x):
    frames = (x.shape[1] - 3) // 3 + 1 if x.shape[1] >= 3 else 0
    return x[:, :3 * frames].reshape(x.shape[0], frames, 3).max(axis=2)


def conv1d(x, w, b=None, stride=1):
    """x [Cin, L], w [Cout, Cin, K] → [Cout, Lout] (no padding)."""
    k = w.shape[2]
    if x.shape[1] < k:
        return np.zeros((w.shape[0], 0))
    windows = np.lib.stride_tricks.sliding_window_view(x, k, axis=1)[:, ::stride, :]  # [Cin, Lout, K]
    out = np.einsum("ctk,ock->ot", windows, w)
    return out + b[:, None] if b is not None else out


def sinc_filters(low_hz, band_hz, window, n):
    """[2F, 251]: cosine filters then sine filters, as the learned band edges give them."""
    low = 50 + np.abs(low_hz)                                        # [F, 1]
    high = np.clip(low + 50 + np.abs(band_hz), 50, RATE / 2)         # [F, 1]
    band = (high - low)[:, 0]
    ft_low, ft_high = low @ n, high @ n                              # [F, 125]
    cos_left = (np.sin(ft_high) - np.sin(ft_low)) / (n / 2) * window
    sin_left = (np.cos(ft_low) - np.cos(ft_high)) / (n / 2) * window
    cos = np.concatenate([cos_left, 2 * band[:, None], cos_left[:, ::-1]], axis=1)
    sin = np.concatenate([sin_left, np.zeros((len(band), 1)), -sin_left[:, ::-1]], axis=1)
    return np.concatenate([cos / (2 * band[:, None]), sin / (2 * band[:, None])], axis=0)


def sigmoid(x):
    return 1 / (1 + np.exp(-x))


def lstm(x, w_ih, w_hh, b_ih, b_hh, reverse):
    hidden = w_hh.shape[1]
    h, c = np.zeros(hidden), np.zeros(hidden)
    out = np.zeros((x.shape[0], hidden))
    steps = range(x.shape[0] - 1, -1, -1) if reverse else range(x.shape[0])
    for t in steps:
        g = w_ih @ x[t] + b_ih + w_hh @ h + b_hh
        i, f, cell, o = np.split(g, 4)
        c = sigmoid(f) * c + sigmoid(i) * np.tanh(cell)
        h = sigmoid(o) * np.tanh(c)
        out[t] = h
    return out


def layers(weights, prefix):
    count = 0
    while f"{prefix}{count}.weight" in weights or f"{prefix}{count}" in weights:
        count += 1
    return count


def forward(weights, samples):
    """samples [L] → [frames, 7] log-probabilities."""
    W = {k: np.asarray(v, np.float64) for k, v in weights.items()}
    x = np.asarray(samples, np.float64)[None, :]
    x = instance_norm(x, W["sincnet.wav_norm1d.weight"], W["sincnet.wav_norm1d.bias"])
    p = "sincnet.conv1d.0.filterbank."
    kernel = sinc_filters(W[p + "low_hz_"], W[p + "band_hz_"], W[p + "window_"], W[p + "n_"])
    x = np.abs(conv1d(x, kernel[:, None, :], stride=10))
    x = leaky(instance_norm(max_pool(x), W["sincnet.norm1d.0.weight"], W["sincnet.norm1d.0.bias"]))
    for block in (1, 2):
        x = conv1d(x, W[f"sincnet.conv1d.{block}.weight"], W[f"sincnet.conv1d.{block}.bias"])
        x = leaky(instance_norm(max_pool(x), W[f"sincnet.norm1d.{block}.weight"], W[f"sincnet.norm1d.{block}.bias"]))
    x = x.T
    layer = 0
    while f"lstm.weight_ih_l{layer}" in W:
        halves = []
        for suffix, reverse in (("", False), ("_reverse", True)):
            halves.append(lstm(x, W[f"lstm.weight_ih_l{layer}{suffix}"], W[f"lstm.weight_hh_l{layer}{suffix}"],
                               W[f"lstm.bias_ih_l{layer}{suffix}"], W[f"lstm.bias_hh_l{layer}{suffix}"], reverse))
        x = np.concatenate(halves, axis=1)
        layer += 1
    layer = 0
    while f"linear.{layer}.weight" in W:
        x = leaky(x @ W[f"linear.{layer}.weight"].T + W[f"linear.{layer}.bias"])
        layer += 1
    logits = x @ W["classifier.weight"].T + W["classifier.bias"]
    top = logits.max(axis=1, keepdims=True)
    return logits - top - np.log(np.exp(logits - top).sum(axis=1, keepdims=True))


POWERSET = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1], [1, 1, 0], [1, 0, 1], [0, 1, 1]], np.float64)


def activities(log_probabilities):
    return np.exp(log_probabilities) @ POWERSET


def random_weights(rng, filters=40, channels=(60, 60), hidden=128, lstm_layers=4, linear=(128, 128)):
    """Weights of the given sizes, drawn like a freshly made network's, the band edges spread over the
    spectrum as a trained filterbank's are. The LSTM's and the linear layers' weights are drawn wider than a
    fresh network's so that the classes' probabilities move from frame to frame, as a trained network's do."""
    def uniform(shape, fan_in):
        bound = 1 / np.sqrt(fan_in)
        return rng.uniform(-bound, bound, shape)

    W = {}
    W["sincnet.wav_norm1d.weight"] = rng.uniform(0.5, 1.5, (1,))
    W["sincnet.wav_norm1d.bias"] = rng.uniform(-0.1, 0.1, (1,))
    edges = np.sort(rng.uniform(30, 7000, filters + 1))
    p = "sincnet.conv1d.0.filterbank."
    W[p + "low_hz_"] = (edges[:-1] - 50)[:, None]
    W[p + "band_hz_"] = np.maximum(np.diff(edges) - 50, 1.0)[:, None] * rng.choice([-1, 1], (filters, 1))
    lin = np.linspace(0, KERNEL / 2 - 1, HALF)
    W[p + "window_"] = 0.54 - 0.46 * np.cos(2 * np.pi * lin / KERNEL)
    W[p + "n_"] = (2 * np.pi * np.arange(-HALF, 0) / RATE)[None, :]
    sizes = [2 * filters, channels[0], channels[1]]
    for block in range(3):
        W[f"sincnet.norm1d.{block}.weight"] = rng.uniform(0.5, 1.5, (sizes[block],))
        W[f"sincnet.norm1d.{block}.bias"] = rng.uniform(-0.2, 0.2, (sizes[block],))
    for block in (1, 2):
        W[f"sincnet.conv1d.{block}.weight"] = uniform((sizes[block], sizes[block - 1], 5), sizes[block - 1] * 5)
        W[f"sincnet.conv1d.{block}.bias"] = uniform((sizes[block],), sizes[block - 1] * 5)
    for layer in range(lstm_layers):
        inputs = channels[1] if layer == 0 else 2 * hidden
        for suffix in ("", "_reverse"):
            W[f"lstm.weight_ih_l{layer}{suffix}"] = 2 * uniform((4 * hidden, inputs), hidden)
            W[f"lstm.weight_hh_l{layer}{suffix}"] = 2 * uniform((4 * hidden, hidden), hidden)
            W[f"lstm.bias_ih_l{layer}{suffix}"] = uniform((4 * hidden,), hidden)
            W[f"lstm.bias_hh_l{layer}{suffix}"] = uniform((4 * hidden,), hidden)
    width = 2 * hidden
    for layer, size in enumerate(linear):
        W[f"linear.{layer}.weight"] = 4 * uniform((size, width), width)
        W[f"linear.{layer}.bias"] = uniform((size,), width)
        width = size
    W["classifier.weight"] = 6 * uniform((7, width), width)
    W["classifier.bias"] = uniform((7,), width)
    return {k: np.asarray(v, np.float32) for k, v in W.items()}


def write_onnx(path, weights):
    """The weights as float32 initializers under their names, in a graph that names the model's input and
    output; what lies between them is not ours to read."""
    import onnx
    from onnx import TensorProto, helper, numpy_helper

    initializers = [numpy_helper.from_array(np.asarray(v, np.float32), k) for k, v in weights.items()]
    graph = helper.make_graph(
        [helper.make_node("Identity", ["classifier.bias"], ["output"])], "segmentation",
        [helper.make_tensor_value_info("input_values", TensorProto.FLOAT, ["batch", 1, "samples"])],
        [helper.make_tensor_value_info("output", TensorProto.FLOAT, ["batch", "frames", 7])], initializers)
    onnx.save(helper.make_model(graph, producer_name="corvanel-tests"), path)
