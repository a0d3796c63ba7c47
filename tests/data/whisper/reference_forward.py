#!/usr/bin/python3
"""Reference forward pass of a Whisper model in the ggml file format, with numpy only.

usage: reference_forward.py MODEL AUDIO TOKENS OUTDIR
  MODEL   model file (f32 or f16 tensors)
  AUDIO   raw little-endian float32 samples at 16 kHz (one window at most)
  TOKENS  comma-separated decoder input tokens
Writes OUTDIR/mel.f32 [n_mels, frames], OUTDIR/encoder.f32 [n_audio_ctx, n_state]
and OUTDIR/logits.f32 [len(TOKENS), n_vocab], all raw little-endian float32.

Written from the architecture's description, independently of the engine:
log-mel spectrogram (periodic Hann window of 400, hop 160, reflect padding,
power spectrum via the FFT, file's mel filters, log10 clamped at 1e-10 and to
max - 8, then (x + 4) / 4); two convolutions (kernel 3, padding 1, the second
with stride 2) each followed by exact GELU; sinusoidal positions; pre-norm
blocks (layer norm eps 1e-5) with multi-head attention (no key bias, queries
and keys each scaled by head_size ** -0.25) and a 4x GELU MLP; final layer
norms; causal decoder self-attention, cross-attention over the encoder output,
learned positions and logits against the token embedding.
"""
import math
import struct
import sys

import numpy as np


def read_model(path):
    with open(path, "rb") as f:
        data = f.read()
    pos = 0

    def ints(n):
        nonlocal pos
        values = struct.unpack_from("<%di" % n, data, pos)
        pos += 4 * n
        return values

    magic, = ints(1)
    assert magic == 0x67676D6C, "bad magic"
    keys = ["n_vocab", "n_audio_ctx", "n_audio_state", "n_audio_head", "n_audio_layer", "n_text_ctx",
            "n_text_state", "n_text_head", "n_text_layer", "n_mels", "ftype"]
    hp = dict(zip(keys, ints(11)))
    n_mel, n_fft = ints(2)
    filters = np.frombuffer(data, dtype="<f4", count=n_mel * n_fft, offset=pos).reshape(n_mel, n_fft).astype(np.float64)
    pos += 4 * n_mel * n_fft
    count, = ints(1)
    for _ in range(count):
        length, = ints(1)
        pos += length
    tensors = {}
    while pos < len(data):
        n_dims, name_length, ttype = ints(3)
        dims = ints(n_dims)
        name = data[pos:pos + name_length].decode()
        pos += name_length
        n = int(np.prod(dims))
        if ttype == 0:
            values = np.frombuffer(data, dtype="<f4", count=n, offset=pos)
            pos += 4 * n
        elif ttype == 1:
            values = np.frombuffer(data, dtype="<f2", count=n, offset=pos)
            pos += 2 * n
        else:
            raise SystemExit("reference supports f32 and f16 tensors only")
        # dims are fastest first; numpy wants slowest first
        tensors[name] = values.astype(np.float64).reshape(tuple(reversed(dims)))
    return hp, filters, tensors


def log_mel(samples, filters, frames):
    n_fft, hop = 400, 160
    length = frames * hop
    audio = np.zeros(length)
    audio[:min(len(samples), length)] = samples[:length]
    padded = np.pad(audio, (n_fft // 2, n_fft // 2), mode="reflect")
    window = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(n_fft) / n_fft)
    stft = np.stack([np.fft.rfft(padded[t * hop:t * hop + n_fft] * window) for t in range(frames)])
    power = np.abs(stft) ** 2  # [frames, 201]
    mel = filters @ power.T
    log_spec = np.log10(np.maximum(mel, 1e-10))
    log_spec = np.maximum(log_spec, log_spec.max() - 8.0)
    return (log_spec + 4.0) / 4.0


erf = np.vectorize(math.erf)


def gelu(x):
    return 0.5 * x * (1.0 + erf(x / math.sqrt(2.0)))


def layer_norm(x, w, b):
    mean = x.mean(axis=-1, keepdims=True)
    var = ((x - mean) ** 2).mean(axis=-1, keepdims=True)
    return (x - mean) / np.sqrt(var + 1e-5) * w + b


def conv1d(x, w, b, stride):
    # x [in, T], w [out, in, 3]; padding 1
    padded = np.pad(x, ((0, 0), (1, 1)))
    steps = (x.shape[1] + 2 - 3) // stride + 1
    out = np.zeros((w.shape[0], steps))
    for k in range(3):
        out += w[:, :, k] @ padded[:, k:k + stride * (steps - 1) + 1:stride]
    return out + b.reshape(-1, 1)


def attention(t, prefix, x, source, heads, causal):
    q = x @ t[prefix + ".query.weight"].T + t[prefix + ".query.bias"]
    k = source @ t[prefix + ".key.weight"].T
    v = source @ t[prefix + ".value.weight"].T + t[prefix + ".value.bias"]
    n_state = x.shape[-1]
    d = n_state // heads
    scale = d ** -0.25
    out = np.zeros_like(q)
    for h in range(heads):
        s = slice(h * d, (h + 1) * d)
        w = (q[:, s] * scale) @ (k[:, s] * scale).T
        if causal:
            w = w + np.triu(np.full(w.shape, -np.inf), 1)
        w = np.exp(w - w.max(axis=-1, keepdims=True))
        w /= w.sum(axis=-1, keepdims=True)
        out[:, s] = w @ v[:, s]
    return out @ t[prefix + ".out.weight"].T + t[prefix + ".out.bias"]


def mlp(t, prefix, x):
    h = gelu(x @ t[prefix + ".0.weight"].T + t[prefix + ".0.bias"])
    return h @ t[prefix + ".2.weight"].T + t[prefix + ".2.bias"]


def encoder(hp, t, mel):
    x = gelu(conv1d(mel, t["encoder.conv1.weight"], t["encoder.conv1.bias"], 1))
    x = gelu(conv1d(x, t["encoder.conv2.weight"], t["encoder.conv2.bias"], 2)).T
    x = x + t["encoder.positional_embedding"]
    for i in range(hp["n_audio_layer"]):
        p = "encoder.blocks.%d" % i
        y = layer_norm(x, t[p + ".attn_ln.weight"], t[p + ".attn_ln.bias"])
        x = x + attention(t, p + ".attn", y, y, hp["n_audio_head"], False)
        x = x + mlp(t, p + ".mlp", layer_norm(x, t[p + ".mlp_ln.weight"], t[p + ".mlp_ln.bias"]))
    return layer_norm(x, t["encoder.ln_post.weight"], t["encoder.ln_post.bias"])


def decoder(hp, t, tokens, audio):
    embedding = t["decoder.token_embedding.weight"]
    x = embedding[tokens] + t["decoder.positional_embedding"][:len(tokens)]
    for i in range(hp["n_text_layer"]):
        p = "decoder.blocks.%d" % i
        y = layer_norm(x, t[p + ".attn_ln.weight"], t[p + ".attn_ln.bias"])
        x = x + attention(t, p + ".attn", y, y, hp["n_text_head"], True)
        y = layer_norm(x, t[p + ".cross_attn_ln.weight"], t[p + ".cross_attn_ln.bias"])
        x = x + attention(t, p + ".cross_attn", y, audio, hp["n_text_head"], False)
        x = x + mlp(t, p + ".mlp", layer_norm(x, t[p + ".mlp_ln.weight"], t[p + ".mlp_ln.bias"]))
    x = layer_norm(x, t["decoder.ln.weight"], t["decoder.ln.bias"])
    return x @ embedding.T


def main():
    model, audio_path, token_list, out = sys.argv[1:5]
    hp, filters, t = read_model(model)
    for name in ("encoder.conv1.bias", "encoder.conv2.bias"):
        t[name] = t[name].reshape(-1)
    samples = np.fromfile(audio_path, dtype="<f4").astype(np.float64)
    mel = log_mel(samples, filters, 2 * hp["n_audio_ctx"])
    audio = encoder(hp, t, mel)
    logits = decoder(hp, t, [int(v) for v in token_list.split(",")], audio)
    mel.astype("<f4").tofile(out + "/mel.f32")
    audio.astype("<f4").tofile(out + "/encoder.f32")
    logits.astype("<f4").tofile(out + "/logits.f32")


if __name__ == "__main__":
    main()
