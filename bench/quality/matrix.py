#!/usr/bin/env python3
"""The quality matrix: generated cases with their ground truth, each
processor's output, figures per case, and per class the median, the worst
10 % and the worst case, for the tuning half and the held-out half apart.

    bench/quality/matrix.py [--quick] [--build DIR] [-j N] [--processors a,b] [-i X]

Cases are generated once into DIR/quality/cases/ (the generator's version
and each case's recipe name the folder), figures are kept per processor
binary, measurer version and intensity in DIR/quality/results/, so a rerun
only measures what changed. Tables go to DIR/quality/matrix.md
(matrix-quick.md with --quick; -iX before .md at another intensity than
0.5) and to standard output. Needs espeak-ng, flite, fluidsynth, a General MIDI
sound font, sox, lilv-utils (lv2apply) and numpy.
"""
import argparse
import json
import math
import multiprocessing
import os
import sys
import time

import numpy as np

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cases  # noqa: E402
import measure  # noqa: E402
import processors  # noqa: E402

QUICK_EVERY = 5  # odd, so that both halves are in it
# Bump whenever what is kept of a run changes (added to the measurer's
# version in the figures' key).
RUN_VERSION = 100

FIGURES = [  # key, heading, worst is the largest (True) or the smallest
    ("left", "drone left dB", True),
    ("damage_in", "damage in bands dB", True),
    ("damage_out", "damage outside dB", True),
    ("snr_gain", "SNR gain dB", False),
    ("lock", "lock s", True),
    ("relock", "step held again s", True),
    ("transients", "at transients dB", True),
    ("change", "change dB", True),
]


def case_dir(root, case):
    return os.path.join(root, "cases", cases.case_key(case))


def generate_one(args):
    root, case = args
    folder = case_dir(root, case)
    if os.path.exists(os.path.join(folder, "meta.json")):
        return
    clean, d, track, meta = cases.generate(case)
    tmp = folder + ".tmp%d" % os.getpid()
    os.makedirs(tmp, exist_ok=True)
    np.savez(os.path.join(tmp, "signals.npz"), clean=clean.astype(np.float32), drone=d.astype(np.float32),
             track=track.astype(np.float64))
    processors.write_wav(os.path.join(tmp, "input.wav"), clean + d[None, :], meta["rate"])
    with open(os.path.join(tmp, "meta.json"), "w") as f:
        json.dump(meta, f, indent=1)
    os.replace(tmp, folder)  # complete or absent: an interrupted run leaves only the .tmp folder


def load_case(root, case):
    folder = case_dir(root, case)
    with open(os.path.join(folder, "meta.json")) as f:
        meta = json.load(f)
    s = np.load(os.path.join(folder, "signals.npz"))
    return s["clean"].astype(np.float64), s["drone"].astype(np.float64), s["track"], meta


def load_meta(root, case):
    with open(os.path.join(case_dir(root, case), "meta.json")) as f:
        return json.load(f)


def measure_one(args):
    root, build, case, name, version, latencies, intensity = args
    at = "" if intensity == 0.5 else "-i%g" % intensity
    path = os.path.join(root, "results", "%s-%s-m%d%s" % (name, version, measure.MEASURE_VERSION + RUN_VERSION, at),
                        cases.case_key(case) + ".json")
    if os.path.exists(path):
        with open(path) as f:
            return json.load(f)
    clean, d, track, meta = load_case(root, case)
    x, _ = processors.read_wav(os.path.join(case_dir(root, case), "input.wav"))
    runner = processors.Runner(build)
    began = time.time()
    y = runner.run(name, x, meta["rate"], meta["fundamental_set"], latency_of=lambda fs: latencies[str(fs)],
                   intensity=intensity)
    seconds = time.time() - began
    y, said = y
    result = measure.figures(y, clean, d, meta["rate"], track, meta)
    result.update(said)
    result.update({"case": cases.case_key(case), "half": meta["half"], "process_seconds": seconds})
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".tmp", "w") as f:
        json.dump(result, f)
    os.replace(path + ".tmp", path)
    return result


def latencies_for(root, runner, rates):
    path = os.path.join(root, "latency-%s.json" % runner.version("causal"))
    known = {}
    if os.path.exists(path):
        with open(path) as f:
            known = json.load(f)
    for fs in rates:
        if str(fs) not in known:
            known[str(fs)] = runner.latency(fs)
    with open(path, "w") as f:
        json.dump(known, f)
    return known


def stats(values, worst_high):
    """median, worst 10 % (the 90th percentile on the bad side), worst."""
    v = np.array([x for x in values if x is not None and not (isinstance(x, float) and math.isnan(x))], float)
    if len(v) == 0:
        return None
    if not worst_high:
        v = -v
    med, p90, worst = np.median(v), np.percentile(v, 90, method="higher"), np.max(v)
    if not worst_high:
        med, p90, worst = -med, -p90, -worst
    return med, p90, worst


def fmt(s, key):
    if s is None:
        return ""

    def one(v):
        if math.isinf(v):
            return "never"
        return ("%.2f" if key == "lock" else "%.1f") % v
    return " / ".join(one(v) for v in s)


def class_order(results):
    seen = []
    for r in results:
        for c in r["classes"]:
            if c not in seen:
                seen.append(c)
    drone = [c for c in seen if not c.startswith("drone-free") and c != "all drone-free"]
    free = [c for c in seen if c.startswith("drone-free") or c == "all drone-free"]
    return drone, free


def found_right(r):
    """Whether auto named the drone: within 0.1 Hz of the true fundamental's
    range (steady, detuned), or inside that range widened by 0.1 Hz."""
    lo, hi = r["meta"]["fundamental_true"]
    return r["found"] is not None and lo - 0.1 <= r["found"] <= hi + 0.1


def auto_table(results):
    lines = ["### --fundamental auto: what it names", "",
             "Drone cases: named any series / named the drone's fundamental (within 0.1 Hz); "
             "drone-free cases: named none. Each cell: tuning half · held-out half.", "",
             "| class | n | named any | named the drone | named none |", "|---|---:|---|---|---|"]
    drone_classes, free_classes = class_order(results)
    for c in drone_classes + free_classes:
        cells = []
        for half in ("tune", "held"):
            cr = [r for r in results if c in r["classes"] and r["half"] == half]
            if not cr:
                cells.append(("", "", "", ""))
                continue
            if cr[0]["meta"]["drone"]:
                cells.append((str(len(cr)), "%.0f %%" % (100 * np.mean([r["found"] is not None for r in cr])),
                              "%.0f %%" % (100 * np.mean([found_right(r) for r in cr])), ""))
            else:
                cells.append((str(len(cr)), "", "", "%.0f %%" % (100 * np.mean([r["found"] is None for r in cr]))))
        lines.append("| %s | %s |" % (c, " | ".join(("%s · %s" % (a, b)) if a or b else "" for a, b in zip(*cells))))
    return lines


# The goals the matrix checks: (goal, processor, class, figure, statistic
# (0 median, 1 worst 10 %, 2 worst), target, the better side ('<' or '>')).
GOALS = [
    ("speech/music, drone -30..-10 dB: drone left, median", "default", "goal: speech/music, -30..-10 dB", "left", 0, -55, "<"),
    ("... worst 10 %", "default", "goal: speech/music, -30..-10 dB", "left", 1, -40, "<"),
    ("... SNR gain, worst 10 %", "default", "goal: speech/music, -30..-10 dB", "snr_gain", 1, 10, ">"),
    ("every drone case: at least 20 dB removed", "default", "all drone cases", "left", 2, -20, "<"),
    ("drifting drones and steps: drone left, median", "default", "moving drone", "left", 0, -30, "<"),
    ("a step held again (s), median", "default", "step", "relock", 0, 0.5, "<"),
    ("around clicks and drum hits: drone, median", "default", "drums and clicks", "transients", 0, -35, "<"),
    ("drone-free: change, median", "default", "all drone-free", "change", 0, -60, "<"),
    ("... worst 10 %", "default", "all drone-free", "change", 1, -50, "<"),
    ("a note on a harmonic, no drone: change, worst", "default", "drone-free note on a harmonic", "change", 2, -40, "<"),
    ("causal: steady under speech at about -20 dB, median", "causal", "steady under speech, about -20 dB", "left", 0, -40, "<"),
    ("... time to lock (s), median", "causal", "steady under speech, about -20 dB", "lock", 0, 0.5, "<"),
    ("causal: drone-free change, worst 10 %", "causal", "all drone-free", "change", 1, -45, "<"),
]


def class_table(rs, title, classes, keys):
    """A table of the figures `keys` per class of `classes` over results rs."""
    lines = ["| %s | n | " % title + " | ".join(k[1] for k in keys) + " |", "|---|---:|" + "---|" * len(keys)]
    for c in classes:
        cr = [r for r in rs if c in r["classes"]]
        if cr:
            cells = [fmt(stats([r.get(k) for r in cr], hi), k) for k, _, hi in keys]
            lines.append("| %s | %d | %s |" % (c, len(cr), " | ".join(cells)))
    return lines + [""]


def goal_cell(results, half, cls, key, stat):
    rs = [r for r in results if r["half"] == half and cls in r["classes"]]
    worst_high = dict((k, hi) for k, _, hi in FIGURES)[key]
    s = stats([r.get(key) for r in rs], worst_high)
    return None if s is None else s[stat]


def goals_table(results_by_proc):
    lines = ["### Goals", "", "| goal | processor | target | tuning half | held-out half | held-out met |",
             "|---|---|---:|---:|---:|---|"]

    def show(v, key):
        return "" if v is None else fmt((v,), key)
    for text, name, cls, key, stat, target, side in GOALS:
        if name not in results_by_proc:
            continue
        tune, held = (goal_cell(results_by_proc[name], h, cls, key, stat) for h in ("tune", "held"))
        met = "" if held is None else ("yes" if (held <= target if side == "<" else held >= target) else "no")
        lines.append("| %s | %s | %s %s | %s | %s | %s |" % (text, name, "≤" if side == "<" else "≥", target,
                                                            show(tune, key), show(held, key), met))
    if "default" in results_by_proc:
        for rate in ("8", "192"):
            cells = []
            for half in ("tune", "held"):
                a = goal_cell(results_by_proc["default"], half, "drone at %s kHz" % rate, "left", 0)
                b = goal_cell(results_by_proc["default"], half, "drone at 44.1 kHz", "left", 0)
                cells.append(None if a is None or b is None else a - b)
            met = "" if cells[1] is None else ("yes" if cells[1] <= 10 else "no")
            lines.append("| %s kHz re 44.1 kHz: drone left, median (dB) | default | ≤ +10 | %s | %s | %s |"
                         % (rate, show(cells[0], "left"), show(cells[1], "left"), met))
    if "default" in results_by_proc:
        rs = results_by_proc["default"]
        for text, cls, test, target in [
                ("the tool notes 'no drone' on drone-free cases", "all drone-free", lambda r: r.get("warned"), 100),
                ("... and on none of the drone cases at -30 dB or louder (no goal)", "drone -30 dB or louder",
                 lambda r: not r.get("warned"), None)]:
            cells = []
            for half in ("tune", "held"):
                cr = [r for r in rs if r["half"] == half and cls in r["classes"]]
                cells.append(100 * np.mean([bool(test(r)) for r in cr]) if cr else None)
            met = "" if cells[1] is None or target is None else ("yes" if cells[1] >= target else "no")
            lines.append("| %s | default | %s | %s | %s | %s |" % (text, "–" if target is None else "%d %%" % target, *(
                "" if v is None else "%.1f %%" % v for v in cells), met))
    if "auto" in results_by_proc:
        rs = results_by_proc["auto"]
        for text, cls, test, target in [
                ("auto names the drone (-30 dB or louder; within 0.1 Hz)", "drone -30 dB or louder", found_right, 95),
                ("auto names no drone in drone-free cases", "all drone-free", lambda r: r["found"] is None, 98)]:
            cells = []
            for half in ("tune", "held"):
                cr = [r for r in rs if r["half"] == half and cls in r["classes"]]
                cells.append(100 * np.mean([test(r) for r in cr]) if cr else None)
            met = "" if cells[1] is None else ("yes" if cells[1] >= target else "no")
            lines.append("| %s | auto | ≥ %d %% | %s | %s | %s |" % (text, target, *(
                "" if v is None else "%.1f %%" % v for v in cells), met))
    return lines + [""]


def summary_table(results_by_proc):
    """Per class and processor: drone left (drone cases) or change (drone-
    free controls), median / worst 10 % / worst, each half."""
    names = [n for n in results_by_proc if n != "auto"]
    if not names:  # auto alone: its own table says what it names
        return []
    drone_classes, free_classes = class_order(next(iter(results_by_proc.values())))
    lines = ["### Summary: drone left (drone cases) and change (drone-free), dB", "",
             "Each cell: median / worst 10 % / worst.", "",
             "| class | n | " + " | ".join("%s, %s" % (n, h) for n in names for h in ("tuning", "held-out")) + " |",
             "|---|---:|" + "---|" * (2 * len(names))]
    for c in drone_classes + free_classes:
        key = "change" if c in free_classes else "left"
        count = sum(c in r["classes"] for r in results_by_proc[names[0]])
        cells = []
        for n in names:
            for half in ("tune", "held"):
                rs = [r for r in results_by_proc[n] if r["half"] == half and c in r["classes"]]
                cells.append(fmt(stats([r.get(key) for r in rs], True), key))
        lines.append("| %s | %d | %s |" % (c, count, " | ".join(cells)))
    return lines + [""]


def tables(results_by_proc):
    lines = goals_table(results_by_proc) + summary_table(results_by_proc)
    any_results = next(iter(results_by_proc.values()))
    drone_classes, free_classes = class_order(any_results)
    for name, results in results_by_proc.items():
        for half in ("tune", "held"):
            rs = [r for r in results if r["half"] == half]
            lines.append("### %s, %s half (%d cases)" % (name, "tuning" if half == "tune" else "held-out", len(rs)))
            lines.append("")
            lines.append("Each cell: median / worst 10 % / worst.")
            lines.append("")
            lines += class_table(rs, "drone cases", drone_classes,
                                 [k for k in FIGURES if k[0] != "change"])
            lines += class_table(rs, "drone-free controls", free_classes,
                                 [k for k in FIGURES if k[0] in ("change", "damage_in", "damage_out")])
    if "auto" in results_by_proc:
        lines += auto_table(results_by_proc["auto"])
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--quick", action="store_true", help="every %dth case only (under two minutes)" % QUICK_EVERY)
    ap.add_argument("--build", default="build")
    ap.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("--processors", default=",".join(processors.PROCESSORS))
    ap.add_argument("--cases", help="only the cases whose key contains this text")
    ap.add_argument("-i", "--intensity", type=float, default=0.5, help="every processor's intensity (default 0.5)")
    args = ap.parse_args()
    root = os.path.join(args.build, "quality")
    os.makedirs(root, exist_ok=True)
    chosen = cases.case_list()
    if args.quick:
        chosen = chosen[::QUICK_EVERY]
    if args.cases:
        chosen = [c for c in chosen if args.cases in cases.case_key(c)]
    names = args.processors.split(",")
    began = time.time()
    with multiprocessing.Pool(args.jobs) as pool:
        pool.map(generate_one, [(root, c) for c in chosen], chunksize=1)
        print("quality: %d cases ready in %.0f s" % (len(chosen), time.time() - began), file=sys.stderr)
        runner = processors.Runner(args.build)
        rates = sorted({load_meta(root, c)["rate"] for c in chosen})
        lat = latencies_for(root, runner, rates) if "causal" in names else {}
        results = {}
        for name in names:
            version = runner.version(name)
            results[name] = pool.map(measure_one, [(root, args.build, c, name, version, lat, args.intensity)
                                                   for c in chosen],
                                     chunksize=1)
            for r, c in zip(results[name], chosen):
                meta = load_meta(root, c)
                r["classes"], r["meta"] = cases.classes(meta), meta
            print("quality: %s measured (%.0f s so far)" % (name, time.time() - began), file=sys.stderr)
    text = tables(results)
    header = "## Quality matrix%s: %d cases, intensity %g\n\n" % (" (quick subset)" if args.quick else "",
                                                                  len(chosen), args.intensity)
    at = "" if args.intensity == 0.5 else "-i%g" % args.intensity
    out = os.path.join(root, ("matrix-quick%s.md" if args.quick else "matrix%s.md") % at)
    with open(out, "w") as f:
        f.write(header + text + "\n")
    print(header + text)
    print("quality: written to %s" % out, file=sys.stderr)


if __name__ == "__main__":
    main()
