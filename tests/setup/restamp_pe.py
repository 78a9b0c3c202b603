#!/usr/bin/env python3
"""restamp_pe.py IN OUT STAMP: copies a PE file with another link time stamp in its COFF header.

The copy behaves exactly like the original but has other bytes, so a setup that embeds it is a
different build with a different host, as the next release would be."""
import struct
import sys
from pathlib import Path

data = bytearray(Path(sys.argv[1]).read_bytes())
(header,) = struct.unpack_from("<I", data, 0x3C)
if data[header:header + 4] != b"PE\0\0":
    sys.exit(f"{sys.argv[1]}: not a PE file")
struct.pack_into("<I", data, header + 8, int(sys.argv[3]))
Path(sys.argv[2]).write_bytes(data)
