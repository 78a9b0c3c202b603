#!/usr/bin/env python3
"""A straightforward native messaging host of the usual kind (json, base64, hashlib, write and
fsync), as the yardstick for the real host's PREPARE. It answers every PREPARE with its path."""
import base64
import hashlib
import json
import os
import struct
import sys


def main():
    folder = sys.argv[1]
    stdin, stdout = sys.stdin.buffer, sys.stdout.buffer
    count = 0
    while True:
        prefix = stdin.read(4)
        if len(prefix) < 4:
            return 0
        (length,) = struct.unpack("<I", prefix)
        message = json.loads(stdin.read(length))
        clip = base64.b64decode(message["midiBase64"], validate=True)
        ok = len(clip) == message["byteLength"] and \
            hashlib.sha256(clip).hexdigest() == message["sha256"]
        path = os.path.join(folder, f"clip-{count}.mid")
        count += 1
        with open(path, "wb") as out:
            out.write(clip)
            out.flush()
            os.fsync(out.fileno())
        answer = json.dumps({"type": "PREPARED" if ok else "ERROR", "path": path}).encode()
        stdout.write(struct.pack("<I", len(answer)) + answer)
        stdout.flush()


if __name__ == "__main__":
    sys.exit(main())
