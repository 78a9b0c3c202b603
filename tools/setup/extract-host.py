#!/usr/bin/env python3
"""extract-host.py SETUP OUT: writes the signed host that a setup program carries (RCDATA 101).

Needs nothing beyond Python: it walks the PE resource directory itself."""
import struct
import sys
from pathlib import Path

RT_RCDATA = 10
HOST_RESOURCE = 101


def resource_section(data):
    """(RVA, file offset) of the section holding the resource directory, and the directory's
    offset in it."""
    (header,) = struct.unpack_from("<I", data, 0x3C)
    if data[header:header + 4] != b"PE\0\0":
        sys.exit("not a PE file")
    sections, optional_size = struct.unpack_from("<H12xH", data, header + 6)
    optional = header + 24
    if struct.unpack_from("<H", data, optional)[0] != 0x20B:
        sys.exit("not a PE32+ file")
    resource_rva, _ = struct.unpack_from("<II", data, optional + 112 + 2 * 8)
    table = optional + optional_size
    for index in range(sections):
        size, rva, raw_size, raw = struct.unpack_from("<IIII", data, table + 40 * index + 8)
        if rva <= resource_rva < rva + max(size, raw_size):
            return rva, raw, resource_rva - rva
    sys.exit("no resource section")


def entry(data, base, offset, wanted):
    """The directory entry with the numeric id `wanted` (None: the first), as (is folder, offset)."""
    named, numbered = struct.unpack_from("<HH", data, base + offset + 12)
    for index in range(named + numbered):
        name, target = struct.unpack_from("<II", data, base + offset + 16 + 8 * index)
        if wanted is None or (not name & 0x80000000 and name == wanted):
            return bool(target & 0x80000000), target & 0x7FFFFFFF
    sys.exit(f"no resource {wanted}")


def main():
    data = Path(sys.argv[1]).read_bytes()
    rva, raw, root = resource_section(data)
    base = raw + root
    offset = 0
    # Type, then name, then the one language, whose entry describes the data.
    for wanted, folder_expected in ((RT_RCDATA, True), (HOST_RESOURCE, True), (None, False)):
        folder, offset = entry(data, base, offset, wanted)
        if folder != folder_expected:
            sys.exit("unexpected resource layout")
    data_rva, size = struct.unpack_from("<II", data, base + offset)
    start = raw + data_rva - rva
    Path(sys.argv[2]).write_bytes(data[start:start + size])


if __name__ == "__main__":
    main()
