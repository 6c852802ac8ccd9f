"""The same alignment in PyTorch on the CPU in float32 on the same weights and input ids: the encoder, one
causal pass of the decoder over every position, and the class head at the timestamp tokens. Where our encoder's
outputs lie beside the ids (audio.f32), they are compared: random weights give every timestamp one class,
so the classes alone would show little.
Usage: torch_reference.py <model folder> <samples.f32> <ids.i32> <threads>"""
import os
import sys
import time

import numpy as np
import torch

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import qwen_torch as qt  # noqa: E402

folder, samples_path, ids_path, threads = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
torch.set_num_threads(threads)
torch.set_grad_enabled(False)

load_start = time.perf_counter()
P, config, special = qt.load(folder)
decoder = qt.Decoder(P, qt.find(config, "rope_theta"))
loading = time.perf_counter() - load_start

samples = torch.from_numpy(np.fromfile(samples_path, dtype=np.float32))
ids = torch.from_numpy(np.fromfile(ids_path, dtype=np.int32).astype(np.int64))
timestamp = qt.find(config, "timestamp_token_id")

start = time.perf_counter()
audio = qt.encoder(P, qt.features(samples), qt.find(config, "encoder_attention_heads"))
encoding = time.perf_counter() - start
pads = ids == special["<|audio_pad|>"]
if int(pads.sum()) != audio.shape[0]:
    sys.exit("aligner-rtf: the ids hold %d audio placeholders for %d encoder outputs" % (int(pads.sum()), audio.shape[0]))
decoder_start = time.perf_counter()
hidden = P["model.embed_tokens.weight"][ids].clone()
hidden[pads] = audio
states = decoder.run(hidden, decoder.new_cache())
classes = torch.argmax(states[ids == timestamp] @ P["lm_head.weight"].T, dim=-1)
decoding = time.perf_counter() - decoder_start
total = time.perf_counter() - start
duration = samples.shape[0] / 16000
print("reference threads %d load %.2f s encoder %.3f s decoder %.3f s (%d positions) total %.3f s rtf %.4f"
      % (threads, loading, encoding, decoding, len(ids), total, total / duration))
print("classes " + " ".join(str(int(c)) for c in classes[:10]))
ours_path = os.path.join(os.path.dirname(os.path.abspath(ids_path)), "audio.f32")
if os.path.exists(ours_path):
    ours = torch.from_numpy(np.fromfile(ours_path, dtype=np.float32))
    if ours.numel() != audio.numel():
        sys.exit("aligner-rtf: our encoder gave %d values, the reference %d" % (ours.numel(), audio.numel()))
    print("encoder outputs: largest difference %.2e of largest value %.2e"
          % (float((ours.view_as(audio) - audio).abs().max()), float(audio.abs().max())))
