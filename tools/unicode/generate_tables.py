#!/usr/bin/env python3
"""Generates lib/unicode/UnicodeTables.inc from the Unicode Character Database.

The host carries its own Unicode data (general categories, NFC, grapheme cluster boundaries) so
that it needs no system library and names a clip the same way on every Windows version.

Usage:
  generate_tables.py [--data /usr/share/unicode] [--output FILE]   write the tables
  generate_tables.py --check FILE                                   exit 1 unless FILE is current

Without the data files (Debian's unicode-data), it exits with status 77, which CTest counts as a
skipped check.
"""

import argparse
import os
import sys

GENERAL_CATEGORIES = {
    # The numbering of ICU's UCharCategory; must match enum class CharCategory in
    # lib/unicode/CharCategory.h.
    "Cn": 0, "Lu": 1, "Ll": 2, "Lt": 3, "Lm": 4, "Lo": 5, "Mn": 6, "Me": 7, "Mc": 8, "Nd": 9,
    "Nl": 10, "No": 11, "Zs": 12, "Zl": 13, "Zp": 14, "Cc": 15, "Cf": 16, "Co": 17, "Cs": 18,
    "Pd": 19, "Ps": 20, "Pe": 21, "Pc": 22, "Po": 23, "Sm": 24, "Sc": 25, "Sk": 26, "So": 27,
    "Pi": 28, "Pf": 29,
}

# Must match enum class GraphemeBreak in lib/unicode/UnicodeProperties.h.
GRAPHEME_BREAKS = ["Other", "CR", "LF", "Control", "Extend", "ZWJ", "Regional_Indicator",
                   "Prepend", "SpacingMark", "L", "V", "T", "LV", "LVT"]

MAX_CODE_POINT = 0x10FFFF
FLAG_DECOMPOSES = 1
FLAG_EXTENDED_PICTOGRAPHIC = 2
FLAG_NFC_NOT_QUICK = 4


def data_lines(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def code_point_range(text):
    first, _, last = text.partition("..")
    return range(int(first, 16), int(last or first, 16) + 1)


def read_unicode_data(path):
    """Returns category, combining class and canonical decomposition (one level) per code point."""
    category = {}
    combining = {}
    decomposition = {}
    range_start = None
    for fields in data_lines(path):
        cp = int(fields[0], 16)
        name = fields[1]
        if name.endswith(", First>"):
            range_start = cp
            continue
        first = range_start if name.endswith(", Last>") else cp
        range_start = None
        for c in range(first, cp + 1):
            category[c] = GENERAL_CATEGORIES[fields[2]]
            combining[c] = int(fields[3])
        if fields[5] and not fields[5].startswith("<"):
            decomposition[cp] = [int(part, 16) for part in fields[5].split()]
    return category, combining, decomposition


def read_property(path, wanted=None, value=None):
    values = {}
    for fields in data_lines(path):
        if wanted is not None and fields[1] != wanted:
            continue
        if value is not None and fields[2] not in value:
            continue
        for c in code_point_range(fields[0]):
            values[c] = fields[1] if len(fields) > 1 else ""
    return values


def full_decomposition(cp, decomposition):
    if cp not in decomposition:
        return [cp]
    return [d for part in decomposition[cp] for d in full_decomposition(part, decomposition)]


def composition_exclusions(data, combining, decomposition):
    derived = set(read_property(os.path.join(data, "DerivedNormalizationProps.txt"),
                                "Full_Composition_Exclusion"))
    # Cross-check the derived property against its definition, so a damaged input file shows.
    listed = set(read_property(os.path.join(data, "CompositionExclusions.txt")))
    singletons = {c for c, d in decomposition.items() if len(d) == 1}
    non_starters = {c for c, d in decomposition.items()
                    if combining.get(c, 0) != 0 or combining.get(d[0], 0) != 0}
    if derived != listed | singletons | non_starters:
        sys.exit("Full_Composition_Exclusion disagrees with CompositionExclusions.txt")
    return derived


def build_three_stage(values):
    """Finds the smallest three-stage table for a list of byte values, one per code point."""
    best = None
    for shift3 in range(4, 9):
        for shift2 in range(2, 8):
            table = three_stage(values, shift3, shift2)
            if best is None or table["bytes"] < best["bytes"]:
                best = table
    return best


def dedupe_blocks(items, size):
    blocks = {}
    index = []
    flat = []
    for start in range(0, len(items), size):
        block = tuple(items[start:start + size])
        if block not in blocks:
            blocks[block] = len(blocks)
            flat.extend(block)
        index.append(blocks[block])
    return index, flat


def three_stage(values, shift3, shift2):
    stage2_index, stage3 = dedupe_blocks(values, 1 << shift3)
    stage1, stage2 = dedupe_blocks(stage2_index, 1 << shift2)
    stage2_type = 1 if len(stage3) >> shift3 <= 256 else 2
    stage1_type = 1 if len(stage2) >> shift2 <= 256 else 2
    return {
        "shift3": shift3, "shift2": shift2, "stage1": stage1, "stage2": stage2, "stage3": stage3,
        "stage1_type": stage1_type, "stage2_type": stage2_type,
        "bytes": len(stage1) * stage1_type + len(stage2) * stage2_type + len(stage3),
    }


def c_array(type_name, name, items, per_line=16):
    lines = [f"constexpr {type_name} {name}[] = {{"]
    for start in range(0, len(items), per_line):
        lines.append("    " + ", ".join(items[start:start + per_line]) + ",")
    lines.append("};")
    return lines


def hex_items(items, width):
    return [f"0x{v:0{width}X}" for v in items]


def generate(data):
    category, combining, decomposition = read_unicode_data(os.path.join(data, "UnicodeData.txt"))
    breaks = read_property(os.path.join(data, "auxiliary", "GraphemeBreakProperty.txt"))
    pictographic = set(read_property(os.path.join(data, "emoji", "emoji-data.txt"),
                                     "Extended_Pictographic"))
    excluded = composition_exclusions(data, combining, decomposition)
    # NFC_QC No or Maybe: the quick check cannot tell that text holding these is already NFC.
    not_quick = set(read_property(os.path.join(data, "DerivedNormalizationProps.txt"),
                                  "NFC_QC", ("N", "M")))

    records = {}
    values = []
    for cp in range(MAX_CODE_POINT + 1):
        flags = (FLAG_DECOMPOSES if cp in decomposition else 0) | \
                (FLAG_EXTENDED_PICTOGRAPHIC if cp in pictographic else 0) | \
                (FLAG_NFC_NOT_QUICK if cp in not_quick else 0)
        record = (category.get(cp, 0), GRAPHEME_BREAKS.index(breaks.get(cp, "Other")),
                  combining.get(cp, 0), flags)
        values.append(records.setdefault(record, len(records)))
    if len(records) > 256:
        sys.exit("too many distinct property records for one byte")
    table = build_three_stage(values)

    decomposed = sorted(decomposition)
    expansion = []
    decomposition_entries = []
    for cp in decomposed:
        full = full_decomposition(cp, decomposition)
        decomposition_entries.append((cp, len(expansion), len(full)))
        expansion.extend(full)
    compositions = sorted((d[0], d[1], cp) for cp, d in decomposition.items()
                          if len(d) == 2 and cp not in excluded)

    record_items = [f"{{{c}, {b}, {k}, {f}}}" for (c, b, k, f), _ in
                    sorted(records.items(), key=lambda item: item[1])]
    type_names = {1: "std::uint8_t", 2: "std::uint16_t"}
    lines = [
        "// Generated by tools/unicode/generate_tables.py from the Unicode Character Database "
        "15.0.0:",
        "// UnicodeData.txt, CompositionExclusions.txt, DerivedNormalizationProps.txt,",
        "// auxiliary/GraphemeBreakProperty.txt and emoji/emoji-data.txt (Debian's unicode-data).",
        "// Do not edit; regenerate with: python3 tools/unicode/generate_tables.py",
        "// Included only by lib/unicode/UnicodeProperties.cpp.",
        "",
        "// clang-format off",
        f"constexpr int stage3Shift = {table['shift3']};",
        f"constexpr int stage2Shift = {table['shift2']};",
        "",
    ]
    lines += c_array("CharProperties", "propertyRecords", record_items, 6)
    lines += c_array(type_names[table["stage1_type"]], "stage1",
                     [str(v) for v in table["stage1"]], 24)
    lines += c_array(type_names[table["stage2_type"]], "stage2",
                     [str(v) for v in table["stage2"]], 24)
    lines += c_array("std::uint8_t", "stage3", [str(v) for v in table["stage3"]], 24)
    lines += c_array("DecompositionEntry", "decompositions",
                     [f"{{0x{cp:05X}, {offset}, {length}}}"
                      for cp, offset, length in decomposition_entries], 4)
    lines += c_array("char32_t", "decompositionData", hex_items(expansion, 5), 10)
    lines += c_array("CompositionEntry", "compositions",
                     [f"{{0x{a:05X}, 0x{b:05X}, 0x{c:05X}}}" for a, b, c in compositions], 3)
    lines.append("// clang-format on")
    return "\n".join(lines) + "\n"


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--data", default="/usr/share/unicode")
    parser.add_argument("--output", default=os.path.join(root, "lib", "unicode",
                                                         "UnicodeTables.inc"))
    parser.add_argument("--check", metavar="FILE")
    args = parser.parse_args()

    if not os.path.isfile(os.path.join(args.data, "UnicodeData.txt")):
        print(f"no Unicode Character Database in {args.data}", file=sys.stderr)
        sys.exit(77)
    text = generate(args.data)
    if args.check:
        with open(args.check, encoding="utf-8") as f:
            if f.read() != text:
                sys.exit(f"{args.check} differs from freshly generated tables")
        print(f"{args.check} is current")
        return
    with open(args.output, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


if __name__ == "__main__":
    main()
