#!/usr/bin/env python3
"""Independent float64 NumPy reference of the speech engine; writes tests/speech/golden/.

  reference.py            rewrites the golden files
  reference.py --check    fails when the committed golden files are not what this
                          script computes now (CTest runs it)

Each golden case is a JSON file; large arrays sit beside it as little-endian float32
(.f32). The toy models come from make_model.py with fixed seeds, the signals from the
formulas in signal(), so the C++ tests rebuild the same inputs.
"""
import argparse
import json
import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
GOLDEN = os.path.join(HERE, "golden")
SAMPLE_RATE, HOP, N_FFT = 16000, 160, 400
WINDOW_FRAMES = 3000

# ---------------------------------------------------------------- inputs


def signal(kind, count):
    """The test signals, as 16-bit samples over 32768. Amplitudes stay off 0.5, where
    sin(π/2) computed two ways would round to different samples."""
    n = np.arange(count, dtype=np.float64)
    t = n / SAMPLE_RATE
    if kind == "silence":
        x = np.zeros(count)
    elif kind == "sine":
        x = 0.49 * np.sin(2 * np.pi * 1000 * t)
    elif kind == "chirp":
        x = 0.49 * np.sin(2 * np.pi * (100 * t + 3950 / 95 * t * t))
    elif kind == "clicks":
        x = np.where(n % 4000 == 0, 0.9, 0.0)
    else:
        raise ValueError(kind)
    return np.round(x * 32767) / 32768


def test_mel(n_mels):
    """The encoder input of the forward cases: mel[m][t] = 0.8 sin(0.01 (m + 1) t)."""
    m = np.arange(n_mels)[:, None] + 1
    t = np.arange(WINDOW_FRAMES)[None, :]
    return np.float32(0.8 * np.sin(0.01 * m * t)).astype(np.float64)


# ---------------------------------------------------------------- log-mel


def mel_filters(n_mels):
    def hz_to_mel(f):
        return f / (200 / 3) if f < 1000 else 15 + 27 * math.log(f / 1000) / math.log(6.4)

    def mel_to_hz(m):
        return m * (200 / 3) if m < 15 else 1000 * math.exp(math.log(6.4) / 27 * (m - 15))

    points = np.array([mel_to_hz(m) for m in np.linspace(0, hz_to_mel(8000), n_mels + 2)])
    freqs = np.arange(N_FFT // 2 + 1) * SAMPLE_RATE / N_FFT
    bank = np.zeros((n_mels, len(freqs)))
    for i in range(n_mels):
        lower = (freqs - points[i]) / (points[i + 1] - points[i])
        upper = (points[i + 2] - freqs) / (points[i + 2] - points[i + 1])
        bank[i] = np.maximum(0, np.minimum(lower, upper)) * 2 / (points[i + 2] - points[i])
    return bank


def log_mel(samples, n_mels=80):
    """[frames, n_mels] with 30 s of zeros appended, as openai's front end."""
    audio = np.concatenate([samples, np.zeros(480000)])
    padded = np.pad(audio, N_FFT // 2, mode="reflect")
    frames = len(audio) // HOP
    window = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(N_FFT) / N_FFT)
    index = np.arange(frames)[:, None] * HOP + np.arange(N_FFT)[None, :]
    spectrum = np.fft.rfft(padded[index] * window, axis=1)
    power = np.abs(spectrum) ** 2
    mel = power @ mel_filters(n_mels).T
    log = np.log10(np.maximum(mel, 1e-10))
    log = np.maximum(log, log.max() - 8)
    return (log + 4) / 4, len(samples) // HOP


# ---------------------------------------------------------------- model


def read_model(folder):
    with open(os.path.join(folder, "model.bin"), "rb") as f:
        data = f.read()
    pos = 0

    def take(fmt):
        nonlocal pos
        values = struct.unpack_from("<" + fmt, data, pos)
        pos += struct.calcsize("<" + fmt)
        return values

    def text():
        nonlocal pos
        (length,) = take("H")
        value = data[pos : pos + length - 1].decode()
        pos += length
        return value

    take("I")
    text()
    take("I")
    (count,) = take("I")
    kinds = {0: np.float32, 1: np.int8, 2: np.int16, 3: np.int32, 4: np.float16}
    variables = {}
    for _ in range(count):
        name = text()
        (rank,) = take("B")
        shape = take("I" * rank)
        code, size = take("BI")
        variables[name] = np.frombuffer(data, kinds[code], size // np.dtype(kinds[code]).itemsize,
                                        pos).reshape(shape)
        pos += size
    with open(os.path.join(folder, "config.json")) as f:
        config = json.load(f)
    with open(os.path.join(folder, "vocabulary.txt"), encoding="utf-8") as f:
        vocabulary = f.read().split("\n")[:-1]
    return variables, config, vocabulary


def quantize_rows(weight):
    rows = weight.reshape(weight.shape[0], -1).astype(np.float32)
    peak = np.abs(rows).max(axis=1)
    scale = np.where(peak > 0, np.float32(127) / np.where(peak > 0, peak, 1), 1).astype(np.float32)
    q = np.clip(np.round(rows * scale[:, None]), -127, 127)
    return q.reshape(weight.shape), scale


class Model:
    """Weights in float64; int8 weights kept as (q, scale) and used as the engine does."""

    def __init__(self, folder, int8):
        variables, self.config, self.vocabulary = read_model(folder)
        self.int8 = int8
        self.v = {}
        for name, value in variables.items():
            if name.endswith("_scale") or value.ndim == 0:
                continue
            if value.dtype == np.int8:
                scale = variables[name + "_scale"]
                self.v[name] = (value.astype(np.float64), scale) if int8 else (
                    value.astype(np.float32) / scale.reshape(-1, *[1] * (value.ndim - 1)))
            elif int8 and name.endswith("weight"):
                self.v[name] = quantize_rows(value)
            else:
                self.v[name] = value.astype(np.float64)
        self.heads = int(variables["encoder/num_heads"])
        self.d = self.v["encoder/conv1/bias"].shape[0]

    def dense(self, name):
        """A weight as float64 values (int8 ones dequantized through float32)."""
        value = self.v[name]
        if isinstance(value, tuple):
            q, scale = value
            return (q.astype(np.float32) / scale.reshape(-1, *[1] * (q.ndim - 1))).astype(np.float64)
        return np.asarray(value, dtype=np.float64)

    def linear(self, prefix, x, bias=True):
        value = self.v[prefix + "/weight"]
        if isinstance(value, tuple):
            q, scale = value
            peak = np.abs(x).max(axis=1)
            sx = np.where(peak > 0, 127 / np.where(peak > 0, peak, 1), 1)
            qx = np.clip(np.round(x * sx[:, None]), -127, 127)
            y = (qx @ q.T) / (sx[:, None] * scale.astype(np.float64)[None, :])
        else:
            y = x @ value.T
        return y + self.v[prefix + "/bias"] if bias else y


ERF = np.vectorize(math.erf)


def gelu(x):
    return 0.5 * x * (1 + ERF(x / math.sqrt(2)))


def layer_norm(m, prefix, x):
    mean = x.mean(axis=-1, keepdims=True)
    var = ((x - mean) ** 2).mean(axis=-1, keepdims=True)
    return (x - mean) / np.sqrt(var + 1e-5) * m.v[prefix + "/gamma"] + m.v[prefix + "/beta"]


def softmax(x):
    e = np.exp(x - x.max(axis=-1, keepdims=True))
    return e / e.sum(axis=-1, keepdims=True)


def attend(q, k, v, heads, causal=False):
    w = q.shape[1] // heads
    out = np.zeros_like(q)
    for h in range(heads):
        s = q[:, h * w : (h + 1) * w] @ k[:, h * w : (h + 1) * w].T / math.sqrt(w)
        if causal:
            s = s + np.triu(np.full(s.shape, -np.inf), 1)
        out[:, h * w : (h + 1) * w] = softmax(s) @ v[:, h * w : (h + 1) * w]
    return out


def conv(m, name, x, stride):
    """x [channels, frames] → [frames/stride, out]."""
    weight = m.dense(name + "/weight")
    padded = np.pad(x, ((0, 0), (1, 1)))
    frames = x.shape[1] // stride
    out = np.zeros((frames, weight.shape[0]))
    for k in range(3):
        out += padded[:, k : k + stride * frames : stride].T @ weight[:, :, k].T
    return out + m.v[name + "/bias"]


def encode(m, mel):
    x = gelu(conv(m, "encoder/conv1", mel, 1))
    x = gelu(conv(m, "encoder/conv2", x.T, 2))
    x = x + m.v["encoder/position_encodings/encodings"]
    d = m.d
    layer = 0
    while "encoder/layer_%d/ffn/linear_0/weight" % layer in m.v:
        p = "encoder/layer_%d" % layer
        qkv = m.linear(p + "/self_attention/linear_0", layer_norm(m, p + "/self_attention/layer_norm", x))
        a = attend(qkv[:, :d], qkv[:, d : 2 * d], qkv[:, 2 * d :], m.heads)
        x = x + m.linear(p + "/self_attention/linear_1", a)
        h = gelu(m.linear(p + "/ffn/linear_0", layer_norm(m, p + "/ffn/layer_norm", x)))
        x = x + m.linear(p + "/ffn/linear_1", h)
        layer += 1
    return layer_norm(m, "encoder/layer_norm", x)


def decode_hidden(m, audio, tokens):
    """Hidden states of every position of `tokens`, recomputed from scratch."""
    d = m.d
    x = m.dense("decoder/embeddings/weight")[tokens] + \
        m.v["decoder/position_encodings/encodings"][: len(tokens)]
    layer = 0
    while "decoder/layer_%d/ffn/linear_0/weight" % layer in m.v:
        p = "decoder/layer_%d" % layer
        qkv = m.linear(p + "/self_attention/linear_0", layer_norm(m, p + "/self_attention/layer_norm", x))
        a = attend(qkv[:, :d], qkv[:, d : 2 * d], qkv[:, 2 * d :], m.heads, causal=True)
        x = x + m.linear(p + "/self_attention/linear_1", a)
        q = m.linear(p + "/attention/linear_0", layer_norm(m, p + "/attention/layer_norm", x))
        kv = m.linear(p + "/attention/linear_1", audio)
        x = x + m.linear(p + "/attention/linear_2", attend(q, kv[:, :d], kv[:, d:], m.heads))
        h = gelu(m.linear(p + "/ffn/linear_0", layer_norm(m, p + "/ffn/layer_norm", x)))
        x = x + m.linear(p + "/ffn/linear_1", h)
        layer += 1
    return layer_norm(m, "decoder/layer_norm", x)


def logits(m, hidden):
    return m.linear("decoder/embeddings", hidden, bias=False)


# ---------------------------------------------------------------- golden cases

MEL_CASES = [("silence", 480000), ("silence", 8000), ("sine", 8000), ("sine", 480001),
             ("chirp", 480000), ("chirp", 1520000), ("clicks", 8000), ("clicks", 1520000)]


def mel_frames(frames, content):
    """The frames a mel case keeps: a stride through all, and both sides of the end."""
    picked = set(range(0, frames, 97))
    picked |= set(range(max(0, content - 3), min(frames, content + 3)))
    picked.add(frames - 1)
    return sorted(picked)


def make_model(folder, options):
    subprocess.run([sys.executable, os.path.join(HERE, "make_model.py"), folder] + options,
                   check=True)


def golden_cases(work):
    """Yields (name, metadata, {array name: float array})."""
    for kind, count in MEL_CASES:
        mel, content = log_mel(signal(kind, count))
        frames = mel_frames(len(mel), content)
        yield ("mel_%s_%d" % (kind, count),
               {"signal": kind, "samples": count, "frames": len(mel),
                "content_frames": content, "picked": frames},
               {"values": mel[frames]})

    folder = os.path.join(work, "forward")
    make_model(folder, ["--dtype", "f16", "--layers", "2", "2", "--seed", "3"])
    mel = test_mel(80)
    for compute in ("f32", "int8"):
        m = Model(folder, compute == "int8")
        audio = encode(m, mel)
        ids = {t: i for i, t in enumerate(m.vocabulary)}
        prompt = [ids[t] for t in ["<|startoftranscript|>", "<|en|>", "<|transcribe|>",
                                   "<|0.00|>", "ĠHello", "Ġworld", "<|1.00|>"]]
        # A second beam that parts from the first after the prompt's fourth token.
        other = prompt[:4] + [ids["Ġhola"], ids["Ġla"], ids["<|0.40|>"]]
        yield ("forward_" + compute,
               {"model": ["--dtype", "f16", "--layers", "2", "2", "--seed", "3"],
                "tokens": prompt, "other": other},
               {"audio": audio,
                "logits": logits(m, decode_hidden(m, audio, prompt)),
                "other_logits": logits(m, decode_hidden(m, audio, other))})


def write_case(directory, name, meta, arrays):
    meta = dict(meta)
    meta["arrays"] = {}
    for key, value in arrays.items():
        meta["arrays"][key] = list(value.shape)
        value.astype("<f4").tofile(os.path.join(directory, "%s.%s.f32" % (name, key)))
    with open(os.path.join(directory, name + ".json"), "w") as f:
        json.dump(meta, f, indent=1)
        f.write("\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "golden") if args.check else GOLDEN
        os.makedirs(out, exist_ok=True)
        for name, meta, arrays in golden_cases(work):
            write_case(out, name, meta, arrays)
        if not args.check:
            return 0
        stale = []
        for file in sorted(set(os.listdir(out)) | set(os.listdir(GOLDEN))):
            fresh, kept = os.path.join(out, file), os.path.join(GOLDEN, file)
            if not (os.path.exists(fresh) and os.path.exists(kept)):
                stale.append(file)
            elif file.endswith(".f32"):
                a, b = np.fromfile(fresh, "<f4"), np.fromfile(kept, "<f4")
                if a.shape != b.shape or not np.allclose(a, b, rtol=1e-5, atol=1e-6):
                    stale.append(file)
            elif open(fresh, "rb").read() != open(kept, "rb").read():
                stale.append(file)
        for file in stale:
            print("stale golden file: " + file)
        print("%d passed, %d failed" % (1 if not stale else 0, 1 if stale else 0))
        return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
