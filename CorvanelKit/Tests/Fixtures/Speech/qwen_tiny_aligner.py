"""Tiny forced aligners of the real architecture with random weights, and the numpy pass of each: the words,
the input ids, the class logits at the timestamp tokens, the chosen classes and the corrected times.
Usage: qwen_tiny_aligner.py <output folder>

Folders written:
  community      the mlx-community layout (qwen_tiny_repository.write_community): no "thinker.", convolutions
                 [O, kH, kW, I], bfloat16, 8-bit text side with its class head quantized too, an index
  thinker        original names with "thinker.", convolutions [O, I, kH, kW], float16 throughout
  no-head, wrong-classes   copies of community with one fault each
"""
import json
import os
import sys
import unicodedata

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
import numpy as np  # noqa: E402

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "Inference"))
import qwen_byte_tokenizer as tok  # noqa: E402
import qwen_reference as ref  # noqa: E402
import qwen_tiny_repository as tiny  # noqa: E402
import safetensors_numpy as st  # noqa: E402
from qwen_tiny_repository import HD, SPECIAL, THEADS, TKV, TLAYERS, TW, VOCAB  # noqa: E402

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = np.random.default_rng(4711)

# The aligner's encoder differs from the speech model's: heads of 32 here, which only the config can tell.
CONV, AW, ALAYERS, AHEADS, AFFN = 8, 96, 2, 3, 192
CLASSES, SEGMENT = 48, 80.0
THETA, EPS = 1000000.0, 1e-6

base = tiny.random_weights(rng, CONV, AW, ALAYERS, AFFN)
# A faint timestamp embedding: what its positions hold then comes from the audio and words they attend to,
# so the classes vary along the text instead of repeating the one the embedding favours.
base["model.embed_tokens.weight"][SPECIAL["<timestamp>"]] *= 0.02
# A wide spread of class logits, so that the chosen class is clear of float rounding.
base["lm_head.weight"] = rng.standard_normal((CLASSES, TW)) * 2.0


def config(quantized):
    c = {"model_type": "qwen3_asr", "timestamp_token_id": SPECIAL["<timestamp>"],
         "timestamp_segment_time": SEGMENT, "classify_num": CLASSES,
         "thinker_config": {
             "model_type": "qwen3_forced_aligner",
             "audio_config": {"d_model": AW, "encoder_attention_heads": AHEADS, "encoder_layers": ALAYERS,
                              "encoder_ffn_dim": AFFN, "num_mel_bins": 128, "n_window": 50,
                              "n_window_infer": 800, "output_dim": TW},
             "text_config": {"hidden_size": TW, "num_hidden_layers": TLAYERS, "num_attention_heads": THEADS,
                             "num_key_value_heads": TKV, "head_dim": HD, "rope_theta": THETA,
                             "rms_norm_eps": EPS, "vocab_size": VOCAB, "tie_word_embeddings": False}}}
    if quantized:
        c["quantization"] = c["quantization_config"] = {"group_size": 64, "bits": 8, "mode": "affine"}
    return c


layouts = {
    "community": tiny.write_community(os.path.join(out, "community"), base, config(False)),
    "thinker": tiny.write_repository(os.path.join(out, "thinker"), base, "thinker.", "F16", False, config(False)),
}


def is_cjk(ch):
    o = ord(ch)
    return (0x3400 <= o <= 0x4DBF or 0x4E00 <= o <= 0x9FFF or 0xF900 <= o <= 0xFAFF or 0x20000 <= o <= 0x2EBEF
            or 0x3040 <= o <= 0x30FF or 0x31F0 <= o <= 0x31FF)


def words_of(text):
    """White space splits; only letters, numbers and apostrophes stay; each Han or kana character is a word."""
    words = []
    for piece in text.split():
        kept = "".join(c for c in piece if c == "'" or unicodedata.category(c)[0] in "LN")
        run = ""
        for c in kept:
            if is_cjk(c):
                if run:
                    words.append(run)
                    run = ""
                words.append(c)
            else:
                run += c
        if run:
            words.append(run)
    return words


def monotonic(values):
    """The longest non-decreasing subsequence stays; short gaps take the nearer neighbour, long ones a line."""
    n = len(values)
    best = [1] * n
    parent = [-1] * n
    for i in range(1, n):
        for j in range(i):
            if values[j] <= values[i] and best[j] + 1 > best[i]:
                best[i], parent[i] = best[j] + 1, j
    kept = [False] * n
    i = best.index(max(best))
    while i != -1:
        kept[i] = True
        i = parent[i]
    result = list(values)
    i = 0
    while i < n:
        if kept[i]:
            i += 1
            continue
        j = i
        while j < n and not kept[j]:
            j += 1
        left = next((result[k] for k in range(i - 1, -1, -1) if kept[k]), None)
        right = next((result[k] for k in range(j, n) if kept[k]), None)
        for k in range(i, j):
            if left is None:
                result[k] = right
            elif right is None:
                result[k] = left
            elif j - i <= 2:
                result[k] = left if (k - (i - 1)) <= (j - k) else right
            else:
                result[k] = left + (right - left) / (j - i + 1) * (k - i + 1)
        i = j
    return [int(v) for v in result]


def signal(seconds):
    return tiny.signal(rng, seconds, [(200.0, 0.4), (750.0, 1.0), (2100.0, 2.2)], 2.1)


def run(eff, samples, words):
    mel = ref.log_mel(ref.prepared(samples))
    audio = ref.audio_encoder(mel, tiny.audio_weights(eff), AHEADS)
    ids = [SPECIAL["<|audio_start|>"]] + [SPECIAL["<|audio_pad|>"]] * audio.shape[0] + [SPECIAL["<|audio_end|>"]]
    for w in words:
        ids += tok.encode(w, SPECIAL) + [SPECIAL["<timestamp>"]] * 2
    T = tiny.text_weights(eff)
    hidden = T["embed_tokens.weight"][ids].copy()
    hidden[[i for i, t in enumerate(ids) if t == SPECIAL["<|audio_pad|>"]]] = audio
    logits = ref.text_logits(hidden, T, THEADS, TKV, THETA, EPS)
    stamps = [i for i, t in enumerate(ids) if t == SPECIAL["<timestamp>"]]
    chosen = [int(np.argmax(logits[i])) for i in stamps]
    return ids, logits[stamps], chosen, monotonic([c * SEGMENT for c in chosen])


texts = [
    ("english", "Hello, world! It's a test of the aligner.", 2.5),
    ("chinese", "我们今天讨论一下项目的计划。", 3.0),
    ("japanese", "今日はいい天気ですね、散歩しましょう。", 3.2),
    ("mixed", "我们用 Kubernetes 部署，then we test it.", 2.8),
]
cases = [("community",) + t for t in texts] + [("thinker",) + texts[0]]
expected, index = {}, []
for number, (name, language, text, seconds) in enumerate(cases):
    samples = signal(seconds)
    words = words_of(text)
    ids, logits, chosen, ms = run(layouts[name], samples, words)
    key = "case%d" % number
    index.append({"key": key, "layout": name, "language": language, "text": text, "words": words,
                  "prompt": ids, "classes": chosen, "milliseconds": ms})
    expected[key + ".samples"] = ("F32", samples)
    expected[key + ".logits"] = ("F32", logits.astype(np.float32))
st.write(os.path.join(out, "expected.safetensors"), expected)
with open(os.path.join(out, "cases.json"), "w") as f:
    json.dump({"cases": index}, f, indent=1, ensure_ascii=False)


def broken(name, edit):
    tiny.broken(out, "community", name, edit)


def drop_head(folder):
    def drop(tensors):
        for key in [k for k in tensors if k.startswith("lm_head.")]:
            del tensors[key]
    tiny.rewrite_weights(folder, drop)


def wrong_classes(folder):
    c = config(True)
    c["classify_num"] = 5000
    tiny.write_config(folder, c)


broken("no-head", drop_head)
broken("wrong-classes", wrong_classes)
