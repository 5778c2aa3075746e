"""The matrix's cases: a deterministic list of recipes, each case drawn from
its own seed, and the generation of one case's clean content and drone.

A case is stored apart as the clean content (per channel), the drone (the
same on every channel) and the drone's true fundamental sample by sample,
so every figure the measurer takes has its ground truth. Drone cases may
notch the content within 1.5 Hz of the drone's harmonics (what is left there
is then drone or damage); drone-free controls are never notched.
"""
import hashlib
import json

import numpy as np

import content

# Bump whenever generation changes: it is part of every cached case's key.
GENERATOR_VERSION = 5

RATES = [8000, 16000, 22050, 44100, 48000, 96000, 192000]
RATE_WEIGHTS = [0.09, 0.06, 0.06, 0.35, 0.26, 0.09, 0.09]
PROFILES = ["1/n", "1/n2", "flat", "odd", "first3", "buzz"]
PROFILE_WEIGHTS = [0.35, 0.15, 0.12, 0.12, 0.10, 0.16]

# (family, drone kind, count): the drone kinds are 'steady' (steady or a
# static detune), 'moving' (sine drift, random walk, step), 'timing' (lead-
# ins, a drone first, starting or stopping mid-file), 'loud', 'few' (three
# harmonics or hum with steeply falling ones), 'speech-20' (a steady drone
# about 20 dB under speech at 44.1 or 48 kHz, mostly at 236.5 Hz: the plain
# case that the causal path's goal is stated on), None (drone-free control).
# New recipes go at the end, so that the cases before keep their seeds.
RECIPES = [
    ("espeak", "steady", 56), ("flite", "steady", 20), ("fluid", "steady", 36), ("sung", "steady", 14),
    ("synthetic", "steady", 24), ("transients", "steady", 18), ("bed", "steady", 10),
    ("speech-or-music", "moving", 36), ("speech-or-music", "timing", 24), ("speech-or-music", "loud", 12),
    ("speech-or-music", "few", 10),
    ("espeak", None, 16), ("flite", None, 8), ("fluid", None, 16), ("sung", None, 6), ("synthetic", None, 14),
    ("transients", None, 8), ("bed", None, 6), ("speech-or-music", "timing-free", 8), ("speech-or-music", "loud-free", 6),
    ("speech", "speech-20", 16),
]


def case_list(base_seed=24):
    """Every case's recipe: index, seed, half ('tune' for even seeds,
    'held' for odd ones), family and drone kind."""
    cases, index = [], 0
    for family, kind, count in RECIPES:
        for _ in range(count):
            seed = base_seed * 1000 + index
            cases.append({"index": index, "seed": seed, "half": "tune" if seed % 2 == 0 else "held",
                          "family": family, "kind": kind})
            index += 1
    return cases


def case_key(case):
    text = json.dumps([GENERATOR_VERSION, case], sort_keys=True)
    return "%03d-%s-%s" % (case["index"], case["family"], hashlib.sha1(text.encode()).hexdigest()[:8])


def _set_fundamental(rng):
    u = rng.random()
    if u < 0.4:
        return 236.5
    if u < 0.55:
        return 50.0
    if u < 0.7:
        return 60.0
    return round(float(np.exp(rng.uniform(np.log(40), np.log(1000)))), 2)


def _track(rng, motion, f_set, n, fs):
    """The drone's true fundamental at every sample, and a description."""
    t = np.arange(n) / fs
    seconds = n / fs
    if motion == "steady":
        return np.full(n, f_set), "steady"
    if motion == "detune":
        d = float(rng.uniform(-0.025, 0.025))
        return np.full(n, f_set * (1 + d)), "detuned %+.2f %%" % (100 * d)
    if motion == "sine":
        period = float(rng.uniform(6, 20))
        ph = float(rng.uniform(0, 2 * np.pi))
        return f_set * (1 + 0.003 * np.sin(2 * np.pi * t / period + ph)), "sine drift +-0.3 %% over %.0f s" % period
    if motion == "walk":
        # A velocity of about 0.1 %/s (Ornstein-Uhlenbeck, 1 s memory),
        # reflected within +-0.3 %, on a 100 Hz control grid.
        m = int(seconds * 100) + 2
        v, x, path = 0.0, 0.0, np.zeros(m)
        for i in range(m):
            v += -v * 0.01 + rng.normal(0, 0.001 * np.sqrt(2 * 0.01))
            x += v * 0.01
            if abs(x) > 0.003:
                x, v = np.sign(x) * 0.006 - x, -v
            path[i] = x
        return f_set * (1 + np.interp(t, np.arange(m) / 100, path)), "random walk within +-0.3 %"
    if motion == "step":
        size = float(rng.choice([0.01, -0.02, float(rng.uniform(-0.02, 0.02))]))
        at = float(rng.uniform(0.35, 0.65)) * seconds
        return np.where(t < at, f_set, f_set * (1 + size)), "step %+.2f %% at %.3f s" % (100 * size, at)
    raise ValueError(motion)


def _amplitudes(profile, f0, count):
    n = np.arange(1, count + 1, dtype=float)
    if profile == "1/n":
        return 1 / n
    if profile == "1/n2":
        return 1 / n ** 2
    if profile == "flat":
        return np.ones(count)
    if profile == "odd":
        return np.where(n % 2 == 1, 1 / n, 0.0)
    if profile == "first3":
        return np.where(n <= 3, 1 / n, 0.0)
    if profile == "buzz":  # rising to a few kHz, then falling
        return np.sqrt(n) / (1 + (n * f0 / 4000) ** 2)
    raise ValueError(profile)


def harmonic_count(f_max, fs):
    return max(1, int(0.48 * fs / f_max))


def _drone(rng, track, fs, profile, on, off):
    phase = 2 * np.pi * np.cumsum(track) / fs
    count = harmonic_count(float(track.max()), fs)
    amps = _amplitudes(profile, float(np.median(track)), count)
    d = np.zeros(len(track))
    for h in range(1, count + 1):
        if amps[h - 1] > 0:
            d += amps[h - 1] * np.sin(h * phase + rng.uniform(0, 2 * np.pi))
    d *= _gate(len(track), fs, on, off)
    return d


def _gate(n, fs, on, off):
    """1 from on to off (seconds), with 5 ms raised-cosine edges."""
    t = np.arange(n) / fs
    ramp = 0.005
    up = np.clip((t - on) / ramp, 0, 1)
    down = np.clip((off - t) / ramp, 0, 1)
    return 0.5 - 0.5 * np.cos(np.pi * up * down)


def notch(x, fs, track):
    """x without anything within 1.5 Hz of the drone's harmonics (over the
    band the fundamental covers; harmonics whose band is wider than 16 Hz are
    left as they are)."""
    bins = np.fft.rfft(x)
    f = np.fft.rfftfreq(len(x), 1 / fs)
    lo, hi = float(track.min()), float(track.max())
    mask = np.zeros(len(f), bool)
    for h in range(1, int(0.5 * fs / lo) + 1):
        a, b = h * lo - 1.5, h * hi + 1.5
        if b - a <= 16:
            mask |= (f >= a) & (f <= b)
    mask &= f > 0.5 * lo
    bins[mask] = 0
    return np.fft.irfft(bins, len(x))


def _content(rng, family, seconds, fs, f0):
    """One channel of content at the case's rate: samples, transients, text."""
    if family == "espeak":
        x, rate, tr, desc = content.espeak(rng, seconds)
    elif family == "flite":
        x, rate, tr, desc = content.flite(rng, seconds)
    elif family == "fluid":
        x, rate, tr, desc = content.fluid_music(rng, seconds)
    elif family == "sung":
        x, rate, tr, desc = content.sung(rng, seconds)
    elif family == "synthetic":
        kind = rng.choice(["beside", "beside", "on", "chords", "vibrato", "plucks"])
        x, rate, tr, desc = content.synthetic(rng, seconds, f0, kind)
    elif family == "transients":
        x, rate, tr, desc = content.synthetic(rng, seconds, f0, rng.choice(["drums", "clicks"]))
    elif family == "bed":
        x, rate, tr, desc = content.bed(rng, seconds)
    else:
        raise ValueError(family)
    x = content.resample(x, rate, fs)
    n = int(round(seconds * fs))
    x = np.concatenate([x, np.zeros(max(0, n - len(x)))])[:n]
    return x, tr, desc


def generate(case):
    """The case's signals and its description (a dict for meta.json)."""
    rng = np.random.default_rng(case["seed"])
    family, kind = case["family"], case["kind"]
    if family == "speech":
        family = str(rng.choice(["espeak", "espeak", "espeak", "flite"]))
    if family == "speech-or-music":
        family = str(rng.choice(["espeak", "espeak", "flite", "fluid", "fluid", "bed"] if kind and "timing" in kind
                                else ["espeak", "espeak", "flite", "fluid", "fluid", "sung"]))
    fs = int(rng.choice(RATES, p=RATE_WEIGHTS))
    if (family == "synthetic" and kind is None) or kind == "speech-20":
        fs = int(rng.choice([44100, 48000]))
    channels = 2 if rng.random() < 0.25 else 1
    seconds = float(rng.uniform(10, 20)) if fs <= 48000 else float(rng.uniform(8, 12))
    n = int(round(seconds * fs))
    f_set = _set_fundamental(rng)
    if ((family == "synthetic" and kind is None) or kind == "speech-20") and rng.random() < 0.6:
        f_set = 236.5
    drone = kind in ("steady", "moving", "timing", "loud", "few", "speech-20")
    meta = {"rate": fs, "channels": channels, "seconds": n / fs, "fundamental_set": f_set,
            "family": family, "kind": kind, "drone": drone, "half": case["half"], "seed": case["seed"]}

    clean, transients, descs = [], [], []
    for ch in range(channels):
        x, tr, desc = _content(np.random.default_rng([case["seed"], ch]), family, seconds, fs, f_set)
        clean.append(x)
        transients += tr
        descs.append(desc)
    meta["content"] = descs
    clean = np.array(clean)

    # Timing: a digital-silence lead-in before everything, the drone alone
    # first, or the drone starting or stopping under the content.
    on, off, content_on = 0.0, n / fs, 0.0
    timing = None
    if kind in ("timing", "timing-free"):
        timing = str(rng.choice(["lead-in", "drone first", "drone starts", "drone stops", "pauses"]
                                if kind == "timing" else ["lead-in", "pauses"]))
        if timing == "lead-in":
            content_on = on = float(rng.choice([0.1, 0.25, 0.5, 1.0, 2.0, 3.0]))
        elif timing == "drone first":
            content_on = float(rng.uniform(0.5, 3.0))
        elif timing == "drone starts":
            on = float(rng.uniform(1.0, 0.5 * seconds))
        elif timing == "drone stops":
            off = float(rng.uniform(0.5 * seconds, seconds - 1.0))
        meta["timing"] = timing
    if content_on > 0:
        k = int(content_on * fs)
        clean = np.concatenate([np.zeros((channels, k)), clean[:, : n - k]], axis=1)
        transients = [t + content_on for t in transients if t + content_on < seconds]

    # Normalise the content to 0.1 RMS (over where it sounds), then add the
    # pauses (digital silence) and loud events, which belong to it.
    active = np.abs(clean).max(axis=0) > 0
    rms = np.sqrt(np.mean(clean[:, active] ** 2)) if active.any() else 1.0
    clean *= 0.1 / max(rms, 1e-12)
    clean *= min(1.0, 0.9 / max(np.abs(clean).max(), 1e-12))  # sparse content: no peak beyond 0.9
    level_ref = np.sqrt(np.mean(clean[:, active] ** 2)) if active.any() else 0.1
    if timing == "pauses":
        for _ in range(int(rng.integers(2, 5))):
            a = int(rng.uniform(0.1, 0.9) * n)
            clean[:, a:a + int(rng.uniform(0.3, 2.0) * fs)] = 0
    if kind in ("loud", "loud-free"):
        a = int(rng.uniform(0.2, 0.6) * n)
        m = min(n - a, fs)
        loud = np.sin(2 * np.pi * 330 * np.arange(m) / fs) + 0.3 * rng.normal(0, 1, m)
        clean[:, a:a + m] = loud / np.abs(loud).max()
        b = int(rng.uniform(0.7, 0.9) * n)
        m = int(0.1 * fs)
        clean[:, b:b + m] += rng.normal(0, 1, m) * float(rng.uniform(2, 10))
        transients += [a / fs, b / fs]
        meta["loud"] = "full scale at %.2f s, a burst beyond it at %.2f s" % (a / fs, b / fs)

    if drone:
        if kind == "moving":
            motion = str(rng.choice(["sine", "walk", "step"]))
        elif kind == "speech-20":
            motion = "steady"
        else:
            motion = str(rng.choice(["steady", "detune"]))
        if kind == "few":
            profile = "first3" if rng.random() < 0.5 else "1/n2"
            if profile == "1/n2":
                f_set = float(rng.choice([50.0, 60.0]))
                meta["fundamental_set"] = f_set
        else:
            profile = str(rng.choice(PROFILES, p=PROFILE_WEIGHTS))
        track, motion_desc = _track(rng, motion, f_set, n, fs)
        level = float(rng.uniform(-22, -18) if kind == "speech-20" else rng.uniform(-40, 0))
        d = _drone(rng, track, fs, profile, on, off)
        span = slice(int(on * fs), int(off * fs))
        d *= level_ref * 10 ** (level / 20) / np.sqrt(np.mean(d[span] ** 2))
        beside = family == "synthetic" and any("beside" in s for s in descs)
        if not beside:
            clean = np.array([notch(c, fs, track) for c in clean])
        if motion == "step":
            meta["step_at"] = float(motion_desc.split(" at ")[1].split(" ")[0])
        meta.update({"profile": profile, "motion": motion, "motion_desc": motion_desc, "level_db": level,
                     "onset": on, "offset": off, "notched": not beside,
                     "fundamental_true": [float(track.min()), float(track.max())]})
    else:
        track = np.full(n, f_set)
        d = np.zeros(n)
    meta["transients"] = sorted(transients)
    meta["classes"] = classes(meta)
    return clean, d, track, meta


def classes(meta):
    """The table rows a case counts in."""
    fam = meta["family"]
    speech = fam in ("espeak", "flite")
    music = fam in ("fluid", "sung", "synthetic")
    out = []
    if meta["drone"]:
        kind = "steady" if meta["kind"] == "speech-20" else meta["kind"]
        if kind == "steady":
            out.append({"espeak": "speech (espeak-ng)", "flite": "speech (flite)", "fluid": "music (sampled)",
                        "sung": "sung vowels", "synthetic": "synthetic music", "transients": "drums and clicks",
                        "bed": "noise beds"}[fam])
        else:
            out.append({"moving": "moving drone", "timing": "lead-in, onset, stop", "loud": "loud events",
                        "few": "few harmonics"}[kind])
        if meta.get("timing") == "lead-in":
            out.append("drone after silence")
        if kind == "moving" and meta["motion"] == "step":
            out.append("step")
        rate = meta["rate"]
        if rate in (8000, 44100, 192000):
            out.append("drone at %g kHz" % (rate / 1000))
        if (speech or music) and kind == "steady" and -30 <= meta["level_db"] <= -10 and rate in (44100, 48000):
            out.append("goal: speech/music, -30..-10 dB")
        if speech and kind == "steady" and meta["motion"] == "steady" and -25 <= meta["level_db"] <= -15:
            out.append("steady under speech, about -20 dB")
        if meta["level_db"] >= -30:
            out.append("drone -30 dB or louder")
        out.append("all drone cases")
    else:
        out.append("drone-free " + ("speech" if speech else "music" if music else
                                    "timing and loud" if meta["kind"] else "drums, clicks, beds"))
        if fam == "synthetic" and any(" on harmonics" in s for s in meta["content"]):
            out.append("drone-free note on a harmonic")
        out.append("all drone-free")
    return out
