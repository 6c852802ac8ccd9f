"""Writes safetensors files and packs affine-quantized weights with numpy alone (no ML library)."""
import json
import struct

import numpy as np

DTYPES = {
    "F32": np.float32, "F16": np.float16, "F64": np.float64, "U8": np.uint8, "I8": np.int8,
    "I16": np.int16, "U16": np.uint16, "I32": np.int32, "U32": np.uint32, "I64": np.int64,
    "U64": np.uint64, "BF16": np.uint16,
}


def bfloat16_bits(values):
    """float32 values rounded to nearest-even bfloat16, as their 16-bit patterns."""
    bits = np.asarray(values, dtype=np.float32).view(np.uint32).astype(np.uint64)
    rounded = (bits + 0x7FFF + ((bits >> 16) & 1)) >> 16
    return rounded.astype(np.uint16)


def bfloat16_values(bits):
    return (np.asarray(bits, dtype=np.uint16).astype(np.uint32) << 16).view(np.float32)


def write(path, tensors, metadata=None):
    """tensors: name -> (dtype name, array). BF16 arrays are given as their uint16 bit patterns."""
    header = {}
    blobs = []
    offset = 0
    for name, (dtype, array) in tensors.items():
        data = np.ascontiguousarray(np.asarray(array, dtype=DTYPES[dtype])).astype("<" + np.dtype(DTYPES[dtype]).str[1:]).tobytes()
        header[name] = {"dtype": dtype, "shape": list(np.shape(array)), "data_offsets": [offset, offset + len(data)]}
        blobs.append(data)
        offset += len(data)
    if metadata:
        header["__metadata__"] = metadata
    text = json.dumps(header).encode()
    text += b" " * (-len(text) % 8)
    with open(path, "wb") as f:
        f.write(struct.pack("<Q", len(text)))
        f.write(text)
        for blob in blobs:
            f.write(blob)


def quantize(w, bits, group):
    """Min-max affine quantization of w [rows, cols] in groups of columns.
    Returns (packed uint32 [rows, cols*bits/32], scales, biases, codes) with scales/biases float32."""
    rows, cols = w.shape
    levels = (1 << bits) - 1
    g = w.reshape(rows, cols // group, group)
    low = g.min(axis=2)
    high = g.max(axis=2)
    scales = np.where(high > low, (high - low) / levels, 1.0).astype(np.float32)
    biases = low.astype(np.float32)
    codes = np.clip(np.round((g - low[..., None]) / scales[..., None]), 0, levels).astype(np.uint32)
    return pack(codes.reshape(rows, cols), bits), scales, biases, codes.reshape(rows, cols)


def pack(codes, bits):
    """Codes [rows, cols] into little-endian uint32 words, lowest bits first."""
    rows, cols = codes.shape
    per = 32 // bits
    c = codes.astype(np.uint32).reshape(rows, cols // per, per)
    words = np.zeros((rows, cols // per), dtype=np.uint32)
    for k in range(per):
        words |= c[:, :, k] << np.uint32(bits * k)
    return words


def unpack(words, bits):
    rows, n = words.shape
    per = 32 // bits
    mask = np.uint32((1 << bits) - 1)
    out = np.zeros((rows, n, per), dtype=np.uint32)
    for k in range(per):
        out[:, :, k] = (words >> np.uint32(bits * k)) & mask
    return out.reshape(rows, n * per)


def dequantize(words, scales, biases, bits, group):
    """numpy's own float32 dequantization: scale * q + bias, one product and one sum per value."""
    q = unpack(words, bits).astype(np.float32)
    rows, cols = q.shape
    s = np.repeat(scales.astype(np.float32), group, axis=1)
    b = np.repeat(biases.astype(np.float32), group, axis=1)
    return (s * q + b).astype(np.float32)
