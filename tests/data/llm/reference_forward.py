#!/usr/bin/python3
"""Reference forward pass of the decoder families the runtime supports (Llama,
Qwen 3), written from the published architecture with numpy in float64.

    /usr/bin/python3 reference_forward.py MODEL_FOLDER OUT_FILE TOKEN...

Reads config.json and the 4-bit affine-quantised safetensors of the folder and
writes float32 logits [2][tokens][vocab] to OUT_FILE: first with keys and
values kept exact, then with the key-value cache quantised to 8 bits per group
(scale = (max - min) / 255, bias = min, rounded to nearest) as the runtime
stores it.
"""
import glob
import json
import os
import struct
import sys

import numpy as np


def read_safetensors(path):
    with open(path, "rb") as f:
        data = f.read()
    (n,) = struct.unpack("<Q", data[:8])
    header = json.loads(data[8:8 + n])
    tensors = {}
    for name, info in header.items():
        if name == "__metadata__":
            continue
        begin, end = info["data_offsets"]
        raw = data[8 + n + begin:8 + n + end]
        dtype = info["dtype"]
        if dtype == "BF16":
            values = (np.frombuffer(raw, np.uint16).astype(np.uint32) << 16).view(np.float32)
        elif dtype == "F16":
            values = np.frombuffer(raw, np.float16).astype(np.float32)
        elif dtype == "F32":
            values = np.frombuffer(raw, np.float32)
        elif dtype == "U32":
            values = np.frombuffer(raw, np.uint32)
        else:
            raise ValueError(dtype)
        tensors[name] = values.reshape(info["shape"])
    return tensors


def load(folder):
    tensors = {}
    for path in sorted(glob.glob(os.path.join(folder, "model*.safetensors"))):
        tensors.update(read_safetensors(path))
    return tensors


def dequantize(tensors, name):
    """w = scale * q + bias per group; 8 four-bit values per uint32, lowest nibble first."""
    packed = tensors[name + ".weight"]
    scales = tensors[name + ".scales"].astype(np.float64)
    biases = tensors[name + ".biases"].astype(np.float64)
    rows = packed.shape[0]
    shifts = np.arange(8, dtype=np.uint32) * 4
    q = ((packed[:, :, None] >> shifts) & 0xF).reshape(rows, -1).astype(np.float64)
    group = q.shape[1] // scales.shape[1]
    return (q.reshape(rows, -1, group) * scales[:, :, None] + biases[:, :, None]).reshape(rows, -1)


def rms_norm(x, weight, eps):
    return x / np.sqrt(np.mean(x * x, axis=-1, keepdims=True) + eps) * weight


def inverse_frequencies(config):
    d = config["head_dim"]
    inv = config["rope_theta"] ** (-np.arange(0, d, 2, dtype=np.float64) / d)
    scaling = config.get("rope_scaling")
    if scaling and scaling.get("rope_type") == "llama3":
        factor, low, high = scaling["factor"], scaling["low_freq_factor"], scaling["high_freq_factor"]
        old = scaling["original_max_position_embeddings"]
        wavelength = 2 * np.pi / inv
        smooth = (old / wavelength - low) / (high - low)
        scaled = np.where(wavelength > old / low, inv / factor, inv)
        middle = (wavelength >= old / high) & (wavelength <= old / low)
        inv = np.where(middle, (1 - smooth) * inv / factor + smooth * inv, scaled)
    return inv


def rotate(x, positions, inv):
    """Rotate-half rotary embedding: pairs (x[i], x[i + d/2])."""
    angles = positions[:, None] * inv[None, :]
    cos, sin = np.cos(angles)[:, None, :], np.sin(angles)[:, None, :]
    half = x.shape[-1] // 2
    a, b = x[..., :half], x[..., half:]
    return np.concatenate([a * cos - b * sin, b * cos + a * sin], axis=-1)


def quantize_rows(x, group):
    shape = x.shape
    g = x.reshape(-1, group)
    lo, hi = g.min(axis=1, keepdims=True), g.max(axis=1, keepdims=True)
    scale = np.where(hi > lo, (hi - lo) / 255.0, 1.0)
    q = np.clip(np.round((g - lo) / scale), 0, 255)
    return (q * scale + lo).reshape(shape)


def forward(config, tensors, tokens, quantized_cache):
    hidden, heads, kv_heads, d = (config["hidden_size"], config["num_attention_heads"],
                                  config["num_key_value_heads"], config["head_dim"])
    eps = config["rms_norm_eps"]
    qwen = config["model_type"] == "qwen3"
    embedding = dequantize(tensors, "model.embed_tokens")
    x = embedding[tokens]
    n = len(tokens)
    positions = np.arange(n, dtype=np.float64)
    inv = inverse_frequencies(config)
    mask = np.triu(np.full((n, n), -np.inf), 1)
    for layer in range(config["num_hidden_layers"]):
        p = "model.layers.%d." % layer
        f = lambda name: tensors[p + name].astype(np.float64)
        h = rms_norm(x, f("input_layernorm.weight"), eps)
        q = (h @ dequantize(tensors, p + "self_attn.q_proj").T).reshape(n, heads, d)
        k = (h @ dequantize(tensors, p + "self_attn.k_proj").T).reshape(n, kv_heads, d)
        v = (h @ dequantize(tensors, p + "self_attn.v_proj").T).reshape(n, kv_heads, d)
        if qwen:
            q = rms_norm(q, f("self_attn.q_norm.weight"), eps)
            k = rms_norm(k, f("self_attn.k_norm.weight"), eps)
        q, k = rotate(q, positions, inv), rotate(k, positions, inv)
        if quantized_cache:
            group = min(64, d)
            k, v = quantize_rows(k, group), quantize_rows(v, group)
        out = np.zeros((n, heads, d))
        for head in range(heads):
            g = head // (heads // kv_heads)
            scores = q[:, head, :] @ k[:, g, :].T / np.sqrt(d) + mask
            scores = np.exp(scores - scores.max(axis=1, keepdims=True))
            scores /= scores.sum(axis=1, keepdims=True)
            out[:, head, :] = scores @ v[:, g, :]
        x = x + out.reshape(n, -1) @ dequantize(tensors, p + "self_attn.o_proj").T
        h = rms_norm(x, f("post_attention_layernorm.weight"), eps)
        gate = h @ dequantize(tensors, p + "mlp.gate_proj").T
        up = h @ dequantize(tensors, p + "mlp.up_proj").T
        x = x + (gate / (1 + np.exp(-gate)) * up) @ dequantize(tensors, p + "mlp.down_proj").T
    x = rms_norm(x, tensors["model.norm.weight"].astype(np.float64), eps)
    head = embedding if config.get("tie_word_embeddings") else dequantize(tensors, "lm_head")
    return x @ head.T


def main():
    folder, out = sys.argv[1], sys.argv[2]
    tokens = [int(t) for t in sys.argv[3:]]
    with open(os.path.join(folder, "config.json")) as f:
        config = json.load(f)
    tensors = load(folder)
    logits = np.stack([forward(config, tensors, tokens, False), forward(config, tensors, tokens, True)])
    logits.astype(np.float32).tofile(out)


if __name__ == "__main__":
    main()
