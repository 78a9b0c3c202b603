#!/usr/bin/env python3
"""A straightforward native messaging host of the usual kind (json, base64, hashlib, write and
fsync), as the yardstick for the real host's PREPARE. It answers every PREPARE with its path."""
import base64
import hashlib
import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from host_messages import frame, read_message  # noqa: E402


def main():
    folder = sys.argv[1]
    stdin, stdout = sys.stdin.buffer, sys.stdout.buffer
    count = 0
    while True:
        message = read_message(stdin)
        if message is None:
            return 0
        clip = base64.b64decode(message["midiBase64"], validate=True)
        ok = len(clip) == message["byteLength"] and \
            hashlib.sha256(clip).hexdigest() == message["sha256"]
        path = os.path.join(folder, f"clip-{count}.mid")
        count += 1
        with open(path, "wb") as out:
            out.write(clip)
            out.flush()
            os.fsync(out.fileno())
        stdout.write(frame({"type": "PREPARED" if ok else "ERROR", "path": path}))
        stdout.flush()


if __name__ == "__main__":
    sys.exit(main())
