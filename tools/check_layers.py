#!/usr/bin/env python3
"""Checks that includes between the source folders point one way.

Each folder under src/ is one layer; a folder may include only the folders listed for
it below, and the table itself must have no cycle, so no two folders can include each
other. A new folder that the table does not list, or an include that points against
the table, fails the check. The GUI-free folders (GUI_FREE) build and test without the
framework's GUI modules: their sources and tests include only core/JuceBase.h and other
GUI-free folders, never core/JuceIncludes.h or a GUI module's header.

Tests follow the same table: a test in tests/<folder> includes only the source folders
and the other test folders' support headers that the folder's row allows, so a test sits
in the folder of the highest layer it uses. The shared support headers at the top of
tests/ may be included anywhere.
Run from anywhere: tools/check_layers.py [source root].

The build reads the table too (`--cmake`): one static library per folder, linked to the
folders its row lists, and the GUI-free ones linked only to the framework without GUI."""

import re
import sys
from pathlib import Path

# What each folder may include (besides itself), from the bottom up.
ALLOWED = {
    "core": [],                      # framework includes, log, hand-back, JSON text, leaf value types
    "ui": ["core"],                  # theme, icons, look and feel, shared widgets
    "analysis": ["core"],            # musical types, decoding, the track analysis
    "mix": ["core", "analysis"],     # the mix model and timeline
    "library": ["core", "analysis", "mix"],  # library, tracks, settings, tags, secrets
    "artwork": ["core", "analysis", "mix", "library"],  # cover thumbnails (decoded and scaled images)
    "stems": ["core", "analysis", "mix", "library"],
    "browse": ["core", "analysis", "mix", "library"],
    "audio": ["core", "analysis"],   # the live engine, decks, microphones, preview
    "effects": ["core", "ui", "analysis", "mix", "library", "audio"],  # ui: where a plug-in's window goes
    "interchange": ["core", "analysis", "mix", "library", "stems"],
    "online": ["core"],              # catalogue client, store account
    "midi": ["core"],                # controller mappings, presets, MIDI and game-controller input
    "render": ["core", "analysis", "mix", "library", "stems", "audio", "interchange"],
    "performance": ["core", "analysis", "audio"],     # the looper and the sound pads
    "sampler": ["core", "analysis", "audio"],         # the sampler's kit and groove models and files
    "sampler_engine": ["core", "analysis", "audio", "sampler"],  # the pad and groove engines
    "generator": ["core", "analysis", "sampler"],     # the pattern generator
    "studio": ["core", "analysis", "audio", "sampler", "sampler_engine", "generator"],  # the sampler's controller
    "store": ["core", "analysis", "audio", "sampler", "online"],  # a sold beat's files
    "app_state": ["core", "analysis", "mix", "library", "artwork", "stems", "audio", "interchange", "online", "render",
                  "sampler", "sampler_engine", "generator", "studio"],
    "broadcast": ["core", "analysis", "mix", "library", "artwork", "stems", "audio", "render", "app_state"],
    "decks": ["core", "analysis", "mix", "library", "stems", "audio", "effects", "interchange", "online", "render",
              "sampler", "sampler_engine", "generator", "studio", "app_state", "broadcast", "midi"],
    "mix_edit": ["core", "analysis", "mix", "library", "stems", "audio", "render", "app_state"],
    "ui_script": ["core", "ui"],     # the UI script and the other demo and self-check hooks over components
}
# Screens: every layer above; screens may use each other only as listed here.
MODELS = list(ALLOWED)
SCREENS = {
    "hardware_ui": [],
    "broadcast_ui": [],
    "midi_ui": [],
    "store_ui": ["hardware_ui"],
    "performance_ui": [],
    "library_ui": ["hardware_ui", "store_ui", "performance_ui"],  # Find music: store panels, sound pads
    "mix_ui": ["library_ui", "hardware_ui"],
    "decks_ui": ["library_ui", "broadcast_ui", "midi_ui", "performance_ui"],
    "sampler_ui": ["library_ui", "store_ui"],
}
for screen, others in SCREENS.items():
    ALLOWED[screen] = MODELS + others
ALLOWED["app"] = list(ALLOWED)       # application object, root, top bar, settings

# Folders built and tested without the framework's GUI modules (graphics, GUI basics and
# extras, plug-in hosting, audio utilities); they may include only each other.
GUI_FREE = ["core", "analysis", "mix", "library", "audio", "online", "midi", "performance",
            "sampler", "sampler_engine", "generator", "studio", "store"]
# Test folders that hold tests of a layer apart from the layer's own folder, and that layer.
TEST_LAYERS = {
    "broadcast_streams": "broadcast",  # the broadcasts that really stream, kept out of the sanitizer run
}

# Includes of a test support header that break its folder's row, each until the change
# named removes it; one that is no longer made fails the check, so the list only shrinks.
TEST_EXCEPTIONS = {}

GUI_HEADERS = re.compile(r'^\s*#\s*include\s+[<"](core/JuceIncludes\.h|juce_(graphics|gui_basics|gui_extra|audio_processors|audio_utils)/[^">]*)[">]',
                         re.MULTILINE)

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def cycle_in_table():
    state = {}

    def visit(node, path):
        state[node] = 1
        for nxt in ALLOWED[node]:
            if state.get(nxt) == 1:
                return path + [node, nxt]
            if nxt not in state:
                found = visit(nxt, path + [node])
                if found:
                    return found
        state[node] = 2
        return None

    for node in ALLOWED:
        if node not in state:
            found = visit(node, [])
            if found:
                return found
    return None


def print_cmake():
    """The table for CMake: one `folder,dependency,…` line per folder, bottom up, then
    the GUI-free folders on a line of their own after `GUI_FREE,`."""
    for folder, allowed in ALLOWED.items():
        print(",".join([folder] + allowed))
    print(",".join(["GUI_FREE"] + GUI_FREE))


def gui_free_problems(src, tests):
    """GUI-free folders that list a GUI folder, and their sources and tests that include
    the GUI framework or a folder that is not GUI-free."""
    problems = [f"{folder} is GUI-free but its row lists {other}, which is not"
                for folder in GUI_FREE for other in ALLOWED[folder] if other not in GUI_FREE]
    for base in (src, tests):
        for folder in GUI_FREE:
            for path in sorted(p for p in (base / folder).glob("*") if p.suffix in (".h", ".cpp")):
                if path == src / "core" / "JuceIncludes.h":
                    continue  # the GUI framework header itself, kept beside the other framework headers
                text = path.read_text(encoding="utf-8", errors="replace")
                shown = path.relative_to(base.parent).as_posix()
                for found in GUI_HEADERS.finditer(text):
                    problems.append(f"{shown} includes {found.group(1)}, but {folder} is GUI-free (use core/JuceBase.h)")
                for included in INCLUDE.findall(text):
                    target = Path(included).parts[0] if "/" in included else ""
                    if included.startswith("../"):
                        target = Path(included).parts[1]
                    if target in ALLOWED and target not in GUI_FREE:
                        problems.append(f"{shown} includes {included}, but {folder} is GUI-free and {target} is not")
    return problems


def test_layer_problems(src, tests):
    """Test files that include a source folder, or another test folder's support header,
    that their folder's row does not allow."""
    problems = []
    used_exceptions = set()
    for folder_path in sorted(p for p in tests.iterdir() if p.is_dir()):
        folder = folder_path.name
        layer = TEST_LAYERS.get(folder, folder)
        files = sorted(p for p in folder_path.rglob("*") if p.suffix in (".h", ".cpp"))
        if layer not in ALLOWED:
            if files:
                problems.append(f"tests/{folder}: the folder is not a layer of the table (add its layer to TEST_LAYERS)")
            continue
        allowed = set(ALLOWED[layer]) | {layer}
        for path in files:
            shown = path.relative_to(tests.parent).as_posix()
            for included in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
                if included.startswith("../"):
                    target_path = (path.parent / included).resolve()
                    try:
                        parts = target_path.relative_to(tests.resolve()).parts
                    except ValueError:
                        continue
                    if len(parts) < 2:
                        continue  # a shared support header at the top of tests/
                    target = TEST_LAYERS.get(parts[0], parts[0])
                elif "/" in included:
                    first = included.split("/")[0]
                    if (src / included).exists():
                        target = first
                    elif (tests / included).exists():
                        target = TEST_LAYERS.get(first, first)
                    else:
                        continue
                else:
                    continue  # the folder's own support headers and the shared ones
                if target in allowed:
                    continue
                if (shown, target) in TEST_EXCEPTIONS:
                    used_exceptions.add((shown, target))
                    continue
                problems.append(f"{shown} ({layer}) includes {included} ({target}): not allowed; "
                                f"the test belongs to the folder of the highest layer it uses")
    for (shown, target), why in TEST_EXCEPTIONS.items():
        if (shown, target) not in used_exceptions:
            problems.append(f"{shown} no longer includes {target}: remove it from TEST_EXCEPTIONS ({why})")
    return problems


def main():
    if "--cmake" in sys.argv:
        print_cmake()
        return 0
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent
    src = root / "src"
    problems = []
    cycle = cycle_in_table()
    if cycle:
        problems.append("the table has a cycle: " + " -> ".join(cycle))
    problems += gui_free_problems(src, root / "tests")
    problems += test_layer_problems(src, root / "tests")
    files = sorted(p for p in src.rglob("*") if p.suffix in (".h", ".cpp"))
    for path in files:
        relative = path.relative_to(src)
        folder = relative.parts[0] if len(relative.parts) > 1 else ""
        if folder not in ALLOWED:
            problems.append(f"{relative.as_posix()}: the folder is not in the table (add it to tools/check_layers.py)")
            continue
        for included in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            if "/" not in included:
                continue  # generated headers (BinaryData.h) and neighbours in the same folder
            target = included.split("/")[0]
            if target == folder:
                continue
            if target not in ALLOWED:
                if (src / included).exists():
                    problems.append(f"{relative.as_posix()}: includes {included}, whose folder is not in the table")
                continue
            if target not in ALLOWED[folder]:
                problems.append(f"{relative.as_posix()} ({folder}) includes {included} ({target}): not allowed")
    for p in problems:
        print(f"[layers] {p}")
    if problems:
        print(f"[layers] {len(problems)} problem(s); see the table in tools/check_layers.py")
        return 1
    print(f"[layers] {len(files)} files in {len(ALLOWED)} folders, every include points the allowed way")
    return 0


if __name__ == "__main__":
    sys.exit(main())
