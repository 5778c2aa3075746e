"""The matrix's figures, from the clean content c, the drone d, the drone's
true fundamental f(t) and a processor's output y (aligned, as long as the
input). The residual r = y - c holds what is left of the drone plus what
the processor did to the content (damage).

Drone left: r and d are demodulated at every true harmonic n f(t) (the
phase n theta(t), theta the integral of 2 pi f), in sub-blocks of 50 ms
(each sub-block's sum at its own secant frequency, its phase referred to
the true phase at its start, so a moving drone is followed), and the sub-
block sums are averaged coherently over 2 s Hann windows, hopping 1 s.
What stays in phase with the harmonic for 2 s is the drone's steady part;
damage (narrowband noise the model learned from the content) averages out,
and anything 1.5 Hz or more from the harmonic is rejected by the window
(about -39 dB at 1.5 Hz, falling 18 dB an octave). Drone left is the
energy of the windows' coherent sums of r over that of d, over all
harmonics, from 1 s after the drone's onset to its end (dB; 0 = nothing
removed).

Damage: the energy of 4 s Blackman-Harris spectra (hop 2 s) of r inside
(1.5 to 24 Hz from the band a harmonic covers in the window) and outside
(further than 24 Hz) the harmonics, each re the content's whole energy (so
that a band the content hardly fills, such as the space between 50 Hz
harmonics, does not inflate it); for drone-free cases the lines themselves
count as inside. The window's sidelobes (-92 dB) keep a steady drone left
out of both; what of the drone is not steady (the model's jitter, a
drifting drone's spread within 4 s) counts as damage inside.

Time to lock: the same demodulation in 0.25 s blocks from the onset; the
end of the first block with drone left at or below -30 dB (its 0.25 s
cannot tell the drone's unsteady remainder from it). For a step, the same
from the step on: the time to hold the drone again.

Around transients: the coherent sums over -50 to +200 ms around each click
or hit, summed in energy over the events.
"""
import numpy as np

# Bump whenever a figure's definition changes: it keys the cached figures.
MEASURE_VERSION = 3
SUB = 0.05
LONG = 2.0
LOCK_BLOCK = 0.25
LOCK_LEVEL = -30.0


def _next_fast(n):
    p = 1
    while p < n:
        p *= 2
    return p


def harmonic_sums(x, fs, track, count, sub=SUB):
    """Z[b, n-1] = sum over sub-block b of x(t) exp(-i n theta(t)), for
    n = 1..count, theta linear within each sub-block (Bluestein transform)."""
    m = int(round(sub * fs))
    blocks = len(x) // m
    theta = np.concatenate([[0.0], 2 * np.pi * np.cumsum(track) / fs])
    start = theta[: blocks * m: m]
    alpha = (theta[m: blocks * m + 1: m] - start) / m  # radians per sample
    xb = x[: blocks * m].reshape(blocks, m)
    k = np.arange(m, dtype=float)
    n = np.arange(count + 1, dtype=float)
    length = _next_fast(m + count + 1)
    out = np.empty((blocks, count), complex)
    mm = np.arange(-(m - 1), count + 1, dtype=float)
    for lo in range(0, blocks, 64):
        hi = min(blocks, lo + 64)
        al = alpha[lo:hi, None]
        a = xb[lo:hi] * np.exp(-0.5j * al * (k * k))
        b = np.exp(0.5j * al * (mm * mm))
        conv = np.fft.ifft(np.fft.fft(a, length) * np.fft.fft(b, length))
        terms = np.exp(-0.5j * al * (n * n)) * conv[:, m - 1: m + count]
        out[lo:hi] = (terms * np.exp(-1j * start[lo:hi, None] * n))[:, 1:]
    return out


def coherent_windows(z, first, last, width, hop):
    """Hann-weighted sums of sub-block rows [first, last) in windows of
    `width` rows every `hop` rows."""
    w = np.hanning(width + 2)[1:-1]
    sums = []
    for s in range(first, last - width + 1, hop):
        sums.append(np.tensordot(w, z[s:s + width], axes=(0, 0)))
    return np.array(sums).reshape(-1, z.shape[1])


FLOOR_DB = -200.0


def _db(num, den):
    """10 log10(num / den), at least FLOOR_DB (an unchanged output)."""
    if den <= 0:
        return float("nan")
    return max(FLOOR_DB, float(10 * np.log10(max(num, 1e-300) / den)))


def drone_figures(r, d, fs, track, onset, offset, transients, relock_at=None):
    """Drone left, time to lock and drone around transients for one channel's
    energies: returns partial sums to be combined over channels."""
    count = max(1, int(0.48 * fs / float(track.max())))
    zr = harmonic_sums(r, fs, track, count)
    zd = harmonic_sums(d, fs, track, count)
    per_s = int(round(1 / SUB))
    first = int(np.ceil((onset + 1.0) / SUB))
    last = min(zr.shape[0], int(offset / SUB))
    width, hop = int(LONG * per_s), per_s
    if last - first < width:  # a short span: one window over what there is
        width = hop = max(1, last - first)
    left = (np.sum(np.abs(coherent_windows(zr, first, last, width, hop)) ** 2),
            np.sum(np.abs(coherent_windows(zd, first, last, width, hop)) ** 2))
    lock_blocks = []
    per_lock = int(round(LOCK_BLOCK / SUB))
    b0 = int(np.ceil((onset if relock_at is None else relock_at) / SUB))
    for s in range(b0, min(zr.shape[0], int(offset / SUB)) - per_lock + 1, per_lock):
        lock_blocks.append((np.sum(np.abs(zr[s:s + per_lock].sum(axis=0)) ** 2),
                            np.sum(np.abs(zd[s:s + per_lock].sum(axis=0)) ** 2)))
    around = [0.0, 0.0]
    for t in transients:
        a, b = int(np.floor((t - 0.05) / SUB)), int(np.ceil((t + 0.2) / SUB))
        a, b = max(a, int(np.ceil(onset / SUB))), min(b, last)
        if b > a:
            around[0] += np.sum(np.abs(zr[a:b].sum(axis=0)) ** 2)
            around[1] += np.sum(np.abs(zd[a:b].sum(axis=0)) ** 2)
    return left, lock_blocks, around


def blackman_harris(n):
    k = 2 * np.pi * np.arange(n) / n
    return 0.35875 - 0.48829 * np.cos(k) + 0.14128 * np.cos(2 * k) - 0.01168 * np.cos(3 * k)


def damage_energies(r, c, fs, track, lines_inside):
    """Energies of r inside and outside the harmonic bands, and of c."""
    n = min(len(r), int(4 * fs))
    hop = n // 2
    w = blackman_harris(n)
    f = np.fft.rfftfreq(n, 1 / fs)
    e = np.zeros(3)  # r inside, r outside, c
    for s in range(0, len(r) - n + 1, hop):
        lo, hi = float(track[s:s + n].min()), float(track[s:s + n].max())
        h = np.maximum(1, np.rint(f / (0.5 * (lo + hi))))
        dist = np.maximum(0, np.maximum(h * lo - f, f - h * hi))
        # The nearest band can be the other neighbour where bands are wide.
        for dh in (-1, 1):
            hh = np.maximum(1, h + dh)
            dist = np.minimum(dist, np.maximum(0, np.maximum(hh * lo - f, f - hh * hi)))
        inside = (dist <= 24) & ((dist > 1.5) | lines_inside)
        outside = dist > 24
        R = np.abs(np.fft.rfft(r[s:s + n] * w)) ** 2
        C = np.abs(np.fft.rfft(c[s:s + n] * w)) ** 2
        e += [R[inside].sum(), R[outside].sum(), C.sum()]
    return e


def _first_quiet_block(blocks):
    """The end (seconds from the blocks' start) of the first block at or
    below LOCK_LEVEL; inf if none is."""
    if blocks is None:
        return float("inf")
    for i, (num, den) in enumerate(blocks):
        if den > 0 and 10 * np.log10(max(num, 1e-30) / den) <= LOCK_LEVEL:
            return (i + 1) * LOCK_BLOCK
    return float("inf")


def figures(y, c, d, fs, track, meta):
    """Every figure of one processor's output on one case (channels as rows)."""
    y, c = np.atleast_2d(y), np.atleast_2d(c)
    x = c + d[None, :]
    r = y - c
    out = {}
    dmg = np.zeros(3)
    for ch in range(c.shape[0]):
        dmg += damage_energies(r[ch], c[ch], fs, track, not meta["drone"])
    out["damage_in"] = _db(dmg[0], dmg[2])
    out["damage_out"] = _db(dmg[1], dmg[2])
    if not meta["drone"]:
        out["change"] = _db(np.sum((y - x) ** 2), np.sum(x ** 2))
        return out
    left, around = np.zeros(2), np.zeros(2)
    lock = relock = None
    for ch in range(c.shape[0]):
        l, blocks, a = drone_figures(r[ch], d, fs, track, meta["onset"], meta["offset"], meta["transients"])
        left += l
        around += a
        lock = np.array(blocks) if lock is None else lock + np.array(blocks)
        if "step_at" in meta:
            _, blocks, _ = drone_figures(r[ch], d, fs, track, meta["onset"], meta["offset"], [], meta["step_at"])
            relock = np.array(blocks) if relock is None else relock + np.array(blocks)
    out["left"] = _db(left[0], left[1])
    if around[1] > 0:
        out["transients"] = _db(around[0], around[1])
    out["lock"] = _first_quiet_block(lock)
    if relock is not None:
        out["relock"] = _first_quiet_block(relock)
    snr_in = _db(np.sum(c ** 2), c.shape[0] * np.sum(d ** 2))
    snr_out = _db(np.sum(c ** 2), np.sum(r ** 2))
    out["snr_gain"] = snr_out - snr_in
    return out
