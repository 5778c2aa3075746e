#!/usr/bin/env python3
"""The speed and memory goals in one table, each figure beside its goal and
its peer measured in the same run, whether it is met, and by how much it
falls short when not.

    bench/goal_table.py [BUILD_DIR]     (default: build)

Rows: the processor's real-time factor per channel (both methods' fast
paths at 44.1, 48, 96 and 192 kHz), the suppression stages per frame, the
tool against ffmpeg's afftdn (quiet and the default, 60 s and 600 s stereo
44.1 kHz 16-bit), our transforms against FFTW (FFTW_MEASURE), a batch of 15
files of 60 s at -j 1, 2, 4 and 8, the tool's peak memory, and the LV2
instance in 64-frame stereo blocks. The tool's runs are interleaved and
their medians taken (QUELO_BENCH_RUNS, default 5; the 600 s file takes
fewer), so a load that comes and goes touches every candidate
alike; the load is printed with the table, which also goes to
BUILD_DIR/bench_goals.txt. Nothing is timed against a fixed limit: a
loaded or small machine gives smaller figures, not a failure.
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
RUNS = max(1, int(os.environ.get("QUELO_BENCH_RUNS", "5")))
LONG_RUNS = max(1, (RUNS + 1) // 2)
QUELO = os.path.join(BUILD, "cli", "quelo")
MAKE_EXAMPLE = os.path.join(BUILD, "cli", "quelo_make_example")
BENCH = os.path.join(BUILD, "bench", "quelo_bench")
RATES = [44100, 48000, 96000, 192000]
BATCH_FILES = 15
BATCH_JOBS = [1, 2, 4, 8]


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def timed(command):
    """Wall seconds, CPU seconds and peak resident MB of one run."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise RuntimeError(" ".join(command) + f": exit status {process.returncode}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0


def interleaved(commands, runs, before=None):
    """Medians of wall, CPU and peak for each named command, run in turn."""
    samples = {name: [] for name in commands}
    for _ in range(runs):
        for name, command in commands.items():
            if before:
                before()
            samples[name].append(timed(command))
    return {name: tuple(statistics.median(s[i] for s in got) for i in range(3)) for name, got in samples.items()}


def microbenchmarks():
    """Median real time (ns) and counters of the quelo_bench rows the table needs."""
    pattern = ("^(BM_SpectralProcessorProcess/(tracking|median)_fast/|SuppressionStage/|"
               "fft_complex_fwd_inv/(quelo|fftw)/(4096|8192)/|fft_real_fwd_inv/(quelo|fftw)/|"
               "fft_tracking_pair/|lv2_run_stereo(_tracking)?/quelo/64$)")
    out = subprocess.run([BENCH, "--benchmark_filter=" + pattern, "--benchmark_format=json",
                          f"--benchmark_repetitions={RUNS}", "--benchmark_enable_random_interleaving=true",
                          "--benchmark_report_aggregates_only=true"],
                         check=True, capture_output=True, text=True).stdout
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    rows = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name", "median" if RUNS == 1 else "") != "median":
            continue
        name = b["run_name"].split("/min_time:")[0]
        rows[name] = dict(b, ns=b["real_time"] * scale[b["time_unit"]])
    return rows


class Table:
    def __init__(self):
        self.rows = []

    def add(self, figure, goal, now, peer, ratio, met, shortfall=""):
        state = "-" if met is None else ("met" if met else "NOT met" + (f" ({shortfall})" if shortfall else ""))
        self.rows.append((figure, goal, now, peer, ratio, state))

    def text(self):
        head = ("figure", "goal", "now", "peer (same run)", "ratio", "")
        widths = [max(len(r[i]) for r in self.rows + [head]) for i in range(len(head))]
        line = lambda r: "  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip()
        return "\n".join([line(head), line(tuple("-" * w for w in widths))] + [line(r) for r in self.rows])


def at_least(value, goal):
    return value >= goal, f"{100 * value / goal:.0f} % of it"


def at_most(value, goal):
    return value <= goal, f"{value / goal:.2f}x of it"


def processor_rows(table, bench):
    goals = dict(zip(RATES, [1000, 1000, 500, 250]))
    for method, other in (("tracking", "median"), ("median", "tracking")):
        for rate in RATES:
            row = bench.get(f"BM_SpectralProcessorProcess/{method}_fast/{rate}")
            peer = bench.get(f"BM_SpectralProcessorProcess/{other}_fast/{rate}")
            if not row:
                continue
            factor = row["rt_factor"]
            met, short = at_least(factor, goals[rate])
            table.add(f"processor, {method} fast path, {rate / 1000:g} kHz, x real time per channel",
                      f">= {goals[rate]}", f"{factor:.0f}", f"{other} {peer['rt_factor']:.0f}" if peer else "-",
                      f"{factor / peer['rt_factor']:.2f}" if peer else "-", met, short)


def stage_rows(table, bench):
    for rate in (44100, 96000):
        row = bench.get(f"SuppressionStage/tracking/{rate}")
        peer = bench.get(f"SuppressionStage/median/{rate}")
        if not row:
            continue
        us = row["ns"] / 1e3
        met, short = at_most(us, 15.7) if rate == 44100 else (None, "")
        table.add(f"tracking stage alone, per frame, {rate / 1000:g} kHz", "<= 15.7 us" if rate == 44100 else "-",
                  f"{us:.1f} us", f"median {peer['ns'] / 1e3:.2f} us" if peer else "-",
                  f"{row['ns'] / peer['ns']:.1f}" if peer else "-", met, short)


def transform_rows(table, bench):
    for n in (4096, 8192):
        ours, fftw = bench.get(f"fft_complex_fwd_inv/quelo/{n}"), bench.get(f"fft_complex_fwd_inv/fftw/{n}")
        if ours and fftw:
            ratio = ours["ns"] / fftw["ns"]
            met, short = at_most(ratio, 1.15)
            table.add(f"complex {n} forward + inverse", "<= 1.15x FFTW", f"{ours['ns'] / 1e3:.1f} us",
                      f"FFTW_MEASURE {fftw['ns'] / 1e3:.1f} us", f"{ratio:.2f}x", met, short)
    for n in (4096,):
        fftw = bench.get(f"fft_real_fwd_inv/fftw/{n}")
        for name, key in (("a tracking frame's", f"fft_tracking_pair/quelo/{n}"),
                          ("a median frame's (real)", f"fft_real_fwd_inv/quelo/{n}")):
            ours = bench.get(key)
            if ours and fftw:
                ratio = ours["ns"] / fftw["ns"]
                met, short = at_most(ratio, 1.1)
                table.add(f"{name} transform pair, {n}", "<= 1.1x FFTW", f"{ours['ns'] / 1e3:.1f} us",
                          f"FFTW r2c + c2r {fftw['ns'] / 1e3:.1f} us", f"{ratio:.2f}x", met, short)


def lv2_rows(table, bench):
    tracking, median = bench.get("lv2_run_stereo_tracking/quelo/64"), bench.get("lv2_run_stereo/quelo/64")
    for method, row, other, peer in (("tracking", tracking, "median", median), ("median", median, "tracking", tracking)):
        if not row:
            continue
        factor = row["rt_per_channel"]
        met, short = at_least(factor, 1378)
        table.add(f"LV2 stereo, 64-frame blocks, {method}, x real time per channel", ">= 1378",
                  f"{factor:.0f}", f"{other} {peer['rt_per_channel']:.0f}" if peer else "-",
                  f"{factor / peer['rt_per_channel']:.2f}" if peer else "-", met, short)


def tool_rows(table, work):
    one, long = os.path.join(work, "one.wav"), os.path.join(work, "long.wav")
    out = os.path.join(work, "out.wav")
    subprocess.run([MAKE_EXAMPLE, one, "60", "2"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([MAKE_EXAMPLE, long, "600", "2"], check=True, stdout=subprocess.DEVNULL)
    have_ffmpeg = shutil.which("ffmpeg") is not None
    for path, seconds, runs in ((one, 60, RUNS), (long, 600, LONG_RUNS)):
        commands = {"-q": [QUELO, "-q", "-f", path, out], "default": [QUELO, "-f", path, out]}
        if have_ffmpeg:
            commands["afftdn"] = ["ffmpeg", "-nostdin", "-y", "-i", path, "-af", "afftdn", "-c:a", "pcm_s16le", out]
        got = interleaved(commands, runs)
        for name, goal in (("-q", 6), ("default", 5)):
            wall, cpu, _ = got[name]
            label = f"quelo {name}" if name == "-q" else "quelo (default, with the check)"
            if "afftdn" in got:
                ratio = got["afftdn"][0] / wall
                met, short = at_least(ratio, goal)
                table.add(f"{label}, {seconds} s stereo 44.1 kHz 16-bit", f">= {goal}x faster",
                          f"{wall:.3f} s ({cpu:.2f} s CPU)",
                          f"afftdn {got['afftdn'][0]:.3f} s ({got['afftdn'][1]:.2f} s CPU)", f"{ratio:.2f}x", met,
                          short)
            else:
                table.add(f"{label}, {seconds} s", f">= {goal}x faster", f"{wall:.3f} s", "no ffmpeg", "-", None)


def memory_rows(table, work):
    one, out, plot = os.path.join(work, "one.wav"), os.path.join(work, "out.wav"), os.path.join(work, "p.png")
    commands = {"default": [QUELO, "-f", one, out], "--report": [QUELO, "--report", "-f", one, out],
                "--plot": [QUELO, "--plot", plot, "-f", one, out]}
    if shutil.which("ffmpeg"):
        commands["afftdn"] = ["ffmpeg", "-nostdin", "-y", "-i", one, "-af", "afftdn", "-c:a", "pcm_s16le", out]
    got = interleaved(commands, LONG_RUNS)
    peer = f"afftdn {got['afftdn'][2]:.1f} MB" if "afftdn" in got else "-"
    for name, goal in (("default", 20), ("--report", 32), ("--plot", 32)):
        mb = got[name][2]
        table.add(f"peak memory, {name}, 60 s stereo", f"< {goal} MB", f"{mb:.1f} MB", peer, "-", mb < goal,
                  f"{mb / goal:.2f}x of it")


def batch_rows(table, work):
    one = os.path.join(work, "one.wav")
    folder, outputs = os.path.join(work, "batch"), os.path.join(work, "cleaned")
    os.makedirs(folder, exist_ok=True)
    inputs = []
    for i in range(BATCH_FILES):
        inputs.append(os.path.join(folder, f"take{i:02d}.wav"))
        os.link(one, inputs[-1])
    commands = {j: [QUELO, "-q", "-j", str(j), "-o", outputs] + inputs for j in BATCH_JOBS}
    # A load that comes and goes moves these most: as many runs as the rest.
    got = interleaved(commands, RUNS, lambda: shutil.rmtree(outputs, ignore_errors=True))
    alone = got[1][0]
    for j in BATCH_JOBS:
        wall, cpu, _ = got[j]
        efficiency = 100 * alone / (j * wall)
        met, short = at_least(efficiency, 70) if j == 4 else (None, "")
        table.add(f"batch, {BATCH_FILES} files x 60 s stereo, -j {j}, efficiency", ">= 70 %" if j == 4 else "-",
                  f"{efficiency:.0f} % ({wall:.2f} s, {cpu:.1f} s CPU)", f"-j 1 {alone:.2f} s",
                  f"{alone / wall:.2f}x", met, short)


def main():
    for program in (QUELO, MAKE_EXAMPLE, BENCH):
        if not os.access(program, os.X_OK):
            sys.exit(f"goal_table: build {program} first")
    started = load()
    table = Table()
    bench = microbenchmarks()
    processor_rows(table, bench)
    stage_rows(table, bench)
    work = tempfile.mkdtemp(prefix="quelo-goals-")
    try:
        tool_rows(table, work)
        transform_rows(table, bench)
        batch_rows(table, work)
        memory_rows(table, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    lv2_rows(table, bench)
    text = (f"Goals: medians of {RUNS} interleaved runs ({LONG_RUNS} for the 600 s file and the memory); "
            f"{os.cpu_count()} cores, load {started} at the start, {load()} at the end\n" + table.text() + "\n")
    print("\n" + text, end="")
    with open(os.path.join(BUILD, "bench_goals.txt"), "w") as f:
        f.write(text)
    print(f"(also in {os.path.join(BUILD, 'bench_goals.txt')})")


if __name__ == "__main__":
    main()
