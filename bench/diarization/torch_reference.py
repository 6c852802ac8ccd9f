"""The diarizer's model work through PyTorch on the CPU in float32, on the same windows: the segmentation
network (torch.nn.LSTM and torch.nn.functional on the file's weights) over the consecutive 10 s windows, then
over windows a second apart, and the voice embedder (bench/embedder's PyTorch network) on stretches of the
lengths ours embedded in each phase. PyTorch's convolutions of the embedder are slow on this platform's build,
so with a limit only that many stretches of each phase, spread evenly over its list, are embedded and their
time is scaled to the whole list (said on the output line).
Usage: torch_reference.py <segmentation.onnx> <embedder folder> <samples.f32> <threads> <plan file> [limit]"""
import math
import os
import sys
import time

import numpy as np
import onnx
import torch
import torch.nn.functional as F
from onnx import numpy_helper

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "embedder"))
import torch_reference as embedder  # noqa: E402

segmentation_path, embedder_folder, samples_path, threads, plan_path = sys.argv[1:6]
threads = int(threads)
limit = int(sys.argv[6]) if len(sys.argv) > 6 and int(sys.argv[6]) > 0 else None
torch.set_num_threads(threads)
torch.set_grad_enabled(False)

W = {t.name: torch.from_numpy(numpy_helper.to_array(t).copy()) for t in onnx.load(segmentation_path).graph.initializer}
embedder.load(embedder_folder)

p = "sincnet.conv1d.0.filterbank."
low = 50 + W[p + "low_hz_"].abs()
high = torch.clamp(low + 50 + W[p + "band_hz_"].abs(), 50, 8000)
band = (high - low)[:, 0]
n = W[p + "n_"]
cos_left = (torch.sin(high @ n) - torch.sin(low @ n)) / (n / 2) * W[p + "window_"]
sin_left = (torch.cos(low @ n) - torch.cos(high @ n)) / (n / 2) * W[p + "window_"]
cos = torch.cat([cos_left, 2 * band[:, None], cos_left.flip(1)], 1) / (2 * band[:, None])
sin = torch.cat([sin_left, torch.zeros_like(band)[:, None], -sin_left.flip(1)], 1) / (2 * band[:, None])
KERNEL = torch.cat([cos, sin])[:, None, :]

layers = 0
while "lstm.weight_ih_l%d" % layers in W:
    layers += 1
hidden = W["lstm.weight_hh_l0"].shape[1]
LSTM = torch.nn.LSTM(W["lstm.weight_ih_l0"].shape[1], hidden, num_layers=layers, bidirectional=True, batch_first=True)
LSTM.load_state_dict({k[len("lstm."):]: v for k, v in W.items() if k.startswith("lstm.")})
LSTM.eval()


def segment(chunk):
    x = F.instance_norm(chunk[None, None, :], weight=W["sincnet.wav_norm1d.weight"], bias=W["sincnet.wav_norm1d.bias"])
    x = F.conv1d(x, KERNEL, stride=10).abs()
    for block in range(3):
        if block > 0:
            x = F.conv1d(x, W["sincnet.conv1d.%d.weight" % block], W["sincnet.conv1d.%d.bias" % block])
        x = F.instance_norm(F.max_pool1d(x, 3, 3), weight=W["sincnet.norm1d.%d.weight" % block],
                            bias=W["sincnet.norm1d.%d.bias" % block])
        x = F.leaky_relu(x)
    x, _ = LSTM(x.transpose(1, 2))
    layer = 0
    while "linear.%d.weight" % layer in W:
        x = F.leaky_relu(F.linear(x, W["linear.%d.weight" % layer], W["linear.%d.bias" % layer]))
        layer += 1
    return F.log_softmax(F.linear(x, W["classifier.weight"], W["classifier.bias"]), dim=-1)[0]


samples = torch.from_numpy(np.fromfile(samples_path, dtype=np.float32))
plan = {}
with open(plan_path) as f:
    for line in f:
        fields = line.split()
        plan[fields[0]] = [int(v) for v in fields[1:]]


def window(start):
    chunk = torch.zeros(160000)
    piece = samples[start:start + 160000]
    chunk[:piece.shape[0]] = piece
    return chunk


timed = []


def run(starts, lengths):
    """Seconds of the segmentations and the embeddings (scaled when only some are embedded)."""
    begin = time.perf_counter()
    for s in starts:
        torch.exp(segment(window(s)))  # the soft marginals are a product away
    seconds = time.perf_counter() - begin
    chosen = lengths
    if limit is not None and len(lengths) > limit:
        chosen = [lengths[int(i * len(lengths) / limit)] for i in range(limit)]
    begin = time.perf_counter()
    for length in chosen:
        embedder.embed(samples[:length])
    if chosen:
        seconds += (time.perf_counter() - begin) * sum(lengths) / sum(chosen)
    timed.append("%d of %d" % (len(chosen), len(lengths)))
    return seconds


segment(window(0))  # warm-up
count = samples.shape[0]
diarizing = run(range(0, count, 160000), plan["diarization"])
frames = math.ceil(count / 270)
measuring = run([270 * f for f in range(0, frames, 59)], plan["activity"])
print("reference threads %d diarization %.4f activity %.4f embedded %s, %s" % (threads, diarizing, measuring, *timed))
print("logprobs " + " ".join("%.6f" % v for v in segment(window(0))[100].tolist()))
