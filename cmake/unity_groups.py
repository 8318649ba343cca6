#!/usr/bin/env python3
"""Which sources of a target may share one unit when its sources are compiled in batches, and with whom.

In one unit, a file sees what the files before it defined at namespace scope: two file-local helpers of one name
either clash (a compile error) or, with other parameters, silently overload each other, so a call binds to the
neighbour's helper. A macro changes every later file that names it, and a `using namespace` the later files whose
code does not already see that namespace. So two sources meet in a batch only when neither keeps a name to itself
(an anonymous namespace, `static`, a constant) that the other names, and the first defines no macro and opens no
namespace with `using` that would change the second. A unit includes its sources in the target's order, the order of
the listing. Names with external linkage are left out: the files share their declarations through headers, and a
second definition would not link. GoogleTest's TEST macros define nothing a neighbour can call. The reading is a
conservative one: a name it takes for a definition at worst keeps two files apart.

Input: a file of lines "target<TAB>source". Output: lines "target<TAB>source<TAB>group number", at most --batch
sources a group; a source that is in no group is compiled alone.
"""
import argparse
import collections
import re

KEYWORDS = {"if", "for", "while", "switch", "return", "catch", "sizeof", "decltype", "alignof", "noexcept",
            "static_assert", "requires", "co_return", "co_await", "throw", "new", "delete", "defined"}
TYPE_WORDS = {"struct", "class", "enum", "union"}
TOKEN = re.compile(r"[A-Za-z_]\w*|::|->|[{}();=\[\]<>,~]|\S")


def digit_separator(text, i):
    """Whether the quote at i separates digits (1'000'000) rather than opening a character literal (u8'x' too)."""
    j = i
    while j > 0 and (text[j - 1].isalnum() or text[j - 1] in "_'"):
        j -= 1
    return j < i and text[j].isdigit()


def strip(text):
    """Drops comments, string and character literals and preprocessor lines. Returns the code, the macros the text
    defines (not include guards) and the words of its other preprocessor lines (#if FOO names FOO)."""
    out, i, n = [], 0, len(text)
    macros, directive_words = set(), set()
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            i = text.find("\n", i)
            i = n if i < 0 else i
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
        elif c == "R" and text.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', text[i:])
            end = text.find(")" + (m.group(1) if m else "") + '"', i)
            i = n if end < 0 else end + len(m.group(1) if m else "") + 2
            out.append('""')
        elif c == "'" and digit_separator(text, i):
            out.append(c)
            i += 1
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append('""')
            i = j + 1
        elif c == "#" and (not out or "".join(out[-1:]).endswith("\n") or text[:i].rstrip(" \t").endswith("\n")):
            j = i
            while True:
                e = text.find("\n", j)
                if e < 0:
                    e = n
                    break
                if text[e - 1] == "\\":
                    j = e + 1
                    continue
                break
            line = re.sub(r"/\*.*?\*/|//.*", "", text[i:e], flags=re.S)
            define = re.match(r"#\s*define\s+(\w+)(.*)", line, re.S)
            if define and not re.match(r"\w+_H$", define.group(1)) or not define and not re.match(r"#\s*include", line):
                if define:
                    macros.add(define.group(1))
                words = re.findall(r"[A-Za-z_]\w*", define.group(2) if define else line)
                directive_words.update(w for w in words if w not in ("if", "ifdef", "ifndef", "elif", "else", "endif",
                                                                     "undef", "pragma", "error", "line"))
            i = e
        else:
            out.append(c)
            i += 1
    return "".join(out), macros, directive_words


# GoogleTest's test definitions: each makes a class named after its suite and test, which nothing else names.
TEST_MACROS = {"TEST", "TEST_F", "TEST_P", "TYPED_TEST", "TYPED_TEST_P"}


def namespace_names(text):
    """What a source brings to the files after it in one unit and what it names: a Reading."""
    code, macros, directive_words = strip(text)
    tokens = TOKEN.findall(code)
    names, stack, statement, directives, places = set(), [], [], set(), set()
    at_namespace_scope = lambda: all(kind in ("ns", "anon") for kind in stack)
    path = []  # the names of the namespaces open at this point, anonymous ones left out
    for tok in tokens:
        if not at_namespace_scope():
            if tok == "{":
                stack.append("block")
            elif tok == "}":
                stack.pop()
            continue
        if tok == "}":
            if stack and stack.pop() == "ns":
                path.pop()
            statement = []
            continue
        if tok not in ("{", ";"):
            statement.append(tok)
            continue
        words = statement
        statement = []
        if tok == "{" and ("namespace" in words or words[:1] == ['extern'] and len(words) == 2):
            if words == ["namespace"]:
                stack.append("anon")
            else:
                stack.append("ns")
                path.append(tuple(w for w in words[words.index("namespace") + 1:] if w != "::")
                            if "namespace" in words else ())
            continue
        if words[:1] == ["namespace"] or words[:1] == ["using"] and "=" not in words[:3]:
            # A namespace alias or a using-declaration may stand in several files of one unit.
            if words[:2] == ["using", "namespace"] and not any(w.endswith("literals") for w in words):
                directives.add(sum(path, ()) + tuple(w for w in words[2:] if w != "::"))
            if tok == "{":
                stack.append("block")
            continue
        places.add(sum(path, ()))
        if words[:1] and words[0] in TEST_MACROS:
            if tok == "{":
                stack.append("block")
            continue
        name = defined_name(words)
        # Only what a file keeps to itself is new to the files after it: names with external linkage are declared
        # in the headers they share, or would clash when linked.
        internal = "anon" in stack or "static" in words or ("constexpr" in words or "const" in words[:2]) and "(" not in words
        if name and internal:
            names.add(name)
        if tok == "{":
            stack.append("block")
    # A member after . or -> is looked up in its object's class, never among a neighbour's names.
    named = {t for k, t in enumerate(tokens)
             if (t[:1].isalpha() or t[:1] == "_") and not (k and tokens[k - 1] in (".", "->"))}
    return Reading(names, named | directive_words, macros, frozenset(directives), frozenset(places))


# own: the names it keeps to itself; named: every name it uses; macros: those it defines; directives: the namespaces
# it opens with `using`, each as the names of its path; places: the namespaces its code is written in.
Reading = collections.namedtuple("Reading", "own named macros directives places")


def untouched(by, reading):
    """Whether the using-directives of `by` leave the code of `reading` as it is: it opens the same namespaces itself,
    or is written inside the one opened, where that namespace's names are found before the opening is looked at."""
    return all(d in reading.directives or all(p[:len(d)] == d for p in reading.places) for d in by.directives)


def meet(a, b):
    """Whether a source read as a may stand before one read as b in a unit. A name either keeps to itself keeps them
    apart whichever comes first; a macro or a using-directive changes only what comes after it."""
    return (not (a.own & b.named or b.own & a.named or a.macros & (b.named | b.macros)) and untouched(a, b))


def groups(sources, batch):
    """Batches of at most `batch` sources, each source in the first batch whose sources it may meet; those that may
    meet the fewest others are placed first, while every batch is still open to them. {source: Reading} in, in the
    order the unit includes them (the target's); lists of sources out."""
    order = {s: i for i, s in enumerate(sources)}

    def together(s, t):
        first, second = (s, t) if order[s] < order[t] else (t, s)
        return meet(sources[first], sources[second])

    kept_apart = {s: sum(not together(s, t) for t in sources if t != s) for s in sources}
    made = []
    for source in sorted(sources, key=lambda s: -kept_apart[s]):
        for group in made:
            if len(group) < batch and all(together(source, other) for other in group):
                group.append(source)
                break
        else:
            made.append([source])
    return [sorted(group, key=order.get) for group in made]


def defined_name(words):
    if not words or words[0] in ("template", "friend") and len(words) < 3:
        return None
    # Skip a template head: template<...>
    while words[:1] == ["template"]:
        depth, i = 0, 1
        for i in range(1, len(words)):
            depth += words[i] == "<"
            depth -= words[i] == ">"
            if depth == 0:
                break
        words = words[i + 1:]
    for i, w in enumerate(words):
        if w in TYPE_WORDS and i + 1 < len(words):
            rest = [x for x in words[i + 1:] if x not in ("class", "struct", "final")]
            if rest and re.match(r"[A-Za-z_]\w*$", rest[0]) and "(" not in words[:i]:
                return rest[0]
    if words[:1] == ["using"] and len(words) > 2 and words[2] == "=":
        return words[1]
    if "=" in words and ("(" not in words or words.index("=") < words.index("(")):
        k = words.index("=")
        return words[k - 1] if k > 0 and re.match(r"[A-Za-z_]\w*$", words[k - 1]) else None
    if "(" in words:
        i = words.index("(")
        if words[i - 1:i] and words[i - 1] in KEYWORDS:
            return None
        if "operator" in words[:i]:
            j = words.index("operator")
            if words[j - 1:j] == ["::"]:
                return None
            return "operator" + "".join(words[j + 1:i])
        name = words[i - 1] if i > 0 else None
        if not name or not re.match(r"[A-Za-z_]\w*$", name) or words[i - 2:i - 1] == ["::"]:
            return None
        return name
    for stop in ("=", "[", "{"):
        if stop in words:
            k = words.index(stop)
            if k > 0 and re.match(r"[A-Za-z_]\w*$", words[k - 1]) and words[k - 2:k - 1] != ["::"]:
                return words[k - 1]
            return None
    if len(words) >= 2 and re.match(r"[A-Za-z_]\w*$", words[-1]) and words[-2:-1] != ["::"]:
        return words[-1]
    return None


def main():
    parser = argparse.ArgumentParser(description="Puts the sources of the targets built in batches into groups whose "
                                                 "sources may share one unit.")
    parser.add_argument("listing", help='a file of lines "target<TAB>source"')
    parser.add_argument("--batch", type=int, default=8, help="the most sources of one group (default 8)")
    args = parser.parse_args()
    if args.batch < 2:
        parser.error("--batch must be at least 2")
    targets = collections.defaultdict(list)
    with open(args.listing) as f:
        for line in f:
            line = line.rstrip("\n")
            if "\t" in line:
                target, source = line.split("\t", 1)
                if source.endswith((".cpp", ".cc", ".cxx")):
                    targets[target].append(source)
    for target, sources in targets.items():
        read = {}
        for source in sources:
            try:
                with open(source, encoding="utf-8", errors="replace") as f:
                    read[source] = namespace_names(f.read())
            except OSError:
                continue
        for number, group in enumerate(groups(read, args.batch)):
            if len(group) > 1:
                for source in group:
                    print(f"{target}\t{source}\t{number}")


if __name__ == "__main__":
    main()
