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

The library hands out its tracks read-only and changes them through its operations (rate,
shiftGrid, setDetails...), each keeping its rule and saving and announcing the change: no
source under src/ casts the const away from a track, a list of tracks or the library's
TrackList, and no source outside src/library calls the library's own edit, editTracks or
editEachTrack, which would keep a track's rule in the caller.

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


TRACK_CONST_CAST = re.compile(
    r"\bconst_cast\s*<\s*(?:const\s+|volatile\s+)*(?:::\s*)?(?:ombrex\s*::\s*)?"
    r"(?:Track|TrackList|std\s*::\s*vector\s*<\s*(?:::\s*)?(?:ombrex\s*::\s*)?Track\s*>)\s*[*&>]")


def strip_keeping_lines(text):
    """Comments, texts and preprocessor lines blanked out, with every line kept in place."""
    def blank(m):
        return re.sub(r"[^\n]", " ", m.group(0))
    text = re.sub(r"//[^\n]*|/\*.*?\*/|\"(\\.|[^\"\\\n])*\"|'(\\.|[^'\\])'", blank, text, flags=re.S)
    return re.sub(r"^\s*#[^\n]*", blank, text, flags=re.M)


def track_const_casts(text):
    """Yields the line number of each const_cast of a track in one source's text."""
    stripped = strip_keeping_lines(text)
    for m in TRACK_CONST_CAST.finditer(stripped):
        yield stripped.count("\n", 0, m.start()) + 1


# The library's own ways of changing tracks in place, for its operations only.
LIBRARY_EDITS = r"(?:edit|editTracks|editEachTrack)"
# Named through the class: a call from a subclass, or a pointer to the member.
QUALIFIED_EDIT = re.compile(r"\bLibrary\s*::\s*" + LIBRARY_EDITS + r"\b")
# Only the library has these, whatever holds it.
LIBRARY_ONLY_CALL = re.compile(r"(?:\.|->)\s*(?:editTracks|editEachTrack)\s*\(")
# edit, which other types have too: a library's when what it is called on is one.
EDIT_CALL = re.compile(r"(?:\.|->)\s*edit\s*\(")
# What a call is made on: the last name before the '.' or '->', with the parentheses of a
# call of it (library().edit).
RECEIVER = re.compile(r"(\w+)\s*(?:\(\s*\))?\s*$")
# A name that says it holds the library: library, lib, sharedLibrary (not libraryView).
LIBRARY_NAME = re.compile(r"^(?:lib|library|\w*Library)$", re.I)
# A name declared as the library (a reference, a pointer or the object).
LIBRARY_DECLARATION = re.compile(r"\bLibrary\s*(?:[&*]+\s*|\s+)(\w+)\s*[;,)={]")
# A lambda or function taking a track to change.
TRACK_PARAMETER = re.compile(r"[(,]\s*(?:::\s*)?(?:ombrex\s*::\s*)?Track\s*&")


def call_arguments(text, open_paren):
    """The text inside the parentheses opening at open_paren (to the end when unclosed)."""
    depth = 0
    for i in range(open_paren, len(text)):
        depth += {"(": 1, ")": -1}.get(text[i], 0)
        if depth == 0:
            return text[open_paren + 1 : i]
    return text[open_paren + 1 :]


def library_edits(text, header=""):
    """Yields the line number of each call of the library's own edit, editTracks or
    editEachTrack in one source's text; `header` is its header's text, whose members
    the source may call through."""
    stripped = strip_keeping_lines(text)
    libraries = set(LIBRARY_DECLARATION.findall(stripped + "\n" + strip_keeping_lines(header)))
    found = set()
    for pattern in (QUALIFIED_EDIT, LIBRARY_ONLY_CALL):
        for m in pattern.finditer(stripped):
            found.add(m.start())
    for m in EDIT_CALL.finditer(stripped):
        receiver = RECEIVER.search(stripped[: m.start()])
        name = receiver.group(1) if receiver else ""
        on_library = name in libraries or LIBRARY_NAME.match(name) is not None
        if on_library or TRACK_PARAMETER.search(call_arguments(stripped, m.end() - 1)):
            found.add(m.start())
    for start in sorted(found):
        yield stripped.count("\n", 0, start) + 1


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


def const_cast_problems(root):
    problems = []
    for path in sorted(p for p in (root / "src").rglob("*") if p.suffix in (".h", ".cpp")):
        for line in track_const_casts(path.read_text(errors="replace")):
            problems.append(f"{path.relative_to(root)}:{line}")
    return problems


def library_edit_problems(root):
    problems = []
    library = root / "src" / "library"
    for path in sorted(p for p in (root / "src").rglob("*") if p.suffix in (".h", ".cpp")):
        if library in path.parents:
            continue
        header = path.with_suffix(".h")
        header_text = header.read_text(errors="replace") if path.suffix == ".cpp" and header.exists() else ""
        for line in library_edits(path.read_text(errors="replace"), header_text):
            problems.append(f"{path.relative_to(root)}:{line}")
    return problems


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


# Sources and whether the check must find a const_cast of a track in them.
CONST_CAST_CASES = [
    ("auto* t = const_cast<ombrex::Track*> (trackOf (i));", True),
    ("auto& t = const_cast<Track&> (library.tracks()[0]);", True),
    ("auto* t = const_cast < ombrex :: Track * > (p);", True),
    ("auto* t = const_cast<::ombrex::Track*> (p);", True),
    ("auto* t = const_cast<volatile Track*> (p);", True),
    ("auto* t = const_cast<\n    ombrex::Track*> (p);", True),
    ("auto& all = const_cast<std::vector<ombrex::Track>&> (list);", True),
    ("auto& list = const_cast<TrackList&> (library.tracks());", True),
    ("auto* e = const_cast<ombrex::MixEntry*> (entryOf (i));", False),
    ("auto* self = const_cast<TrackInfoSheet*> (this);", False),
    ("auto* self = const_cast<Tracklist*> (this);", False),
    ("auto* p = const_cast<TrackPicker*> (this);", False),
    ("auto* t = static_cast<const ombrex::Track*> (p);", False),
    ("// const_cast<ombrex::Track*> (p) is what the check forbids", False),
    ("/* const_cast<Track&>\n (t) */ int x = 0;", False),
    ("log (\"no const_cast<Track*> here\");", False),
]


# Sources (with their header's text) and whether the check must find a call of the
# library's own edit in them.
LIBRARY_EDIT_CASES = [
    ("library.edit (id, [] (ombrex::Track& t) { t.rating = 5; });", "", True),
    ("app.library().edit (id, change);", "", True),
    ("model.state().library()\n    .edit (id, change);", "", True),
    ("lib->edit (id, change, false);", "", True),
    ("sharedLibrary.edit (id, change);", "", True),
    ("shelf.editTracks (ids, change);", "", True),
    ("state.library().editEachTrack ([] (Track& t) { return true; });", "", True),
    ("store.edit (id, [&] (Track & t) { t.bpm = 120.0; });", "", True),
    ("store.edit (id, [&] (const std::string& s, ::ombrex::Track& t) {});", "", True),
    ("ombrex::Library& shelf = app.library();\nshelf.edit (id, change);", "", True),
    ("shelf.edit (id, change);", "class Sheet { ombrex::Library& shelf; };", True),
    ("shelf->edit (id, change);", "class Sheet { Library* shelf = nullptr; };", True),
    ("const auto f = &ombrex::Library::edit;", "", True),
    ("return Library::editTracks (ids, change);", "", True),
    ("library.rate (id, 5);", "", False),
    ("library.editMix (id, change);", "", False),
    ("library.track (id)->edited;", "", False),
    ("edit ([v] (sm::PadEq& e) { e.low = v; });", "", False),
    ("inspector.edit ([] (ombrex::TransitionSpec& t) { t.bars = 8; });", "", False),
    ("libraryView.edit (row);", "", False),
    ("shelf.edit (id, change);", "class Sheet { Bookshelf& shelf; };", False),
    ("void PadEqBox::edit (std::function<void (sm::PadEq&)> change)", "", False),
    ("// library.edit (id, change) is the library's own", "", False),
    ("/* app.library().editTracks (ids, f); */ int x = 0;", "", False),
    ("log (\"library.edit (id, change)\");", "", False),
]


def self_test():
    failures = []
    for text, expected in CASES:
        found = [(name, record) for name, _, record in public_members(text)]
        if sorted(found) != sorted(expected):
            failures.append(f"{text}\n  expected {expected}, found {found}")
    for text, expected in CONST_CAST_CASES:
        found = any(True for _ in track_const_casts(text))
        if found != expected:
            failures.append(f"{text}\n  expected a const_cast of a track {'found' if expected else 'not found'}")
    if list(track_const_casts("int a;\n// x\nint b = *const_cast<Track*> (p);")) != [3]:
        failures.append("a const_cast of a track is reported on the wrong line")
    for text, header, expected in LIBRARY_EDIT_CASES:
        found = any(True for _ in library_edits(text, header))
        if found != expected:
            failures.append(f"{text} (header: {header or 'none'})\n  expected a call of the library's own edit "
                            f"{'found' if expected else 'not found'}")
    if list(library_edits("int a;\n\nlibrary\n  .edit (id, f);")) != [4]:
        failures.append("a call of the library's own edit is reported on the wrong line")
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
    casts = const_cast_problems(root)
    for cast in casts:
        print(f"const_cast of a track: {cast}")
    edits = library_edit_problems(root)
    for edit in edits:
        print(f"the library's own edit called outside src/library: {edit}")
    if problems:
        print(f"{len(problems)} public data members outside plain records: keep them private behind operations")
    if casts:
        print("a track changes only through the library's operations, which save and announce it: "
              "no const_cast of a track")
    if edits:
        print("ask the library for the change through one of its operations (rate, setCuePoint, shiftGrid, "
              "setDetails...), or add one in src/library that keeps the rule: Library::edit, editTracks and "
              "editEachTrack are the library's own")
    return 1 if problems or casts or edits else 0


if __name__ == "__main__":
    sys.exit(main())
