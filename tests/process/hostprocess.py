"""Starts the real Windows executables under Wine and captures exactly what they do.

Every process test takes the same command-line options (--host, --spawn, --origin) from CTest
and reads WINEPREFIX from the environment.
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
    origin: str = ""


def run(program, args=(), stdin=b"", timeout=60, env=None):
    """Runs a Windows program under Wine; returns its exit status and output bytes."""
    completed = subprocess.run(
        [str(WINE_RUN), program, *args],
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--spawn", required=True)
    parser.add_argument("--origin", required=True)
    options, rest = parser.parse_known_args()
    Programs.host, Programs.spawn, Programs.origin = options.host, options.spawn, options.origin
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
