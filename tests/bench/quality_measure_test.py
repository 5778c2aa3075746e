#!/usr/bin/env python3
"""The quality matrix's measurer on signals whose figures are known: a drone
left at a known fraction (steady, drifting, walking, stepping; 44.1 and
8 kHz; mono and stereo), damage at a known level, a lock at a known time,
the drone back only around transients, partials beside the harmonics (not
drone), and a drone-free change.

    quality_measure_test.py SOURCE_DIR
"""
import os
import sys
import unittest

import numpy as np

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(sys.argv.pop(1) if len(sys.argv) > 1 else ".", "bench", "quality"))
import cases  # noqa: E402
import measure  # noqa: E402


def drone(track, fs, seed=0):
    rng = np.random.default_rng(seed)
    phase = 2 * np.pi * np.cumsum(track) / fs
    d = np.zeros(len(track))
    for h in range(1, cases.harmonic_count(float(track.max()), fs) + 1):
        d += np.sin(h * phase + rng.uniform(0, 2 * np.pi)) / h
    return d * 0.01 / np.sqrt(np.mean(d * d))


def setup(fs, seconds, track_of_t, channels=1):
    n = int(seconds * fs)
    t = np.arange(n) / fs
    track = track_of_t(t)
    rng = np.random.default_rng(5)
    c = np.array([cases.notch(rng.normal(0, 0.1, n), fs, track) for _ in range(channels)])
    return t, track, c, drone(track, fs)


def meta(drone_on=True, onset=0.0, offset=None, transients=()):
    return {"drone": drone_on, "onset": onset, "offset": offset, "transients": list(transients)}


TRACKS = {
    "steady": lambda t: np.full(len(t), 236.5),
    "sine drift": lambda t: 236.5 * (1 + 0.003 * np.sin(2 * np.pi * t / 6)),
    "walk": lambda t: 50.0 * (1 + 0.003 * np.sin(2 * np.pi * t / 3.1) * np.cos(2 * np.pi * t / 7.3)),
    "step": lambda t: np.where(t < 4.3, 60.0, 60.0 * 0.98),
}


class DroneLeft(unittest.TestCase):
    def test_known_fraction_of_the_drone_is_read_back(self):
        for fs, name, channels in [(44100, "steady", 1), (44100, "sine drift", 1), (44100, "walk", 2),
                                   (44100, "step", 1), (8000, "steady", 2), (8000, "sine drift", 1)]:
            t, track, c, d = setup(fs, 9, TRACKS[name], channels)
            for gain_db in (0, -20, -50):
                g = 10 ** (gain_db / 20)
                f = measure.figures(c + g * d, c, d, fs, track, meta(offset=len(t) / fs))
                with self.subTest(rate=fs, drone=name, gain=gain_db):
                    self.assertAlmostEqual(f["left"], gain_db, delta=0.3)
                    self.assertAlmostEqual(f["snr_gain"], -gain_db, delta=0.3)

    def test_partials_beside_the_harmonics_are_not_drone(self):
        fs = 44100
        t, track, c, d = setup(fs, 9, TRACKS["steady"])
        rng = np.random.default_rng(2)
        beside = sum(np.sin(2 * np.pi * (h * 236.5 + 3.0) * t + rng.uniform(0, 6)) / h for h in range(1, 90))
        beside *= np.sqrt(np.mean(d ** 2) / np.mean(beside ** 2))
        f = measure.figures(c + beside, c, d, fs, track, meta(offset=9.0))
        self.assertLess(f["left"], -40)

    def test_damage_at_a_known_level(self):
        fs = 48000
        t, track, c, d = setup(fs, 9, TRACKS["steady"])
        f = measure.figures(c * (1 + 10 ** (-40 / 20)), c, d, fs, track, meta(offset=9.0))
        # Re the content's whole energy: the bands 1.5-24 Hz from each
        # harmonic of 236.5 Hz hold 45/236.5 of white noise's, the rest
        # (the space between them) 189/236.5.
        self.assertAlmostEqual(f["damage_in"], -40 + 10 * np.log10(45 / 236.5), delta=0.5)
        self.assertAlmostEqual(f["damage_out"], -40 + 10 * np.log10(189 / 236.5), delta=0.5)
        # That damage is 20 dB above the drone, but away from its lines.
        self.assertLess(f["left"], -50)


class Timing(unittest.TestCase):
    def test_lock_is_the_end_of_the_first_quiet_block_after_the_onset(self):
        fs = 44100
        t, track, c, d = setup(fs, 9, TRACKS["steady"])
        d = d * (t >= 2.0)
        left = np.where(t < 3.1, 1.0, 1e-3)
        f = measure.figures(c + left * d, c, d, fs, track, meta(onset=2.0, offset=9.0))
        self.assertEqual(f["lock"], 1.5)  # [1.25, 1.5) s after the onset is the first clean block
        f = measure.figures(c + d, c, d, fs, track, meta(onset=2.0, offset=9.0))
        self.assertEqual(f["lock"], float("inf"))

    def test_relock_after_a_step_counts_from_the_step(self):
        fs = 44100
        t, track, c, d = setup(fs, 9, TRACKS["step"])
        left = np.where((t >= 4.3) & (t < 4.9), 1.0, 1e-3)
        f = measure.figures(c + left * d, c, d, fs, track, dict(meta(offset=9.0), step_at=4.3))
        self.assertEqual(f["lock"], 0.25)
        self.assertEqual(f["relock"], 1.0)  # [0.75, 1.0) s after the step is clean

    def test_drone_back_only_around_transients(self):
        fs = 44100
        t, track, c, d = setup(fs, 9, TRACKS["steady"])
        hits = [2.0, 4.5, 7.0]
        back = np.zeros(len(t))
        for h in hits:
            back[(t >= h - 0.05) & (t < h + 0.2)] = 1.0
        f = measure.figures(c + (back + 1e-4) * d, c, d, fs, track, meta(offset=9.0, transients=hits))
        self.assertAlmostEqual(f["transients"], 0.0, delta=0.5)
        self.assertLess(f["left"], -12)


class DroneFree(unittest.TestCase):
    def test_change_re_the_content(self):
        fs = 44100
        t, track, c, d = setup(fs, 6, TRACKS["steady"], channels=2)
        f = measure.figures(c * (1 - 1e-3), c, np.zeros(len(t)), fs, track, meta(drone_on=False))
        self.assertAlmostEqual(f["change"], -60, delta=0.1)
        self.assertNotIn("left", f)


if __name__ == "__main__":
    unittest.main()
