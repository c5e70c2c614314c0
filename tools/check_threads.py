#!/usr/bin/env python3
"""Checks that no thread or pool of the program can be killed by force.

The framework kills a thread that has not ended in time: Thread::stopThread (ms) after
its time-out, a ThreadPool's destructor once its running jobs took 5 s (then 500 ms), a
TimeSliceThread's destructor after 2 s, and a ThreadWithProgressWindow's cancel after its
cancelling time-out (10 s unless given). A thread killed by force takes the program down
with it (and a test program with every test after it), so under src/, bench/ and tests/:
- no stopThread, removeAllJobs or waitForThreadToExit call has a time-out other than -1
  (wait for good), outside src/core/ThreadStop.cpp, whose helpers wait patiently
  (ombrex::WorkerPool's removeAllJobs, of one argument, waits as long and kills nothing);
- every ThreadWithProgressWindow is made with a cancelling time-out of -1;
- every juce::ThreadPool and juce::TimeSliceThread the program owns (a member or variable
  of that type, or a std::unique_ptr of one) is finished by its owner: the file that
  declares it, or a source that defines the owner's operations, passes it to
  ombrex::finishPoolPatiently (a pool) or ombrex::stopThreadPatiently (a time-slice
  thread), so its destructor finds no job running and nothing to kill;
- none is made shared with std::make_shared or a plain `new` (outside the helpers), whose
  last owner would just delete it: a shared time-slice thread comes from
  ombrex::sharedTimeSliceThread, whose last owner stops it patiently;
- no thread is left to run on its own: no juce::Thread::launch (a thread nobody owns or
  waits for) and no std::thread detached; every std::thread kept in a name (a member, a
  variable, an array or a vector of them) is joined by its owner, in the file that declares
  it or in the owner's operations. One exception, marked where it is made: a thread held
  inside a plug-in's own code, which the quit can't wait for (the process ends without it
  once everything else is saved and finished). It is a std::thread kept in a name under
  src/, detached on a line that ends in the comment "// threads: held inside a plug-in's own
  code"; one such line in the whole program, no more;
- a std::thread is kept by value (alone or in a container) or in a std::unique_ptr made with
  std::make_unique, never made with `new`; a thread kept as `auto t = std::thread (...)` or in
  a std::unique_ptr is joined like any other; a detach is found however the thread is
  reached: by its name, a reference or pointer to it, a loop over its container, and a
  std::jthread's too (a jthread joins itself as it goes, unless it is detached);
- no pool or time-slice thread is made with a plain `new` (outside the helpers): kept in a
  member or made with std::make_unique, its owner's end is what finishes it;
- no thread is made with pthread_create unless the same file joins its handle, and none is
  let go with pthread_detach;
- every juce::Thread subclass is stopped: one of its own operations stops it (a patient
  stopThreadPatiently (*this), stopThread (-1) or waitForThreadToExit (-1)), or its owner
  passes the name that holds it (a member, a std::unique_ptr, a container looped over) to
  stopThreadPatiently or stopThread (-1);
- every std::async's future is kept in a name (a member, a variable, or put in a container),
  whose end waits for its thread; a future dropped at once, or a deferred launch, is reported.
Comments and string literals are left out, as the member check does.

Run from anywhere: tools/check_threads.py [source root]. With --list it prints every
owned pool and thread it found with the place that finishes it."""

import re
import sys
from pathlib import Path

from check_members import strip

HELPERS = "src/core/ThreadStop.cpp"
# The program, its benchmarks and its tests: a thread killed in a test aborts the whole run.
FOLDERS = ("src", "bench", "tests")
# Calls whose time-out kills or gives up, and which argument is the time-out.
TIMED_CALLS = {"stopThread": 0, "waitForThreadToExit": 0, "removeAllJobs": 1}
# What finishes each owned type.
FINISHERS = {"ThreadPool": "finishPoolPatiently", "TimeSliceThread": "stopThreadPatiently"}

CALL = re.compile(r"\b(stopThread|waitForThreadToExit|removeAllJobs|ThreadWithProgressWindow)\s*\(")
OWNED = re.compile(
    r"(?:\bstd::unique_ptr\s*<\s*(?:juce::)?(ThreadPool|TimeSliceThread)\s*>"
    r"|(?<![\w:])(?:juce::)?(ThreadPool|TimeSliceThread)(?![\w:]))"
    r"\s+(\w+)\s*[;{(=]"
)
SHARED = re.compile(
    r"\bstd::(?:make_shared\s*<\s*(?:juce::)?(ThreadPool|TimeSliceThread)\s*>"
    r"|shared_ptr\s*<\s*(?:juce::)?(ThreadPool|TimeSliceThread)\s*>\s*(?:\w+\s*)?[({]\s*new\b)"
)
LAUNCH = re.compile(r"\bThread\s*::\s*launch\s*\(")
# A std::thread (or std::jthread) kept in a name: alone, in a container or a std::unique_ptr.
# Group 1 or 2 is "j" for a std::jthread, which joins itself as it goes; group 3 is the name.
STD_THREAD = re.compile(
    r"(?:\bstd::(?:vector|array|deque|list|unique_ptr)\s*<\s*std::(j?)thread\b[^>]*>|\bstd::(j?)thread)(?![\w:])"
    r"\s+(\w+)\s*(?:\[[^\]]*\]\s*)?[;{(=]"
)
# The same kept by `auto`: auto t = std::thread (...), auto t = std::make_unique<std::thread> (...).
AUTO_THREAD = re.compile(r"\bauto\s+(\w+)\s*=\s*std::(?:(j?)thread\s*[({]|make_unique\s*<\s*std::(j?)thread\s*>)")
# Names that reach a thread kept elsewhere: a reference or a pointer (a parameter, a variable).
THREAD_REFERENCE = re.compile(r"\bstd::j?thread\s*(?:&&?|\*)\s*(\w+)\s*[,;)=]")
AUTO_REFERENCE = re.compile(r"\bauto\s*(?:&&?|\*)\s*(\w+)\s*=\s*&?\s*([^;{}]*?)\s*;")
LOOP_REFERENCE = re.compile(r"\bfor\s*\(\s*(?:auto|std::j?thread)\s*&&?\s*(\w+)\s*:\s*([^)]*?)\s*\)")
DETACHED_TEMPORARY = re.compile(r"\bstd::j?thread\s*[({]")
NEW_THREAD = re.compile(r"\bnew\s+std::j?thread\b")
NEW_POOL = re.compile(r"\bnew\s+(?:juce::|ombrex::)?(ThreadPool|TimeSliceThread|WorkerPool)(?![\w:])")
PTHREAD_CREATE = re.compile(r"\bpthread_create\s*\(")
PTHREAD_DETACH = re.compile(r"\bpthread_detach\s*\(")
# A class made a juce::Thread of its own (the progress window and the time-slice thread are
# other types: the window stops its thread itself, and time-slice threads are checked above).
THREAD_CLASS = re.compile(r"\b(?:class|struct)\s+(?:\w+\s*::\s*)*(\w+)(?:\s+final)?\s*:([^{;]*)\{")
THREAD_BASE = re.compile(r"(?<![\w:])(?:juce::)?Thread(?![\w:])")
ASYNC = re.compile(r"\bstd::async\s*\(")
# The one thread the program may end without, marked on the line that lets it go.
HELD_IN_PLUGIN = re.compile(r"(?:\.|->)\s*detach\s*\(\s*\)\s*;[ \t]*//[ \t]*threads: held inside a plug-in's own code[ \t]*$",
                            re.M)
TYPE_HEAD = re.compile(r"\b(class|struct)\s+(?:[A-Z_][A-Z0-9_]*\s+)?(\w+)(?:\s+final)?\s*(?::[^;{}()]*)?\{")


def arguments(text, open_paren):
    """The top-level arguments of the call whose '(' is at open_paren."""
    depth = 0
    args, current = [], ""
    for i in range(open_paren, len(text)):
        c = text[i]
        if c in "([{":
            depth += 1
            if depth == 1:
                continue
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                args.append(current.strip())
                return [a for a in args if a]
        if depth == 1 and c == ",":
            args.append(current.strip())
            current = ""
        else:
            current += c
    return []


def finite_timeouts(text):
    """Yields (call, time-out text) for each call with a time-out other than -1, and each
    progress window made without a cancelling time-out of -1."""
    for m in CALL.finditer(text):
        name = m.group(1)
        before = text[: m.start()].rstrip()
        if before.endswith(("void", "bool", "::~", "~")) or re.search(r"\b(class|struct|public|private|protected)\s*$", before):
            continue  # a declaration, a base or a destructor, not a call
        args = arguments(text, m.end() - 1)
        if name == "ThreadWithProgressWindow":
            if len(args) < 4 or args[3].replace(" ", "") != "-1":
                yield name, args[3] if len(args) >= 4 else "(the default, 10 s)"
            continue
        if name == "removeAllJobs" and len(args) == 1:
            continue  # ombrex::WorkerPool's: it waits at most that long and kills nothing
        index = TIMED_CALLS[name]
        timeout = args[index] if len(args) > index else "(none)"
        if timeout.replace(" ", "") != "-1":
            yield name, timeout


def enclosing_types(text):
    """(start, end, name) of every class or struct body in the text."""
    spans = []
    for m in TYPE_HEAD.finditer(text):
        if text[: m.start()].rstrip().endswith(("enum", "friend")):
            continue
        depth, i = 1, m.end()
        while i < len(text) and depth > 0:
            depth += {"{": 1, "}": -1}.get(text[i], 0)
            i += 1
        spans.append((m.end(), i, m.group(2)))
    return spans


def owned_threads(text):
    """Yields (type, name, owner class or None) for each pool or time-slice thread owned."""
    spans = enclosing_types(text)
    for m in OWNED.finditer(text):
        kind = m.group(1) or m.group(2)
        name = m.group(3)
        inside = [s for s in spans if s[0] <= m.start() < s[1]]
        owner = min(inside, key=lambda s: s[1] - s[0])[2] if inside else None
        yield kind, name, owner


def skip_group(text, i):
    """The index after the balanced (...) or {...} group opening at i."""
    pairs = {"(": ")", "{": "}"}
    depth, closing = 0, pairs[text[i]]
    for j in range(i, len(text)):
        if text[j] == text[i]:
            depth += 1
        elif text[j] == closing:
            depth -= 1
            if depth == 0:
                return j + 1
    return len(text)


def member_bodies(text, owner):
    """(start, end) of the body of every function of the owner defined in the text
    (`Owner::name (...) ... {`, a constructor's initialisers skipped)."""
    spans = []
    for m in re.finditer(r"\b" + owner + r"::~?\w+\s*\(", text):
        i = skip_group(text, m.end() - 1)
        while i < len(text):
            rest = text[i:]
            head = re.match(r"\s*(?:const|noexcept|override|final|->\s*[\w:<>,\s*&]+?(?=\{))?\s*", rest)
            i += head.end()
            if text.startswith(":", i) and not text.startswith("::", i):
                i += 1
                while True:  # initialisers: name (...) or name { ... }, separated by commas
                    name = re.match(r"\s*[\w:<>]+\s*", text[i:])
                    if name is None or i + name.end() >= len(text) or text[i + name.end()] not in "({":
                        break
                    i = skip_group(text, i + name.end())
                    comma = re.match(r"\s*,", text[i:])
                    if comma is None:
                        break
                    i += comma.end()
                i += len(text[i:]) - len(text[i:].lstrip())
            break
        if i < len(text) and text[i] == "{":
            spans.append((i, skip_group(text, i)))
    return spans


def joins(text, name, spans=None):
    """Whether the text joins the thread (or every thread of a container) of that name:
    `name.join ()`, `name->join ()`, `name[i].join ()`, or a loop over it that joins each."""
    def inside(at):
        return spans is None or any(a <= at < b for a, b in spans)
    for m in re.finditer(r"(?<![\w.>])" + re.escape(name) + r"\s*(?:\[[^\]]*\]\s*)?(?:\.|->)\s*join\s*\(", text):
        if inside(m.start()):
            return True
    for m in re.finditer(r"\bfor\s*\(\s*auto\s*&&?\s*(\w+)\s*:\s*" + re.escape(name) + r"\s*\)", text):
        body = text[m.end(): m.end() + 200]
        if inside(m.start()) and re.search(r"\b" + re.escape(m.group(1)) + r"\s*\.\s*join\s*\(", body):
            return True
    return False


def kept_threads(text):
    """Yields (match start, name, whether a std::jthread) of each thread kept in a name."""
    for m in STD_THREAD.finditer(text):
        yield m.start(), m.group(3), bool(m.group(1) or m.group(2))
    for m in AUTO_THREAD.finditer(text):
        yield m.start(), m.group(1), bool(m.group(2) or m.group(3))


def member_threads(texts):
    """The names of the threads kept as members of a class anywhere in the tree: another file
    (the class's sources) reaches them by these names."""
    names = set()
    for text in texts.values():
        spans = enclosing_types(text)
        names |= {name for start, name, _ in kept_threads(text) if any(a <= start < b for a, b, _ in spans)}
    return names


def thread_names(text, members=frozenset()):
    """Every name through which the text reaches a thread: those that keep one (here, or as a
    member of a class), and the references, pointers and loop variables that lead to them."""
    names = {name for _, name, _ in kept_threads(text)} | set(members)
    names |= {m.group(1) for m in THREAD_REFERENCE.finditer(text)}

    def leads_to_thread(expression):
        last = re.search(r"(\w+)\s*(?:\[[^\]]*\]\s*)?(?:\.\s*(?:front|back)\s*\(\s*\)\s*)?$", expression)
        return last is not None and last.group(1) in names

    # References may lead to references: follow them until no new name comes.
    while True:
        found = {m.group(1) for m in AUTO_REFERENCE.finditer(text) if leads_to_thread(m.group(2))}
        found |= {m.group(1) for m in LOOP_REFERENCE.finditer(text) if leads_to_thread(m.group(2))}
        if found <= names:
            return names
        names |= found


def detached(text, members=frozenset()):
    """Yields (description, name or None) of each std::thread detached: a temporary, or one
    reached through a name (its own, a member's, a reference, a pointer or a loop's variable)."""
    names = thread_names(text, members)
    for m in re.finditer(r"(?:\.|->)\s*detach\s*\(\s*\)", text):
        before = text[: m.start()].rstrip()
        if before.endswith(")") or before.endswith("}"):
            # The object the call is made on: a group closed just before, opened after `std::thread`?
            depth, i = 0, len(before) - 1
            while i >= 0:
                depth += {")": 1, "}": 1, "(": -1, "{": -1}.get(before[i], 0)
                if depth == 0:
                    break
                i -= 1
            head = before[:i].rstrip()
            # A lambda's body, then its parameters and capture: step back over them too.
            while head.endswith((")", "]")) and not re.search(r"\bstd::j?thread\s*$", head):
                close, open_ = (")", "(") if head.endswith(")") else ("]", "[")
                depth, j = 0, len(head) - 1
                while j >= 0:
                    depth += {close: 1, open_: -1}.get(head[j], 0)
                    if depth == 0:
                        break
                    j -= 1
                head = head[:j].rstrip()
                if head.endswith(("(", "{")):
                    head = head[:-1].rstrip()
            if re.search(r"\bstd::j?thread\s*$", head):
                yield "a std::thread detached as it is made", None
            continue
        name = re.search(r"(\w+)\s*(?:\[[^\]]*\])?\s*$", before)
        if name and name.group(1) in names:
            yield f"the std::thread {name.group(1)} detached", name.group(1)


def dropped_futures(text):
    """Yields why for each std::async whose future is not kept, or that is deferred."""
    for m in ASYNC.finditer(text):
        args = arguments(text, m.end() - 1)
        if args and "deferred" in args[0]:
            yield "a deferred std::async, whose work runs only when asked for"
        before = text[: m.start()].rstrip()
        # Kept: assigned, initialised (`name {`), returned, or handed to a call (push_back).
        kept = re.search(r"(=|\breturn|\(|,)$", before) or re.search(r"\w\s*\{$", before)
        if not kept:
            yield "a std::async whose future is dropped at once"


def finishes(text, helper, name, spans=None):
    """Whether the text passes the name (as `name`, `*name`, `x.name`, `x->name`) to the
    helper, within one of the spans when they are given."""
    for m in re.finditer(r"\b" + helper + r"\s*\(", text):
        if spans is not None and not any(a <= m.start() < b for a, b in spans):
            continue
        args = arguments(text, m.end() - 1)
        if args and re.search(r"(?:^|[\s*.>(])" + re.escape(name) + r"\)?$", args[0]):
            return True
    return False


def check_texts(texts, raws=None):
    """texts: {relative path: stripped text}; raws: the same files as written (for the marked
    exception, a comment). Returns (time-out problems, unfinished problems, listing)."""
    timeouts, unfinished, listing = [], [], []
    sources = {p: t for p, t in texts.items() if p.endswith(".cpp")}
    ended_without = 0
    members = member_threads(texts)
    for path, text in texts.items():
        if path != HELPERS:
            for call, timeout in finite_timeouts(text):
                timeouts.append(f"{path}: {call} with the time-out {timeout}")
        for m in SHARED.finditer(text) if path != HELPERS else []:
            kind = m.group(1) or m.group(2)
            unfinished.append(f"{path}: a {kind} made shared, which its last owner would delete without a patient end")
        shared_news = [m.span() for m in SHARED.finditer(text)]
        for m in NEW_POOL.finditer(text) if path != HELPERS else []:
            if not any(a <= m.start() < b for a, b in shared_news):
                unfinished.append(f"{path}: a {m.group(1)} made with new, which no owner finishes: keep it in a member "
                                  "or make it with std::make_unique")
        for m in NEW_THREAD.finditer(text):
            unfinished.append(f"{path}: a std::thread made with new, which no owner joins: keep it by value or make it "
                              "with std::make_unique")
        for m in PTHREAD_CREATE.finditer(text):
            args = arguments(text, m.end() - 1)
            handle = args[0].lstrip("&").strip() if args else ""
            if not handle or not re.search(r"\bpthread_join\s*\(\s*" + re.escape(handle) + r"\s*,", text):
                unfinished.append(f"{path}: a thread made with pthread_create, which nobody joins")
        for m in PTHREAD_DETACH.finditer(text):
            unfinished.append(f"{path}: a thread let go with pthread_detach, which nobody waits for")
        for m in LAUNCH.finditer(text):
            line = text.count("\n", 0, m.start()) + 1
            unfinished.append(f"{path}:{line}: a thread launched on its own (Thread::launch), which nobody owns or waits for")
        let_go = set()
        marked = len(HELD_IN_PLUGIN.findall((raws or {}).get(path, ""))) if path.startswith("src/") else 0
        for what, name in detached(text, members):
            let_go.add(name)
            if name is not None and marked > 0 and ended_without == 0:
                marked -= 1
                ended_without += 1
                listing.append(f"{path}: {what}, the one thread the program ends without (held inside a plug-in)")
                continue
            unfinished.append(f"{path}: {what}, which nobody waits for")
        for why in dropped_futures(text):
            unfinished.append(f"{path}: {why}")
        spans_of = enclosing_types(text)
        for start, name, self_joining in kept_threads(text):
            if name in let_go or self_joining:
                continue
            inside = [sp for sp in spans_of if sp[0] <= start < sp[1]]
            owner = min(inside, key=lambda sp: sp[1] - sp[0])[2] if inside else None
            joined = [path] if joins(text, name) else []
            if owner is not None and not joined:
                joined = [p for p, t in sources.items() if p != path and joins(t, name, member_bodies(t, owner))]
            what = f"{path}: {owner + '::' if owner else ''}{name} (std::thread)"
            if joined:
                listing.append(f"{what}, joined in {joined[0]}")
            else:
                unfinished.append(f"{what} is never joined by its owner")
        for kind, name, owner in owned_threads(text):
            helper = FINISHERS[kind]
            # The declaring file may finish it anywhere; another file in the owner's functions.
            finished = [path] if finishes(text, helper, name) else []
            if owner is not None and not finished:
                finished = [p for p, t in sources.items() if p != path and finishes(t, helper, name, member_bodies(t, owner))]
            what = f"{path}: {owner + '::' if owner else ''}{name} ({kind})"
            if finished:
                listing.append(f"{what}, finished in {finished[0]}")
            else:
                unfinished.append(f"{what} is never passed to {helper} by its owner")
    for problem, found in stopped_thread_classes(texts):
        (unfinished if problem else listing).append(found)
    return timeouts, unfinished, listing


def stops(text, name, spans=None):
    """Whether the text stops, patiently, the thread held in that name (`name`, `*name`,
    `x.name`, `x->name`, or each one of a container of that name looped over), within one of
    the spans when they are given."""
    def inside(at):
        return spans is None or any(a <= at < b for a, b in spans)
    held = {name}
    for m in LOOP_REFERENCE.finditer(text):
        if re.search(r"(?:^|[\s*.>])" + re.escape(name) + r"$", m.group(2)):
            held.add(m.group(1))
    for each in held:
        if finishes(text, "stopThreadPatiently", each, spans):
            return True
        pattern = r"(?<![\w.>])" + re.escape(each) + r"\s*(?:\.|->)\s*stopThread\s*\(\s*-\s*1\s*\)"
        if any(inside(m.start()) for m in re.finditer(pattern, text)):
            return True
    return False


def stops_itself(text, spans):
    """Whether one of the spans (a class's own operations) stops its own thread patiently."""
    patterns = (r"\bstopThreadPatiently\s*\(\s*\*\s*this\b", r"(?<![\w.>])(?:this\s*->\s*)?stopThread\s*\(\s*-\s*1\s*\)",
                r"(?<![\w.>])(?:this\s*->\s*)?waitForThreadToExit\s*\(\s*-\s*1\s*\)")
    return any(a <= m.start() < b for p in patterns for m in re.finditer(p, text) for a, b in spans)


def stopped_thread_classes(texts):
    """Yields (whether a problem, what) for each class made a juce::Thread of its own: it is
    stopped by one of its own operations, or by the owner of a name that holds one."""
    sources = {p: t for p, t in texts.items() if p.endswith(".cpp")}
    for path, text in texts.items():
        for m in THREAD_CLASS.finditer(text):
            if not THREAD_BASE.search(m.group(2)):
                continue
            kind = m.group(1)
            body = (m.end(), skip_group(text, m.end() - 1))
            what = f"{path}: {kind} (a juce::Thread of its own)"
            own = [p for p, t in texts.items() if stops_itself(t, member_bodies(t, kind) + ([body] if p == path else []))]
            if own:
                yield False, f"{what}, stopped by itself in {own[0]}"
                continue
            # The names that hold one: declared of its type, or given one made with make_unique.
            holder = re.compile(r"(?:\bstd::(?:unique_ptr|vector|array|deque|list)\s*<\s*(?:std::unique_ptr\s*<\s*)?"
                                + kind + r"\s*>+|(?<![\w:])" + kind + r")\s+(\w+)\s*[;{(=]"
                                r"|(\w+)\s*=\s*std::make_unique\s*<\s*" + kind + r"\s*>"
                                r"|(\w+)\s*\.\s*(?:push_back|emplace_back)\s*\(\s*std::make_unique\s*<\s*" + kind + r"\s*>")
            stopped = []
            for hp, ht in texts.items():
                spans_of = enclosing_types(ht)
                for h in holder.finditer(ht):
                    name = h.group(1) or h.group(2) or h.group(3)
                    inside = [sp for sp in spans_of if sp[0] <= h.start() < sp[1]]
                    owner = min(inside, key=lambda sp: sp[1] - sp[0])[2] if inside else None
                    if stops(ht, name):
                        stopped.append(hp)
                    elif owner is not None:
                        stopped += [p for p, t in sources.items() if p != hp and stops(t, name, member_bodies(t, owner))]
                    if stopped:
                        break
                if stopped:
                    break
            if stopped:
                yield False, f"{what}, stopped by its owner in {stopped[0]}"
            else:
                yield True, f"{what} is never stopped: neither by itself nor by the owner of a name that holds one"


def read_tree(root):
    """({relative path: stripped text}, {relative path: text as written})."""
    texts, raws = {}, {}
    for folder in FOLDERS:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix in (".h", ".cpp"):
                name = path.relative_to(root).as_posix()
                raws[name] = path.read_text(errors="replace")
                texts[name] = strip(raws[name])
    return texts, raws


# Small trees and what the check must report of them: (files, time-outs, unfinished).
CASES = [
    # Finite time-outs, in each call and each way of writing one.
    ({"src/a/A.cpp": "void A::f() { t.stopThread (1000); }"}, 1, 0),
    ({"src/a/A.cpp": "A::~A() { stopThread (kWait); thread->waitForThreadToExit (500); }"}, 2, 0),
    ({"src/a/A.cpp": "A::~A() { pool.removeAllJobs (true, 4000); p->removeAllJobs (false, timeout (2)); }"}, 2, 0),
    ({"src/a/A.cpp": "A::~A() { stopThread (0); }"}, 1, 0),
    ({"src/a/A.h": "class A { void stop (int waitMs = 3000) { stopThread (waitMs); } };"}, 1, 0),
    # Waiting for good is fine, and so are the helpers, comments and strings.
    ({"src/a/A.cpp": "A::~A() { stopThread (-1); pool.removeAllJobs (true, -1); waitForThreadToExit ( - 1 ); }"}, 0, 0),
    ({"src/core/ThreadStop.cpp": "void f (juce::Thread& t) { t.waitForThreadToExit (patienceMs); }"}, 0, 0),
    ({"src/a/B.cpp": "void f (ombrex::WorkerPool& p) { p.removeAllJobs (1000); }"}, 0, 0),
    ({"src/a/B.cpp": "void f (juce::ThreadPool& p) { p.removeAllJobs (true, 1000); }"}, 1, 0),
    ({"src/a/A.cpp": "// pool.removeAllJobs (true, 4000)\nauto s = \"stopThread (1000)\"; /* stopThread (5) */"}, 0, 0),
    ({"src/a/A.h": "class A { void stopThread (int ms); bool removeAllJobs (bool, int); };"}, 0, 0),
    # A progress window needs a cancelling time-out of -1.
    ({"src/a/J.cpp": "J::J() : juce::ThreadWithProgressWindow (title, true, true, 10000, \"Cancel\", c) {}"}, 1, 0),
    ({"src/a/J.cpp": "J::J() : juce::ThreadWithProgressWindow (\"Relinking\", true, true) {}"}, 1, 0),
    ({"src/a/J.cpp": "J::J() : juce::ThreadWithProgressWindow (title, true, true, -1, \"Cancel\", c) {}"}, 0, 0),
    ({"src/a/J.h": "class J : public juce::ThreadWithProgressWindow { }; std::unique_ptr<juce::ThreadWithProgressWindow> j;"},
     0, 0),
    # Owned pools and time-slice threads must be finished by their owner's sources.
    ({"src/a/A.h": "class A { juce::ThreadPool pool { 2 }; };", "src/a/A.cpp": "A::~A() {}"}, 0, 1),
    ({"src/a/A.h": "class A { juce::ThreadPool pool { 2 }; };",
      "src/a/A.cpp": "A::~A() { ombrex::finishPoolPatiently (pool, \"a\"); }"}, 0, 0),
    ({"src/a/A.h": "class A { std::unique_ptr<juce::ThreadPool> pool; };",
      "src/a/A.cpp": "A::~A() { if (pool != nullptr) ombrex::finishPoolPatiently (*pool, \"a\"); }"}, 0, 0),
    ({"src/a/A.h": "class A { std::unique_ptr<juce::ThreadPool> pool; };",
      "src/a/A.cpp": "A::~A() { pool.reset(); }"}, 0, 1),
    ({"src/a/A.h": "class A { std::unique_ptr<juce::TimeSliceThread> writer; };",
      "src/a/A.cpp": "A::A() {} void f() { ombrex::finishPoolPatiently (writer, \"w\"); }"}, 0, 1),
    ({"src/a/A.h": "class A { juce::TimeSliceThread writer { \"w\" }; };",
      "src/a/A.cpp": "A::~A() { ombrex::stopThreadPatiently (writer, \"w\"); }"}, 0, 0),
    # The owner's operations may sit in several sources, but another class's do not count.
    ({"src/a/A.h": "class A { juce::ThreadPool pool; };", "src/a/A.cpp": "A::A() {}",
      "src/a/AMore.cpp": "void A::close() { ombrex::finishPoolPatiently (pool, \"a\"); }"}, 0, 0),
    ({"src/a/A.h": "class A { juce::ThreadPool pool; };", "src/a/A.cpp": "A::A() {}",
      "src/b/B.cpp": "B::~B() { ombrex::finishPoolPatiently (pool, \"b\"); }"}, 0, 1),
    ({"src/a/A.h": "class A { juce::ThreadPool pool; };",
      "src/a/A.cpp": "A::~A() { ombrex::finishPoolPatiently (other.pool2, \"a\"); }"}, 0, 1),
    ({"src/a/A.h": "class A { juce::ThreadPool pool; };", "src/a/A.cpp": "A::A() {}",
      "src/b/B.cpp": "B::~B() { auto f = A::folder(); ombrex::finishPoolPatiently (pool, \"b\"); }"}, 0, 1),
    ({"src/a/A.h": "class A { juce::ThreadPool pool; };",
      "src/a/A.cpp": "A::A (int n) : pool (n), x { 1 }, y (2) {}\nA::~A() noexcept { ombrex::finishPoolPatiently (pool, \"a\"); }"},
     0, 0),
    # A pool in a record of a source file, and one a function owns.
    ({"src/a/S.cpp": "struct State { juce::ThreadPool pool { 1 }; }; void drain() { finishPoolPatiently (s.pool, \"s\"); }"},
     0, 0),
    ({"src/a/S.cpp": "void run() { juce::ThreadPool workers (4); workers.addJob (job); }"}, 0, 1),
    # Shared ones come from the helper whose last owner stops the thread patiently.
    ({"src/a/R.h": "class R { std::shared_ptr<juce::TimeSliceThread> t = std::make_shared<juce::TimeSliceThread> (\"r\"); };"},
     0, 1),
    ({"src/a/R.cpp": "R::R() : t (std::shared_ptr<juce::ThreadPool> (new juce::ThreadPool (2))) {}"}, 0, 1),
    ({"src/a/R.h": "class R { std::shared_ptr<juce::TimeSliceThread> t = ombrex::sharedTimeSliceThread (\"r\"); };"}, 0, 0),
    ({"src/core/ThreadStop.cpp": "return std::shared_ptr<juce::TimeSliceThread> (new juce::TimeSliceThread (n), end);"}, 0, 0),
    # Threads nobody owns: launched on their own, or detached.
    ({"src/a/U.cpp": "void check() { juce::Thread::launch ([] { fetch(); }); }"}, 0, 1),
    ({"src/a/U.cpp": "void check() { Thread::launch (Thread::Priority::low, [] { fetch(); }); }"}, 0, 1),
    ({"src/a/P.cpp": "void P::scan() { std::thread ([job, this] { job->run(); }).detach(); }"}, 0, 1),
    ({"src/a/P.cpp": "void P::scan() { std::thread t ([] {}); t.detach(); }"}, 0, 1),
    ({"tests/a/PadTest.cpp": "struct Pad { void detach(); }; void f (Pad& pad) { pad.detach(); }"}, 0, 0),
    # The one thread held inside a plug-in's code, marked where it is let go: once, under src/,
    # kept in a name; any other form is reported as before.
    ({"src/a/M.cpp": "struct Job { std::thread thread; };\n"
                     "void f (Job& job) {\n    job.thread.detach(); // threads: held inside a plug-in's own code\n}"}, 0, 0),
    ({"src/a/M.cpp": "struct Job { std::thread thread; };\n"
                     "void f (Job* job) { job->thread.detach(); // threads: held inside a plug-in's own code\n}"}, 0, 0),
    ({"src/a/M.cpp": "struct Job { std::thread thread; };\n"
                     "void f (Job& job) { job.thread.detach(); // threads: held inside a plug-in\n}"}, 0, 1),
    ({"src/a/M.cpp": "struct Job { std::thread thread; };\n// threads: held inside a plug-in's own code\n"
                     "void f (Job& job) { job.thread.detach(); }"}, 0, 1),
    ({"src/a/M.cpp": "void f() { std::thread ([] {}).detach(); // threads: held inside a plug-in's own code\n}"}, 0, 1),
    ({"tests/a/M.cpp": "struct Job { std::thread thread; };\n"
                       "void f (Job& job) { job.thread.detach(); // threads: held inside a plug-in's own code\n}"}, 0, 1),
    ({"src/a/M.cpp": "struct Job { std::thread thread; };\n"
                     "void f (Job& job) { job.thread.detach(); // threads: held inside a plug-in's own code\n}",
      "src/b/N.cpp": "struct Run { std::thread worker; };\n"
                     "void g (Run& r) { r.worker.detach(); // threads: held inside a plug-in's own code\n}"}, 0, 1),
    ({"src/a/M.cpp": "struct Job { std::thread thread; };\nvoid f (Job& a, Job& b) {\n"
                     "    a.thread.detach(); // threads: held inside a plug-in's own code\n"
                     "    b.thread.detach(); // threads: held inside a plug-in's own code\n}"}, 0, 1),
    # A std::thread kept in a name is joined by its owner; a returned one is its caller's.
    ({"src/a/W.h": "class W { std::thread thread; };", "src/a/W.cpp": "W::~W() { thread.join(); }"}, 0, 0),
    ({"src/a/W.h": "class W { std::thread thread; };", "src/a/W.cpp": "W::~W() { stop = true; }"}, 0, 1),
    ({"src/a/W.h": "class W { std::thread reader; };", "src/a/W.cpp": "W::~W() { if (reader.joinable()) reader.join(); }"},
     0, 0),
    ({"src/a/R.cpp": "void run() { std::vector<std::thread> threads; for (auto& t : threads) t.join(); }"}, 0, 0),
    ({"src/a/R.cpp": "void run() { std::vector<std::thread> threads; threads.clear(); }"}, 0, 1),
    ({"tests/a/T.cpp": "TEST (A, B) { std::thread runs[2]; runs[0] = std::thread (f); runs[0].join(); }"}, 0, 0),
    ({"tests/a/T.cpp": "TEST (A, B) { std::thread audio ([&] { h.run (512); }); audio.join(); }"}, 0, 0),
    ({"tests/a/T.cpp": "auto start() { return std::thread ([] {}); }"}, 0, 0),
    ({"src/a/C.cpp": "int n = (int) std::thread::hardware_concurrency(); std::atomic<std::thread::id> id;"}, 0, 0),
    # However the thread is kept or reached, a detach, a thread made with new, a pool made with
    # new, a pthread and a juce::Thread nobody stops are each reported; kept the ordinary way,
    # each is fine.
    ({"src/a/P.cpp": "void P::scan() { auto t = std::thread ([] { scan(); }); t.detach(); }"}, 0, 1),
    ({"src/a/P.cpp": "void P::scan() { auto t = std::thread ([] { scan(); }); }"}, 0, 1),
    ({"src/a/P.cpp": "void P::scan() { auto t = std::thread ([] { scan(); }); t.join(); }"}, 0, 0),
    ({"src/a/W.h": "class W : public juce::Thread { void run() override; };", "src/a/W.cpp": "void W::run() {}"}, 0, 1),
    ({"src/a/W.h": "class W : private juce::AudioSource, private juce::Thread { std::unique_ptr<X> x; };",
      "src/a/W.cpp": "W::~W() { signalThreadShouldExit(); }"}, 0, 1),
    ({"src/a/W.h": "class W : public juce::Thread { };", "src/a/W.cpp": "W::~W() { stopThread (-1); }"}, 0, 0),
    ({"src/a/W.h": "class W : public juce::Thread { };", "src/a/W.cpp": "W::~W() { ombrex::stopThreadPatiently (*this, \"w\"); }"},
     0, 0),
    ({"src/a/O.h": "class O { class W; std::unique_ptr<W> worker; };",
      "src/a/O.cpp": "class O::W : public juce::Thread { };\nO::O() : worker (std::make_unique<W>()) {}\n"
                     "O::~O() { ombrex::stopThreadPatiently (*worker, \"w\"); }"}, 0, 0),
    ({"src/a/O.h": "class O { class W; std::unique_ptr<W> worker; };",
      "src/a/O.cpp": "class O::W : public juce::Thread { };\nO::O() : worker (std::make_unique<W>()) {}\nO::~O() { worker.reset(); }"},
     0, 1),
    ({"src/a/O.cpp": "struct W : juce::Thread { };\nvoid O::start() { poller = std::make_unique<W>(); }\n"
                     "void O::stop() { if (poller != nullptr) ombrex::stopThreadPatiently (*poller, \"p\"); }"}, 0, 0),
    ({"src/a/O.cpp": "struct W : juce::Thread { };\nvoid O::start() { for (int i = 0; i < 2; ++i) all.push_back "
                     "(std::make_unique<W>()); }\nvoid O::stop() { for (auto& w : all) w->stopThread (-1); }"}, 0, 0),
    ({"src/a/O.cpp": "struct W : juce::Thread { };\nvoid O::stop() { for (auto& w : all) w->stopThread (-1); }\n"
                     "void O::start() { all.push_back (std::make_unique<W>()); other->stopThread (-1); }"}, 0, 0),
    ({"src/a/O.cpp": "struct W : juce::Thread { };\nvoid O::start() { all.push_back (std::make_unique<W>()); "
                     "other->stopThread (-1); }"}, 0, 1),
    ({"src/a/J.h": "class J : public juce::ThreadWithProgressWindow, private juce::Thread::Listener { };"}, 0, 0),
    ({"src/a/U.h": "class U { std::unique_ptr<std::thread> worker; };", "src/a/U.cpp": "U::~U() { worker.reset(); }"}, 0, 1),
    ({"src/a/U.h": "class U { std::unique_ptr<std::thread> worker; };", "src/a/U.cpp": "U::~U() { worker->detach(); }"}, 0, 2),
    ({"src/a/U.h": "class U { std::unique_ptr<std::thread> worker; };", "src/a/U.cpp": "U::~U() { worker->join(); }"}, 0, 0),
    ({"src/a/U.cpp": "void U::go() { auto t = std::make_unique<std::thread> (job); t->join(); }"}, 0, 0),
    ({"src/a/N.cpp": "void N::go() { auto* t = new std::thread ([] {}); }"}, 0, 1),
    ({"src/a/N.cpp": "N::N() : worker (new std::thread (job)) {}"}, 0, 1),
    ({"src/a/N.cpp": "void N::go() { pool = new juce::ThreadPool (2); pool->addJob (job); }"}, 0, 1),
    ({"src/a/N.cpp": "void N::go() { writer.reset (new TimeSliceThread (\"w\")); }"}, 0, 1),
    ({"src/a/N.cpp": "void N::go() { pool = std::make_unique<ombrex::WorkerPool> (\"n\", 2); }"}, 0, 0),
    ({"src/a/X.cpp": "void X::go() { pthread_t id; pthread_create (&id, nullptr, run, this); }"}, 0, 1),
    ({"src/a/X.cpp": "void X::go() { pthread_t id; pthread_create (&id, nullptr, run, this); pthread_detach (id); }"}, 0, 2),
    ({"src/a/X.cpp": "void X::go() { pthread_create (&id, nullptr, run, this); }\nX::~X() { pthread_join (id, nullptr); }"}, 0, 0),
    ({"src/a/X.cpp": "void X::go() { pthread_create (&id, nullptr, run, this); }\nX::~X() { pthread_join (other, nullptr); }"}, 0, 1),
    ({"src/a/J.cpp": "void J::go() { std::jthread t ([] {}); t.detach(); }"}, 0, 1),
    ({"src/a/J.h": "class J { std::jthread worker; };", "src/a/J.cpp": "void J::let() { worker.detach(); }"}, 0, 1),
    ({"src/a/J.cpp": "void J::go() { std::jthread ([] {}).detach(); }"}, 0, 1),
    ({"src/a/J.h": "class J { std::jthread worker; std::vector<std::jthread> helpers; };", "src/a/J.cpp": "J::~J() {}"}, 0, 0),
    ({"src/a/R.cpp": "struct Job { std::thread thread; };\nvoid let (Job& job) { auto& t = job.thread; t.detach(); }"}, 0, 2),
    ({"src/a/R.cpp": "void let (std::thread& t) { t.detach(); }"}, 0, 1),
    ({"src/a/R.cpp": "void let (std::thread* t) { t->detach(); }"}, 0, 1),
    ({"src/a/R.cpp": "void run() { std::vector<std::thread> threads; for (auto& t : threads) t.detach(); }"}, 0, 2),
    ({"src/a/R.cpp": "void run() { std::thread a (f); auto& b = a; auto& c = b; c.detach(); }"}, 0, 2),
    ({"src/a/R.cpp": "void wait (std::thread& t) { t.join(); } void f (Pad& pad) { auto& p = pad; p.detach(); }"}, 0, 0),
    # A std::async's future is kept, whose end waits for its thread.
    ({"src/a/L.cpp": "void L::start() { ahead.read = std::async (std::launch::async, [] { return read(); }); }"}, 0, 0),
    ({"src/a/L.cpp": "void run() { running.push_back (std::async (std::launch::async, job)); }"}, 0, 0),
    ({"src/a/L.cpp": "void run() { std::async (std::launch::async, job); }"}, 0, 1),
    ({"src/a/L.cpp": "void run() { auto f = std::async (std::launch::deferred, job); }"}, 0, 1),
    # References and pointers to a pool, its job type and its nested names are not owned.
    ({"src/a/D.h": "class D { D (juce::ThreadPool& pool); juce::ThreadPool& decodePool; juce::ThreadPool* p; };"}, 0, 0),
    ({"src/a/D.h": "class D : juce::ThreadPoolJob { juce::ThreadPool::JobSelector* s; juce::ThreadPoolJob job; };"}, 0, 0),
]


def self_test():
    failures = []
    for files, expected_timeouts, expected_unfinished in CASES:
        texts = {p: strip(t) for p, t in files.items()}
        timeouts, unfinished, _ = check_texts(texts, files)
        if (len(timeouts), len(unfinished)) != (expected_timeouts, expected_unfinished):
            failures.append(f"{files}\n  expected {expected_timeouts} time-outs and {expected_unfinished} unfinished, "
                            f"found {timeouts} and {unfinished}")
    return failures


def main():
    arguments_given = [a for a in sys.argv[1:] if not a.startswith("--")]
    root = Path(arguments_given[0] if arguments_given else Path(__file__).resolve().parent.parent)
    failures = self_test()
    for failure in failures:
        print(f"the check itself misreads: {failure}")
    if failures:
        return 1
    timeouts, unfinished, listing = check_texts(*read_tree(root))
    if "--list" in sys.argv:
        print("\n".join(listing))
    for problem in timeouts:
        print(f"finite time-out: {problem}")
    for problem in unfinished:
        print(f"unfinished: {problem}")
    print(f"[threads] {len(timeouts)} finite time-outs, {len(unfinished)} pools and threads their owners never finish; "
          f"{len(listing)} finished patiently")
    if timeouts or unfinished:
        print("[threads] a thread killed by force takes the program down: wait with the helpers of core/ThreadStop.h")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
