"""The processors the matrix scores, each run as users run it, on files:

- default: `quelo` as built (the tracking method, its offline start);
- median:  `quelo --method median`;
- causal:  the LV2 plug-in through lv2apply (the path the unit and the
  plug-in run: no offline start), its latency removed;
- auto:    `quelo --fundamental auto`, with the fundamental it names (or
  none) read from its message.

The tool runs without -q, so that its note of a file without the drone
("no drone at ...") is read too.

Every processor but auto gets the case's set fundamental; all get the same
intensity (0.5, the default, unless the matrix is told another).
"""
import re
import hashlib
import os
import struct
import subprocess
import tempfile

import numpy as np

LV2_URI = "https://quelo.invalid/plugins/quelo#"
PROCESSORS = ["default", "median", "causal", "auto"]
FOUND = re.compile(r"steady harmonic series at ([0-9.]+) Hz")
NO_DRONE = "no drone at "


def write_wav(path, x, fs):
    """32-bit float WAV of x (channels as rows)."""
    x = np.atleast_2d(np.asarray(x, dtype="<f4"))
    data = x.T.tobytes()
    ch = x.shape[0]
    fmt = struct.pack("<HHIIHH", 3, ch, fs, fs * ch * 4, ch * 4, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def read_wav(path):
    """Samples (channels as rows, float64) and rate of a float or 16/24/32-bit PCM WAV."""
    with open(path, "rb") as f:
        raw = f.read()
    if raw[:4] != b"RIFF" or raw[8:12] != b"WAVE":
        raise ValueError("%s: not a WAV file" % path)
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(raw):
        cid, size = raw[pos:pos + 4], struct.unpack("<I", raw[pos + 4:pos + 8])[0]
        body = raw[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
            if fmt[0] == 0xFFFE:
                fmt = (struct.unpack("<H", body[24:26])[0],) + fmt[1:]
        elif cid == b"data":
            data = body
        pos += 8 + size + (size & 1)
    tag, ch, fs, _, _, bits = fmt
    if tag == 3 and bits == 32:
        x = np.frombuffer(data, "<f4").astype(np.float64)
    elif tag == 3 and bits == 64:
        x = np.frombuffer(data, "<f8")
    elif tag == 1 and bits == 16:
        x = np.frombuffer(data, "<i2") / 32768.0
    elif tag == 1 and bits == 32:
        x = np.frombuffer(data, "<i4") / 2147483648.0
    else:
        raise ValueError("%s: unsupported WAV encoding %d/%d" % (path, tag, bits))
    return x[: len(x) // ch * ch].reshape(-1, ch).T.copy(), fs


def file_hash(*paths):
    h = hashlib.sha1()
    for p in paths:
        with open(p, "rb") as f:
            h.update(f.read())
    return h.hexdigest()[:10]


class Runner:
    def __init__(self, build):
        self.build = os.path.abspath(build)
        self.quelo = os.path.join(self.build, "cli", "quelo")
        self.lv2_path = os.path.join(self.build, "lib", "lv2")
        self.lv2_so = os.path.join(self.lv2_path, "quelo.lv2", "quelo.so")

    def version(self, name):
        """A key that changes whenever the processor's binaries do."""
        if name == "causal":
            return file_hash(self.lv2_so, os.path.join(self.lv2_path, "quelo.lv2", "quelo.ttl"))
        return file_hash(self.quelo)

    def run(self, name, x, fs, fundamental, latency_of=None, intensity=0.5):
        """The output (channels as rows, aligned) and what the tool said:
        {"found": the fundamental auto named (None: no series), "warned":
        whether it noted that there is no drone} (empty for the plug-in)."""
        with tempfile.TemporaryDirectory() as work:
            src, dst = os.path.join(work, "in.wav"), os.path.join(work, "out.wav")
            if name == "causal":
                lat = latency_of(fs) if latency_of else self.latency(fs)
                padded = np.concatenate([x, np.zeros((x.shape[0], lat))], axis=1)
                write_wav(src, padded, fs)
                self._lv2(src, dst, x.shape[0], fundamental, intensity=intensity)
                y, _ = read_wav(dst)
                return y[:, lat: lat + x.shape[1]], {}
            write_wav(src, x, fs)
            if name == "auto":
                cmd = [self.quelo, "-f", "--fundamental", "auto"]
            else:
                cmd = [self.quelo, "-f", "--fundamental", "%.6g" % fundamental]
            cmd += ["-i", "%g" % intensity]
            if name == "median":
                cmd += ["--method", "median"]
            done = subprocess.run(cmd + [src, dst], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  text=True)
            y, _ = read_wav(dst)
            said = {"warned": NO_DRONE in done.stderr}
            if name == "auto":
                found = FOUND.search(done.stderr)
                said["found"] = float(found.group(1)) if found else None
            return y, said

    def _lv2(self, src, dst, channels, fundamental, method=1, intensity=0.5):
        env = dict(os.environ, LV2_PATH=self.lv2_path)
        uri = LV2_URI + ("mono" if channels == 1 else "stereo")
        subprocess.run(["lv2apply", "-i", src, "-o", dst, "-c", "fundamental", "%.6g" % fundamental,
                        "-c", "intensity", "%g" % intensity,
                        "-c", "method", str(method), uri], check=True, env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def latency(self, fs):
        """The plug-in's delay at fs, found from white noise (which the
        tracking method leaves as it is) by cross-correlation."""
        rng = np.random.default_rng(1)
        n = int(2 * fs) + 65536
        x = rng.normal(0, 0.1, (1, n))
        with tempfile.TemporaryDirectory() as work:
            src, dst = os.path.join(work, "in.wav"), os.path.join(work, "out.wav")
            write_wav(src, x, fs)
            self._lv2(src, dst, 1, 236.5)
            y, _ = read_wav(dst)
        cross = np.fft.rfft(y[0], 2 * n) * np.conj(np.fft.rfft(x[0], 2 * n))
        return int(np.argmax(np.fft.irfft(cross)[:n]))
