#!/usr/bin/env python3
"""Checks that every object keeps its state behind its own operations.

A class in a header under src/ (or a struct that derives from something or has a private
part) has no public data member that can be written: its owner changes it through an
operation, so there is one place to look for every change. What may stay public:
- const members and static members,
- callbacks the owner fills in, std::function members named on<Something>, the
  framework's idiom for a widget telling its owner what happened,
- the members of plain records: structs with no base and no private part, which are
  values passed around whole,
- the few types listed in ALLOWED below, each with the reason.

Run from anywhere: tools/check_members.py [source root]. With --list it prints every
public member it found, allowed or not."""

import re
import sys
from pathlib import Path

# Types that keep public data on purpose, each with why.
ALLOWED = {
}

CALLBACK = re.compile(r"^std::function\s*(<.*>)?\s+on[A-Z]\w*(\s*,\s*on[A-Z]\w*)*\s*(=.*|\{.*)?$", re.S)
NOT_DATA = re.compile(
    r"^(using|friend|typedef|enum|static|inline\s+static|constexpr\s+static|template|class|struct|"
    r"union|public|private|protected|explicit|virtual|operator|~)\b"
)
TYPE_HEAD = re.compile(r"\b(class|struct)\s+((?:[A-Z_][A-Z0-9_]*\s+(?!final\b))?)(\w+)(\s+final)?\s*(:[^;{}()]*)?\{")


def strip(text):
    """The text without comments, preprocessor lines and the insides of string and character
    literals (a string becomes "" and a character ' '), read in one pass so that a "//" in a
    string (a web address) or a quote in a comment is never taken for more than it is."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            i = text.find("\n", i)
            i = n if i < 0 else i
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
            out.append(" ")
        elif c == "R" and i + 1 < n and text[i + 1] == '"' and not (i > 0 and (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i + 2)
            delimiter = text[i + 2 : open_paren] if open_paren >= 0 else ""
            end = text.find(")" + delimiter + '"', open_paren + 1) if open_paren >= 0 else -1
            i = n if end < 0 else end + len(delimiter) + 2
            out.append('""')
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum()
                                             and not text[i + 1 : i + 3].endswith("'"))):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            i = j + 1 if j < n and text[j] == c else j  # an unclosed literal ends with its line
            out.append('""' if c == '"' else "' '")
        else:
            out.append(c)
            i += 1
    return re.sub(r"^\s*#[^\n]*", "", "".join(out), flags=re.M)


def untemplate(s):
    previous = None
    while previous != s:
        previous = s
        s = re.sub(r"<[^<>]*>", "", s)
    return s


def is_data(declaration):
    """Whether one member declaration (without its ';') declares writable data."""
    if not declaration or NOT_DATA.match(declaration) or "JUCE_" in declaration:
        return False
    head = re.split(r"[={]", untemplate(declaration), maxsplit=1)[0]
    if "(" in head or "operator" in head:
        return False  # a function, or a macro
    if head.startswith("const ") or head.startswith("constexpr ") or re.search(r"\bconst\s+\w+\s*$", head):
        return False
    return True


def members(text, start, kind):
    """Yields (access, declaration) for each member statement of the body opening at start,
    and whether the type has a non-public part."""
    access = "private" if kind == "class" else "public"
    found = []
    hidden = False
    depth = 1
    statement = ""
    i = start
    braced = False  # a {...} just closed at the top level: an initialiser if ';' follows
    parens = 0  # braces inside parentheses (a default argument) are part of the statement
    while i < len(text) and depth > 0:
        c = text[i]
        if depth == 1 and c in "()":
            parens += 1 if c == "(" else -1
        if depth == 1 and parens > 0:
            statement += c
        elif c == "{":
            depth += 1
        elif c == "}":
            depth -= 1
            if depth == 1:
                braced = True
        elif depth == 1:
            if braced and not c.isspace():
                braced = False
                if c != ";" and c != ",":
                    statement = ""  # the braces closed a function body or a nested type
            statement += c
            s = statement.strip()
            if c == ":" and not s.endswith("::") and re.search(r"(^|[\s)])(public|private|protected)\s*:$", s):
                access = re.search(r"(public|private|protected)\s*:$", s).group(1)
                hidden = hidden or access != "public"
                statement = ""
            elif c == ";":
                declaration = " ".join(s[:-1].split())
                statement = ""
                found.append((access, declaration))
        i += 1
    return found, hidden


def public_members(text):
    """Yields (type name, declaration, whether the type is a plain record) for each public
    data member of the types in one header's text."""
    text = strip(text)
    for m in TYPE_HEAD.finditer(text):
        kind, name, base = m.group(1), m.group(3), m.group(5)
        if text[: m.start()].rstrip().endswith(("enum", "friend")):
            continue
        found, hidden = members(text, m.end(), kind)
        record = kind == "struct" and not base and not hidden
        for access, declaration in found:
            if access != "public" or not is_data(declaration):
                continue
            if CALLBACK.match(untemplate(declaration)) or CALLBACK.match(declaration):
                continue
            yield name, declaration, record


def check(root):
    problems = []
    listing = []
    for path in sorted((root / "src").rglob("*.h")):
        for name, declaration, record in public_members(path.read_text(errors="replace")):
            where = f"{path.relative_to(root)}: {name}: {declaration}"
            listing.append(("record " if record else "") + where)
            if not record and name not in ALLOWED:
                problems.append(where)
    return problems, listing


# Headers and the public members (type, whether a record) the check must find in them.
CASES = [
    ("class A { public: int x = 0; };", [("A", False)]),
    ("class A { int hidden; public: void f(); };", []),
    ("struct R { int a, b; juce::String c { \"x\" }; };", [("R", True), ("R", True)]),
    ("struct W : juce::Component { int x; };", [("W", False)]),
    ("struct P { void f(); private: int y; public: int x; };", [("P", False)]),
    ("class A { public: const int x = 1; static int y; static constexpr int z = 2; };", []),
    ("class A { public: std::function<void()> onClick, onChange; std::function<void()> hook; };", [("A", False)]),
    ("class A { public: juce::TextButton play { \"Play\" }; };", [("A", False)]),
    ("class A { public: A (const Clock& c = {}); void f() { if (x) { g(); } } };", []),
    ("class A { JUCE_DECLARE_NON_COPYABLE (A) public: int x; };", [("A", False)]),
    ("class A final : public B { public: int f() const { return 1; } bool lit = false; };", [("A", False)]),
    ("class A { public: enum class E { a, b }; struct In { int v; }; In in; };", [("In", True), ("A", False)]),
]


def self_test():
    failures = []
    for text, expected in CASES:
        found = [(name, record) for name, _, record in public_members(text)]
        if sorted(found) != sorted(expected):
            failures.append(f"{text}\n  expected {expected}, found {found}")
    return failures


def main():
    arguments = [a for a in sys.argv[1:] if not a.startswith("--")]
    root = Path(arguments[0] if arguments else Path(__file__).resolve().parent.parent)
    failures = self_test()
    for failure in failures:
        print(f"the check itself misreads: {failure}")
    if failures:
        return 1
    problems, listing = check(root)
    if "--list" in sys.argv:
        print("\n".join(listing))
        return 0
    for problem in problems:
        print(f"public data member: {problem}")
    if problems:
        print(f"{len(problems)} public data members outside plain records: keep them private behind operations")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
