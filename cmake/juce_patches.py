#!/usr/bin/env python3
"""Applies the program's patches to copies of the framework's files.

Usage: juce_patches.py <modules folder> <patches folder> <output folder>

Each patch in the patches folder (NN-name.patch, applied in the order of their names) is
a unified diff against the modules folder's files (paths from the modules folder, with
a/ and b/ before them), and begins with a comment that says what it changes, why, which
test pins it, and the framework version it was made for, in a line of its own:

    Made for JUCE 7.0.5 (...)

The framework is checked first: its version (JUCE_MAJOR_VERSION, JUCE_MINOR_VERSION and
JUCE_BUILDNUMBER in juce_core/system/juce_StandardHeader.h) must be the one every patch
was made for, and every patch must apply exactly (Debian's patch program with no fuzz;
lines may have moved). Otherwise nothing is written and the script ends with a message
naming the patch and the version; CMake stops the configuration with it.

The framework's files are copied with Unix line ends (the package's have CRLF), patched
there, and written to the output folder under new names (*.changed.cpp), with copies of
their modules' unity files (juce_gui_basics.cpp, juce_core.cpp) that include them by those
names; the modules' other files are included from the modules folder. The new names
matter: a compiler cache does not notice a file of the same name put earlier on the include
path, and would hand back an object built from the original. The output folder also gets
patched.cmake, which tells CMake the patched modules, their changed files and the
originals. Files are written only when they differ, so a new configuration rebuilds
nothing."""

import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

VERSION_HEADER = "juce_core/system/juce_StandardHeader.h"
VERSION_MACROS = ("JUCE_MAJOR_VERSION", "JUCE_MINOR_VERSION", "JUCE_BUILDNUMBER")
MADE_FOR = re.compile(r"^Made for JUCE (\d+)\.(\d+)\.(\d+)\b", re.MULTILINE)
TARGET = re.compile(r"^\+\+\+ b/([^\t\n]+)", re.MULTILINE)


class Failure(Exception):
    pass


def read_text(path):
    try:
        return path.read_bytes().decode("utf-8").replace("\r\n", "\n")
    except (OSError, UnicodeDecodeError) as e:
        raise Failure(f"cannot read {path}: {e}")


def framework_version(modules):
    header = modules / VERSION_HEADER
    text = read_text(header)
    numbers = []
    for macro in VERSION_MACROS:
        found = re.search(rf"^\s*#define\s+{macro}\s+(\d+)\s*$", text, re.MULTILINE)
        if found is None:
            raise Failure(f"{header} defines no {macro}: the framework's version is unknown")
        numbers.append(int(found.group(1)))
    return tuple(numbers)


def version_text(version):
    return "JUCE " + ".".join(str(n) for n in version)


def changed_name(name):
    return name.removesuffix(".cpp") + ".changed.cpp"


def write_if_changed(path, text):
    # Written only when different, so that a new configuration rebuilds nothing.
    path.parent.mkdir(parents=True, exist_ok=True)
    if not path.exists() or path.read_text() != text:
        path.write_text(text)


def patch_program():
    program = shutil.which("patch")
    if program is None:
        raise Failure("the program `patch` is missing: install Debian's patch package (scripts/setup.sh does)")
    return program


def read_patches(modules, folder, version):
    """The patches in order, each with the files it changes, once each was found made for
    this framework version."""
    paths = sorted(folder.glob("*.patch"))
    if not paths:
        raise Failure(f"{folder} holds no patches")
    patches, others = [], []
    for path in paths:
        text = read_text(path)
        header = text[: text.find("\n--- ")] if "\n--- " in text else text
        made = MADE_FOR.search(header)
        if made is None:
            raise Failure(f"{path.name} does not say the framework version it was made for "
                          "(a line \"Made for JUCE X.Y.Z\" in its comment)")
        made_for = tuple(int(n) for n in made.groups())
        if made_for != version:
            others.append(f"{path.name} (made for {version_text(made_for)})")
        targets = list(dict.fromkeys(TARGET.findall(text)))
        if not targets:
            raise Failure(f"{path.name} changes no file (no line \"+++ b/<file>\")")
        patches.append((path, targets))
    if others:
        raise Failure(f"the framework in {modules} is {version_text(version)}; these patches are made for "
                      "another version and need to be made again for it:\n" + "\n".join("    " + o for o in others))
    return patches


def apply_patches(modules, patches, version, staging):
    """Copies the files the patches change into staging and applies the patches there, in
    order; the changed texts by file name."""
    program = patch_program()
    for path, targets in patches:
        for name in targets:
            copy = staging / name
            if copy.exists():
                continue
            original = modules / name
            if not original.is_file():
                raise Failure(f"{path.name} changes {name}, which {version_text(version)} in {modules} does not have")
            copy.parent.mkdir(parents=True, exist_ok=True)
            copy.write_text(read_text(original))
        run = subprocess.run(
            [program, "--batch", "--forward", "--fuzz=0", "--no-backup-if-mismatch", "--reject-file=-",
             "-p1", "-d", str(staging), "-i", str(path.resolve())],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if run.returncode != 0:
            said = "\n".join("    " + line for line in run.stdout.strip().splitlines())
            raise Failure(f"{path.name} does not apply to {version_text(version)} in {modules}:\n{said}")
    names = list(dict.fromkeys(name for _, targets in patches for name in targets))
    return {name: (staging / name).read_text() for name in names}


def cmake_list(items):
    return '"' + ";".join(str(i) for i in items) + '"'


def write_outputs(modules, output, changed):
    """The changed files, their modules' unity files and patched.cmake; stale copies of
    files no patch changes any more go."""
    modules_changed = {}
    for name in changed:
        modules_changed.setdefault(name.split("/")[0], []).append(name)
    kept = set()
    for name, text in changed.items():
        write_if_changed(output / changed_name(name), text)
        kept.add(output / changed_name(name))
    for module, names in modules_changed.items():
        unity = f"{module}/{module}.cpp"
        text = read_text(modules / unity)
        for name in names:
            include = '#include "' + name.removeprefix(module + "/") + '"'
            count = text.count(include)
            if count != 1:
                raise Failure(f"{unity} holds {count} copies of: {include}")
            text = text.replace(include, include.replace(".cpp", ".changed.cpp"))
        write_if_changed(output / unity, text)
        kept.add(output / unity)
    for path in output.rglob("*.cpp"):
        if path not in kept:
            path.unlink()

    lines = ["# Written by cmake/juce_patches.py at each configuration.",
             f"set(tamberlo_juce_patched_modules {cmake_list(sorted(modules_changed))})"]
    for module, names in sorted(modules_changed.items()):
        files = [output / changed_name(n) for n in names]
        lines.append(f"set(tamberlo_juce_patched_files_{module} {cmake_list(files)})")
    lines.append(f"set(tamberlo_juce_patched_originals {cmake_list(modules / n for n in changed)})")
    write_if_changed(output / "patched.cmake", "\n".join(lines) + "\n")


def main():
    if len(sys.argv) != 4:
        raise Failure("usage: juce_patches.py <modules folder> <patches folder> <output folder>")
    modules, folder, output = (pathlib.Path(a) for a in sys.argv[1:])
    version = framework_version(modules)
    patches = read_patches(modules, folder, version)
    # Patched beside the output folder, which is written only once every patch applies.
    output.parent.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix=output.name + "-staging-", dir=output.parent) as staging:
        changed = apply_patches(modules, patches, version, pathlib.Path(staging))
    write_outputs(modules, output, changed)


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        sys.exit(f"juce_patches.py: {failure}")
    except OSError as error:
        sys.exit(f"juce_patches.py: {error}")
