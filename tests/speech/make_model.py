#!/usr/bin/env python3
"""Writes a toy speech model (model.bin, config.json, vocabulary) for the tests.

The layout is the real one at a small scale: width 16, 2 heads, 80 mel bands, the
full 1500/448 position tables, and a vocabulary with the real order of tokens
(byte tokens, a few merges, then the special tokens, 99 languages and 1501 time
stamps) at small ids, so the engine has to find every id by its text.

A "script" makes a model that says something on purpose: its last decoder layer
maps the current token to a chosen next one, so decoding follows a known chain.
"""
import argparse
import json
import os
import struct

import numpy as np

D = 16
HEADS = 2
AUDIO_CTX = 1500
TEXT_CTX = 448

LANGUAGES = (
    "en zh de es ru ko fr ja pt tr pl ca nl ar sv it id hi fi vi he uk el ms cs ro da hu "
    "ta no th ur hr bg lt la mi ml cy sk te fa lv bn sr az sl kn et mk br eu is hy ne mn "
    "bs kk sq sw gl mr pa si km sn yo so af oc ka be tg sd gu am yi lo uz fo ht ps tk nn "
    "mt sa lb my bo tl mg as tt haw ln ha ba jw su"
).split()
WORDS = ["Hello", "world", "How", "are", "you", "Good", "morning", "la", "hola"]

# Successor chains: each token names the one that follows it.
SCRIPTS = {
    "speech": [
        ["<|startoftranscript|>", "<|en|>"],
        ["<|transcribe|>", "<|0.00|>", "ĠHello", "Ġworld", "<|1.00|>", "<|1.50|>",
         "ĠHow", "Ġare", "Ġyou", "<|2.50|>", "<|endoftext|>"],
        ["<|translate|>", "<|0.20|>", "ĠGood", "Ġmorning", "<|1.40|>", "<|endoftext|>"],
    ],
    "tail": [
        ["<|startoftranscript|>", "<|es|>"],
        ["<|transcribe|>", "<|0.00|>", "Ġhola", "Ġworld", "<|1.00|>", "<|1.50|>", "ĠHow",
         "Ġare", "<|endoftext|>"],
    ],
    "repeat": [
        ["<|startoftranscript|>", "<|en|>"],
        ["<|transcribe|>", "<|0.00|>", "Ġla", "Ġla"],
    ],
    "silent": [
        ["<|startoftranscript|>", "<|nospeech|>"],
    ],
}


def byte_characters():
    printable = (list(range(ord("!"), ord("~") + 1)) + list(range(ord("¡"), ord("¬") + 1))
                 + list(range(ord("®"), ord("ÿ") + 1)))
    chars = {b: chr(b) for b in printable}
    extra = 0
    for b in range(256):
        if b not in chars:
            chars[b] = chr(256 + extra)
            extra += 1
    return [chars[b] for b in printable] + [chars[b] for b in range(256) if b not in printable]


# The real models' width, heads and layers, for benchmarks on models of the real size.
SHAPES = {"tiny": (384, 6, 4), "base": (512, 8, 6)}
REAL_TEXT_TOKENS = 50257


def vocabulary(nocaptions, iw, real_size=False):
    tokens = byte_characters() + ["Ġ" + w for w in WORDS] + ["he", "ll", "Ġt"]
    if real_size:
        tokens += ["Ġw%d" % i for i in range(REAL_TEXT_TOKENS - len(tokens))]
    tokens += ["<|endoftext|>", "<|startoftranscript|>"]
    tokens += ["<|%s|>" % ("iw" if iw and code == "he" else code) for code in LANGUAGES]
    tokens += ["<|translate|>", "<|transcribe|>", "<|startoflm|>", "<|startofprev|>",
               "<|nocaptions|>" if nocaptions else "<|nospeech|>", "<|notimestamps|>"]
    tokens += ["<|%.2f|>" % (i * 0.02) for i in range(1501)]
    return tokens


def sinusoids(length, channels):
    increment = np.log(10000) / (channels // 2 - 1)
    rates = np.exp(-increment * np.arange(channels // 2))
    times = np.arange(length)[:, None] * rates[None, :]
    return np.concatenate([np.sin(times), np.cos(times)], axis=1)


class Builder:
    def __init__(self, rng, scale):
        self.rng = rng
        self.scale = scale
        self.variables = {}

    def tensor(self, name, shape, scale=None, value=None):
        if value is None:
            value = self.rng.normal(0, self.scale if scale is None else scale, shape)
        self.variables[name] = np.asarray(value, dtype=np.float64)

    def norm(self, prefix):
        self.tensor(prefix + "/gamma", [D], value=1 + self.rng.normal(0, 0.1, D))
        self.tensor(prefix + "/beta", [D], scale=0.1)

    def linear(self, prefix, out, inp, bias=True, zero_rows=None):
        self.tensor(prefix + "/weight", [out, inp], scale=self.scale / np.sqrt(inp / D))
        if bias:
            self.tensor(prefix + "/bias", [out], scale=0.1)
            if zero_rows is not None:
                self.variables[prefix + "/bias"][zero_rows] = 0

    def attention(self, prefix, fused):
        self.norm(prefix + "/layer_norm")
        if fused:
            self.linear(prefix + "/linear_0", 3 * D, D, zero_rows=slice(D, 2 * D))
            self.linear(prefix + "/linear_1", D, D)
        else:
            self.linear(prefix + "/linear_0", D, D)
            self.linear(prefix + "/linear_1", 2 * D, D, zero_rows=slice(0, D))
            self.linear(prefix + "/linear_2", D, D)

    def ffn(self, prefix):
        self.norm(prefix + "/layer_norm")
        self.linear(prefix + "/linear_0", 4 * D, D)
        self.linear(prefix + "/linear_1", D, 4 * D)


def build(args, tokens):
    rng = np.random.default_rng(args.seed)
    b = Builder(rng, 0.02 if args.script else 0.3)
    mels = args.mels
    b.tensor("encoder/conv1/weight", [D, mels, 3], scale=0.3 / np.sqrt(mels))
    b.tensor("encoder/conv1/bias", [D], scale=0.1)
    b.tensor("encoder/conv2/weight", [D, D, 3], scale=0.3 / np.sqrt(D))
    b.tensor("encoder/conv2/bias", [D], scale=0.1)
    b.tensor("encoder/position_encodings/encodings", None, value=sinusoids(AUDIO_CTX, D))
    for layer in range(args.layers[0]):
        prefix = "encoder/layer_%d" % layer
        b.attention(prefix + "/self_attention", True)
        b.ffn(prefix + "/ffn")
    b.norm("encoder/layer_norm")
    b.tensor("decoder/embeddings/weight", [len(tokens), D], scale=0.5)
    b.tensor("decoder/position_encodings/encodings", [TEXT_CTX, D],
             scale=0.01 if args.script else 0.3)
    for layer in range(args.layers[1]):
        prefix = "decoder/layer_%d" % layer
        b.attention(prefix + "/self_attention", True)
        b.attention(prefix + "/attention", False)
        b.ffn(prefix + "/ffn")
    b.norm("decoder/layer_norm")
    if args.script:
        apply_script(b, rng, tokens, SCRIPTS[args.script], args.layers[1] - 1)
    return b.variables


def centred(vector):
    v = vector - vector.mean()
    return v / np.sqrt((v * v).mean())


def apply_script(b, rng, tokens, chains, last_layer):
    """Big, well-separated embeddings for the chain's tokens; the last feed-forward
    block fires one hidden unit per rule and adds the successor's embedding."""
    ids = {t: i for i, t in enumerate(tokens)}
    if "<|nospeech|>" not in ids:
        ids["<|nospeech|>"] = ids["<|nocaptions|>"]
    rules = [(chain[i], chain[i + 1]) for chain in chains for i in range(len(chain) - 1)]
    named = sorted({t for rule in rules for t in rule}, key=lambda t: ids[t])
    emb = b.variables["decoder/embeddings/weight"]
    emb *= 0.05
    chosen = []
    for token in named:
        while True:
            v = rng.normal(0, 1, D)
            v = 3 * v / np.linalg.norm(v)
            if all(abs(np.dot(centred(v), centred(w))) / D < 0.45 for w in chosen):
                break
        chosen.append(v)
        emb[ids[token]] = v
    prefix = "decoder/layer_%d/ffn" % last_layer
    hidden = 4 * D
    assert len(rules) <= hidden
    w1 = np.zeros((hidden, D))
    b1 = np.full(hidden, -10.0)
    w2 = np.zeros((D, hidden))
    for k, (current, successor) in enumerate(rules):
        w1[k] = centred(emb[ids[current]])
        b1[k] = -0.75 * D
        w2[:, k] = 10 * emb[ids[successor]] / (0.25 * D)
    b.variables[prefix + "/layer_norm/gamma"] = np.ones(D)
    b.variables[prefix + "/layer_norm/beta"] = np.zeros(D)
    b.variables[prefix + "/linear_0/weight"] = w1
    b.variables[prefix + "/linear_0/bias"] = b1
    b.variables[prefix + "/linear_1/weight"] = w2
    b.variables[prefix + "/linear_1/bias"] = np.zeros(D)
    b.variables["decoder/layer_norm/gamma"] = np.full(D, 3.0)
    b.variables["decoder/layer_norm/beta"] = np.zeros(D)


def quantize_rows(weight):
    """int8 per output row, 127/max|row| (1 for a zero row), half to even."""
    rows = weight.reshape(weight.shape[0], -1).astype(np.float32)
    peak = np.abs(rows).max(axis=1)
    scale = np.where(peak > 0, np.float32(127) / np.where(peak > 0, peak, 1), 1).astype(np.float32)
    q = np.clip(np.round(rows * scale[:, None]), -127, 127).astype(np.int8)
    return q.reshape(weight.shape), scale


def string(text):
    data = text.encode() + b"\0"
    return struct.pack("<H", len(data)) + data


def encode_variables(variables, dtype, scalars):
    out = {}
    for name, value in variables.items():
        if dtype == "int8" and name.endswith("weight"):
            q, scale = quantize_rows(value)
            out[name] = (1, q)
            out[name + "_scale"] = (0, scale)
        elif dtype == "f16":
            out[name] = (4, value.astype(np.float16))
        else:
            out[name] = (0, value.astype(np.float32))
    out["encoder/num_heads"] = (2, np.array(HEADS, dtype=np.int16))
    out["decoder/num_heads"] = (2, np.array(HEADS, dtype=np.int16))
    if scalars:
        for name, code, value in [("decoder/pre_norm", 1, 1), ("decoder/activation", 1, 3),
                                  ("decoder/scale_embeddings", 1, 0),
                                  ("decoder/alignment_layer", 2, -1),
                                  ("decoder/alignment_heads", 2, 1), ("decoder/alibi", 1, 0),
                                  ("decoder/start_from_zero_embedding", 1, 0)]:
            out[name] = (code, np.array(value, dtype=np.int8 if code == 1 else np.int16))
    return out


def model_bin(encoded, version, revision, corrupt):
    parts = [struct.pack("<I", version), string("WhisperSpec"), struct.pack("<I", revision)]
    names = sorted(encoded)
    parts.append(struct.pack("<I", len(names)))
    for name in names:
        code, value = encoded[name]
        raw = value.astype(value.dtype.newbyteorder("<")).tobytes()
        size = len(raw) + (1 if corrupt == "num_bytes" and name.endswith("conv1/bias") else 0)
        parts += [string(name), struct.pack("<B", value.ndim),
                  b"".join(struct.pack("<I", n) for n in value.shape),
                  struct.pack("<BI", code, size), raw]
    aliases = [("decoder/projection/weight", "decoder/embeddings/weight")]
    if "decoder/embeddings/weight_scale" in encoded:
        aliases.append(("decoder/projection/weight_scale", "decoder/embeddings/weight_scale"))
    parts.append(struct.pack("<I", len(aliases)))
    for alias, target in aliases:
        parts += [string(alias), string(target)]
    data = b"".join(parts)
    if corrupt == "truncated":
        data = data[: len(data) // 2]
    return data


def write(args):
    global D, HEADS
    if args.shape:
        D, HEADS, layers = SHAPES[args.shape]
        args.layers = [layers, layers]
    tokens = vocabulary(args.nocaptions, args.iw, bool(args.shape))
    variables = build(args, tokens)
    encoded = encode_variables(variables, args.dtype, not args.no_scalars)
    version = 7 if args.corrupt == "version7" else 6
    revision = 4 if args.corrupt == "revision4" else 3
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "model.bin"), "wb") as f:
        f.write(model_bin(encoded, version, revision, args.corrupt))
    ids = {t: i for i, t in enumerate(tokens)}
    eot = ids["<|endoftext|>"]
    first_language = ids["<|startoftranscript|>"] + 1
    config = {
        "alignment_heads": [[0, 0]],
        "lang_ids": list(range(first_language, first_language + len(LANGUAGES))),
        "suppress_ids": [1, 2, 7, 8, 9, 10, 14, 25, 26, 27, 28, 29, 31, 58, 59, 60, 61],
        "suppress_ids_begin": [220, eot],
    }
    with open(os.path.join(args.out, "config.json"), "w") as f:
        json.dump(config, f, indent=2)
    if args.vocabulary == "json":
        with open(os.path.join(args.out, "vocabulary.json"), "w", encoding="utf-8") as f:
            json.dump(tokens, f, ensure_ascii=False)
    else:
        with open(os.path.join(args.out, "vocabulary.txt"), "w", encoding="utf-8") as f:
            f.write("\n".join(tokens) + "\n")
    if args.mels != 80:
        with open(os.path.join(args.out, "preprocessor_config.json"), "w") as f:
            json.dump({"feature_size": args.mels, "sampling_rate": 16000, "hop_length": 160,
                       "n_fft": 400, "chunk_length": 30}, f)
    return variables, tokens


def parser():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("out")
    p.add_argument("--dtype", choices=["f32", "f16", "int8"], default="f16")
    p.add_argument("--layers", type=int, nargs=2, default=[2, 2], metavar=("ENC", "DEC"))
    p.add_argument("--mels", type=int, default=80)
    p.add_argument("--no-scalars", action="store_true", help="leave out the optional scalars")
    p.add_argument("--vocabulary", choices=["txt", "json"], default="txt")
    p.add_argument("--nocaptions", action="store_true", help="the old name of <|nospeech|>")
    p.add_argument("--iw", action="store_true", help="Hebrew spelled <|iw|>")
    p.add_argument("--script", choices=sorted(SCRIPTS))
    p.add_argument("--shape", choices=sorted(SHAPES), help="a random model of a real size")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--corrupt", choices=["truncated", "num_bytes", "version7", "revision4"])
    return p


if __name__ == "__main__":
    write(parser().parse_args())
