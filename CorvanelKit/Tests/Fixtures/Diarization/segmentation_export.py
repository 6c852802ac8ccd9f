"""Segmentation networks built as PyTorch modules in the trained network's shape (SincNet front end whose filters
are computed from the learned band edges, bidirectional LSTM, linear layers, classifier, log-softmax) with random
weights, exported by torch.onnx.export at opset 17 as the published file is (input "input_values", output
"logits"), and PyTorch's own log-probabilities of one input for each. The published size and a tiny one, each
in both forms the published file may have: the filters folded into the first Conv's weight by a graph
optimiser, or left by the exporter as a computation on the band edges ("-unfolded"); plus exports the loader
must refuse.
Usage: segmentation_export.py <output folder>"""
import os
import sys
import warnings

import numpy as np
import torch
import torch.nn.functional as F

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "Inference"))
import safetensors_numpy as st  # noqa: E402
import segmentation_reference as ref  # noqa: E402

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = np.random.default_rng(105)
torch.manual_seed(105)
torch.set_num_threads(1)
warnings.filterwarnings("ignore")


class SincFilterbank(torch.nn.Module):
    """The band-pass filters as the trained network makes them on every call, from its learned edges."""

    def __init__(self, filters):
        super().__init__()
        self.low_hz_ = torch.nn.Parameter(torch.zeros(filters, 1))
        self.band_hz_ = torch.nn.Parameter(torch.zeros(filters, 1))
        self.register_buffer("window_", torch.zeros(ref.HALF))
        self.register_buffer("n_", torch.zeros(1, ref.HALF))

    def kernel(self):
        low = 50 + torch.abs(self.low_hz_)
        high = torch.clamp(low + 50 + torch.abs(self.band_hz_), 50, ref.RATE / 2)
        band = (high - low)[:, 0]
        ft_low, ft_high = low @ self.n_, high @ self.n_
        cos_left = (torch.sin(ft_high) - torch.sin(ft_low)) / (self.n_ / 2) * self.window_
        sin_left = (torch.cos(ft_low) - torch.cos(ft_high)) / (self.n_ / 2) * self.window_
        cos = torch.cat([cos_left, 2 * band[:, None], torch.flip(cos_left, dims=[1])], dim=1)
        sin = torch.cat([sin_left, torch.zeros_like(band[:, None]), -torch.flip(sin_left, dims=[1])], dim=1)
        return torch.cat([cos / (2 * band[:, None]), sin / (2 * band[:, None])], dim=0)[:, None, :]

    def forward(self, x):
        return F.conv1d(x, self.kernel(), stride=10)


class SincBlock(torch.nn.Module):
    def __init__(self, filters):
        super().__init__()
        self.filterbank = SincFilterbank(filters)

    def forward(self, x):
        return self.filterbank(x)


class SincNet(torch.nn.Module):
    def __init__(self, filters, channels):
        super().__init__()
        sizes = [2 * filters, channels[0], channels[1]]
        self.wav_norm1d = torch.nn.InstanceNorm1d(1, affine=True)
        self.conv1d = torch.nn.ModuleList([SincBlock(filters), torch.nn.Conv1d(sizes[0], sizes[1], 5),
                                           torch.nn.Conv1d(sizes[1], sizes[2], 5)])
        self.norm1d = torch.nn.ModuleList([torch.nn.InstanceNorm1d(s, affine=True) for s in sizes])

    def forward(self, x):
        x = self.wav_norm1d(x)
        for block, (conv, norm) in enumerate(zip(self.conv1d, self.norm1d)):
            x = conv(x)
            if block == 0:
                x = torch.abs(x)
            x = F.leaky_relu(norm(F.max_pool1d(x, 3, stride=3)))
        return x


class PyanNet(torch.nn.Module):
    def __init__(self, filters, channels, hidden, lstm_layers, linear):
        super().__init__()
        self.sincnet = SincNet(filters, channels)
        self.lstm = torch.nn.LSTM(channels[1], hidden, num_layers=lstm_layers, bidirectional=True, batch_first=True)
        widths = [2 * hidden] + list(linear)
        self.linear = torch.nn.ModuleList([torch.nn.Linear(a, b) for a, b in zip(widths[:-1], widths[1:])])
        self.classifier = torch.nn.Linear(widths[-1], 7)

    def forward(self, input_values):
        x = self.sincnet(input_values).transpose(1, 2)
        x, _ = self.lstm(x)
        for linear in self.linear:
            x = F.leaky_relu(linear(x))
        return F.log_softmax(self.classifier(x), dim=-1)


def module(weights, **sizes):
    network = PyanNet(**sizes)
    state = {k: torch.from_numpy(np.asarray(v)) for k, v in weights.items()}
    network.load_state_dict(state, strict=True)
    # Frozen, as in a published export: the exporter then folds the filters into the convolution's weight.
    for parameter in network.parameters():
        parameter.requires_grad_(False)
    return network.eval()


def export(network, path, samples, fold=True):
    """torch.onnx.export at opset 17; `fold` then does what the published file's graph optimiser did: the sinc
    filters, which the exporter leaves as a computation on the band edges, become the first Conv's weight."""
    torch.onnx.export(network, torch.from_numpy(samples)[None, None, :], path, opset_version=17,
                      input_names=["input_values"], output_names=["logits"],
                      dynamic_axes={"input_values": {0: "batch", 2: "samples"}, "logits": {0: "batch", 1: "frames"}})
    if not fold:
        return
    import onnx
    from onnx import numpy_helper
    model = onnx.load(path)
    graph = model.graph
    conv = next(n for n in graph.node if n.op_type == "Conv")
    filterbank = next(m for m in network.modules() if isinstance(m, SincFilterbank))
    with torch.no_grad():
        graph.initializer.append(numpy_helper.from_array(filterbank.kernel().numpy(), conv.input[1]))
    # Keep what the outputs need, in graph order.
    needed = {o.name for o in graph.output}
    kept = []
    for node in reversed(list(graph.node)):
        if any(o in needed for o in node.output) and conv.input[1] not in node.output:
            kept.append(node)
            needed.update(node.input)
    del graph.node[:]
    graph.node.extend(reversed(kept))
    initializers = [i for i in graph.initializer if i.name in needed]
    del graph.initializer[:]
    graph.initializer.extend(initializers)
    onnx.save(model, path)


def run(network, samples):
    with torch.no_grad():
        return network(torch.from_numpy(samples)[None, None, :])[0].numpy()


def speech_like(samples):
    t = np.arange(samples) / 16000
    voice = sum(0.2 * np.sin(2 * np.pi * f * t + p) for f, p in ((170, 0.1), (340, 0.9), (1100, 2.2), (2600, 0.5)))
    envelope = 0.5 + 0.5 * np.sin(2 * np.pi * 2.5 * t) * np.sin(2 * np.pi * 0.3 * t)
    return (voice * envelope + 0.05 * rng.standard_normal(samples)).astype(np.float32)


reference = {}
full_sizes = dict(filters=40, channels=(60, 60), hidden=128, lstm_layers=4, linear=(128, 128))
full = module(ref.random_weights(rng, **full_sizes), **full_sizes)
window = speech_like(160000)
export(full, os.path.join(out, "full.onnx"), window)
export(full, os.path.join(out, "full-unfolded.onnx"), window, fold=False)
reference["full.samples"] = ("F32", window)
reference["full.logprobs"] = ("F32", run(full, window))

tiny_sizes = dict(filters=4, channels=(6, 5), hidden=8, lstm_layers=2, linear=(8, 6))
tiny_weights = ref.random_weights(rng, **tiny_sizes)
tiny = module(tiny_weights, **tiny_sizes)
short = speech_like(4000)
export(tiny, os.path.join(out, "tiny.onnx"), short)
reference["tiny.samples"] = ("F32", short)
reference["tiny.logprobs"] = ("F32", run(tiny, short))
def speaking_weights(sizes):
    """The tiny network with weights set by hand instead of random ones: it hears speech. The filters pass the
    voice's bands, the convolutions and linear layers average their inputs, each LSTM passes on a squashed and
    smoothed copy of its input (input and output gates open, the forget gate partly, so that it holds over the
    gaps between syllables), and the classifier takes the first local voice where the result is high and
    silence elsewhere, so that a pass has spans of speech to tell apart."""
    weights = ref.random_weights(np.random.default_rng(0), **sizes)
    filters, hidden = sizes["filters"], sizes["hidden"]
    p = "sincnet.conv1d.0.filterbank."
    edges = np.array([100, 300, 700, 1500, 3000], np.float32)[: filters + 1]
    weights[p + "low_hz_"] = (edges[:-1] - 50)[:, None]
    weights[p + "band_hz_"] = (np.diff(edges) - 50)[:, None]
    for name, value in list(weights.items()):
        if name.startswith("sincnet.") and name.endswith(".weight") and "norm" in name:
            weights[name] = np.ones_like(value)
        elif name.startswith("sincnet.") and name.endswith(".bias"):
            weights[name] = np.zeros_like(value)
        elif name.startswith("sincnet.conv1d.") and name.endswith(".weight"):
            weights[name] = np.full_like(value, 1 / (value.shape[1] * value.shape[2]))
        elif name.startswith("lstm.weight_ih"):
            # Gates i, f, g, o in PyTorch's order; only the cell's candidate reads the input.
            value = np.zeros_like(value)
            value[2 * hidden : 3 * hidden] = 3 / value.shape[1]
            weights[name] = value
        elif name.startswith("lstm.weight_hh"):
            weights[name] = np.zeros_like(value)
        elif name.startswith("lstm.bias_ih"):
            value = np.zeros_like(value)
            value[:hidden], value[hidden : 2 * hidden], value[3 * hidden :] = 10, 1.7, 10
            weights[name] = value
        elif name.startswith("lstm.bias_hh"):
            weights[name] = np.zeros_like(value)
        elif name.startswith("linear."):
            weights[name] = (np.full_like(value, 1 / value.shape[1]) if name.endswith(".weight")
                             else np.zeros_like(value))
    classifier = np.zeros_like(weights["classifier.weight"])
    classifier[0], classifier[1] = -20 / classifier.shape[1], 20 / classifier.shape[1]
    weights["classifier.weight"] = classifier
    weights["classifier.bias"] = np.array([6, -6, -10, -10, -10, -10, -10], np.float32)
    return weights


# A network that hears speech, for passes that must find spans of it: local voice 1 wherever there is speech.
# Its equal weights (the two directions' biases) are shared by the exporter through Identity nodes.
speaking = module(speaking_weights(tiny_sizes), **tiny_sizes)
export(speaking, os.path.join(out, "speaking.onnx"), short)
export(speaking, os.path.join(out, "speaking-unfolded.onnx"), short, fold=False)
reference["speaking.samples"] = ("F32", short)
reference["speaking.logprobs"] = ("F32", run(speaking, short))
st.write(os.path.join(out, "reference.safetensors"), reference)


class Doubled(torch.nn.Module):
    """A network whose graph holds a computation the segmentation network does not have."""

    def __init__(self, inner):
        super().__init__()
        self.inner = inner

    def forward(self, input_values):
        return torch.erf(self.inner(input_values))


export(Doubled(tiny), os.path.join(out, "foreign-node.onnx"), short)
export(tiny, os.path.join(out, "tiny-unfolded.onnx"), short, fold=False)


class ErfFilterbank(SincFilterbank):
    """Filters computed by a step the trained network's filters do not have."""

    def kernel(self):
        return torch.erf(super().kernel())


odd = module(tiny_weights, **tiny_sizes)
odd.sincnet.conv1d[0].filterbank.__class__ = ErfFilterbank
export(odd, os.path.join(out, "foreign-filters.onnx"), short, fold=False)
