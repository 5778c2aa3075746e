#!/usr/bin/env python3
"""The tracking method on real speech: the port (the quelo tool) beside the
design note's executable reference, on the same material.

espeak-ng speaks a fixed text (about 16 s); the speech is notched within
1.5 Hz of every harmonic of 236.5 Hz (so what is left there is drone or
damage) and scaled to 0.1 RMS, and a drone (every harmonic below half the
rate, 1/n amplitudes, fixed random phases, 20 dB below the speech) is added:
steady, detuned by +2 %, drifting as a +-0.3 % sine over the file; the
speech with no drone; and, without speech, one steady partial 20 dB above
the drone's second harmonic and a few hertz from it. Each input goes through the reference (in this
process) and `quelo --method tracking` (which learns from the file's start
first); figures are taken from 1 s on:

- h1-11 / all: what is left along the drone's harmonics (the output less
  the clean speech, demodulated at the drone's phase in 0.25 s blocks), re
  the drone, mean dB of harmonics 1-11 and energy over all of them;
- line: for a drone that does not move, the same from the whole-file
  spectrum within 0.3 Hz of each harmonic (the drone's line itself, without
  the damage beside it);
- outSNR: the clean speech against everything else;
- for the drone-free case, output less input re the input.

    bench/real_speech_measure.py REFERENCE.py [BUILD_DIR] [--intensity X]

Needs espeak-ng and sox (Debian packages of those names) and numpy for
/usr/bin/python3. Not part of `./dev bench`; about half a minute.
"""
import argparse
import importlib.util
import os
import subprocess
import sys
import tempfile

import numpy as np

FS = 44100
F0 = 236.5
TEXT = ("The quick brown fox jumps over the lazy dog. She sells sea shells by the sea shore. "
        "Peter Piper picked a peck of pickled peppers. How much wood would a woodchuck chuck. "
        "A journey of a thousand miles begins with a single step. Speech keeps going for twenty seconds here.")


def load_reference(path):
    loader_info = importlib.util.spec_from_file_location("tracking_reference", path)
    module = importlib.util.module_from_spec(loader_info)
    loader_info.loader.exec_module(module)
    return module


def speech(ref, work):
    raw, wav = os.path.join(work, "raw.wav"), os.path.join(work, "speech.wav")
    subprocess.run(["espeak-ng", "-w", raw, "-s", "165", TEXT], check=True)
    subprocess.run(["sox", "-V1", raw, "-r", str(FS), "-b", "32", "-e", "floating-point", wav], check=True)
    x, _ = ref.read_wav(wav)
    x = x[:, 0].astype(np.float64)
    spectrum = np.fft.rfft(x)
    f = np.fft.rfftfreq(len(x), 1.0 / FS)
    off = np.abs(f - np.rint(f / F0) * F0)
    spectrum[(off < 1.5) & (f > 100)] = 0.0
    x = np.fft.irfft(spectrum, len(x))
    return x * 0.1 / np.sqrt(np.mean(x * x))


def drone(n, f0_of_t):
    """Every harmonic below half the rate of a fundamental f0(t), 1/n."""
    t = np.arange(n) / FS
    phase = 2 * np.pi * np.cumsum(f0_of_t(t)) / FS
    rng = np.random.default_rng(3)
    d = np.zeros(n)
    top = float(np.max(f0_of_t(t)))
    for h in range(1, int(0.5 * FS / top) + 1):
        d += np.sin(h * phase + rng.uniform(0, 2 * np.pi)) / h
    return d * 0.01 / np.sqrt(np.mean(d * d))


def figures(out, clean, dr, f0_of_t):
    res = out[: len(clean)] - clean
    t = np.arange(len(clean)) / FS
    phase = 2 * np.pi * np.cumsum(f0_of_t(t)) / FS
    block, start = FS // 4, FS
    harmonics = int(0.5 * FS / float(np.max(f0_of_t(t))))
    left, ref_power = np.zeros(harmonics), np.zeros(harmonics)
    edges = range(start, len(clean) - block, block)
    for h in range(1, harmonics + 1):
        w = np.exp(-1j * h * phase)
        left[h - 1] = sum(abs(np.sum(res[b:b + block] * w[b:b + block])) ** 2 for b in edges)
        ref_power[h - 1] = sum(abs(np.sum(dr[b:b + block] * w[b:b + block])) ** 2 for b in edges)
    h11 = float(np.mean(10 * np.log10(left[:11] / ref_power[:11])))
    total = 10 * np.log10(left.sum() / ref_power.sum())
    r = np.fft.rfft(res[start:])
    d = np.fft.rfft(dr[start:])
    f = np.fft.rfftfreq(len(res) - start, 1.0 / FS)
    f_lo, f_hi = float(np.min(f0_of_t(t))), float(np.max(f0_of_t(t)))
    line_text = "     -"
    if f_hi - f_lo < 1e-9:
        line = (np.abs(f - np.rint(f / f_lo) * f_lo) < 0.3) & (f > 0.5 * f_lo)
        line_text = "%6.1f" % (10 * np.log10(np.sum(abs(r[line]) ** 2) / np.sum(abs(d[line]) ** 2)))
    snr = 10 * np.log10(np.sum(clean[start:] ** 2) / np.sum(res[start:] ** 2))
    return "h1-11 %6.1f  all %6.1f  line %s  outSNR %5.1f" % (h11, total, line_text, snr)


def run_port(quelo, ref, x, work, intensity):
    src = os.path.join(work, "in.wav")
    out_dir = os.path.join(work, "out")
    os.makedirs(out_dir, exist_ok=True)
    result = os.path.join(out_dir, "in.wav")
    if os.path.exists(result):
        os.remove(result)  # the tool never overwrites a file
    ref.write_wav(src, x.astype(np.float32)[:, None], FS)
    subprocess.run([quelo, "--method", "tracking", "-i", str(intensity), src, "-o", out_dir],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    y, _ = ref.read_wav(result)
    return y[:, 0].astype(np.float64)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("reference")
    ap.add_argument("build", nargs="?", default="build")
    ap.add_argument("--intensity", type=float, default=0.5)
    args = ap.parse_args()
    ref = load_reference(args.reference)
    quelo = os.path.join(args.build, "cli", "quelo")
    with tempfile.TemporaryDirectory() as work:
        clean = speech(ref, work)
        n = len(clean)
        cases = [
            ("steady", lambda t: np.full_like(t, F0)),
            ("detune +2 %", lambda t: np.full_like(t, F0 * 1.02)),
            ("sine drift +-0.3 %", lambda t: F0 * (1 + 0.003 * np.sin(2 * np.pi * t / (n / FS)))),
        ]
        print("real speech (espeak-ng, %.1f s), drone 20 dB down, intensity %.2f" % (n / FS, args.intensity))
        for name, f0_of_t in cases:
            d = drone(n, f0_of_t)
            x = clean + d
            y_ref = ref.process_signal(x, FS, intensity=args.intensity)
            y_port = run_port(quelo, ref, x, work, args.intensity)
            print("%-20s reference: %s" % (name, figures(y_ref, clean, d, f0_of_t)))
            print("%-20s port:      %s" % ("", figures(y_port, clean, d, f0_of_t)))
        # One steady partial 20 dB above the drone's second harmonic, a few
        # Hz above it (inside its lobe), over the drone alone: what is left
        # of that harmonic. A harmonic whose lobe a louder partial shares is
        # never admitted, however long both last.
        t = np.arange(10 * FS) / FS
        d = drone(len(t), lambda tt: np.full_like(tt, F0))
        second = 0.01 * np.sqrt(2.0 / np.sum(1.0 / np.arange(1, int(0.5 * FS / F0) + 1) ** 2)) / 2.0
        w = np.exp(-2j * np.pi * 2 * F0 * t[FS:])
        for offset in (5.0, 11.0, 21.5, 40.0):
            partial = 10 * second * np.sin(2 * np.pi * (2 * F0 + offset) * t)
            for label, y in (("reference", ref.process_signal(partial + d, FS, intensity=args.intensity)),
                             ("port", run_port(quelo, ref, partial + d, work, args.intensity))):
                left = abs(np.sum((y[FS:len(t)] - partial[FS:]) * w)) ** 2 / abs(np.sum(d[FS:] * w)) ** 2
                print("partial h2 %+5.1f Hz %-10s h2 left %6.1f dB" % (offset, label + ":", 10 * np.log10(left)))
        for label, y in (("reference", ref.process_signal(clean, FS, intensity=args.intensity)),
                         ("port", run_port(quelo, ref, clean, work, args.intensity))):
            change = 10 * np.log10(np.sum((y[FS:n] - clean[FS:]) ** 2) / np.sum(clean[FS:] ** 2))
            print("%-20s %-10s output - input %6.1f dB" % ("drone-free", label + ":", change))


if __name__ == "__main__":
    sys.exit(main())
