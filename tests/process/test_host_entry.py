"""The host's entry: how its first argument picks a mode, byte for byte."""
import unittest

import hostprocess
from hostprocess import Programs, run_host, spawn_host

USAGE = (b"usage: pellarin-native-host chrome-extension://<id>/ | --version | --self-test"
         b" | --sweep\n")
NOT_ALLOWED = b"pellarin-native-host: caller-not-allowed\n"


def version_document():
    return b'{"helperVersion":"' + Programs.version.encode() + b'","protocolVersion":"1.1"}\n'


class HostEntry(unittest.TestCase):
    def expect(self, outcome, status, stdout, stderr):
        self.assertEqual((outcome.status, outcome.stdout, outcome.stderr),
                         (status, stdout, stderr))

    def test_usage_and_refused_callers(self):
        origin = Programs.origin
        cases = [
            ([], 64, USAGE),
            ([""], 64, USAGE),
            (["--VERSION"], 64, USAGE),
            (["-version"], 64, USAGE),
            (["version"], 64, USAGE),
            (["chrome-extension://"], 1, NOT_ALLOWED),
            ([origin.rstrip("/")], 1, NOT_ALLOWED),
            ([origin.upper().replace("CHROME-EXTENSION://", "chrome-extension://")], 1,
             NOT_ALLOWED),
            (["CHROME-EXTENSION://" + origin[len("chrome-extension://"):]], 64, USAGE),
        ]
        for args, status, stderr in cases:
            with self.subTest(args=args):
                self.expect(run_host(args, stdin=b"never read"), status, b"", stderr)

    def test_version_document_is_exact(self):
        self.expect(run_host(["--version"]), 0, version_document(), b"")
        self.expect(run_host(["--version", "--sweep", "extra"]), 0, version_document(), b"")

    def test_unpaired_surrogate_argument_is_bad_usage(self):
        self.expect(spawn_host(["--version\\ud800"]), 64, b"", USAGE)
        self.expect(spawn_host(["\\udc00"]), 64, b"", USAGE)

    def test_version_through_a_windows_parent(self):
        self.expect(spawn_host(["--version", "--parent-window=0"]), 0, version_document(), b"")


if __name__ == "__main__":
    hostprocess.main()
