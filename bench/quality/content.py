"""Clean content for the quality matrix, each kind from a seeded generator.

Every function takes a numpy Generator and a length in seconds and returns
(samples at RATE_SYNTH or the tool's own rate, that rate, transient times in
seconds). Speech and sampled music come from espeak-ng, flite and
fluidsynth (run in a scratch folder); the rest is synthesised here.
"""
import os
import struct
import subprocess
import tempfile

import numpy as np

RATE_SYNTH = 44100
SOUND_FONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"

TEXTS = {
    "en": ["The quick brown fox jumps over the lazy dog.",
           "She sells sea shells by the sea shore, and the shells she sells are surely seashells.",
           "A journey of a thousand miles begins with a single step.",
           "Please call Stella and ask her to bring these things with her from the store.",
           "Six spoons of fresh snow peas, five thick slabs of blue cheese, and maybe a snack for her brother Bob.",
           "We also need a small plastic snake and a big toy frog for the kids.",
           "The birch canoe slid on the smooth planks. Glue the sheet to the dark blue background.",
           "It is easy to tell the depth of a well. These days a chicken leg is a rare dish.",
           "Rice is often served in round bowls. The juice of lemons makes fine punch.",
           "Four hours of steady work faced us. A large size in stockings is hard to sell."],
    "de": ["Der schnelle braune Fuchs springt über den faulen Hund.",
           "Im Winter ist es kalt, und im Sommer scheint die Sonne lange über den Feldern.",
           "Bitte schließen Sie die Tür, wenn Sie den Raum verlassen.",
           "Zwölf Boxkämpfer jagen Viktor quer über den großen Sylter Deich."],
    "fr": ["Le vif renard brun saute par-dessus le chien paresseux.",
           "Il fait beau aujourd'hui, allons nous promener au bord de la rivière.",
           "Portez ce vieux whisky au juge blond qui fume.",
           "La musique adoucit les moeurs, dit le vieux proverbe."],
    "es": ["El veloz murciélago hindú comía feliz cardillo y kiwi.",
           "La cigüeña tocaba el saxofón detrás del palenque de paja.",
           "Mañana por la mañana iremos al mercado a comprar fruta fresca."],
    "it": ["Quel vituperabile xenofobo zelante assaggia il whisky ed esclama alleluja.",
           "Domani andremo al mare se il tempo sarà bello."],
    "nl": ["Pa's wijze lynx bezag vroom het fikse aquaduct.",
           "Morgen gaan we met de fiets naar de markt in de stad."],
}
ESPEAK_VARIANTS = ["m1", "m2", "m3", "m4", "m5", "m6", "m7", "f1", "f2", "f3", "f4", "f5",
                   "klatt", "klatt2", "klatt3", "croak", "Andy", "Annie", "Alex", "Denis", "Ed",
                   "Gene", "Hugo", "john", "Lee", "linda", "max", "Michael", "antonio", "aunty"]
FLITE_VOICES = ["kal", "kal16", "awb", "rms", "slt"]


def _read_wav(path):
    """Mono float64 samples and the rate of a 16-bit or float WAV (first channel)."""
    out = subprocess.run(["sox", "-V1", path, "-t", "f32", "-c", "1", "-"],
                         check=True, capture_output=True).stdout
    rate = int(subprocess.run(["soxi", "-r", path], check=True, capture_output=True, text=True).stdout)
    return np.frombuffer(out, dtype="<f4").astype(np.float64), rate


def resample(x, rate_in, rate_out):
    """sox's high-quality resampler (linear phase)."""
    if rate_in == rate_out:
        return x
    out = subprocess.run(["sox", "-V1", "-t", "f32", "-r", str(rate_in), "-c", "1", "-",
                          "-t", "f32", "-r", str(rate_out), "-", "rate", "-v"],
                         input=x.astype("<f4").tobytes(), check=True, capture_output=True).stdout
    return np.frombuffer(out, dtype="<f4").astype(np.float64)


def _fit(x, n):
    """Exactly n samples: looped with a short pause, or cut."""
    if len(x) == 0:
        return np.zeros(n)
    parts, total = [], 0
    while total < n:
        parts.append(x)
        total += len(x)
    return np.concatenate(parts)[:n]


def _texts(rng, lang, count):
    pool = TEXTS[lang]
    return " ".join(pool[i] for i in rng.permutation(len(pool))[:count])


def espeak(rng, seconds, lang=None):
    lang = lang or rng.choice(list(TEXTS), p=[0.45, 0.15, 0.15, 0.1, 0.075, 0.075])
    variant = rng.choice(ESPEAK_VARIANTS)
    wpm = int(rng.integers(120, 221))
    pitch = int(rng.integers(0, 100))
    text = _texts(rng, lang, 4)
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "s.wav")
        subprocess.run(["espeak-ng", "-v", "%s+%s" % (lang, variant), "-s", str(wpm), "-p", str(pitch),
                        "-g", str(int(rng.integers(0, 8))), "-w", path, text], check=True)
        x, rate = _read_wav(path)
    desc = "espeak-ng %s+%s %d wpm pitch %d" % (lang, variant, wpm, pitch)
    return _fit(x, int(seconds * rate)), rate, [], desc


def flite(rng, seconds):
    voice = rng.choice(FLITE_VOICES)
    stretch = float(rng.uniform(0.8, 1.3))
    f0 = float(rng.uniform(80, 220))
    text = _texts(rng, "en", 5)
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "s.wav")
        subprocess.run(["flite", "-voice", voice, "--setf", "duration_stretch=%.3f" % stretch,
                        "--setf", "int_f0_target_mean=%.1f" % f0, "-t", text, "-o", path], check=True)
        x, rate = _read_wav(path)
    return _fit(x, int(seconds * rate)), rate, [], "flite %s stretch %.2f f0 %.0f" % (voice, stretch, f0)


def _midi_file(tracks, ticks=480):
    """A format-1 standard MIDI file from lists of (tick, bytes) events."""
    def vlq(v):
        out = [v & 0x7F]
        v >>= 7
        while v:
            out.append(0x80 | (v & 0x7F))
            v >>= 7
        return bytes(reversed(out))
    data = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), ticks)
    for events in tracks:
        body, last = b"", 0
        for tick, msg in sorted(events, key=lambda e: e[0]):
            body += vlq(tick - last) + msg
            last = tick
        body += b"\x00\xff\x2f\x00"
        data += b"MTrk" + struct.pack(">I", len(body)) + body
    return data


def fluid_music(rng, seconds):
    """A melody, chords and a bass (and sometimes drums) on General MIDI
    instruments, rendered by fluidsynth."""
    programs = [0, 4, 6, 19, 24, 25, 40, 42, 48, 52, 56, 61, 65, 68, 71, 73, 80, 88]
    tempo = float(rng.uniform(60, 150))
    beat = 480
    key = int(rng.integers(48, 60))
    scale = [0, 2, 4, 5, 7, 9, 11] if rng.random() < 0.6 else [0, 2, 3, 5, 7, 8, 10]
    beats = int(seconds * tempo / 60) + 2
    tracks = [[(0, b"\xff\x51\x03" + int(60e6 / tempo).to_bytes(3, "big"))]]
    transients = []
    lead, pad, bass = (int(p) for p in rng.choice(programs, 3, replace=False))
    for ch, prog in ((0, lead), (1, pad), (2, bass)):
        ev = [(0, bytes([0xC0 | ch, prog]))]
        t = 0
        while t < beats * beat:
            if ch == 0:
                dur = int(rng.choice([1, 1, 2, 2, 4])) * beat // 2
                notes = [key + 12 + scale[int(rng.integers(0, 7))] + 12 * int(rng.integers(0, 2))]
            elif ch == 1:
                dur = 4 * beat
                root = int(rng.integers(0, 7))
                notes = [key + scale[(root + k) % 7] + 12 * ((root + k) // 7) for k in (0, 2, 4)]
            else:
                dur = 2 * beat
                notes = [key - 12 + scale[int(rng.integers(0, 7))]]
            vel = int(rng.integers(50, 110))
            if rng.random() < 0.12 and ch == 0:
                t += dur  # a rest
                continue
            for n in notes:
                ev.append((t, bytes([0x90 | ch, n, vel])))
                ev.append((t + dur - 10, bytes([0x80 | ch, n, 0])))
            t += dur
        tracks.append(ev)
    if rng.random() < 0.5:
        ev = []
        for b in range(beats * 2):
            t = b * beat // 2
            for note, every in ((36, 2), (38, 4), (42, 1)):
                if b % every == (2 if note == 38 else 0) % every:
                    ev.append((t, bytes([0x99, note, 100])))
                    ev.append((t + 60, bytes([0x89, note, 0])))
                    if note != 42:
                        transients.append(t / beat * 60 / tempo)
        tracks.append(ev)
    with tempfile.TemporaryDirectory() as work:
        mid, wav = os.path.join(work, "m.mid"), os.path.join(work, "m.wav")
        with open(mid, "wb") as f:
            f.write(_midi_file(tracks))
        subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.6", "-r", str(RATE_SYNTH), "-T", "wav",
                        "-F", wav, SOUND_FONT, mid], check=True, capture_output=True)
        x, rate = _read_wav(wav)
    desc = "fluidsynth programs %d/%d/%d at %.0f bpm%s" % (lead, pad, bass, tempo, " with drums" if transients else "")
    return _fit(x, int(seconds * rate)), rate, [t for t in transients if t < seconds], desc


VOWELS = {"a": (800, 1150, 2900), "e": (400, 1700, 2600), "i": (300, 2200, 3000),
          "o": (450, 800, 2830), "u": (325, 700, 2530)}


def sung(rng, seconds):
    """Held sung vowels: a harmonic source through three formants, with
    vibrato (4.5-6.5 Hz, 0.5-2 %) and a little jitter, notes of 0.6-2.5 s."""
    fs = RATE_SYNTH
    n = int(seconds * fs)
    x = np.zeros(n)
    t0 = 0.0
    base = float(rng.uniform(110, 520))
    while t0 < seconds:
        dur = float(rng.uniform(0.6, 2.5))
        f0 = base * 2 ** (int(rng.integers(-5, 8)) / 12)
        vowel = VOWELS[rng.choice(list(VOWELS))]
        rate, depth = float(rng.uniform(4.5, 6.5)), float(rng.uniform(0.005, 0.02))
        i0, i1 = int(t0 * fs), min(n, int((t0 + dur) * fs))
        t = np.arange(i1 - i0) / fs
        jitter = np.cumsum(rng.normal(0, 1, len(t))) / fs * 0.3
        freq = f0 * (1 + depth * np.sin(2 * np.pi * rate * t) * np.minimum(1, t / 0.4) + 0.002 * jitter)
        phase = 2 * np.pi * np.cumsum(freq) / fs
        env = np.minimum(1, t / 0.08) * np.minimum(1, (t[-1] - t) / 0.1 + 1e-9)
        note = np.zeros(len(t))
        for h in range(1, int(0.45 * fs / (f0 * 1.03))):
            fh = h * f0
            gain = sum(1 / (1 + ((fh - F) / (60 + 0.08 * F)) ** 2) for F in vowel) / h ** 0.5
            note += gain * np.sin(h * phase + rng.uniform(0, 2 * np.pi))
        x[i0:i1] += env * note
        t0 += dur + float(rng.uniform(0, 0.4))
    return x, fs, [], "sung vowels from %.0f Hz" % base


def _tone(t, f, harmonics, decay=None, fs=RATE_SYNTH, rng=None, vibrato=0.0):
    freq = f * (1 + vibrato * np.sin(2 * np.pi * 5.5 * t))
    phase = 2 * np.pi * np.cumsum(freq) / fs
    out = np.zeros(len(t))
    for h in range(1, harmonics + 1):
        if h * f * (1 + vibrato) > 0.45 * fs:
            break
        out += np.sin(h * phase + (rng.uniform(0, 2 * np.pi) if rng is not None else 0)) / h
    if decay is not None:
        out *= np.exp(-t / decay)
    return out


def synthetic(rng, seconds, f0, kind):
    """Synthetic music: 'beside' sustained notes 0.5-5 Hz beside harmonics of
    f0 (or on them: 'on'), 'chords', 'vibrato', 'plucks', 'drums', 'clicks'."""
    fs = RATE_SYNTH
    n = int(seconds * fs)
    x = np.zeros(n)
    t = np.arange(n) / fs
    transients = []
    if kind in ("beside", "on"):
        for _ in range(int(rng.integers(1, 4))):
            h = int(rng.integers(1, 13))
            off = 0.0 if kind == "on" else float(rng.uniform(0.5, 5.0)) * rng.choice([-1, 1])
            f = h * f0 + off
            if f > 0.45 * fs:
                continue
            a, b = float(rng.uniform(0, seconds * 0.4)), float(rng.uniform(seconds * 0.6, seconds))
            env = np.clip((t - a) / 0.05, 0, 1) * np.clip((b - t) / 0.05, 0, 1)
            x += env * np.sin(2 * np.pi * f * t + rng.uniform(0, 2 * np.pi)) * rng.uniform(0.3, 1.0)
        desc = "sustained sines %s harmonics of %.1f Hz" % (kind, f0)
    elif kind in ("chords", "vibrato", "plucks"):
        t0 = 0.0
        while t0 < seconds:
            dur = float(rng.uniform(0.25, 2.0)) if kind != "plucks" else float(rng.uniform(0.12, 0.6))
            i0, i1 = int(t0 * fs), min(n, int((t0 + dur + (1.5 if kind == "plucks" else 0)) * fs))
            tt = np.arange(i1 - i0) / fs
            notes = 3 + int(rng.integers(0, 2)) if kind == "chords" else 1
            root = 110 * 2 ** (int(rng.integers(0, 30)) / 12)
            for k in range(notes):
                f = root * 2 ** ([0, 4, 7, 10, 12][k] / 12)
                env = np.minimum(1, tt / 0.01) * (np.minimum(1, np.maximum(0, (dur - tt) / 0.05)) if kind != "plucks" else 1)
                x[i0:i1] += env * _tone(tt, f, int(rng.integers(3, 16)), decay=0.3 if kind == "plucks" else None,
                                        rng=rng, vibrato=0.01 if kind == "vibrato" else 0.0)
            if kind == "plucks":
                transients.append(t0)
            t0 += dur
        desc = "synthetic %s" % kind
    elif kind == "drums":
        tempo = float(rng.uniform(80, 160))
        step = 60 / tempo / 2
        for k in range(int(seconds / step)):
            at = k * step
            i0 = int(at * fs)
            m = min(n - i0, int(0.4 * fs))
            tt = np.arange(m) / fs
            if k % 4 == 0:
                hit = np.sin(2 * np.pi * (50 * tt + 60 * (1 - np.exp(-tt / 0.04)) * 0.04 * 25)) * np.exp(-tt / 0.12)
            elif k % 4 == 2:
                hit = (rng.normal(0, 0.5, m) + np.sin(2 * np.pi * 190 * tt)) * np.exp(-tt / 0.07)
            else:
                noise = rng.normal(0, 1, m)
                hit = np.diff(noise, prepend=0) * 0.3 * np.exp(-tt / 0.02)
            x[i0:i0 + m] += hit
            if k % 2 == 0:
                transients.append(at)
        desc = "drums at %.0f bpm" % tempo
    elif kind == "clicks":
        k = 0.3
        while k < seconds - 0.3:
            i0 = int(k * fs)
            m = int(fs * float(rng.uniform(0.001, 0.005)))
            x[i0:i0 + m] += rng.normal(0, 1, m) * np.hanning(m)
            transients.append(k)
            k += float(rng.uniform(0.3, 1.5))
        x += 0.01 * _noise(rng, n, "pink")
        desc = "clicks over faint pink noise"
    else:
        raise ValueError(kind)
    return x, fs, transients, desc


def _noise(rng, n, colour):
    bins = np.fft.rfft(rng.normal(0, 1, n))
    f = np.fft.rfftfreq(n, 1 / RATE_SYNTH)
    f[0] = f[1]
    if colour == "pink":
        bins /= np.sqrt(f)
    elif colour == "brown":
        bins /= f
    elif colour == "room":  # low and mid room tone: falling above 300 Hz
        bins /= np.sqrt(1 + (f / 300) ** 2) * np.sqrt(1 + (20 / f) ** 4)
    x = np.fft.irfft(bins, n)
    return x / np.sqrt(np.mean(x * x))


def bed(rng, seconds):
    colour = rng.choice(["white", "pink", "brown", "room"])
    n = int(seconds * RATE_SYNTH)
    return _noise(rng, n, colour), RATE_SYNTH, [], "%s noise bed" % colour
