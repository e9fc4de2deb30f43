#!/usr/bin/python3
"""Refuses a file-local name that another file of the same folder also defines.

Folders compile in batches of eight files as one unit, so two files that each keep a helper
of the same name (in an anonymous namespace, static, or a namespace-scope constant) build only
while the cut of eight keeps them apart: adding or removing one file breaks the build, or an
overload from the neighbour is silently called instead. Types defined in a .cpp count too.

A folder is a library folder under src/core or src/app (its subfolders included), or a test
area under tests/core or tests/app. Lists every clash and fails when there is one.

Usage: check-local-names.py <repository root>
"""
import os
import re
import sys

KEYWORDS = {
    "alignas", "alignof", "auto", "bool", "char", "class", "const", "consteval", "constexpr",
    "constinit", "decltype", "default", "delete", "double", "enum", "explicit", "extern", "final",
    "float", "friend", "inline", "int", "long", "mutable", "noexcept", "operator", "override",
    "private", "protected", "public", "return", "short", "signed", "sizeof", "static",
    "static_assert", "struct", "template", "thread_local", "typedef", "typename", "union",
    "unsigned", "using", "virtual", "void", "volatile", "namespace", "requires", "co_await",
}
TOKEN = re.compile(r"[A-Za-z_]\w*|::|->|\d[\w.']*|\S")


def strip(text):
    """The text without comments, string and character literals and preprocessor lines."""
    out, i, n = [], 0, len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if at_line_start and c == "#":
            # A directive runs to the end of its line, continued lines included.
            while i < n and text[i] != "\n":
                i += 2 if text[i] == "\\" else 1
            continue
        if c == "\n":
            at_line_start = True
            out.append(c)
            i += 1
            continue
        if not c.isspace():
            at_line_start = False
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
            out.append(" ")
        elif c == "R" and text.startswith('R"', i):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            i = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""')
        elif c in "\"'":
            # A digit separator is not a character literal.
            if c == "'" and i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum():
                out.append(c)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            out.append('""')
        else:
            out.append(c)
            i += 1
    return "".join(out)


def skip_group(tokens, i, open_, close):
    """The index after the group that opens at tokens[i]."""
    depth = 0
    while i < len(tokens):
        if tokens[i] == open_:
            depth += 1
        elif tokens[i] == close:
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return i


def is_macro(name):
    return re.fullmatch(r"[A-Z][A-Z0-9_]+", name) is not None


def declared_name(statement):
    """(name, kind) of what a namespace-scope statement declares, kind "type", "function" or
    "variable"; None for anything else."""
    toks = [t for t in statement if t not in ("[[", "]]")]
    if not toks:
        return None
    # template <...> prefix
    while toks and toks[0] == "template":
        if len(toks) > 1 and toks[1] == "<":
            depth, j = 0, 1
            while j < len(toks):
                depth += toks[j] == "<"
                depth -= toks[j] == ">"
                j += 1
                if depth == 0:
                    break
            toks = toks[j:]
        else:
            toks = toks[1:]
    if not toks or toks[0] in ("static_assert", "friend", "extern", "namespace") or is_macro(toks[0]):
        return None
    if toks[0] == "using":
        if len(toks) > 2 and re.fullmatch(r"[A-Za-z_]\w*", toks[1]) and toks[2] == "=":
            return toks[1], "type"
        return None
    if toks[0] == "typedef":
        names = [t for t in toks if re.fullmatch(r"[A-Za-z_]\w*", t)]
        return (names[-1], "type") if names else None
    head = [t for t in toks if t not in ("static", "inline", "constexpr", "const", "constinit", "thread_local")]
    if head and head[0] in ("struct", "class", "union", "enum"):
        rest = head[1:]
        if rest and rest[0] in ("class", "struct"):
            rest = rest[1:]
        rest = [t for t in rest if t not in ("alignas",)]
        # A forward declaration or a variable of an elaborated type: only a definition counts.
        if rest and re.fullmatch(r"[A-Za-z_]\w*", rest[0]) and not is_macro(rest[0]):
            after = rest[1:2]
            if not after or after[0] in ("{", ":", "final"):
                return (rest[0], "type") if after else None
        return None
    # Up to the first '=' or '(' or '{' at depth zero: the declarator's name is the last
    # identifier before it.
    depth = 0
    for k, t in enumerate(toks):
        if t == "<":
            depth += 1
        elif t == ">" and depth:
            depth -= 1
        elif depth == 0 and t in ("=", "(", "{", "[", ";"):
            before = [x for x in toks[:k] if re.fullmatch(r"[A-Za-z_]\w*", x)]
            if not before or before[-1] in KEYWORDS or is_macro(before[-1]):
                return None
            if k > 0 and toks[k - 1] in ("operator",) or "operator" in toks[:k]:
                return None
            # A name qualified from outside (Foo::bar) defines something declared elsewhere.
            if k >= 2 and toks[k - 2] == "::":
                return None
            return before[-1], ("function" if t == "(" else "variable")
    return None


def local_names(path, in_tests):
    """(name, line, alias target or None) of what the file keeps to itself, and its types.
    Names compare unqualified: a using-directive in one file of a batch brings another's
    namespace into its lookup."""
    text = strip(open(path, encoding="utf-8", errors="replace").read())
    tokens, lines = [], []
    for number, line in enumerate(text.split("\n"), 1):
        for m in TOKEN.finditer(line):
            tokens.append(m.group(0))
            lines.append(number)
    found = []
    # Scope stack of ("ns", name or None for anonymous).
    scopes = []
    statement, start = [], 0
    i = 0
    while i < len(tokens):
        t = tokens[i]
        if t == "namespace" and not statement:
            j = i + 1
            parts = []
            while j < len(tokens) and tokens[j] not in ("{", ";", "="):
                if tokens[j] != "::" and tokens[j] != "inline":
                    parts.append(tokens[j])
                j += 1
            if j < len(tokens) and tokens[j] == "{":
                scopes.append(("ns", "::".join(parts) if parts else None))
                i = j + 1
                continue
            # namespace alias or using namespace: a plain statement
        if t == "}" and not statement:
            if scopes:
                scopes.pop()
            i += 1
            continue
        if t == "{":
            head = declared_name(statement)
            has_eq = "=" in statement
            i = skip_group(tokens, i, "{", "}")
            if has_eq or (head and head[1] == "variable"):
                # An initializer: the statement goes on to its ';'.
                statement.append("{")
                statement.append("}")
                continue
            record(found, scopes, statement, lines[start] if statement else 0, path, body=True,
                   helpers_only=not in_tests)
            # struct S { ... } ; or a function body.
            if i < len(tokens) and tokens[i] == ";":
                i += 1
            statement = []
            continue
        if t == ";":
            record(found, scopes, statement, lines[start] if statement else 0, path, body=False,
                   helpers_only=not in_tests)
            statement = []
            i += 1
            continue
        if t == "(":
            end = skip_group(tokens, i, "(", ")")
            if not statement:
                start = i
            statement.extend(["(", ")"])
            i = end
            continue
        if not statement:
            start = i
        statement.append(t)
        i += 1
    return found


def record(found, scopes, statement, line, path, body, helpers_only=True):
    if not statement:
        return
    decl = declared_name(statement)
    if not decl:
        return
    name, kind = decl
    anonymous = any(s[1] is None for s in scopes)
    words = set(statement[: statement.index(name)] if name in statement else statement)
    local = anonymous or "static" in words or (
        kind == "variable" and ("constexpr" in words or "const" in words) and "extern" not in words
        and "inline" not in words)
    if kind == "function" and not body and not anonymous and "static" not in words:
        return
    # A test file's functions are its own helpers even outside an anonymous namespace.
    if kind == "type" or local or (kind == "function" and body and not helpers_only):
        # The same alias twice is allowed; an alias of another type is a clash.
        alias = " ".join(statement[statement.index("=") + 1:]) if kind == "type" and "=" in statement else None
        found.append((name, line, alias))


def folders(root):
    """Each unit folder: (label, [.cpp files])."""
    out = []
    for base, recursive in (("src/core", True), ("src/app", True), ("tests/core", True), ("tests/app", True)):
        top = os.path.join(root, base)
        if not os.path.isdir(top):
            continue
        for name in sorted(os.listdir(top)):
            folder = os.path.join(top, name)
            if not os.path.isdir(folder):
                continue
            files = []
            for dirpath, _, names in os.walk(folder):
                files += [os.path.join(dirpath, f) for f in names if f.endswith(".cpp")]
            out.append((os.path.join(base, name), sorted(files)))
    return out


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    clashes = []
    for label, files in folders(root):
        seen, aliases = {}, {}
        for path in files:
            for name, line, alias in local_names(path, label.startswith("tests/")):
                seen.setdefault(name, {}).setdefault(os.path.relpath(path, root), line)
                aliases.setdefault(name, set()).add(alias)
        for name, where in sorted(seen.items()):
            if len(where) > 1 and (None in aliases[name] or len(aliases[name]) > 1):
                places = ", ".join("%s:%d" % (p, l) for p, l in sorted(where.items()))
                clashes.append("%s: %s in %s" % (label, name, places))
    for c in clashes:
        print(c)
    if clashes:
        print("Files of one folder compile as one unit: give each file-local name above a name of its own, "
              "or move the shared helper where both can call it.", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
