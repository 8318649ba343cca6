#!/usr/bin/env python3
"""Which sources of a library must be compiled alone when its sources are compiled in batches of one unit.

In one unit, a file sees what the files before it defined at namespace scope: two file-local helpers of one name
either clash (a compile error) or, with other parameters, silently overload each other, so a call binds to the
neighbour's helper. A file that defines a macro or opens a namespace with `using namespace` changes the files after
it. So a source that keeps a name to itself (an anonymous namespace, `static`, a constant) which another source of
the target also names is kept out of the batches, and so is each that defines a macro or has a `using namespace`
(other than the standard literals). Names with external linkage
are left out: the files share their declarations through headers, and a second definition would not link. The reading is a
conservative one: a name it takes for a definition at worst compiles a file alone.

Input: a file of lines "target<TAB>source". Output: the sources to compile alone, one a line.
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
    """Drops comments, string and character literals and preprocessor lines (their macros are reported apart)."""
    out, i, n = [], 0, len(text)
    macros = False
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
            line = text[i:e]
            if re.match(r"#\s*define\s", line) and not re.match(r"#\s*define\s+\w+_H\s*$", line):
                macros = True
            i = e
        else:
            out.append(c)
            i += 1
    return "".join(out), macros


def namespace_names(text):
    """Names a source defines or declares at namespace scope, and whether it opens a namespace with `using`."""
    code, macros = strip(text)
    tokens = TOKEN.findall(code)
    names, stack, statement, using = set(), [], [], False
    at_namespace_scope = lambda: all(kind in ("ns", "anon") for kind in stack)
    for tok in tokens:
        if not at_namespace_scope():
            if tok == "{":
                stack.append("block")
            elif tok == "}":
                stack.pop()
            continue
        if tok == "}":
            if stack:
                stack.pop()
            statement = []
            continue
        if tok not in ("{", ";"):
            statement.append(tok)
            continue
        words = statement
        statement = []
        if tok == "{" and ("namespace" in words or words[:1] == ['extern'] and len(words) == 2):
            stack.append("anon" if words == ["namespace"] else "ns")
            continue
        if words[:1] == ["namespace"] or words[:1] == ["using"] and "=" not in words[:3]:
            # A namespace alias or a using-declaration may stand in several files of one unit.
            if words[:2] == ["using", "namespace"] and not any(w.endswith("literals") for w in words):
                using = True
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
    return names, set(t for t in tokens if t[:1].isalpha() or t[:1] == "_"), macros or using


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
    parser = argparse.ArgumentParser(description="Lists the sources of the libraries built in batches that must be "
                                                 "compiled alone.")
    parser.add_argument("listing", help='a file of lines "target<TAB>source"')
    args = parser.parse_args()
    targets = collections.defaultdict(list)
    with open(args.listing) as f:
        for line in f:
            line = line.rstrip("\n")
            if "\t" in line:
                target, source = line.split("\t", 1)
                if source.endswith((".cpp", ".cc", ".cxx")):
                    targets[target].append(source)
    alone = []
    for target, sources in targets.items():
        read = {}
        for source in sources:
            try:
                with open(source, encoding="utf-8", errors="replace") as f:
                    read[source] = namespace_names(f.read())
            except OSError:
                continue
        for source, (names, _, changes_later) in read.items():
            # A name of its own that another file of the target names too, whether it defines it, calls a function
            # of that name from a header or means something else by it.
            others = (idents for other, (_, idents, _) in read.items() if other != source)
            if changes_later or any(names & idents for idents in others):
                alone.append(source)
    for source in alone:
        print(source)


if __name__ == "__main__":
    main()
