"""The full-size 0.6B speech model with random weights in the "-MLX-8bit" repository layout: float16 encoder
with [O, kH, kW, I] convolutions, 8-bit decoder and embedding in groups of 64 with float16 scales, the output
head tied to the embedding, and the real Qwen3 vocabulary with the audio tokens added.
Usage: make_model.py <output folder> <Qwen3 tokenizer package folder>"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import qwen_model  # noqa: E402

out, package = sys.argv[1], sys.argv[2]
TW, TLAYERS, VOCAB = 1024, 28, 151936
model = qwen_model.Repository(600, "F16")
model.encoder(conv=480, width=896, layers=18, ffn=3584, out=1024)
model.decoder(width=TW, layers=TLAYERS, heads=16, kv_heads=8, head_width=128, ffn=3072, vocab=VOCAB)
# The published file's own schema, whose audio numbers do not describe its encoder: sizes come from the tensors.
config = {"audio_encoder": {"hidden_size": 768, "num_layers": 12, "num_heads": 12},
          "text_decoder": {"hidden_size": TW, "num_layers": TLAYERS, "rope_theta": 1000000.0,
                           "rms_norm_eps": 1e-6, "vocab_size": VOCAB},
          "quantization_config": {"bits": 8, "group_size": 64, "quant_method": "minmax"}}
model.write(out, config, package)
