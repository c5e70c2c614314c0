#!/usr/bin/env python3
"""Checks that includes between the source folders point one way.

Every file under src/ belongs to one layer (the first rule whose pattern matches its
path); a layer may include only the layers listed for it. A new folder or file that
no rule places, or an include that points against the table, fails the check.
Run from anywhere: tools/check_layers.py [source root]."""

import re
import sys
from pathlib import Path

# Which layer a file belongs to: the first pattern (matched from the start of the path
# below src/) wins.
RULES = [
    (r"core/", "core"),                 # framework includes, log, hand-back, leaf value types
    (r"ui/", "widgets"),                # theme, icons, look and feel, shared widgets
    (r"analysis/", "analysis"),         # musical types, decoding, the track analysis
    (r"mix/MixEditor", "screens"),      # the mix editor screen and its views
    (r"mix/", "mix"),                   # the mix model and timeline
    (r"state/AppState", "hub"),         # the application state: owns library, engine, services
    (r"state/", "library"),             # library, tracks, settings, tags, artwork, secrets
    (r"stems/", "stems"),               # stem service, model, separator, cache
    (r"browse/", "browse"),             # the decks' track browser rules: sort, filter, sources, next-track ranking
    (r"audio/", "audio"),               # the live engine, decks, microphones, preview
    (r"effects/", "effects"),           # built-in effects, plug-in host, deck inserts
    (r"lumo/", "lumo"),                 # the looper, the sound pads engine and their bank
    (r"lumo_ui/", "screens"),           # the performance layer owner and its strips
    (r"exports/", "exports"),           # readers and writers of other programs' files
    (r"online/", "online"),             # catalogue client, store account
    (r"render/", "render"),             # offline rendering and export
    (r"sampler/", "sampler"),           # sampler model, engines and controller
    (r"store/", "store"),               # beat selling: bank renders, beat files and packages
    (r"generator/", "sampler"),         # the pattern generator (pure model code the studio calls)
    (r"broadcast/", "broadcast"),       # live broadcasting
    (r"controllers/", "midi"),          # controller mappings, presets, MIDI and game-controller input
    (r"decks/LiveDecks(?!Screen)", "controllers"),  # the live decks controller (LiveDecks*.h, *.cpp)
    (r"mix_edit/", "controllers"),      # the mix editor's controller
    (r"mix_ui/", "screens"),            # the mix timeline view and the mix editor's inspectors
    (r"automation/", "automation"),     # demo and self-check hooks over components
    (r"decks/", "screens"),
    (r"library_ui/", "screens"),
    (r"broadcast_ui/", "screens"),      # the broadcast dialog, the summary box and the LIVE pill
    (r"hardware_ui/", "screens"),       # the hardware exports' options windows and jobs
    (r"sampler_ui/", "screens"),
    (r"controllers_ui/", "screens"),    # the controller settings pages
    (r"store_ui/", "screens"),          # the store panels, the sell-beat dialog and the beat cover
    (r"app/", "app"),                   # application object, root, top bar, settings
]

# What each layer may include (besides itself).
ALLOWED = {
    "core": [],
    "widgets": ["core"],
    "analysis": ["core"],
    "mix": ["core", "analysis"],
    "library": ["core", "analysis", "mix"],
    "stems": ["core", "analysis", "mix", "library"],
    "browse": ["core", "analysis", "mix", "library"],
    "audio": ["core", "analysis"],
    "effects": ["core", "analysis", "mix", "library", "audio"],
    "exports": ["core", "analysis", "mix", "library", "stems"],
    "online": ["core"],
    "midi": ["core", "library"],
    "render": ["core", "analysis", "mix", "library", "stems", "audio", "exports"],
    "sampler": ["core", "analysis", "audio"],
    "lumo": ["core", "analysis", "audio"],
    "store": ["core", "analysis", "audio", "sampler", "online"],
    "hub": ["core", "analysis", "mix", "library", "stems", "audio", "exports", "online", "render", "sampler"],
    "broadcast": ["core", "analysis", "mix", "library", "stems", "audio", "render", "hub"],
    "controllers": ["core", "analysis", "mix", "library", "stems", "audio", "effects", "exports", "online", "render",
                    "sampler", "hub", "broadcast", "midi"],
    "automation": ["core", "widgets"],
    "screens": ["core", "widgets", "analysis", "mix", "library", "browse", "stems", "audio", "effects", "exports", "online", "store", "render",
                "sampler", "hub", "broadcast", "midi", "controllers", "automation", "lumo"],
    "app": ["core", "widgets", "analysis", "mix", "library", "browse", "stems", "audio", "effects", "exports", "online", "store", "render",
            "sampler", "hub", "broadcast", "midi", "controllers", "automation", "screens", "lumo"],
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def layer_of(relative):
    for pattern, layer in RULES:
        if re.match(pattern, relative):
            return layer
    return None


def main():
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent
    src = root / "src"
    problems = []
    files = sorted(p for p in src.rglob("*") if p.suffix in (".h", ".cpp"))
    for path in files:
        relative = path.relative_to(src).as_posix()
        layer = layer_of(relative)
        if layer is None:
            problems.append(f"{relative}: no layer rule places this file (add it to tools/check_layers.py)")
            continue
        for included in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            if "/" not in included:
                continue  # generated headers (BinaryData.h) and neighbours in the same folder
            target = layer_of(included)
            if target is None:
                if (src / included).exists():
                    problems.append(f"{relative}: includes {included}, which no layer rule places")
                continue
            if target != layer and target not in ALLOWED[layer]:
                problems.append(f"{relative} ({layer}) includes {included} ({target}): not allowed")
    for p in problems:
        print(f"[layers] {p}")
    if problems:
        print(f"[layers] {len(problems)} include(s) point the wrong way; see the table in tools/check_layers.py")
        return 1
    print(f"[layers] {len(files)} files, every include points the allowed way")
    return 0


if __name__ == "__main__":
    sys.exit(main())
