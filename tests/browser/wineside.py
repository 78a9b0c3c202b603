"""The Windows side of the browser tests: the private Wine prefix, the host started by hand, the
host processes that Chromium started, and Windows paths mapped into the prefix."""
import json
import os
import shutil
import subprocess
import time
from dataclasses import dataclass
from pathlib import Path

TOOLS = Path(__file__).resolve().parents[2] / "tools" / "wine"


@dataclass
class Outcome:
    status: int
    stdout: bytes
    stderr: bytes


class WineSide:
    def __init__(self, prefix, host_exe):
        self.prefix = Path(prefix).resolve()
        self.host_exe = Path(host_exe).resolve()

    def start(self):
        """Creates the prefix when missing and warms its wineserver before Chromium needs it."""
        subprocess.run([str(TOOLS / "prefix"), "start", str(self.prefix)], check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)
        self.run_host(["--version"])  # the first start of the executable pays for loading it

    def stop(self):
        subprocess.run([str(TOOLS / "prefix"), "stop", str(self.prefix)],
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)

    def run_host(self, args, stdin=b"", timeout=60):
        completed = subprocess.run(
            [str(TOOLS / "run"), str(self.host_exe), *args],
            input=stdin, capture_output=True, timeout=timeout,
            env={**os.environ, "WINEPREFIX": str(self.prefix)},
        )
        return Outcome(completed.returncode, completed.stdout, completed.stderr)

    def sweep(self):
        """Runs `--sweep` by hand; returns its document, or a text saying what came instead."""
        outcome = self.run_host(["--sweep"])
        try:
            document = json.loads(outcome.stdout)
        except ValueError:
            document = None
        if outcome.status != 0 or not isinstance(document, dict):
            return None, (f"exit status {outcome.status}, stdout {outcome.stdout!r}, "
                          f"stderr {outcome.stderr!r}")
        return document, ""

    def host_processes(self):
        """Process ids of the host executable running in this prefix."""
        name = self.host_exe.name.lower()
        found = []
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                argv = (entry / "cmdline").read_bytes().split(b"\0")
                environ = (entry / "environ").read_bytes().split(b"\0")
            except OSError:
                continue
            program = argv[0].decode(errors="replace").replace("\\", "/").rsplit("/", 1)[-1]
            if program.lower() == name and f"WINEPREFIX={self.prefix}".encode() in environ:
                found.append(int(entry.name))
        return found

    def wait_for_hosts(self, count, timeout=10.0):
        """Waits until exactly `count` host processes run; returns the last count and the wait."""
        started = time.monotonic()
        while True:
            running = len(self.host_processes())
            waited = time.monotonic() - started
            if running == count or waited > timeout:
                return running, waited
            time.sleep(0.05)

    def unix_path(self, windows_path):
        """Where a path such as C:\\users\\... lies on this side (the prefix's drive letters)."""
        drive, _, rest = windows_path.partition(":")
        return self.prefix / "dosdevices" / f"{drive.lower()}:" / rest.replace("\\", "/").lstrip("/")

    def clear_cache(self):
        """Removes the clip cache that earlier runs left in this prefix (never through links)."""
        for user in (self.prefix / "drive_c" / "users").glob("*"):
            product = user / "AppData" / "Local" / "Pellarin Bridge"
            if product.is_dir() and not product.is_symlink():
                shutil.rmtree(product)
