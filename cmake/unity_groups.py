#!/usr/bin/env python3
"""Groups source files into unity batches that compile together.

A batch is one translation unit, so two files in it must not both give internal linkage
to one name (anonymous namespaces, `static`, namespace-scope `const` and `constexpr`):
that would be a redefinition, or worse, an overload the files never meant. This reads
each file's such names and fills batches of at most SIZE files of one folder in order,
putting a file in the first open batch of its folder it shares no name with.

Prints `<batch>|<file>` lines for CMake's UNITY_GROUP. Names are read generously (a
word that only looks like a declaration counts too): a false name costs a batch, a
missed one a compile error.

Usage: unity_groups.py SIZE ROOT FILE..."""

import re
import sys
from pathlib import Path

# An X11 header, or the framework's own X11 declarations (which include them).
X11 = re.compile(r'^\s*#\s*(include\s+<X11/|define\s+JUCE_GUI_BASICS_INCLUDE_XHEADERS\b)', re.M)
QUOTED = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
TOKEN = re.compile(r'"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'|[A-Za-z_]\w*|::|\S', re.S)
KEYWORDS = {"const", "constexpr", "static", "inline", "thread_local", "unsigned", "signed", "long", "short",
            "int", "float", "double", "char", "bool", "void", "auto", "struct", "class", "enum", "union",
            "using", "typename", "template", "operator", "noexcept", "extern", "volatile", "mutable",
            "std", "juce", "return", "if", "for", "while", "switch", "sizeof", "decltype", "new", "delete",
            "true", "false", "nullptr", "this", "override", "final", "namespace", "alignas", "consteval",
            "constinit", "TEST", "TEST_F", "TEST_P"}


def strip(text):
    text = re.sub(r"//[^\n]*", " ", text)
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"^\s*#[^\n]*(\\\n[^\n]*)*", " ", text, flags=re.M)
    text = re.sub(r'R"([^(]*)\(.*?\)\1"', '""', text, flags=re.S)
    return text


def statement_names(tokens, internal_only):
    """Names a namespace-scope statement declares; with internal_only, only when the
    statement gives them internal linkage (static, const or constexpr variables)."""
    words = [t for t in tokens if re.match(r"[A-Za-z_]", t)]
    if not words:
        return set()
    if words[0] == "using" and len(words) > 1 and words[1] == "namespace":
        return set()
    internal = bool({"static", "const", "constexpr"} & set(tokens[:max(1, tokens.index("=") if "=" in tokens else len(tokens))]))
    # A using-declaration brings a name into the batch's scope whatever its linkage.
    if internal_only and not internal and words[0] != "using":
        return set()
    names = set()
    for i, t in enumerate(tokens):
        if t in ("struct", "class", "enum", "union") and i + 1 < len(tokens):
            nxt = tokens[i + 2] if tokens[i + 1] == "class" and i + 2 < len(tokens) else tokens[i + 1]
            if re.match(r"[A-Za-z_]\w*$", nxt) and nxt not in KEYWORDS:
                names.add(nxt)
        if t == "using" and i + 2 < len(tokens) and tokens[i + 2] == "=":
            names.add(tokens[i + 1])
    # The declarator: the last word before the first '(' , '=', '{', '[' or the end.
    depth = 0
    last = None
    for t in tokens:
        if t == "<":
            depth += 1
        elif t == ">" and depth:
            depth -= 1
        elif depth == 0 and t in ("(", "=", "{", "[", ";", ":"):
            break
        elif re.match(r"[A-Za-z_]\w*$", t) and t not in KEYWORDS:
            last = t
    if last is not None:
        names.add(last)
    return names


def local_names(path):
    tokens = TOKEN.findall(strip(path.read_text(encoding="utf-8", errors="replace")))
    names = set()
    scopes = []          # 'anon', 'named' or 'block' for every open brace
    statement = []
    i = 0
    while i < len(tokens):
        t = tokens[i]
        at_namespace_scope = all(s in ("anon", "named") for s in scopes)
        if t == "namespace" and at_namespace_scope:
            j = i + 1
            while j < len(tokens) and tokens[j] not in ("{", ";", "="):
                j += 1
            if j < len(tokens) and tokens[j] == "{":
                scopes.append("anon" if j == i + 1 else "named")
                statement = []
                i = j + 1
                continue
        if t == "{":
            if at_namespace_scope and statement:
                names |= statement_names(statement, "anon" not in scopes)
                statement = ["{"]
            scopes.append("block")
        elif t == "}":
            if scopes:
                scopes.pop()
            if all(s in ("anon", "named") for s in scopes):
                statement = [] if not statement or statement[0] != "{" else statement
        elif t == ";":
            if at_namespace_scope:
                if statement and statement[0] != "{":
                    names |= statement_names(statement, "anon" not in scopes)
                statement = []
        elif at_namespace_scope:
            if statement and statement[0] == "{":
                statement = []
            statement.append(t)
        i += 1
    return names


def includes_x11(path, root, seen):
    """Whether the file or a header it includes, found beside it or under src/ or tests/,
    includes an X11 header."""
    if path in seen or not path.is_file():
        return False
    seen.add(path)
    text = path.read_text(encoding="utf-8", errors="replace")
    if X11.search(text):
        return True
    return any(includes_x11(base / name, root, seen)
               for name in QUOTED.findall(text)
               for base in (path.parent, root / "src", root / "tests"))


def main():
    size = int(sys.argv[1])
    root = Path(sys.argv[2])
    batches = []         # (folder, names, count, id)
    counters = {}
    for name in sys.argv[3:]:
        path = Path(name)
        folder = path.parent.relative_to(root).as_posix().replace("/", "_")
        names = local_names(path)
        # The X11 headers declare common names (Screen, Window, Display) at global scope
        # that our headers, read into the batch by other files, may use too: such a file
        # is compiled on its own.
        if includes_x11(path.resolve(), root, set()):
            counters[folder] = counters.get(folder, -1) + 1
            print(f"{folder}_{counters[folder]}|{name}")
            continue
        for batch in batches:
            if batch[0] == folder and batch[2] < size and not (batch[1] & names):
                batch[1].update(names)
                batch[2] += 1
                print(f"{batch[3]}|{name}")
                break
        else:
            counters[folder] = counters.get(folder, -1) + 1
            batch = [folder, set(names), 1, f"{folder}_{counters[folder]}"]
            batches.append(batch)
            print(f"{batch[3]}|{name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
