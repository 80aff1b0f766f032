"""Runs the project's benchmarks and, in the same run and on the same inputs, the
tools a user would pick instead, and prints one table of throughputs and ratios.

    bench/compare/run [--quick] [--rounds N] [--seconds S] [--only TEXT] [--no-install]

Both sides are timed in their own process with start-up and file reading left out:
the plug-in through the stand-in host, in the benchmark programs of build/bench/
(Google Benchmark), and each peer in a small program of peers/ for PHP, Node, Python
and C, ICU's converters in a C program built against the system's ICU, and
rapidfuzz-cpp's similarity measures in a C++ program compiled against the
copy of its header in ../shared/peers/rapidfuzz. The measurements are interleaved:
each round runs, for every family, our benchmark and every peer once, and the table
shows the medians of the rounds. Whole processes follow (`zrv call` on a file against
`php -r`, basenc and xxd -p at 1, 16 and 256 MiB, every command pinned to one core,
interleaved, with the spread of the runs, and a check that zrv writes basenc's and
xxd's bytes), then the cost per byte from 64 bytes to 1 GiB beside memcpy and a copy
with non-temporal stores (copy_limits.c); the ratios and the costs are drawn as a chart.

Peers that are missing are installed: Debian's packages through apt-get (PHP, and
numpy, python-Levenshtein and jellyfish for Debian's own /usr/bin/python3, which
runs the Python peer and draws the chart) and npm packages into build/compare/node.
Whatever still cannot run is named at the end.
"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # nothing written into the source tree

from families import (BY_SIZE, FAMILIES, LIMITS, MEMCPY, MEMCPY_BY_SIZE, MEMCPY_PROGRAM, SCALE,  # noqa: E402
                      SIZES, WHOLE_PROCESS, WHOLE_PROCESS_SIZES_MIB)

ROOT = os.path.dirname(os.path.dirname(HERE))
BUILD = os.path.join(ROOT, "build")
WORK = os.path.join(BUILD, "compare")
INPUTS = os.path.join(WORK, "inputs")
NODE_PREFIX = os.path.join(WORK, "node")
ZRV = os.path.join(BUILD, "bin", "zrv")
DEBIAN_PYTHON = "/usr/bin/python3"
RAPIDFUZZ = os.path.join(os.path.dirname(ROOT), "shared", "peers", "rapidfuzz")

OURS = "zrv"
OURS_KEPT = "zrv, kept heap"
# The command prefix that runs a measured program on the one core chosen (--core):
# every side then has the same core, its caches and its clock to itself.
PIN = []


def note(text):
    print(text, file=sys.stderr, flush=True)


# --- Building -------------------------------------------------------------------

def build():
    """The Release build of the plug-in, zrv and the benchmark programs."""
    if not os.path.exists(os.path.join(BUILD, "CMakeCache.txt")):
        subprocess.run(["cmake", "--preset", "default"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    programs = sorted({f.program for f in FAMILIES} | {p for _, p, _ in BY_SIZE} | {MEMCPY_PROGRAM})
    subprocess.run(["cmake", "--build", BUILD, "--target", "zrv", "zrvstrings", *programs],
                   cwd=ROOT, check=True, stdout=subprocess.DEVNULL)


# --- Peers and what they need -----------------------------------------------------

class Requirement:
    """Something a peer needs, how to tell it is there, and where it comes from."""

    def __init__(self, probe, debian=None, npm=None):
        self.probe, self.debian, self.npm = probe, debian, npm

    def present(self):
        try:
            return subprocess.run(self.probe(), env=peer_environment(), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, timeout=60).returncode == 0
        except (OSError, subprocess.TimeoutExpired):
            return False


def php_has(function):
    return lambda: ["php", "-r", f"exit(function_exists('{function}') ? 0 : 1);"]


def python_has(module):
    return lambda: [DEBIAN_PYTHON, "-c", f"import {module}"]


def node_has(expression):
    return lambda: ["node", "-e", f"process.exit(({expression}) ? 0 : 1)"]


def node_module(name, entry=None):
    """An npm package, found by one of its modules (talisman has no main one)."""
    return Requirement(node_has(f"require.resolve('{entry or name}')"), npm=name)


REQUIREMENTS = {
    "php": Requirement(php_has("bin2hex"), debian="php-cli"),
    "mbstring": Requirement(php_has("mb_convert_encoding"), debian="php-mbstring"),
    "iconv": Requirement(php_has("iconv"), debian="php-cli"),
    "python": Requirement(lambda: [DEBIAN_PYTHON, "-c", "pass"], debian="python3"),
    "numpy": Requirement(python_has("numpy"), debian="python3-numpy"),
    "Levenshtein": Requirement(python_has("Levenshtein"), debian="python3-levenshtein"),
    "jellyfish": Requirement(python_has("jellyfish"), debian="python3-jellyfish"),
    "matplotlib": Requirement(python_has("matplotlib"), debian="python3-matplotlib"),
    "node": Requirement(lambda: ["node", "-e", ""], debian="nodejs"),
    "npm": Requirement(lambda: ["npm", "--version"], debian="npm"),
    "buffer.isAscii": Requirement(node_has("typeof require('buffer').isAscii === 'function'")),
    "html-entities": node_module("html-entities"),
    "he": node_module("he"),
    "fastest-levenshtein": node_module("fastest-levenshtein"),
    "talisman": node_module("talisman", "talisman/metrics/jaro-winkler"),
    "cc": Requirement(lambda: ["cc", "--version"], debian="gcc"),
    "c++": Requirement(lambda: ["c++", "--version"], debian="g++"),
    "rapidfuzz-cpp": Requirement(lambda: ["test", "-f", os.path.join(RAPIDFUZZ, "rapidfuzz_amalgamated.hpp")]),
    "icu": Requirement(lambda: ["pkg-config", "--exists", "icu-uc"], debian="libicu-dev"),
}


def needs(peer):
    """The requirements of one peer."""
    op = peer.op
    if peer.runner == "php":
        extra = ["mbstring"] if op.startswith("mb_") or op == "htmlentities" else []
        return ["php", *extra, *(["iconv"] if op.startswith("iconv_") else [])]
    if peer.runner == "python":
        for prefix, module in (("numpy_", "numpy"), ("levenshtein_", "Levenshtein"), ("jellyfish_", "jellyfish")):
            if op.startswith(prefix):
                return ["python", module]
        return ["python"]
    if peer.runner == "node":
        for prefix, module in (("htmlEntities", "html-entities"), ("npmHe", "he"), ("fastestLevenshtein", "fastest-levenshtein"),
                               ("talisman", "talisman"), ("isAscii", "buffer.isAscii")):
            if op.startswith(prefix):
                return ["node", module]
        return ["node"]
    if peer.runner == "rapidfuzz":
        return ["c++", "rapidfuzz-cpp"]
    if peer.runner == "icu":
        return ["cc", "icu"]
    return ["cc"]


def peer_environment():
    return dict(os.environ, NODE_PATH=os.path.join(NODE_PREFIX, "node_modules"))


def install(missing, allow):
    """Installs what the missing requirements name: Debian's packages, then npm's."""
    debian = sorted({REQUIREMENTS[r].debian for r in missing if REQUIREMENTS[r].debian})
    npm = sorted({REQUIREMENTS[r].npm for r in missing if REQUIREMENTS[r].npm})
    if not allow:
        return
    if npm and not REQUIREMENTS["npm"].present():
        debian = sorted(set(debian) | {"npm"})
    if debian and shutil.which("apt-get"):
        as_root = ["sudo", "-n"] if os.geteuid() != 0 and shutil.which("sudo") else []
        command = [*as_root, "apt-get", "install", "-y", "-q", *debian]
        note("installing " + " ".join(debian) + " (apt-get)")
        quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                     env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        if subprocess.run(command, **quiet).returncode != 0:
            # The package lists may be stale or absent: fetch them once and retry.
            subprocess.run([*as_root, "apt-get", "update", "-q"], **quiet)
            subprocess.run(command, **quiet)
    if npm and shutil.which("npm"):
        note("installing " + " ".join(npm) + " (npm, into build/compare/node)")
        os.makedirs(NODE_PREFIX, exist_ok=True)
        subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--prefix", NODE_PREFIX, *npm],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def settle_requirements(allow_install):
    """Which requirements are met, after installing the missing ones."""
    wanted = {r for f in FAMILIES for p in f.peers for r in needs(p)} | {"php", "matplotlib"}
    missing = [r for r in sorted(wanted) if not REQUIREMENTS[r].present()]
    if missing:
        install(missing, allow_install)
        missing = [r for r in missing if not REQUIREMENTS[r].present()]
    return set(wanted) - set(missing)


def compile_helper(source):
    """A C program of this folder built into build/compare; None when it cannot be."""
    source = os.path.join(HERE, source)
    target = os.path.join(WORK, os.path.splitext(os.path.basename(source))[0])
    if not os.path.exists(target) or os.path.getmtime(target) < os.path.getmtime(source):
        if subprocess.run(["cc", "-O2", "-o", target, source]).returncode != 0:
            return None
    return target


def compile_rapidfuzz_peer():
    """The rapidfuzz-cpp peer built into build/compare with the optimisation of the
    Release build; None when it cannot be."""
    source = os.path.join(HERE, "peers", "rapidfuzz_peer.cpp")
    header = os.path.join(RAPIDFUZZ, "rapidfuzz_amalgamated.hpp")
    target = os.path.join(WORK, "rapidfuzz_peer")
    newest = max(os.path.getmtime(source), os.path.getmtime(header))
    if not os.path.exists(target) or os.path.getmtime(target) < newest:
        command = ["c++", "-O3", "-DNDEBUG", "-std=c++17", "-I", RAPIDFUZZ, "-o", target, source]
        if subprocess.run(command).returncode != 0:
            return None
    return target


def compile_icu_peer():
    """The ICU converter peer built into build/compare against the system's ICU;
    None when it cannot be."""
    source = os.path.join(HERE, "peers", "icu_peer.c")
    target = os.path.join(WORK, "icu_peer")
    if not os.path.exists(target) or os.path.getmtime(target) < os.path.getmtime(source):
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "icu-uc"], capture_output=True, text=True)
        if flags.returncode != 0:
            return None
        if subprocess.run(["cc", "-O2", "-o", target, source, *flags.stdout.split()]).returncode != 0:
            return None
    return target


class Runners:
    """The command lines that time one operation of each kind of peer."""

    def __init__(self, c_peer, rapidfuzz_peer, icu_peer=None):
        peers = os.path.join(HERE, "peers")
        self.commands = {
            "php": ["php", "-d", "memory_limit=-1", os.path.join(peers, "php_peer.php")],
            "node": ["node", "--max-old-space-size=8192", os.path.join(peers, "node_peer.js")],
            "python": [DEBIAN_PYTHON, os.path.join(peers, "python_peer.py")],
            "c": [c_peer],
            "rapidfuzz": [rapidfuzz_peer],
            "icu": [icu_peer],
        }

    def measure(self, peer, path, seconds):
        done = subprocess.run([*self.commands[peer.runner], peer.op, path, str(seconds)],
                              env=peer_environment(), capture_output=True, text=True)
        if done.returncode != 0:
            raise MeasureError((done.stderr.strip().splitlines() or ["exit %d" % done.returncode])[-1])
        return json.loads(done.stdout.strip().splitlines()[-1])["rate"]


class MeasureError(Exception):
    pass


# --- Our side --------------------------------------------------------------------

def run_benchmarks(program, pattern, seconds, keep_heap=False):
    """Rates of the benchmarks of `program` matching `pattern`, by name: bytes or
    items per second, as the benchmark counts them. Each benchmark warms up before
    it is timed, as the peers do with their first call: on this kind of machine the
    first touch of fresh memory can cost ten times a later call, and at 64 MiB a
    benchmark times only a few calls."""
    env = dict(os.environ, ZRV_BENCH_INPUTS=INPUTS)
    if keep_heap:
        env["ZRV_BENCH_KEEP_HEAP"] = "1"
    done = subprocess.run([*PIN, os.path.join(BUILD, "bench", program), f"--benchmark_filter={pattern}",
                           f"--benchmark_min_time={seconds}", f"--benchmark_min_warmup_time={seconds / 3:.3f}",
                           "--benchmark_format=json"],
                          env=env, capture_output=True, text=True)
    if done.returncode != 0:
        raise MeasureError((done.stderr.strip().splitlines() or ["exit %d" % done.returncode])[-1])
    rates = {}
    for entry in json.loads(done.stdout)["benchmarks"]:
        rates[entry["name"]] = entry.get("bytes_per_second") or entry.get("items_per_second")
    return rates


def measure_ours(family, seconds, keep_heap):
    rates = run_benchmarks(family.program, "^" + re.escape(family.benchmark) + "$", seconds, keep_heap)
    if family.benchmark not in rates:
        raise MeasureError(f"{family.program} has no {family.benchmark}")
    return rates[family.benchmark]


# --- Whole processes --------------------------------------------------------------

def timed_process(argv, peak_tool):
    """Wall seconds and peak resident memory (MiB, None without the peak tool) of
    one run, its output to /dev/null."""
    with open(os.devnull, "wb") as sink:
        start = time.perf_counter()
        done = subprocess.run([peak_tool, *argv] if peak_tool else argv, stdout=sink,
                              stderr=subprocess.PIPE, text=True, errors="replace")
        elapsed = time.perf_counter() - start
    if done.returncode != 0:
        raise MeasureError(f"{argv[0]} exited with {done.returncode}")
    last = (done.stderr.strip().splitlines() or [""])[-1]
    peak = int(last.split()[1]) / 1024 if peak_tool and last.startswith("peak-kib ") else None
    return elapsed, peak


def whole_process_commands(case, path, have_php):
    commands = {OURS: [ZRV, "call", case.function, case.prefix + path, *case.extra_args]}
    if case.php and have_php:
        commands["php -r"] = ["php", "-d", "memory_limit=-1", "-r",
                              f"$s = file_get_contents($argv[1]); echo {case.php};", path]
    for name, argv in case.others:
        if shutil.which(argv[0]):
            commands[name] = [*argv, path]
    return commands


def output_of(argv):
    """The bytes a command writes (run once, untimed)."""
    return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout


def whole_process_inputs(mib):
    """The files the whole processes read at `mib` MiB, made once, by kind: random
    bytes; those of a multiple of 30 bytes (whole lines of xxd -p); their hex, URL and
    quoted-printable forms (by zrv, whose encoders the decoders then read); and
    UTF-8 text, the generated mixed text repeated to the size and cut between
    characters."""
    folder = os.path.join(INPUTS, f"whole-{mib}M")
    paths = {kind: os.path.join(folder, kind) for kind in ("random", "random-lines", "hex", "url", "qp", "utf8")}
    stamp = os.path.join(folder, "made-v1")
    if os.path.exists(stamp):
        return paths
    os.makedirs(folder, exist_ok=True)
    size = mib << 20
    import random
    rng = random.Random(0x5EED0000 + mib)
    # In chunks: one call of randbytes takes at most 2^31 bits.
    data = b"".join(rng.randbytes(min(16 << 20, size - at)) for at in range(0, size, 16 << 20))
    with open(paths["random"], "wb") as f:
        f.write(data)
    with open(paths["random-lines"], "wb") as f:
        f.write(data[:size - size % 30])
    del data
    for kind, function in (("hex", "EncodingToHexZRV"), ("url", "EncodingToURLZRV"),
                           ("qp", "EncodingToQuotedPrintableZRV")):
        subprocess.run([ZRV, "-o", paths[kind], "call", function, "file:" + paths["random"]], check=True)
    with open(os.path.join(INPUTS, "mixed.txt"), "rb") as f:
        text = f.read()
    text = text * (size // len(text) + 1)
    cut = size
    while cut > 0 and (text[cut] & 0xC0) == 0x80:
        cut -= 1  # before the character that would be cut
    with open(paths["utf8"], "wb") as f:
        f.write(text[:cut])
    open(stamp, "w").close()
    return paths


def same_bytes(case, commands):
    """Whether zrv writes the bytes of the side the case names (xxd's upper-cased);
    None when the case names none or that side cannot run."""
    if not case.same_bytes or case.same_bytes not in commands:
        return None
    theirs = output_of(commands[case.same_bytes])
    if case.same_bytes.startswith("xxd"):
        theirs = theirs.upper()
    return output_of(commands[OURS]) == theirs


# --- The run ----------------------------------------------------------------------

class Results:
    """Every measurement of the run: rates (or wall times) by row and by side."""

    def __init__(self):
        self.samples = {}
        self.failures = {}

    def add(self, row, side, value):
        self.samples.setdefault(row, {}).setdefault(side, []).append(value)

    def fail(self, row, side, why):
        self.failures.setdefault((row, side), why)

    def median(self, row, side):
        values = self.samples.get(row, {}).get(side)
        return statistics.median(values) if values else None

    def spread(self, row, side):
        """Half the distance between the quartiles, as a share of the median: how far
        the middle half of the samples strays; None for fewer than four."""
        values = self.samples.get(row, {}).get(side)
        if not values or len(values) < 4:
            return None
        q1, _, q3 = statistics.quantiles(values, n=4)
        return (q3 - q1) / 2 / statistics.median(values)


def rotated(items, round_index):
    """The items, starting with another one each round, so that none always runs first."""
    shift = round_index % len(items)
    return items[shift:] + items[:shift]


def runnable_peers(families, available, results):
    """The peers whose requirements are met; the others are noted as failures."""
    runnable = set()
    for family in families:
        for peer in family.peers:
            missing = [r for r in needs(peer) if r not in available]
            if missing:
                results.fail(family.name, peer.name, "missing " + ", ".join(missing))
            else:
                runnable.add(peer)
    return runnable


def family_round(family, round_index, args, runners, runnable, results):
    """Our benchmark and every peer of one family, once each."""
    path = os.path.join(INPUTS, family.input)
    sides = [(OURS, lambda: measure_ours(family, args.seconds, False))]
    if args.keep_heap:
        sides.append((OURS_KEPT, lambda: measure_ours(family, args.seconds, True)))
    sides += [(peer.name, lambda p=peer: runners.measure(p, path, args.seconds))
              for peer in family.peers if peer in runnable]
    for side, measure in rotated(sides, round_index):
        if (family.name, side) in results.failures:
            continue
        try:
            results.add(family.name, side, measure())
        except MeasureError as error:
            results.fail(family.name, side, str(error))


def whole_process_row(case, mib):
    return f"whole:{case.name}:{mib}"


def run_whole_processes(args, have_php, peak_tool, results):
    """Every whole-process command at every size, pinned, in `args.process_samples`
    rounds that each run every side once in an order turned by one each round: a slow
    moment of the machine then falls on all sides alike, and the median of enough
    rounds leaves it out."""
    checks, output_sizes, input_sizes = {}, {}, {}
    for mib in args.process_sizes:
        paths = whole_process_inputs(mib)
        for case in WHOLE_PROCESS:
            row = whole_process_row(case, mib)
            commands = whole_process_commands(case, paths[case.input], have_php)
            checks[row] = same_bytes(case, commands)
            output_sizes[row] = len(output_of(commands[OURS]))
            input_sizes[row] = os.path.getsize(paths[case.input])
        for sample in range(args.process_samples):
            note(f"whole processes, {mib} MiB: round {sample + 1}/{args.process_samples}")
            for case in WHOLE_PROCESS:
                row = whole_process_row(case, mib)
                commands = whole_process_commands(case, paths[case.input], have_php)
                for side, argv in rotated(list(commands.items()), sample):
                    if (row, side) in results.failures:
                        continue
                    try:
                        seconds, peak = timed_process([*PIN, *argv], peak_tool)
                    except MeasureError as error:
                        results.fail(row, side, str(error))
                        continue
                    results.add(row, side, seconds)
                    if peak is not None:
                        results.add("peak:" + row, side, peak)
    if peak_tool:
        # The same call on a one-byte argument: the process's own resident memory
        # (its libraries: the C and C++ runtimes, ICU, libffi), which no input
        # changes and the bound on what the data takes leaves out.
        for case in WHOLE_PROCESS:
            try:
                _, base = timed_process([*PIN, ZRV, "call", case.function, "x", *case.extra_args], peak_tool)
                if base is not None:
                    results.add("base:" + case.name, OURS, base)
            except MeasureError as error:
                results.fail("whole:" + case.name, OURS + " base", str(error))
    return checks, output_sizes, input_sizes


def run_rounds(args, families, runners, available, peak_tool, results):
    runnable = runnable_peers(families, available, results)
    for round_index in range(args.rounds):
        for index, family in enumerate(families):
            note(f"round {round_index + 1}/{args.rounds}, {index + 1}/{len(families)}: {family.name}")
            family_round(family, round_index, args, runners, runnable, results)
        note(f"round {round_index + 1}/{args.rounds}: memcpy, whole processes")
        memcpy = run_benchmarks(MEMCPY_PROGRAM, "^BM_Memcpy_(ReusedBuffer|FreshBlock)$", args.seconds)
        for label, name in MEMCPY:
            results.add("memcpy", label, memcpy[name])


def benchmark_size(name, benchmark):
    """The input size in bytes of a by-size benchmark's run `name`, which names its
    argument in MiB ("/MiB:16") or in bytes ("/bytes:65536"); None for another run."""
    match = re.fullmatch(re.escape(benchmark) + r"/(MiB|bytes):(\d+)", name)
    if not match:
        return None
    return int(match.group(2)) << (20 if match.group(1) == "MiB" else 0)


def size_column(size):
    """The column of SIZES a measured size goes in: its own, or 1 GiB for the largest
    sizes under it (1023 MiB, whose hex still fits a host string)."""
    if size in SIZES:
        return size
    return SIZES[-1] if SIZES[-2] < size < SIZES[-1] else None


def run_by_size(args, results, limits_tool):
    """The codecs, memcpy and the copy limits at each size, pinned, interleaved in
    rounds as the families are, so that one slow moment of the machine does not
    decide a size's median."""
    programs = {}
    for label, program, benchmark in BY_SIZE + (MEMCPY_BY_SIZE,):
        programs.setdefault(program, []).append((label, benchmark))
    for round_index in range(args.rounds):
        for program, entries in programs.items():
            note(f"round {round_index + 1}/{args.rounds}: cost per byte by size: {program}")
            pattern = "^(" + "|".join(re.escape(b) for _, b in entries) + ")/"
            try:
                rates = run_benchmarks(program, pattern, args.seconds)
            except MeasureError as error:
                results.fail("size", program, str(error))
                continue
            for label, benchmark in entries:
                for name, rate in rates.items():
                    size = benchmark_size(name, benchmark)
                    column = size_column(size) if size else None
                    if column and rate:
                        results.add("size:" + label, column, 1e9 / rate)
        if limits_tool:
            note(f"round {round_index + 1}/{args.rounds}: cost per byte by size: copy limits")
            done = subprocess.run([*PIN, limits_tool, str(args.seconds), *map(str, SIZES)],
                                  capture_output=True, text=True)
            if done.returncode != 0:
                results.fail("size", "copy limits", done.stderr.strip() or f"exit {done.returncode}")
            for line in done.stdout.splitlines():
                entry = json.loads(line)
                for label, key in LIMITS:
                    results.add("size:" + label, entry["size"], entry[key])


# --- The tables ---------------------------------------------------------------------

def number(value):
    if value is None:
        return "—"
    if value >= 100:
        return f"{value:.0f}"
    if value >= 10:
        return f"{value:.1f}"
    if value >= 0.1:
        return f"{value:.2f}"
    return f"{value:.3f}"


def markdown(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "|".join("---" for _ in header) + "|"]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    return "\n".join(lines)


def assess(family, results):
    """The row's figures: ours, the fastest peer, the ratio, and each goal's verdict.
    `needed` is the highest goal expressed as a ratio to the fastest peer."""
    ours = results.median(family.name, OURS)
    peers = {p.name: results.median(family.name, p.name) for p in family.peers}
    ran = {name: rate for name, rate in peers.items() if rate}
    fastest = max(ran, key=ran.get) if ran else None
    ratio = ours / ran[fastest] if ours and fastest else None
    verdicts, needed = [], None
    for goal in family.goals:
        against = {n: r for n, r in ran.items() if not goal.against or n in goal.against}
        if not against or not ours:
            verdicts.append((goal, None))
            continue
        base = max(against.values())
        verdicts.append((goal, ours >= goal.factor * base))
        required = goal.factor * base / ran[fastest]
        needed = required if needed is None else max(needed, required)
    if family.memcpy_share:
        memcpy = results.median("memcpy", MEMCPY[0][0])
        if memcpy and ours:
            verdicts.append(("memcpy", ours >= family.memcpy_share * memcpy))
    return ours, peers, fastest, ratio, verdicts, needed


def goal_text(family):
    parts = []
    for goal in family.goals:
        against = " / ".join(goal.against) if goal.against else "fastest"
        parts.append(f"≥ {goal.factor:g}× {against}")
    if family.memcpy_share:
        parts.append(f"≥ {family.memcpy_share:g} memcpy")
    return "; ".join(parts)


def family_table(families, results, keep_heap):
    memcpy = results.median("memcpy", MEMCPY[0][0])
    header = ["family", "unit", OURS] + ([OURS_KEPT] if keep_heap else []) + \
             ["peers", "ratio to fastest peer", "of memcpy", "goal", "met"]
    rows = []
    for family in families:
        ours, peers, fastest, ratio, verdicts, _ = assess(family, results)
        scale = SCALE[family.unit]
        unit = family.unit if not family.per else f"{family.unit} {family.per}s"
        cells = [family.name, unit, number(ours and ours / scale)]
        if keep_heap:
            kept = results.median(family.name, OURS_KEPT)
            cells.append(number(kept and kept / scale))
        listed = []
        for name, rate in peers.items():
            mark = "**" if name == fastest else ""
            listed.append(f"{mark}{name} {number(rate / scale)}{mark}" if rate else f"{name} —")
        cells.append("; ".join(listed))
        cells.append(f"{ratio:.2f}×" if ratio else "—")
        share = ours / memcpy if family.unit == "GB/s" and ours and memcpy else None
        cells.append(f"{share:.2f}" if share else "")
        cells.append(goal_text(family))
        states = [v for _, v in verdicts]
        cells.append("—" if not states or None in states else ("yes" if all(states) else "no"))
        rows.append(cells)
    for label, _ in MEMCPY:
        value = results.median("memcpy", label)
        rows.append([label, "GB/s", number(value and value / 1e9)] + [""] * (len(header) - 3))
    return markdown(header, rows)


HUGE_PAGE_MIB = 2


def with_spread(results, row, side):
    value = results.median(row, side)
    spread = results.spread(row, side)
    if value is None:
        return "—"
    return number(value) + (f" ±{100 * spread:.0f}%" if spread is not None else "")


def whole_process_verdicts(case, results, row):
    """Each goal's ratio (the other side's median wall time over zrv's) and whether it
    is met; a side that did not run gives None."""
    ours = results.median(row, OURS)
    verdicts = []
    for side, factor in case.goals:
        theirs = results.median(row, side)
        ratio = theirs / ours if ours and theirs else None
        verdicts.append((side, factor, ratio, None if ratio is None else ratio >= factor))
    return verdicts


def whole_process_table(results, sizes_mib, checks, output_sizes, input_sizes):
    header = ["codec", "input", OURS + ", s", "others, s", "ratio (other ÷ zrv)", "goal", "met", "same bytes",
              "zrv peak, MiB", "of it the process's base", "input + 2 × output, MiB", "peak − base over that",
              "within"]
    rows = []
    for case in WHOLE_PROCESS:
        for mib in sizes_mib:
            row = whole_process_row(case, mib)
            others = [side for side in results.samples.get(row, {}) if side != OURS]
            verdicts = whole_process_verdicts(case, results, row)
            limit = (input_sizes.get(row, 0) + 2 * output_sizes.get(row, 0)) / 2**20
            peak = results.median("peak:" + row, OURS)
            base = results.median("base:" + case.name, OURS)
            # Large blocks are advised for transparent huge pages, which the kernel
            # fills 2 MiB at a time: a block's last huge page may be resident beyond
            # the bytes written, so the data is within its bound to one huge page.
            over = None if peak is None or base is None else peak - base - limit
            within = "—" if over is None else ("yes" if over <= HUGE_PAGE_MIB else "no")
            check = checks.get(row)
            states = [v[3] for v in verdicts]
            rows.append([case.name, f"{mib} MiB", with_spread(results, row, OURS),
                         "; ".join(f"{side} {with_spread(results, row, side)}" for side in others) or "—",
                         "; ".join(f"{r:.2f}× {side}" for side, _, r, _ in verdicts if r) or "—",
                         "; ".join(f"≥ {factor:g}× {side}" for side, factor, _, _ in verdicts),
                         "—" if None in states else ("yes" if all(states) else "no"),
                         "—" if check is None else ("yes" if check else "NO"),
                         number(peak), number(base), number(limit), "—" if over is None else f"{over:+.2f}",
                         within])
    return markdown(header, rows)


def size_label(size):
    for unit, scale in (("GiB", 1 << 30), ("MiB", 1 << 20), ("KiB", 1 << 10)):
        if size >= scale:
            return f"{size // scale} {unit}"
    return f"{size} B"


def size_rows():
    return [label for label, _, _ in BY_SIZE + (MEMCPY_BY_SIZE,)] + [label for label, _ in LIMITS]


def size_table(results):
    """Cost per byte at each size, with the spread of the rounds, and the growth from
    1 to 64 MiB over memcpy's: a codec that pays nothing per size beyond the caches'
    own reads 1."""
    def growth(label):
        small = results.median("size:" + label, 1 << 20)
        large = results.median("size:" + label, 64 << 20)
        return large / small if small and large else None

    memcpy_growth = growth(MEMCPY_BY_SIZE[0])
    header = ["codec, ns/byte"] + [size_label(size) for size in SIZES] + ["64 MiB / 1 MiB", "the same over memcpy's"]
    rows = []
    for label in size_rows():
        cells = []
        for size in SIZES:
            cost = results.median("size:" + label, size)
            spread = results.spread("size:" + label, size)
            cells.append("—" if cost is None else f"{cost:.3f}" + (f" ±{100 * spread:.0f}%" if spread else ""))
        g = growth(label)
        relative = g / memcpy_growth if g and memcpy_growth else None
        rows.append([label] + cells + [f"{g:.2f}" if g else "—", f"{relative:.2f}" if relative else "—"])
    return markdown(header, rows)


# --- The chart ----------------------------------------------------------------------

def draw_chart(families, results, path, sizes_mib):
    """Above, one bar per family and per whole process and size: the ratio to the
    fastest peer (to the side of the goal for a whole process), green where every goal
    is met and red where one is not, and beside it a mark at the ratio the goal asks
    for (the goal's factor over its peer, as a ratio to the fastest peer). Below, the
    cost per byte of each codec against the input's size, log-log, with memcpy and
    the streaming copy as the machine's limits."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    bars = []  # (label, ratio, goal, met)
    for family in families:
        _, _, fastest, ratio, verdicts, needed = assess(family, results)
        if ratio is not None:
            states = [v for _, v in verdicts if v is not None]
            bars.append((f"{family.name} (vs {fastest})", ratio, needed, bool(states) and all(states)))
    for case in WHOLE_PROCESS:
        for mib in sizes_mib:
            for side, factor, ratio, met in whole_process_verdicts(case, results, whole_process_row(case, mib)):
                if ratio is not None:
                    bars.append((f"{case.name}, whole process, {mib} MiB (vs {side})", ratio, factor, met))

    bars.reverse()  # the first family at the top
    chart, (axes, costs) = plt.subplots(2, 1, figsize=(11, 0.32 * len(bars) + 8.5),
                                        gridspec_kw={"height_ratios": [0.32 * len(bars) + 1, 6]})
    positions = range(len(bars))
    # Bars grow from 1, to the right where zrv is faster and to the left where slower.
    axes.barh(list(positions), [abs(b[1] - 1) for b in bars], left=[min(b[1], 1) for b in bars],
              height=0.65, color=["#2e8b57" if b[3] else "#c0392b" for b in bars])
    goals = [(p, b[2]) for p, b in zip(positions, bars) if b[2]]
    axes.scatter([g for _, g in goals], [p for p, _ in goals], marker="|", s=260, color="black",
                 linewidths=2, zorder=3, label="goal")
    for p, b in zip(positions, bars):
        # Beyond the bar and its goal mark, so that neither hides the figure.
        axes.text(max(b[1], b[2] or 1, 1) * 1.12, p, f"{b[1]:.2g}×", va="center", fontsize=7)
    axes.axvline(1, color="grey", linewidth=0.8)
    axes.set_xscale("log")
    extremes = [b[1] for b in bars] + [b[2] for b in bars if b[2]]
    axes.set_xlim(min(extremes + [1]) / 1.6, max(extremes + [1]) * 2.5)
    axes.set_xlabel("zrv ÷ fastest peer (log scale): right of 1 is faster; green: goal met, red: not")
    axes.set_yticks(list(positions))
    axes.set_yticklabels([b[0] for b in bars], fontsize=7)
    axes.set_ylim(-0.7, len(bars) - 0.3)
    axes.set_title("zrv-strings against the tools a user would pick instead\n"
                   "(one run, medians of interleaved rounds, the C library's default heap)", fontsize=9)
    axes.legend(loc="lower right", fontsize=8)

    for label in size_rows():
        points = [(size, results.median("size:" + label, size)) for size in SIZES]
        points = [(size, cost) for size, cost in points if cost]
        if not points:
            continue
        limit = label in {name for name, _ in LIMITS}
        costs.plot([p[0] for p in points], [p[1] for p in points], marker="o", markersize=3,
                   linestyle="--" if limit else "-", color="black" if limit else None,
                   alpha=0.6 if limit else 1, linewidth=1.8 if limit else 1.2, label=label)
    costs.set_xscale("log", base=2)
    costs.set_yscale("log")
    costs.set_xticks(list(SIZES))
    costs.set_xticklabels([size_label(size) for size in SIZES], fontsize=7)
    costs.set_xlabel("input size (random bytes)")
    costs.set_ylabel("ns per input byte (log scale)")
    costs.set_title("cost per byte by size, one pinned core (dashed: the machine's limits)", fontsize=9)
    costs.grid(True, which="both", linewidth=0.3)
    costs.legend(fontsize=7, ncol=2)
    chart.tight_layout()
    chart.savefig(path, dpi=110)
    plt.close(chart)


# --- Main ---------------------------------------------------------------------------

def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true",
                        help="a smoke run: one round of short measurements")
    parser.add_argument("--rounds", type=int, default=3, help="interleaved rounds (default 3)")
    parser.add_argument("--seconds", type=float, default=0.3,
                        help="time of one measurement (default 0.3)")
    parser.add_argument("--only", help="only the families whose name contains this text "
                        "(and no whole processes or sizes)")
    parser.add_argument("--core", type=int, default=max(os.sched_getaffinity(0)),
                        help="the core every measured program is pinned to (default the last one)")
    parser.add_argument("--process-samples", type=int, default=11,
                        help="interleaved runs of each whole-process command at each size (default 11)")
    parser.add_argument("--process-sizes", type=lambda text: [int(x) for x in text.split(",")],
                        default=list(WHOLE_PROCESS_SIZES_MIB),
                        help="the whole processes' input sizes in MiB, comma-separated (default 1,16,256)")
    parser.add_argument("--no-keep-heap", dest="keep_heap", action="store_false",
                        help="leave out the kept-heap figures")
    parser.add_argument("--no-install", dest="install", action="store_false",
                        help="do not install missing peers")
    parser.add_argument("--chart", default=os.path.join(WORK, "ratios.png"),
                        help="where the chart goes (default build/compare/ratios.png)")
    parser.add_argument("--json", default=os.path.join(WORK, "results.json"),
                        help="where every measurement goes (default build/compare/results.json)")
    args = parser.parse_args()
    if args.quick:
        args.rounds, args.seconds, args.process_samples = 1, 0.05, 3
    return args


def main():
    args = parse_args()
    started = time.time()
    note("building the Release build")
    build()
    os.makedirs(WORK, exist_ok=True)
    available = settle_requirements(args.install)
    c_peer = compile_helper("peers/snprintf_peer.c") if "cc" in available else None
    peak_tool = compile_helper("peak.c") if "cc" in available else None
    if c_peer is None:
        available.discard("cc")
    rapidfuzz_peer = compile_rapidfuzz_peer() if {"c++", "rapidfuzz-cpp"} <= available else None
    if rapidfuzz_peer is None:
        available.discard("rapidfuzz-cpp")
    icu_peer = compile_icu_peer() if {"cc", "icu"} <= available else None
    if icu_peer is None:
        available.discard("icu")
    runners = Runners(c_peer, rapidfuzz_peer, icu_peer)
    note("generating the inputs (once) and the encoders' outputs for the decoders")
    # In a process of its own, so that this one stays small while it forks the rest.
    subprocess.run([sys.executable, os.path.join(HERE, "inputs.py"), INPUTS, ZRV,
                    os.path.join(BUILD, "bench", "short_calls_benchmark")], check=True)

    limits_tool = compile_helper("copy_limits.c") if "cc" in available else None
    if shutil.which("taskset"):
        PIN[:] = ["taskset", "-c", str(args.core)]
        note(f"measured programs run on core {args.core}")

    families = [f for f in FAMILIES if not args.only or args.only.lower() in f.name.lower()]
    results = Results()
    run_rounds(args, families, runners, available, peak_tool, results)
    whole = None
    if not args.only:
        whole = run_whole_processes(args, "php" in available, peak_tool, results)
        run_by_size(args, results, limits_tool)

    print(f"## In-process throughput, medians of {args.rounds} round(s), default heap\n")
    print(family_table(families, results, args.keep_heap))
    if not args.only:
        print(f"\n## Whole process, wall seconds (medians of {args.process_samples} interleaved runs, "
              f"± half the interquartile range), core {args.core}, output to /dev/null\n")
        print(whole_process_table(results, args.process_sizes, *whole))
        print(f"\n## Cost per byte by input size (random bytes; medians of {args.rounds} round(s)), "
              f"core {args.core}\n")
        print(size_table(results))
    if results.failures:
        print("\n## Could not run\n")
        for (row, side), why in sorted(results.failures.items()):
            print(f"- {row}: {side} — {why}")

    with open(args.json, "w") as f:
        json.dump({"rounds": args.rounds, "seconds": args.seconds,
                   "samples": {row: {str(side): values for side, values in sides.items()}
                               for row, sides in results.samples.items()},
                   "failures": {f"{row} / {side}": why for (row, side), why in results.failures.items()}},
                  f, indent=1)
    if "matplotlib" in available:
        draw_chart(families, results, args.chart, [] if args.only else args.process_sizes)
        note(f"chart: {os.path.relpath(args.chart, os.getcwd())}")
    else:
        print("\nNo chart: matplotlib (python3-matplotlib) could not be installed.")
    note(f"done in {time.time() - started:.0f} s; every measurement: {os.path.relpath(args.json, os.getcwd())}")


if __name__ == "__main__":
    main()
