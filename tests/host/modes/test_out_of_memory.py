"""An allocation that fails on any thread of the host, once its entry ran, ends it with one log
line and status 1, never the runtime's text."""
import argparse
import subprocess
import sys
import unittest
from pathlib import Path

WINE_RUN = Path(__file__).resolve().parents[3] / "tools" / "wine" / "run"
PROBE = ""


class OutOfMemory(unittest.TestCase):
    def test_one_log_line_and_a_failure_status(self):
        completed = subprocess.run([str(WINE_RUN), PROBE, "--version"], capture_output=True,
                                   timeout=60)
        self.assertEqual((completed.returncode, completed.stdout, completed.stderr),
                         (1, b'{"helperVersion":"0.1.0","protocolVersion":"1.1"}\n',
                          b"pellarin-native-host: out-of-memory\n"))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    options, rest = parser.parse_known_args()
    PROBE = options.probe
    unittest.main(argv=[sys.argv[0], *rest])
