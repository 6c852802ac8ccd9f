"""The tokenizer of the tiny generated models: the 256 byte tokens of the GPT-2 byte alphabet, no merges, and
special tokens at ids the model chooses, so a loader that falls back on the published ids picks the wrong ones."""
import json
import os


def byte_alphabet():
    bs = list(range(ord("!"), ord("~") + 1)) + list(range(ord("¡"), ord("¬") + 1)) + list(range(ord("®"), ord("ÿ") + 1))
    cs = bs[:]
    n = 0
    for b in range(256):
        if b not in bs:
            bs.append(b)
            cs.append(256 + n)
            n += 1
    return {b: chr(c) for b, c in zip(bs, cs)}


def encode(text, special):
    """Special tokens matched whole (the longest first at one place), every other byte its own token."""
    ids = []
    rest = text
    while rest:
        hits = [(rest.find(t), -len(t), t) for t in special if rest.find(t) >= 0]
        if not hits:
            ids += list(rest.encode())
            break
        at, _, token = min(hits)
        ids += list(rest[:at].encode())
        ids.append(special[token])
        rest = rest[at + len(token):]
    return ids


def write_tokenizer(folder, special):
    alphabet = byte_alphabet()
    with open(os.path.join(folder, "vocab.json"), "w") as f:
        json.dump({alphabet[b]: b for b in range(256)}, f, ensure_ascii=False)
    with open(os.path.join(folder, "merges.txt"), "w") as f:
        f.write("#version: 0.2\n")
    decoder = {str(i): {"content": t, "special": True} for t, i in special.items()}
    with open(os.path.join(folder, "tokenizer_config.json"), "w") as f:
        json.dump({"added_tokens_decoder": decoder, "eos_token": "<|im_end|>"}, f)
