#!/usr/bin/env python3
"""Checks that the README names every benchmark and every environment variable.

Benchmarks are the programs `tamberlo_benchmark(...)` builds in CMakeLists.txt (named in
the README as build/<program>) and the scripts in bench/ that are run rather than
sourced by another script (named as bench/<script>). Environment variables are the
OMBREX_ names that a string literal in src/ spells whole, which is how the program reads
every one, and every whole OMBREX_ name in bench/ and tools/ (the benchmarks read some of
their own, and their scripts set the program's); the README lists each in backticks.
Threads are the names the program gives them (a juce::Thread's or time-slice thread's
name, a WorkerPool's, a MadeAhead's, nameThisThread's, threadName's or ThreadsMadeWithin's): each is in the first
column of the README's thread table, in double quotes. A name the README gives that no longer
exists fails too, so the README never describes what the program does not have. A name the
framework gives as it is (a juce::Thread's, a time-slice thread's, setCurrentThreadName's)
fits in the 15 bytes the system keeps, which refuses a longer one whole.
Run from anywhere: tools/check_readme.py [source root]."""

import re
import sys
from pathlib import Path

VARIABLE_LITERAL = re.compile(r'"(OMBREX_[A-Z0-9_]+)"')
VARIABLE_IN_README = re.compile(r"\bOMBREX_[A-Z0-9_]*[A-Z0-9]\b")
BENCHMARK_CALL = re.compile(r"^\s*tamberlo_benchmark\(\s*([A-Za-z0-9_]+)", re.MULTILINE)
BENCHMARK_IN_README = re.compile(r"\bbuild/(tamberlo_bench_[A-Za-z0-9_]+)\b")
SCRIPT_IN_README = re.compile(r"\bbench/([A-Za-z0-9_]+\.sh)\b")
# A juce::Thread's or TimeSliceThread's name, a shared time-slice thread's, or one a thread
# gives itself through the framework: the system keeps these as they are, or refuses them.
FRAMEWORK_NAME = re.compile(
    r'(?:\b(?:juce::)?Thread\s*[({]|\bTimeSliceThread\s+\w+\s*[({=]\s*|\bsharedTimeSliceThread\s*\(|\bsetCurrentThreadName\s*\()\s*"([^"]+)"'
)
# A pool's (its threads are numbered), a MadeAhead's, or one given through core/ThreadNames.h,
# which cuts it to what the system keeps.
CUT_NAME = re.compile(
    r'(?:\bWorkerPool\s*>?\s*(?:\w+\s*)?[({]|\bMadeAhead\s*<[^;{}]*>\s*\w+\s*[({]|\bnameThisThread\s*\(|\bthreadName\s*\(|\bThreadsMadeWithin\s*(?:\w+\s*)?[({])'
    r'\s*"([^"]+)"'
)
LONGEST_THREAD_NAME = 15
SOURCED = re.compile(r'^\s*(?:\.|source)\s+"?\$\(dirname "\$0"\)/([A-Za-z0-9_]+\.sh)"?', re.MULTILINE)


def variables_read(root):
    """Every OMBREX_ variable a source file of src/ names in a string literal of its own,
    and every one a benchmark, bench script or tool names."""
    found = {}
    for path in sorted(p for p in (root / "src").rglob("*") if p.suffix in (".h", ".cpp")):
        for name in VARIABLE_LITERAL.findall(path.read_text(encoding="utf-8", errors="replace")):
            found.setdefault(name, path.relative_to(root).as_posix())
    for folder in ("bench", "tools"):
        for path in sorted(p for p in (root / folder).rglob("*") if p.suffix in (".h", ".cpp", ".sh", ".py")):
            if path.name == Path(__file__).name:
                continue
            for name in VARIABLE_IN_README.findall(path.read_text(encoding="utf-8", errors="replace")):
                found.setdefault(name, path.relative_to(root).as_posix())
    return found


def threads_named(src):
    """Every name the program gives a thread, with the first source that gives it."""
    found = {}
    for path in sorted(p for p in src.rglob("*") if p.suffix in (".h", ".cpp")):
        text = re.sub(r"//[^\n]*", "", path.read_text(encoding="utf-8", errors="replace"))
        for name in FRAMEWORK_NAME.findall(text) + CUT_NAME.findall(text):
            found.setdefault(name, path.relative_to(src.parent).as_posix())
    return found


def names_refused(src):
    """The names given through the framework that the system would refuse, with where."""
    refused = {}
    for path in sorted(p for p in src.rglob("*") if p.suffix in (".h", ".cpp")):
        text = re.sub(r"//[^\n]*", "", path.read_text(encoding="utf-8", errors="replace"))
        for name in FRAMEWORK_NAME.findall(text):
            if len(name.encode()) > LONGEST_THREAD_NAME:
                refused.setdefault(name, path.relative_to(src.parent).as_posix())
    return refused


def thread_table(readme):
    """The names in double quotes in the first column of the README's thread table."""
    section = re.search(r"^### Threads\n(.*?)(?=^#)", readme, re.MULTILINE | re.DOTALL)
    names = set()
    for line in (section.group(1) if section else "").splitlines():
        cells = line.split("|")
        if line.startswith("|") and len(cells) > 2:
            names.update(re.findall(r'"([^"]+)"', cells[1]))
    return names, section is not None


def benchmarks(root):
    """The benchmark programs CMake builds, and the bench scripts that are run."""
    programs = BENCHMARK_CALL.findall((root / "CMakeLists.txt").read_text(encoding="utf-8"))
    scripts = sorted(p.name for p in (root / "bench").glob("*.sh"))
    sourced = set()
    for name in scripts:
        sourced.update(SOURCED.findall((root / "bench" / name).read_text(encoding="utf-8", errors="replace")))
    return programs, [s for s in scripts if s not in sourced]


def main():
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent
    readme = (root / "README.md").read_text(encoding="utf-8")
    problems = []

    read = variables_read(root)
    listed = set(re.findall(r"`(OMBREX_[A-Z0-9_]+)`", readme))
    for name, where in sorted(read.items()):
        if name not in listed:
            problems.append(f"{name} (read in {where}) is not in the README's table of environment variables")
    for name in sorted(set(VARIABLE_IN_README.findall(readme)) - set(read)):
        problems.append(f"the README names {name}, which nothing in src/, bench/ or tools/ reads")

    named, table_found = thread_table(readme)
    threads = threads_named(root / "src")
    if not table_found:
        problems.append("the README has no ### Threads section")
    for name, where in sorted(threads.items()):
        if name not in named:
            problems.append(f'the thread "{name}" ({where}) is not in the README\'s thread table')
    for name in sorted(named - set(threads)):
        problems.append(f'the README\'s thread table names "{name}", which no thread of src/ is called')
    for name, where in sorted(names_refused(root / "src").items()):
        problems.append(f'the thread name "{name}" ({where}) is longer than the {LONGEST_THREAD_NAME} bytes the system '
                        "keeps: it is refused and the thread keeps its maker's name")

    programs, scripts = benchmarks(root)
    named_programs = set(BENCHMARK_IN_README.findall(readme))
    named_scripts = set(SCRIPT_IN_README.findall(readme))
    for program in programs:
        if program not in named_programs:
            problems.append(f"the benchmark build/{program} (CMakeLists.txt) is not in the README's Benchmarks")
    for script in scripts:
        if script not in named_scripts:
            problems.append(f"the benchmark bench/{script} is not in the README's Benchmarks")
    for program in sorted(named_programs - set(programs)):
        problems.append(f"the README names build/{program}, which CMakeLists.txt does not build")
    for script in sorted(named_scripts - set(scripts)):
        problems.append(f"the README names bench/{script}, which is not a benchmark script in bench/")

    for p in problems:
        print(f"[readme] {p}")
    if problems:
        print(f"[readme] {len(problems)} problem(s)")
        return 1
    print(f"[readme] names all {len(read)} environment variables, {len(programs) + len(scripts)} benchmarks "
          f"and {len(threads)} named threads")
    return 0


if __name__ == "__main__":
    sys.exit(main())
