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

# The arrays here are small: BLAS threads would only wait for each other.
os.environ["OPENBLAS_NUM_THREADS"] = "1"
import numpy as np  # noqa: E402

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


def stored(m, keys_values):
    """Attention keys and values as the decoder keeps them: half floats under int8."""
    return keys_values.astype(np.float32).astype(np.float16).astype(np.float64) if m.int8 \
        else keys_values


def decode_hidden(m, audio, tokens):
    """Hidden states of every position of `tokens`, recomputed from scratch."""
    d = m.d
    x = m.dense("decoder/embeddings/weight")[tokens] + \
        m.v["decoder/position_encodings/encodings"][: len(tokens)]
    layer = 0
    while "decoder/layer_%d/ffn/linear_0/weight" % layer in m.v:
        p = "decoder/layer_%d" % layer
        qkv = m.linear(p + "/self_attention/linear_0", layer_norm(m, p + "/self_attention/layer_norm", x))
        kv = stored(m, qkv[:, d:])
        a = attend(qkv[:, :d], kv[:, :d], kv[:, d:], m.heads, causal=True)
        x = x + m.linear(p + "/self_attention/linear_1", a)
        q = m.linear(p + "/attention/linear_0", layer_norm(m, p + "/attention/layer_norm", x))
        kv = stored(m, m.linear(p + "/attention/linear_1", audio))
        x = x + m.linear(p + "/attention/linear_2", attend(q, kv[:, :d], kv[:, d:], m.heads))
        h = gelu(m.linear(p + "/ffn/linear_0", layer_norm(m, p + "/ffn/layer_norm", x)))
        x = x + m.linear(p + "/ffn/linear_1", h)
        layer += 1
    return layer_norm(m, "decoder/layer_norm", x)


def logits(m, hidden):
    return m.linear("decoder/embeddings", hidden, bias=False)


# ---------------------------------------------------------------- decoding


class SplitMix:
    """The sampling's random stream: splitmix64, 53-bit uniforms."""

    def __init__(self, seed):
        self.state = seed

    def uniform(self):
        mask = (1 << 64) - 1
        self.state = (self.state + 0x9E3779B97F4A7C15) & mask
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & mask
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & mask
        z ^= z >> 31
        return (z >> 11) / float(1 << 53)


class Rules:
    def __init__(self, m):
        ids = {t: i for i, t in enumerate(m.vocabulary)}
        self.ids = ids
        self.eot = ids["<|endoftext|>"]
        self.sot = ids["<|startoftranscript|>"]
        self.nospeech = ids.get("<|nospeech|>", ids.get("<|nocaptions|>"))
        self.begin = ids["<|0.00|>"]
        self.notimestamps = ids["<|notimestamps|>"]
        self.suppress = list(m.config["suppress_ids"]) + [
            ids[t] for t in ["<|transcribe|>", "<|translate|>", "<|startoftranscript|>",
                             "<|startofprev|>", "<|startoflm|>"]] + [self.nospeech]
        self.suppress_begin = m.config["suppress_ids_begin"]
        self.lang_ids = m.config["lang_ids"]


def log_softmax(x):
    top = x.max()
    return x - (top + np.log(np.exp(x - top).sum()))


def masked(rules, sampled, logits):
    """(masked logits, their log-probabilities) for the next token."""
    x = np.array(logits, dtype=np.float64)
    x[rules.suppress] = -np.inf
    if not sampled:
        x[rules.suppress_begin] = -np.inf
    x[rules.notimestamps] = -np.inf
    b = rules.begin
    last = len(sampled) >= 1 and sampled[-1] >= b
    penultimate = len(sampled) < 2 or sampled[-2] >= b
    if last:
        if penultimate:
            x[b:] = -np.inf
        else:
            x[: rules.eot] = -np.inf
    stamps = [t for t in sampled if t >= b]
    if stamps:
        limit = stamps[-1] if last and not penultimate else stamps[-1] + 1
        x[b:limit] = -np.inf
    if not sampled:
        x[:b] = -np.inf
        x[b + 50 + 1 :] = -np.inf
    lp = log_softmax(x)
    stamp_lp = lp[b:]
    finite = stamp_lp[np.isfinite(stamp_lp)]
    mass = finite.max() + np.log(np.exp(finite - finite.max()).sum()) if len(finite) else -np.inf
    if mass > lp[:b].max():
        x[:b] = -np.inf
        lp = log_softmax(x)
    return x, lp


def score(tokens, total):
    return total / max(1, len(tokens))


class Window:
    """Logits of token sequences over one window. Each sequence extends a shorter one
    by a token, so each keeps its keys and values and adds one row."""

    def __init__(self, m, audio):
        self.m, self.audio, self.states = m, audio, {}
        d = m.d
        self.cross = []
        layer = 0
        while "decoder/layer_%d/ffn/linear_0/weight" % layer in m.v:
            kv = m.linear("decoder/layer_%d/attention/linear_1" % layer, audio)
            self.cross.append((kv[:, :d], kv[:, d:]))
            layer += 1

    def state(self, sequence):
        key = tuple(sequence)
        if key in self.states:
            return self.states[key]
        m, d = self.m, self.m.d
        before = self.state(sequence[:-1]) if len(sequence) > 1 else None
        x = m.dense("decoder/embeddings/weight")[sequence[-1]][None, :] + \
            m.v["decoder/position_encodings/encodings"][len(sequence) - 1][None, :]
        layers = []
        for layer, (audio_k, audio_v) in enumerate(self.cross):
            p = "decoder/layer_%d" % layer
            qkv = m.linear(p + "/self_attention/linear_0",
                           layer_norm(m, p + "/self_attention/layer_norm", x))
            keys, values = qkv[:, d : 2 * d], qkv[:, 2 * d :]
            if before is not None:
                keys = np.vstack([before[0][layer][0], keys])
                values = np.vstack([before[0][layer][1], values])
            layers.append((keys, values))
            x = x + m.linear(p + "/self_attention/linear_1", attend(qkv[:, :d], keys, values, m.heads))
            q = m.linear(p + "/attention/linear_0", layer_norm(m, p + "/attention/layer_norm", x))
            x = x + m.linear(p + "/attention/linear_2", attend(q, audio_k, audio_v, m.heads))
            h = gelu(m.linear(p + "/ffn/linear_0", layer_norm(m, p + "/ffn/layer_norm", x)))
            x = x + m.linear(p + "/ffn/linear_1", h)
        out = logits(m, layer_norm(m, "decoder/layer_norm", x))[0]
        self.states[key] = (layers, out)
        return self.states[key]

    def logits(self, sequence):
        return self.state(sequence)[1]


def beam_search(window, rules, prompt, beam, max_tokens, patience=1.0):
    live, finished = [([], 0.0)], []
    for step in range(max_tokens):
        candidates = []
        for index, (tokens, total) in enumerate(live):
            _, lp = masked(rules, tokens, window.logits(prompt + tokens))
            for token in np.nonzero(np.isfinite(lp))[0]:
                candidates.append((-(total + lp[token]), index, int(token)))
        candidates.sort()
        following = []
        for negative, index, token in candidates[: 2 * beam]:
            if token == rules.eot:
                finished.append((live[index][0], -negative))
            elif len(following) < beam:
                following.append((live[index][0] + [token], -negative))
        live = following
        if len(finished) >= round(beam * patience) or not live:
            break
        if step + 1 == max_tokens:
            finished += live
            break
    pool = finished or live
    return max(pool, key=lambda h: score(*h))


def sample_best_of(window, rules, prompt, best_of, temperature, max_tokens, random):
    samples = [([], 0.0, False) for _ in range(best_of)]
    for step in range(max_tokens):
        for i, (tokens, total, done) in enumerate(samples):
            if done:
                continue
            x, lp = masked(rules, tokens, window.logits(prompt + tokens))
            weights = np.exp((x - x.max()) / temperature)
            target = random.uniform() * weights.sum()
            token = int(np.nonzero(np.cumsum(weights) > target)[0][0])
            if token == rules.eot:
                samples[i] = (tokens, total + lp[token], True)
            else:
                samples[i] = (tokens + [token], total + lp[token], False)
        if all(done for _, _, done in samples):
            break
    return max(((t, s) for t, s, _ in samples), key=lambda h: score(*h))


def decode_text(m, tokens):
    chars = byte_characters()
    byte_of = {c: b for b, c in chars.items()}
    data = bytes(byte_of[c] for t in tokens if t < m.eot for c in m.vocabulary[t])
    return data.decode("utf-8", errors="replace")


def byte_characters():
    printable = (list(range(ord("!"), ord("~") + 1)) + list(range(ord("¡"), ord("¬") + 1))
                 + list(range(ord("®"), ord("ÿ") + 1)))
    chars, extra = {}, 0
    for b in range(256):
        if b in printable:
            chars[b] = chr(b)
        else:
            chars[b] = chr(256 + extra)
            extra += 1
    return chars


def ratio(text):
    data = text.encode("utf-8")
    return len(data) / len(zlib.compress(data))


def decode_window(m, rules, audio, prompt, sot_index, random):
    window = Window(m, audio)
    hidden = decode_hidden(m, audio, prompt)
    no_speech = softmax(logits(m, hidden[sot_index : sot_index + 1])[0])[rules.nospeech]
    max_tokens = min(224, 449 - len(prompt))
    attempts = []
    for temperature in (0.0, 0.2, 0.4, 0.6, 0.8, 1.0):
        if temperature == 0:
            tokens, total = beam_search(window, rules, prompt, 5, max_tokens)
        else:
            tokens, total = sample_best_of(window, rules, prompt, 5, temperature, max_tokens,
                                           random)
        attempt = {"tokens": tokens, "avg_logprob": total / (len(tokens) + 1),
                   "temperature": temperature, "no_speech": no_speech,
                   "ratio": ratio(decode_text(m, tokens).strip())}
        fails = attempt["ratio"] > 2.4 or attempt["avg_logprob"] < -1
        if no_speech > 0.6 and attempt["avg_logprob"] < -1:
            fails = False
        if not fails:
            return attempt
        attempts.append(attempt)
    pool = [a for a in attempts if a["ratio"] <= 2.4] or attempts
    return max(pool, key=lambda a: a["avg_logprob"])


def transcribe(m, samples, language, task):
    rules = Rules(m)
    m.eot = rules.eot
    mel, content = log_mel(samples, 80)

    def window_mel(seek):
        part = mel[seek : seek + WINDOW_FRAMES]
        return np.pad(part, ((0, WINDOW_FRAMES - len(part)), (0, 0))).T

    info = {"duration": len(samples) / SAMPLE_RATE}
    if language is None:
        audio = encode(m, window_mel(0))
        row = logits(m, decode_hidden(m, audio, [rules.sot]))[0][rules.lang_ids]
        probs = softmax(row)
        best = int(np.argmax(probs))
        language = m.vocabulary[rules.lang_ids[best]][2:-2]
        info["language_probability"] = float(probs[best])
    else:
        info["language_probability"] = 1.0
    info["language"] = language
    task_prompt = [rules.sot, rules.ids["<|%s|>" % language],
                   rules.ids["<|translate|>" if task == "translate" else "<|transcribe|>"]]
    random = SplitMix(0)
    segments, history, reset, seek, b = [], [], 0, 0, rules.begin
    while seek < content:
        offset = seek * 0.01
        size = min(WINDOW_FRAMES, content - seek)
        prompt = []
        if len(history) > reset:
            prompt = [rules.ids["<|startofprev|>"]] + history[reset:][-223:]
        sot_index = len(prompt)
        prompt += task_prompt
        result = decode_window(m, rules, encode(m, window_mel(seek)), prompt, sot_index, random)
        if result["no_speech"] > 0.6 and result["avg_logprob"] <= -1:
            seek += size
            continue
        tokens = result["tokens"]
        single = len(tokens) >= 2 and tokens[-2] < b <= tokens[-1]
        cuts = [i for i in range(1, len(tokens)) if tokens[i] >= b and tokens[i - 1] >= b]
        pieces = []
        if cuts:
            if single:
                cuts.append(len(tokens))
            last = 0
            for cut in cuts:
                piece = tokens[last:cut]
                pieces.append((offset + (piece[0] - b) * 0.02, offset + (piece[-1] - b) * 0.02,
                               piece))
                last = cut
            seek += size if single else (tokens[last - 1] - b) * 2
        else:
            duration = size * 0.01
            stamps = [t for t in tokens if t >= b]
            if stamps and stamps[-1] != b:
                duration = (stamps[-1] - b) * 0.02
            pieces.append((offset, offset + duration, tokens))
            seek += size
        for start, end, piece in pieces:
            text = decode_text(m, piece)
            if start == end or not text.strip():
                continue
            history += piece
            segments.append({"start": start, "end": end, "text": text,
                             "temperature": result["temperature"]})
        if result["temperature"] > 0.5:
            reset = len(history)
    return info, segments


def wav_samples(seconds):
    """The driver cases' sound: a quiet 440 Hz tone."""
    count = int(seconds * SAMPLE_RATE)
    t = np.arange(count) / SAMPLE_RATE
    return np.round(0.3 * np.sin(2 * np.pi * 440 * t) * 32767) / 32768


DRIVER_CASES = [
    # name, script, seconds, language, task
    ("speech_detected", "speech", 5, None, "transcribe"),
    ("speech_two_windows", "speech", 40, "en", "transcribe"),
    ("speech_translated", "speech", 4, "es", "translate"),
    ("tail_repeated", "tail", 3.2, None, "transcribe"),
    ("repeat_fallback", "repeat", 8, "en", "transcribe"),
    ("silent_skipped", "silent", 6, "en", "transcribe"),
]


# ---------------------------------------------------------------- scripted logits


class ScriptedRules:
    """A small vocabulary: text 0-19, eot 20, sot 21, translate, transcribe, startoflm,
    startofprev, nospeech, notimestamps 27, time stamps from 28 on (60 of them)."""
    size = 88
    eot, begin, notimestamps = 20, 28, 27
    suppress = [1, 2, 21, 22, 23, 24, 25, 26]
    suppress_begin = [3, 20]


def scripted_logits(kind, sequence):
    """Logits as a formula of the history, the same in the C++ tests, as float32."""
    last = sequence[-1] if sequence else 0
    j = np.arange(ScriptedRules.size)
    x = 3 * np.sin(1.7 * j + 2.3 * len(sequence) + 0.9 * last)
    if kind == "ending":
        x[ScriptedRules.eot] += 1.5 * len(sequence)
    elif kind == "stamps":
        x[ScriptedRules.begin:] += 4
    return np.float32(x).astype(np.float64)


class ScriptedWindow:
    def __init__(self, kind):
        self.kind = kind

    def logits(self, sequence):
        return scripted_logits(self.kind, sequence)


MASK_CASES = [("first_step", "plain", []), ("after_text", "plain", [30, 4]),
              ("after_single_stamp", "plain", [30, 4, 7, 36]),
              ("after_pair", "plain", [30, 4, 36, 38]),
              ("stamp_mass_wins", "stamps", [30, 4, 9])]
SEARCH_CASES = [  # name, logits, method, width, patience or temperature, max tokens
    ("beam_early_end", "ending", "beam", 5, 1.0, 30),
    ("beam_patience", "ending", "beam", 3, 2.0, 30),
    ("beam_max_length", "plain", "beam", 5, 1.0, 6),
    ("sampling", "ending", "sample", 4, 0.7, 12),
]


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


    rules = ScriptedRules()
    for name, kind, sampled in MASK_CASES:
        _, lp = masked(rules, sampled, scripted_logits(kind, sampled))
        yield ("masks_" + name, {"logits": kind, "sampled": sampled,
                                 "log_probs": [None if not np.isfinite(v) else v for v in lp]}, {})
    for name, kind, method, width, parameter, max_tokens in SEARCH_CASES:
        window = ScriptedWindow(kind)
        if method == "beam":
            tokens, total = beam_search(window, rules, [], width, max_tokens, parameter)
        else:
            tokens, total = sample_best_of(window, rules, [], width, parameter, max_tokens,
                                           SplitMix(42))
        yield ("search_" + name, {"logits": kind, "method": method, "width": width,
                                  "parameter": parameter, "max_tokens": max_tokens,
                                  "tokens": tokens, "sum_logprob": total}, {})
    for name, script, seconds, language, task in DRIVER_CASES:
        options = ["--dtype", "f16", "--layers", "1", "1", "--script", script, "--seed", "5"]
        folder = os.path.join(work, "driver_" + name)
        make_model(folder, options)
        info, segments = transcribe(Model(folder, True), wav_samples(seconds), language, task)
        yield ("driver_" + name,
               {"model": options, "seconds": seconds, "language": language, "task": task,
                "info": info, "segments": segments}, {})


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
