"""The full-size forced aligner (Qwen3-ForcedAligner-0.6B) with random weights in the mlx-community layout:
bfloat16 encoder with [O, kH, kW, I] convolutions, 8-bit text side, embedding and class head in groups of 64
with bfloat16 scales, and the real Qwen3 vocabulary with the audio and timestamp tokens added.
Usage: make_model.py <output folder> <Qwen3 tokenizer package folder>"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import qwen_model  # noqa: E402

out, package = sys.argv[1], sys.argv[2]
AW, ALAYERS, AHEADS, AFFN, OUT, CONV = 1024, 24, 16, 4096, 1024, 480
TW, TLAYERS, THEADS, TKV, HD, TFFN, VOCAB, CLASSES = 1024, 28, 16, 8, 128, 3072, 152064, 5000
model = qwen_model.Repository(601, "BF16")
model.encoder(conv=CONV, width=AW, layers=ALAYERS, ffn=AFFN, out=OUT)
model.decoder(width=TW, layers=TLAYERS, heads=THEADS, kv_heads=TKV, head_width=HD, ffn=TFFN, vocab=VOCAB)
model.q8("lm_head", model.randn(CLASSES, TW, scale=TW ** -0.5))

quantization = {"group_size": 64, "bits": 8, "mode": "affine"}
config = {"model_type": "qwen3_asr", "timestamp_token_id": 151705, "timestamp_segment_time": 80.0,
          "classify_num": CLASSES, "quantization": quantization, "quantization_config": quantization,
          "thinker_config": {
              "model_type": "qwen3_forced_aligner",
              "audio_config": {"d_model": AW, "encoder_attention_heads": AHEADS, "encoder_layers": ALAYERS,
                               "encoder_ffn_dim": AFFN, "num_mel_bins": 128, "n_window": 50,
                               "n_window_infer": 800, "output_dim": OUT, "downsample_hidden_size": CONV},
              "text_config": {"hidden_size": TW, "num_hidden_layers": TLAYERS, "num_attention_heads": THEADS,
                              "num_key_value_heads": TKV, "head_dim": HD, "intermediate_size": TFFN,
                              "rope_theta": 1000000.0, "rms_norm_eps": 1e-6, "vocab_size": VOCAB,
                              "tie_word_embeddings": False}}}
model.write(out, config, package)
