"""The same pass in PyTorch on the CPU in float32 on the same weights: the encoder, the prompt prefilled
into a key/value cache, then greedy tokens through the tied output head.
Usage: torch_reference.py <model folder> <samples.f32> <threads> <tokens>"""
import os
import sys
import time

import numpy as np
import torch

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import qwen_torch as qt  # noqa: E402

folder, samples_path, threads, steps = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
torch.set_num_threads(threads)
torch.set_grad_enabled(False)

load_start = time.perf_counter()
P, config, special = qt.load(folder)
decoder = qt.Decoder(P, qt.find(config, "rope_theta"))
embedding = P["model.embed_tokens.weight"]
# The published config's audio numbers do not describe the encoder: its heads are 64 wide.
heads = P["audio_tower.conv_out.weight"].shape[0] // 64
loading = time.perf_counter() - load_start

samples = torch.from_numpy(np.fromfile(samples_path, dtype=np.float32))


def encode_plain(text):
    # The prompt's ordinary pieces: "system", "user", "assistant" and "\n" in the Qwen3 vocabulary.
    return {"system\n": [8948, 198], "\n": [198], "user\n": [872, 198], "assistant\n": [77091, 198]}[text]


start = time.perf_counter()
audio = qt.encoder(P, qt.features(samples), heads)
encoding = time.perf_counter() - start
ids = ([special["<|im_start|>"]] + encode_plain("system\n") + [special["<|im_end|>"]] + encode_plain("\n") +
       [special["<|im_start|>"]] + encode_plain("user\n") + [special["<|audio_start|>"]] +
       [special["<|audio_pad|>"]] * audio.shape[0] + [special["<|audio_end|>"], special["<|im_end|>"]] +
       encode_plain("\n") + [special["<|im_start|>"]] + encode_plain("assistant\n"))
prefill_start = time.perf_counter()
hidden = embedding[torch.tensor(ids)].clone()
hidden[torch.tensor(ids) == special["<|audio_pad|>"]] = audio
cache = decoder.new_cache()
logits = decoder.run(hidden, cache)[-1:] @ embedding.T
prefilling = time.perf_counter() - prefill_start
decode_start = time.perf_counter()
generated = []
for i in range(steps):
    token = int(torch.argmax(logits[0]))
    generated.append(token)
    if i + 1 < steps:
        logits = decoder.run(embedding[token:token + 1], cache) @ embedding.T
decoding = time.perf_counter() - decode_start
total = time.perf_counter() - start
duration = samples.shape[0] / 16000
print("reference threads %d load %.2f s encoder %.3f s prefill %.3f s (%d positions) decode %.3f s total %.3f s rtf %.4f"
      % (threads, loading, encoding, prefilling, len(ids), decoding, total, total / duration))
print("tokens " + " ".join(str(t) for t in generated[:10]))
