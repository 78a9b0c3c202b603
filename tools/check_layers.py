#!/usr/bin/env python3
"""Fails when a source includes a layer above its own, or when a file that the portable build
compiles reaches a Windows header.

    check_layers.py --root DIR [--portable LIST] [--stamp FILE]

The layers, lowest first: lib, host, setup. Each may include its own layer and the ones below it
(and the generated settings header); tests and tools stand above all three and include what they
need. Includes are read as text, guarded or not, so a header that only one platform's build
includes is still held to its layer. LIST names, one a line, the sources a portable build compiles;
nothing that those of lib/ and host/ include, directly or through our own headers, may be a Windows
header. Tests are left out: their fixtures may choose a platform's backend behind #ifdef _WIN32, and
an unguarded Windows header in a portable test fails its compile anyway.
"""
import argparse
import re
import sys
from pathlib import Path

LAYERS = ("lib", "host", "setup")
ABOVE_EVERY_LAYER = ("tests", "tools")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
WINDOWS_HEADER = re.compile(
    r"^(windows|win\w*|bcrypt|softpub|shlobj|shellapi|shlwapi|knownfolders|commctrl|aclapi|sddl|"
    r"objbase|ole2|combaseapi|\w+api)\.h$", re.IGNORECASE)
SOURCE_SUFFIXES = (".h", ".cpp", ".inc")


def includes(path):
    """(line number, quoted, name) of every #include in a file."""
    for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
        match = INCLUDE.match(line)
        if match:
            yield number, match[1] == '"', match[2]


def allowed_layers(layer):
    return LAYERS[:LAYERS.index(layer) + 1]


def layer_violations(root):
    found = []
    for layer in LAYERS:
        for path in sorted((root / layer).rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            for number, _, name in includes(path):
                target = name.split("/", 1)[0]
                if target in LAYERS + ABOVE_EVERY_LAYER and target not in allowed_layers(layer):
                    below = ", ".join(f"{l}/" for l in allowed_layers(layer))
                    found.append(f"{path.relative_to(root)}:{number}: includes {name}, above "
                                 f"{layer}/ (which may include {below})")
    return found


def resolve(root, including, name):
    """Our own header that a quoted include names, or None for a system or generated one."""
    for base in (including.parent, root):
        candidate = (base / name).resolve()
        if candidate.is_file() and root in candidate.parents:
            return candidate
    return None


def windows_violations(root, portable):
    found = set()
    for source in portable:
        reached = {source}
        pending = [source]
        while pending:
            path = pending.pop()
            for number, quoted, name in includes(path):
                if not quoted and WINDOWS_HEADER.match(Path(name).name):
                    found.add(f"{path.relative_to(root)}:{number}: includes {name}, a Windows "
                              f"header, in the portable build")
                    continue
                header = resolve(root, path, name) if quoted else None
                if header is not None and header not in reached:
                    reached.add(header)
                    pending.append(header)
    return sorted(found)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", required=True, type=Path)
    parser.add_argument("--portable", type=Path, help="a file listing the portable sources")
    parser.add_argument("--stamp", type=Path, help="touched when the check passes")
    options = parser.parse_args()
    root = options.root.resolve()
    found = layer_violations(root)
    if options.portable:
        listed = [Path(line) for line in options.portable.read_text().splitlines() if line]
        sources = [p.resolve() for p in listed if p.suffix in SOURCE_SUFFIXES]
        layered = [p for p in sources if any(root / layer in p.parents for layer in LAYERS)]
        found += windows_violations(root, layered)
    for line in found:
        print(line, file=sys.stderr)
    if found:
        return 1
    if options.stamp:
        options.stamp.parent.mkdir(parents=True, exist_ok=True)
        options.stamp.write_text("")
    return 0


if __name__ == "__main__":
    sys.exit(main())
