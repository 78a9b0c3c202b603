#!/usr/bin/env python3
"""The main job: the bridge as a user's machine runs it, under Wine.

It starts the real host as Chrome does (the extension's origin, pipes), binds a session with
HELLO, prepares the demo clip, asks for STATUS, releases the clip and ends the input, printing
every answer and checking the published file's bytes; then it shows the maintenance modes.
"""
import argparse
import base64
import hashlib
import json
import os
import struct
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
WINE = ROOT / "tools" / "wine"
ORIGIN = "chrome-extension://hjfmpocbnelkdgaihpbjmfoclnekgdia/"
SESSION = {"id": "demo-session-0123456789", "epoch": 1}


def step(text):
    print(f"\n-- {text}", flush=True)


def frame(message):
    data = json.dumps(message).encode()
    return struct.pack("<I", len(data)) + data


def request(kind, request_id, **members):
    return {"type": kind, "requestId": request_id, "protocolVersion": "1.1", "session": SESSION,
            **members}


def run_host(host, args, stdin=b""):
    return subprocess.run([str(WINE / "run"), str(host), *args], input=stdin, capture_output=True,
                          timeout=120)


def show(result):
    print(f"   exit status {result.returncode}")
    if result.stderr:
        print(f"   log: {result.stderr.decode(errors='replace').strip()}")


class Connection:
    """The host started as Chrome starts it, spoken to one request at a time."""

    def __init__(self, host):
        self.process = subprocess.Popen(
            [str(WINE / "run"), str(host), ORIGIN, "--parent-window=0"], stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def ask(self, message):
        self.process.stdin.write(frame(message))
        self.process.stdin.flush()
        (length,) = struct.unpack("<I", self.process.stdout.read(4))
        answer = json.loads(self.process.stdout.read(length))
        print(f"   {message['type']:8} -> " + json.dumps(answer, separators=(",", ":")))
        return answer

    def end(self):
        self.process.stdin.close()
        self.process.stdout.read()
        log = self.process.stderr.read().decode(errors="replace").split()
        status = self.process.wait(timeout=30)
        print(f"   end of input: exit status {status}; log words: {' '.join(log[1::2])}")
        return status


def conversation(host, clip):
    step("a Chrome connection: HELLO, PREPARE of the demo clip, STATUS, RELEASE, end of input")
    connection = Connection(host)
    connection.ask(request("HELLO", "hello-1", extensionVersion="0.1.0"))
    prepared = connection.ask(request(
        "PREPARE", "prepare-1", clipId="demo", generation=1,
        sha256=hashlib.sha256(clip).hexdigest(), byteLength=len(clip),
        midiBase64=base64.b64encode(clip).decode(), suggestedName="Demo phrase"))
    connection.ask(request("STATUS", "status-1"))
    if prepared["type"] == "PREPARED":
        connection.ask(request("RELEASE", "release-1", preparedId=prepared["preparedId"]))
    status = connection.end()
    if prepared["type"] != "PREPARED":
        return False
    windows_path = prepared["path"]
    linux_path = Path(os.environ["WINEPREFIX"]) / "drive_c" / windows_path[3:].replace("\\", "/")
    same = linux_path.read_bytes() == clip
    step(f"the clip file for the DAW: {windows_path}")
    print(f"   on this machine: {linux_path}")
    print(f"   {len(clip)} bytes, {'identical to the clip sent' if same else 'DIFFERENT'}")
    return status == 0 and same


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True, help="the windows build tree")
    build = Path(parser.parse_args().build).resolve()
    host = build / "host" / "pellarin-native-host.exe"
    prefix = build / "wine" / "demo-prefix"
    os.environ["WINEPREFIX"] = str(prefix)
    clip = (ROOT / "tools" / "demo-clip.mid").read_bytes()

    step(f"Wine prefix {prefix}")
    subprocess.run([str(WINE / "prefix"), "start", str(prefix)], check=True)
    try:
        step("--version")
        version = run_host(host, ["--version"])
        print("   " + version.stdout.decode().strip())
        ok = version.returncode == 0
        ok &= conversation(host, clip)
        for mode in ("--self-test", "--sweep"):
            step(mode)
            result = run_host(host, [mode])
            print("   " + result.stdout.decode().strip())
            show(result)
            ok &= result.returncode == 0
        step("a caller that is not the bridge extension is refused")
        refused = run_host(host, ["chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/"])
        show(refused)
        ok &= refused.returncode == 1
    finally:
        subprocess.run([str(WINE / "prefix"), "stop", str(prefix)], check=False)
    step("done" if ok else "FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
