#!/usr/bin/env python3
"""The main job: the bridge as a user's machine would run it, under Wine.

It starts the build tree's Wine prefix, runs the real host the way its callers do and prints what
comes back.
"""
import argparse
import os
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
WINE = ROOT / "tools" / "wine"
ORIGIN = "chrome-extension://hjfmpocbnelkdgaihpbjmfoclnekgdia/"


def step(text):
    print(f"\n-- {text}", flush=True)


def run_host(host, args, stdin=b""):
    result = subprocess.run([str(WINE / "run"), str(host), *args], input=stdin,
                            capture_output=True, timeout=120)
    print(f"   $ pellarin-native-host {' '.join(args)}")
    print(f"   exit status {result.returncode}")
    for name, data in (("stdout", result.stdout), ("stderr", result.stderr)):
        if data:
            print(f"   {name}: {data!r}")
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True, help="the windows build tree")
    build = Path(parser.parse_args().build).resolve()
    host = build / "host" / "pellarin-native-host.exe"
    prefix = build / "wine" / "prefix"
    os.environ["WINEPREFIX"] = str(prefix)

    step(f"Wine prefix {prefix}")
    subprocess.run([str(WINE / "prefix"), "start", str(prefix)], check=True)
    try:
        step("the version document")
        ok = run_host(host, ["--version"]).returncode == 0
        step("a caller that is not the bridge extension is refused")
        ok &= run_host(host, ["chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/"]).returncode == 1
    finally:
        subprocess.run([str(WINE / "prefix"), "stop", str(prefix)], check=False)
    step("done" if ok else "FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
