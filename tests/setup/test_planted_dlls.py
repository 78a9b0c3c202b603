"""System DLLs come from System32 only: a DLL planted beside the setup or the host under the name of
a system DLL that they load never runs, whatever the program does.

Every name below is planted at once beside copies of the signed setup and the signed host (as in a
Downloads folder), and Wine is told to prefer a DLL beside the program for those names, which is
Windows' own order for a DLL that is not a KnownDLL. The planted DLL leaves "<name>.dll.ran" and
ends the process with 97 if it loads. The setup's actions and a host conversation then run in a
Wine prefix of their own (--prefix), since Install and Uninstall change its profile.

Left out: version and uxtheme, which Wine's own user32 and comctl32 import, so Wine loads them
before any code of the program runs (on Windows neither is an import of a KnownDLL); imagehlp and
its import dbghelp, which Wine's wintrust loads through a delayed import that ignores the process's
DLL directories (on Windows imagehlp is a KnownDLL). On Windows the programs' DependentLoadFlags
keep even those in System32, but Wine ignores that flag; setup_program_imports_test reads it from
the files instead.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools"))
import midi_clip  # noqa: E402
from host_messages import Requests, answers, frame, kind  # noqa: E402

OPTIONS = None
# Imports of the programs before this rule, what signature checking and the host's cryptography
# load by name, and comctl32, which the manifest's side-by-side assembly must keep supplying.
PLANTED = ["bcrypt", "wintrust", "crypt32", "cryptnet", "cryptsp", "msasn1", "rsaenh", "comctl32"]
PLANTED_EXIT = 97


class PlantedDlls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.env = {**os.environ, "WINEPREFIX": OPTIONS.prefix, "WINEDEBUG": "-all",
                   "WINEDLLOVERRIDES": "mscoree,mshtml="}
        cls.quiet(ROOT / "tools" / "wine" / "prefix", "start", OPTIONS.prefix)
        if cls.quiet("wine", OPTIONS.trust, OPTIONS.ca) != 0:
            raise AssertionError("the test CA could not be trusted")
        cls.planted_env = {**cls.env, "WINEDLLOVERRIDES":
                           "mscoree,mshtml=;" + ",".join(PLANTED) + "=n,b"}
        cls.folder = Path(tempfile.mkdtemp(prefix="pellarin-planted-"))
        cls.setup = cls.folder / "Pellarin-Bridge-Setup.exe"
        cls.host = cls.folder / "pellarin-native-host.exe"
        shutil.copy(OPTIONS.setup, cls.setup)
        shutil.copy(OPTIONS.host, cls.host)
        shutil.copy(OPTIONS.trust, cls.folder / "trust-test-ca.exe")
        for name in PLANTED:
            shutil.copy(OPTIONS.dll, cls.folder / f"{name}.dll")
        settings = json.loads(Path(OPTIONS.settings).read_text())
        cls.origin = settings["allowedOrigin"]

    @classmethod
    def tearDownClass(cls):
        cls.quiet(ROOT / "tools" / "wine" / "prefix", "stop", OPTIONS.prefix)
        shutil.rmtree(cls.folder, ignore_errors=True)

    @classmethod
    def quiet(cls, *command):
        # Wine's background services inherit these handles: never a pipe that we wait on.
        return subprocess.run([str(c) for c in command], env=cls.env, check=False,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=120).returncode

    def run_planted(self, program, *args, stdin=b""):
        run = subprocess.run(["wine", str(program), *args], env=self.planted_env, input=stdin,
                             capture_output=True, timeout=120, check=False)
        return run.returncode, run.stdout

    def ran(self):
        """The planted DLLs that ran, and forgets them."""
        found = sorted(self.folder.glob("*.ran"))
        for mark in found:
            mark.unlink()
        # The loader names the DLL as the importer spelled it.
        return [p.name.lower() for p in found]

    def test_a_planted_dll_loads_where_the_program_does_not_guard_its_imports(self):
        # The probe itself: the CA tool imports crypt32 as any program would.
        code, _ = self.run_planted(self.folder / "trust-test-ca.exe", OPTIONS.ca)
        self.assertEqual((code, self.ran()), (PLANTED_EXIT, ["crypt32.dll.ran"]))

    def test_no_planted_dll_runs_in_any_action_or_conversation(self):
        clip = midi_clip.demo_clip()
        requests = Requests({"id": "planted-session-0123", "epoch": 1})
        conversation = frame(requests.hello()) + frame(requests.prepare("prepare-1", clip))
        cases = [
            ("setup --install", self.setup, ["--install", "--qa", "--quiet"], b"", 0),
            ("setup --test", self.setup, ["--test", "--qa", "--quiet"], b"", 0),
            ("setup --uninstall", self.setup, ["--uninstall", "--qa", "--quiet"], b"", 0),
            ("host conversation", self.host, [self.origin, "--parent-window=0"], conversation, 0),
            ("host --self-test", self.host, ["--self-test"], b"", 0),
        ]
        for name, program, args, stdin, expected in cases:
            with self.subTest(name):
                code, out = self.run_planted(program, *args, stdin=stdin)
                self.assertEqual(self.ran(), [])
                self.assertEqual(code, expected)
                if program == self.host and stdin:
                    self.assertEqual([kind(a) for a in answers(out)], ["HELLO_OK", "PREPARED"])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ("setup", "host", "dll", "trust", "ca", "prefix", "settings"):
        parser.add_argument("--" + option, required=True)
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
