#!/usr/bin/env python3
"""Fails when a C++ file in the tree differs from what .clang-format makes of it.

Usage: check_format.py <source root> [--fix]
Lists each file that would change, so the fix is `tools/check_format.py . --fix`.
"""
import concurrent.futures
import os
import subprocess
import sys

FOLDERS = ("src", "tests", "bench", "fuzz")
SUFFIXES = (".h", ".hpp", ".cpp", ".cc")


def sources(root):
    for folder in FOLDERS:
        for directory, subdirs, files in os.walk(os.path.join(root, folder)):
            subdirs.sort()
            for name in sorted(files):
                if name.endswith(SUFFIXES):
                    yield os.path.join(directory, name)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    root = sys.argv[1]
    fix = "--fix" in sys.argv[2:]
    tool = "clang-format"
    files = list(sources(root))
    if fix:
        subprocess.run([tool, "-i", "--style=file"] + files, check=True)
        print(f"[format] formatted {len(files)} files")
        return 0
    # One clang-format per chunk of files, chunks side by side: a process per file takes minutes.
    chunks = [files[i:i + 40] for i in range(0, len(files), 40)]
    def check(chunk):
        result = subprocess.run([tool, "--dry-run", "--Werror", "--style=file"] + chunk,
                                capture_output=True, text=True)
        return [path for path in chunk if path + ":" in result.stderr]
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        unformatted = [os.path.relpath(path, root) for found in pool.map(check, chunks) for path in found]
    if unformatted:
        for path in unformatted:
            print(f"[format] not formatted: {path}")
        print(f"[format] {len(unformatted)} of {len(files)} files differ from .clang-format; "
              f"run tools/check_format.py . --fix")
        return 1
    print(f"[format] {len(files)} files follow .clang-format")
    return 0


if __name__ == "__main__":
    sys.exit(main())
