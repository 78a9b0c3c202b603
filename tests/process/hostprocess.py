"""Starts the real Windows executables under Wine and captures exactly what they do.

Every process test takes the same command-line options (--host, --spawn, --origin, --version) from
CTest and reads WINEPREFIX from the environment.
"""
import argparse
import os
import subprocess
import sys
import unittest
from dataclasses import dataclass
from pathlib import Path

WINE_RUN = Path(__file__).resolve().parents[2] / "tools" / "wine" / "run"


@dataclass
class Outcome:
    status: int
    stdout: bytes
    stderr: bytes


class Programs:
    host: str = ""
    spawn: str = ""
    holdlock: str = ""
    origin: str = ""
    version: str = ""


def wine_command(program, args=()):
    return [str(WINE_RUN), program, *args]


def run(program, args=(), stdin=b"", timeout=60, env=None):
    """Runs a Windows program under Wine; returns its exit status and output bytes."""
    completed = subprocess.run(
        wine_command(program, args),
        input=stdin,
        capture_output=True,
        timeout=timeout,
        env={**os.environ, **(env or {})},
    )
    return Outcome(completed.returncode, completed.stdout, completed.stderr)


def run_host(args=(), stdin=b"", **kwargs):
    return run(Programs.host, args, stdin, **kwargs)


def spawn_host(args=(), stdin=b"", no_stderr=False, **kwargs):
    """Starts the host through CreateProcessW, as a Windows parent such as Chrome does."""
    flags = ["--no-stderr"] if no_stderr else []
    return run(Programs.spawn, [*flags, Programs.host, *args], stdin, **kwargs)


def prefix_path():
    return Path(os.environ["WINEPREFIX"])


def linux_path(windows_path):
    """Where a C:\\ path of the prefix lies on Linux."""
    drive, _, rest = windows_path.partition(":\\")
    assert drive.upper() == "C", windows_path
    return prefix_path() / "drive_c" / rest.replace("\\", "/")


def user_folder():
    users = [p for p in (prefix_path() / "drive_c" / "users").iterdir() if p.name != "Public"]
    assert len(users) == 1, users
    return users[0]


def cache_root(qa=False):
    product = "Pellarin Bridge QA" if qa else "Pellarin Bridge"
    return user_folder() / "AppData" / "Local" / product / "Cache"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--spawn", required=True)
    parser.add_argument("--holdlock", required=True)
    parser.add_argument("--origin", required=True)
    parser.add_argument("--version", required=True, help="the build's major.minor.patch")
    parser.add_argument("--prefix", help="a prefix of this test's own, started and stopped here")
    options, rest = parser.parse_known_args()
    Programs.host, Programs.spawn, Programs.origin = options.host, options.spawn, options.origin
    Programs.holdlock, Programs.version = options.holdlock, options.version
    if options.prefix:
        os.environ["WINEPREFIX"] = options.prefix
        subprocess.run([str(WINE_RUN.parent / "prefix"), "start", options.prefix], check=True)
    try:
        program = unittest.main(argv=[sys.argv[0], *rest], verbosity=2, exit=False)
    finally:
        if options.prefix:
            subprocess.run([str(WINE_RUN.parent / "prefix"), "stop", options.prefix], check=False)
    sys.exit(0 if program.result.wasSuccessful() else 1)
