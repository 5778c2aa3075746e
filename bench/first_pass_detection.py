#!/usr/bin/env python3
"""Scores the tool's first pass (tools/quelo_first_pass_probe) on the quality
matrix's generated cases: per class, found / not found against the truth,
the fundamental within 0.1 Hz, and per 0.25 s block whether the drone and
its fundamental were right.

    bench/first_pass_detection.py CASES_DIR [--build DIR] [--every N] [-j N] [--auto]

With --auto the first pass searches the whole 40 to 1000 Hz, as
--fundamental auto does, instead of -+2.5 % about the case's set
fundamental.

Figures per case: found (any span with a drone); "f0 ok": the median
fundamental within 0.1 Hz of the truth (steady and detuned drones) or
within the true track's range widened by 0.1 Hz (moving ones); "blocks
right": the share of 0.25 s blocks where the drone is there (true onset to
offset) that the path holds within 0.1 Hz of the true track; "false
blocks": the share of blocks without a drone that the path calls a drone.
Each figure for the tuning half and the held-out half of the cases apart.
"""
import argparse
import collections
import json
import multiprocessing
import os
import subprocess
import sys

import numpy as np


def score(args):
    folder, probe, search = args
    with open(os.path.join(folder, "meta.json")) as f:
        meta = json.load(f)
    out = subprocess.run([probe, os.path.join(folder, "input.wav"), "auto" if search else "%.6g" % meta["fundamental_set"]],
                         check=True, capture_output=True, text=True).stdout
    d = json.loads(out)
    r = {"case": os.path.basename(folder), "classes": meta["classes"], "drone": meta["drone"],
         "found": d["found"], "seconds": d["seconds"], "audio": meta["seconds"] * meta["channels"],
         "level": meta.get("level_db"), "median": d["median"], "half": meta["half"],
         "score": d.get("score", 0.0)}
    if not meta["drone"]:
        r["false"] = np.mean([t[1] > 0 for t in d["track"]]) if d["track"] else 0.0
        return r
    track = np.load(os.path.join(folder, "signals.npz"))["track"]
    fs = meta["rate"]
    lo, hi = meta["fundamental_true"]
    r["f0_ok"] = bool(d["found"] and lo - 0.1 <= d["median"] <= hi + 0.1)
    right = wrong = false = quiet = 0
    for t, f0, _, _, _ in d["track"]:
        i = min(len(track) - 1, int(t * fs))
        inside = meta["onset"] <= t < meta["offset"]
        if inside:
            if f0 > 0 and abs(f0 - track[i]) <= 0.1:
                right += 1
            else:
                wrong += 1
        else:
            quiet += 1
            false += f0 > 0
    r["blocks_right"] = right / max(1, right + wrong)
    r["false"] = false / quiet if quiet else None
    return r


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("cases")
    ap.add_argument("--build", default="build")
    ap.add_argument("--every", type=int, default=1)
    ap.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("--auto", action="store_true", help="search the whole 40 to 1000 Hz")
    args = ap.parse_args()
    probe = os.path.abspath(os.path.join(args.build, "tools", "quelo_first_pass_probe"))
    folders = sorted(os.path.join(args.cases, c) for c in os.listdir(args.cases)
                     if os.path.exists(os.path.join(args.cases, c, "meta.json")))[::args.every]
    with multiprocessing.Pool(args.jobs) as pool:
        results = pool.map(score, [(f, probe, args.auto) for f in folders], chunksize=1)
    by = collections.OrderedDict()
    for r in results:
        for c in r["classes"]:
            by.setdefault(c, []).append(r)

    def pct(values):
        return "%.0f %%" % (100 * np.mean(values)) if values else ""
    print("Each cell: tuning half · held-out half.\n")
    print("| class | n | found | f0 within 0.1 Hz | blocks right, median | false blocks, mean |")
    print("|---|---:|---|---|---|---|")
    for c, rs in sorted(by.items(), key=lambda kv: (not kv[1][0]["drone"], kv[0])):
        halves = [[r for r in rs if r["half"] == h] for h in ("tune", "held")]
        cells = []
        for part in halves:
            falses = [r["false"] for r in part if r.get("false") is not None]
            if rs[0]["drone"]:
                cells.append((pct([r["found"] for r in part]), pct([r["f0_ok"] for r in part]),
                              "%.0f %%" % (100 * np.median([r["blocks_right"] for r in part])) if part else "",
                              pct(falses)))
            else:
                cells.append(("named none: " + pct([not r["found"] for r in part]), "", "", pct(falses)))
        print("| %s | %d | %s |" % (c, len(rs), " | ".join(
            "%s · %s" % (a, b) if a or b else "" for a, b in zip(*cells))))
    audio = sum(r["audio"] for r in results)
    print("\nfirst pass: %.1f s for %.0f s of audio (channel-seconds), %.2f ms per second" % (
        sum(r["seconds"] for r in results), audio, 1000 * sum(r["seconds"] for r in results) / audio))
    misses = [r for r in results if r["drone"] and not r.get("f0_ok")]
    falses = [r for r in results if not r["drone"] and r["found"]]
    for r in misses[:40]:
        print("miss: %s level %.1f found %s median %.3f blocks %.2f score %.1f" % (
            r["case"], r["level"], r["found"], r["median"], r["blocks_right"], r["score"]), file=sys.stderr)
    for r in falses:
        print("false: %s median %.3f score %.1f" % (r["case"], r["median"], r["score"]), file=sys.stderr)


if __name__ == "__main__":
    main()
