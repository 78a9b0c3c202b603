#!/usr/bin/env python3
"""set_load_configuration.py PROGRAM MAP: points a linked PE32+ program's load-configuration
directory (data directory 10) at its `_load_config_used` structure, found in the GNU ld link map,
with the structure's own Size field as the directory's size, and brings the header checksum up to
date. GNU ld 2.40 links the structure but leaves the directory empty, and the x64 loader reads the
structure (its DependentLoadFlags among it) only through the directory. Run before signing; the
file is replaced whole."""
import os
import re
import struct
import sys
import tempfile
from array import array
from pathlib import Path

LOAD_CONFIG_DIRECTORY = 10
SYMBOL = re.compile(r"^\s+0x([0-9a-fA-F]+)\s+_load_config_used\s*$", re.MULTILINE)


def checksum(data, field):
    """The PE header checksum of data, whose checksum field (4 bytes at field) is ignored."""
    padded = bytearray(data)
    padded[field:field + 4] = b"\0\0\0\0"
    if len(padded) % 2:
        padded.append(0)
    words = array("H")
    words.frombytes(bytes(padded))
    if sys.byteorder != "little":
        words.byteswap()
    total = sum(words)
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def file_offset(data, header, rva):
    sections = struct.unpack_from("<H", data, header + 6)[0]
    table = header + 24 + struct.unpack_from("<H", data, header + 20)[0]
    for index in range(sections):
        virtual_size, address, raw_size, raw_offset = struct.unpack_from(
            "<IIII", data, table + 40 * index + 8)
        if address <= rva < address + min(virtual_size, raw_size):
            return raw_offset + rva - address
    sys.exit(f"RVA {rva:#x} lies in no section's file data")


def main(program, link_map):
    data = bytearray(Path(program).read_bytes())
    header = struct.unpack_from("<I", data, 0x3C)[0]
    optional = header + 24
    if data[header:header + 4] != b"PE\0\0" or struct.unpack_from("<H", data, optional)[0] != 0x20B:
        sys.exit(f"{program}: not a PE32+ program")
    found = SYMBOL.findall(Path(link_map).read_text(errors="replace"))
    if len(found) != 1:
        sys.exit(f"{link_map}: {len(found)} definitions of _load_config_used, want 1")
    image_base = struct.unpack_from("<Q", data, optional + 24)[0]
    rva = int(found[0], 16) - image_base
    size = struct.unpack_from("<I", data, file_offset(data, header, rva))[0]
    struct.pack_into("<II", data, optional + 112 + 8 * LOAD_CONFIG_DIRECTORY, rva, size)
    struct.pack_into("<I", data, optional + 64, checksum(data, optional + 64))
    handle, staged = tempfile.mkstemp(dir=os.path.dirname(os.path.abspath(program)))
    with os.fdopen(handle, "wb") as out:
        out.write(data)
    os.chmod(staged, os.stat(program).st_mode)
    os.replace(staged, program)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
