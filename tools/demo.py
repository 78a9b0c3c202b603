#!/usr/bin/env python3
"""The main job: the bridge as a user's machine runs it, under Wine.

It starts the real host as Chrome does (the extension's origin, pipes), binds a session with
HELLO, prepares the demo clip, asks for STATUS, releases the clip and ends the input, printing
every answer and checking the published file's bytes; then it shows the maintenance modes.

Then the user's whole journey with the signed setup program, in the QA flavour so that a normal
installation is never touched: a quiet Install, its Test action, the installed host started from
the path in the manifest that Chrome's registry key names, a clip prepared through it, and a quiet
Uninstall, showing where the files and keys are at each step.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
from pathlib import PureWindowsPath, Path

from host_messages import Requests, frame, read_message

ROOT = Path(__file__).resolve().parents[1]
WINE = ROOT / "tools" / "wine"
# The allowed origin that the build compiled into the host (main reads it from the build tree).
ORIGIN = ""
REQUESTS = Requests({"id": "demo-session-0123456789", "epoch": 1})


def step(text):
    print(f"\n-- {text}", flush=True)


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
        answer = read_message(self.process.stdout)
        print(f"   {message['type']:8} -> " + json.dumps(answer, separators=(",", ":")))
        return answer

    def end(self):
        self.process.stdin.close()
        self.process.stdout.read()
        log = self.process.stderr.read().decode(errors="replace").split()
        status = self.process.wait(timeout=30)
        print(f"   end of input: exit status {status}; log words: {' '.join(log[1::2])}")
        return status


def linux_path(windows_path):
    """Where a C:\\ path of the prefix lies on this machine."""
    parts = PureWindowsPath(windows_path).parts
    return Path(os.environ["WINEPREFIX"]) / "drive_c" / Path(*parts[1:])


def conversation(host, clip, title="a Chrome connection"):
    step(f"{title}: HELLO, PREPARE of the demo clip, STATUS, RELEASE, end of input")
    connection = Connection(host)
    connection.ask(REQUESTS.hello())
    prepared = connection.ask(REQUESTS.prepare("prepare-1", clip, "Demo phrase", "demo"))
    connection.ask(REQUESTS.request("STATUS", "status-1"))
    if prepared["type"] == "PREPARED":
        connection.ask(REQUESTS.request("RELEASE", "release-1", preparedId=prepared["preparedId"]))
    status = connection.end()
    if prepared["type"] != "PREPARED":
        return False
    windows_path = prepared["path"]
    on_disk = linux_path(windows_path)
    same = on_disk.read_bytes() == clip
    step(f"the clip file for the DAW: {windows_path}")
    print(f"   on this machine: {on_disk}")
    print(f"   {len(clip)} bytes, {'identical to the clip sent' if same else 'DIFFERENT'}")
    return status == 0 and same


QA_HOST_KEY = (r"HKCU\Software\Google\Chrome\NativeMessagingHosts"
               r"\tech.brenholt.pellarin.bridge_release_qa")
QA_UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\PellarinBridgeQA"


def wine_quiet(*args):
    # The wineserver is warm, but never hand Wine's services a pipe that is read to its end.
    return subprocess.run([str(WINE / "run"), *map(str, args)], stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          timeout=300).returncode


def registry_values(key):
    """{value name: text} of a key ("" for the default value), or None when it is missing.

    Read through "reg export", whose file is UTF-16: reg's console output would lose the QA
    folder's Hangul name."""
    with tempfile.TemporaryDirectory() as scratch:
        exported = Path(scratch) / "key.reg"
        target = "Z:" + str(exported).replace("/", "\\")
        if wine_quiet("reg", "export", key, target, "/y") != 0 or not exported.exists():
            return None
        lines = exported.read_bytes().decode("utf-16").splitlines()
    values = {}
    for line in lines:
        match = re.fullmatch(r'(@|"((?:[^"\\]|\\.)*)")="((?:[^"\\]|\\.)*)"', line)
        if match:
            unescape = lambda text: re.sub(r"\\(.)", r"\1", text)  # noqa: E731
            values["" if match[1] == "@" else unescape(match[2])] = unescape(match[3])
    return values


def show_keys():
    for key in (QA_HOST_KEY, QA_UNINSTALL_KEY):
        values = registry_values(key)
        print(f"   {key}: {'(absent)' if values is None else ''}")
        for name, value in (values or {}).items():
            print(f"      {name or '(default)'} = {value}")


def setup_journey(setup, trust, ca, clip):
    step("the setup program: trust the build tree's test CA in this prefix (its signer)")
    if wine_quiet(trust, ca) != 0:
        print("   could not add the test CA")
        return False
    ok = True
    for action in ("--install", "--test"):
        step(f"Pellarin-Bridge-Setup.exe --qa --quiet {action}")
        status = wine_quiet(setup, "--qa", "--quiet", action)
        print(f"   exit status {status}")
        ok &= status == 0
    show_keys()
    manifest_path = (registry_values(QA_HOST_KEY) or {}).get("")
    if not ok or manifest_path is None:
        return False
    manifest = json.loads(linux_path(manifest_path).read_bytes())
    step(f"the manifest that Chrome's key names: {manifest_path}")
    print(f"   on this machine: {linux_path(manifest_path)}")
    print("   " + json.dumps(manifest, ensure_ascii=False, separators=(",", ":")))
    build_folder = linux_path(manifest["path"]).parent
    for item in sorted(build_folder.iterdir()):
        print(f"   {item.name:42} {item.stat().st_size:>9} bytes")
    ok &= conversation(manifest["path"], clip, "the installed QA host, started as Chrome would")
    step("Pellarin-Bridge-Setup.exe --qa --quiet --uninstall")
    status = wine_quiet(setup, "--qa", "--quiet", "--uninstall")
    print(f"   exit status {status}")
    install_folder = build_folder.parent
    print(f"   {install_folder}: {'still there' if install_folder.exists() else 'removed'}")
    cache = install_folder.parent.parent / "Pellarin Bridge QA" / "Cache"
    clips = list(cache.glob("entries/*/*.mid"))
    print(f"   {cache}: {len(clips)} clip file(s) kept")
    show_keys()
    removed = not install_folder.exists() and registry_values(QA_HOST_KEY) is None and \
        registry_values(QA_UNINSTALL_KEY) is None
    return ok and status == 0 and removed and bool(clips)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True, help="the windows build tree")
    build = Path(parser.parse_args().build).resolve()
    global ORIGIN
    ORIGIN = json.loads((build / "generated" / "build-settings.json").read_text())["allowedOrigin"]
    host = build / "host" / "pellarin-native-host.exe"
    prefix = build / "wine" / "demo-prefix"
    os.environ["WINEPREFIX"] = str(prefix)
    # The QA folder's Hangul name passes through Wine's command line only with a UTF-8 locale.
    os.environ["LANG"] = "C.UTF-8"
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
        ok &= setup_journey(build / "setup" / "Pellarin-Bridge-Setup.exe",
                            build / "tests" / "setup" / "trust-test-ca.exe",
                            build / "signing" / "ca.der", clip)
    finally:
        subprocess.run([str(WINE / "prefix"), "stop", str(prefix)], check=False)
    step("done" if ok else "FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
