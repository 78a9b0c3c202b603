"""The doctor (--diagnose --quiet --report) with the real setup under Wine: one QA install, then a
table of broken states made with `wine reg` and file edits. For each state the verdict per
browser, the exit code, and that the registry (user.reg, system.reg, flushed by ending the
wineserver) and every file under drive_c are byte for byte what they were before the diagnosis.

Wine itself rewrites a few keys whenever its services start (its font list, the display
driver's date, the Windows version): those are found by the same snapshots around a program that
does nothing, and left out of the comparison together with Wine's own Software\Wine tree (where a
background service of Wine's may note its debugger settings). Every other key and value must stay
as it was.

The prefix is the test's own (--prefix); it is made afresh for every run.
"""
import argparse
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
OPTIONS = None
QA_HOST = "tech.brenholt.pellarin.bridge_release_qa"
CHROME_KEY = rf"HKCU\Software\Google\Chrome\NativeMessagingHosts\{QA_HOST}"
EDGE_KEY = rf"HKCU\Software\Microsoft\Edge\NativeMessagingHosts\{QA_HOST}"
HKLM_CHROME_KEY = rf"HKLM\Software\Google\Chrome\NativeMessagingHosts\{QA_HOST}"
CHROME_POLICY = r"HKLM\Software\Policies\Google\Chrome"
CHROME_USER_POLICY = r"HKCU\Software\Policies\Google\Chrome"
ELSEWHERE = r"C:\Other\tech.brenholt.pellarin.bridge_release_qa.json"


def registry_keys(text):
    """{key: its value lines} of a Wine .reg file, without the times Wine stamps on keys."""
    keys = {}
    current = None
    for line in text.decode("utf-8", "replace").splitlines():
        header = re.match(r"^\[(.*)\](?: \d+)?$", line)
        if header:
            current = header.group(1)
            keys[current] = []
        elif current is not None and not line.startswith("#time="):
            keys[current].append(line)
    return keys


def differences(before, after):
    return sorted(k for k in before.keys() | after.keys() if before.get(k) != after.get(k))


class Prefix:
    def __init__(self, path):
        self.path = Path(path)
        self.env = {**os.environ, "WINEPREFIX": str(self.path), "WINEDEBUG": "-all",
                    "WINEDLLOVERRIDES": "mscoree,mshtml="}
        shutil.rmtree(self.path, ignore_errors=True)
        self.start()

    def run(self, *command, check=True):
        # Wine's background services inherit these handles: never a pipe that we wait on.
        code = subprocess.run([str(c) for c in command], env=self.env, check=False,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=120).returncode
        if check and code != 0:
            raise AssertionError(f"{command} ended with {code}")
        return code

    def start(self):
        self.run(ROOT / "tools" / "wine" / "prefix", "start", self.path)

    def stop(self):
        self.run(ROOT / "tools" / "wine" / "prefix", "stop", self.path)

    def wine(self, *args, check=True):
        return self.run("wine", *args, check=check)

    def unix(self, windows_path):
        drive, rest = windows_path.split(":", 1)
        assert drive.upper() == "C"
        return self.path / "drive_c" / rest.lstrip("\\").replace("\\", "/")

    def local_app_data(self):
        users = [p for p in (self.path / "drive_c" / "users").iterdir() if p.name != "Public"]
        return users[0] / "AppData" / "Local"

    def snapshot(self):
        """The registry files and every file under drive_c, with the wineserver ended first so
        that the registry is on disk."""
        self.stop()
        state = {}
        for name in ("user.reg", "system.reg", "userdef.reg"):
            for key, values in registry_keys((self.path / name).read_bytes()).items():
                state[f"{name}: [{key}]"] = values
        for path in sorted((self.path / "drive_c").rglob("*")):
            if path.is_file() and not path.is_symlink():
                state[str(path)] = hashlib.sha256(path.read_bytes()).hexdigest()
            elif path.is_dir() and not path.is_symlink():
                state[str(path)] = "folder"
        self.start()
        return state


class Doctor(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = Prefix(OPTIONS.prefix)
        cls.prefix.wine(OPTIONS.trust, OPTIONS.ca)
        cls.prefix.wine(OPTIONS.setup, "--qa", "--quiet", "--install")
        cls.reports = Path(tempfile.mkdtemp(prefix="doctor-reports-"))
        healthy, code = cls.diagnose("installed")
        assert code == 0, healthy
        cls.manifest_path = healthy["registration"]
        cls.manifest = cls.prefix.unix(cls.manifest_path)
        cls.manifest_bytes = cls.manifest.read_bytes()
        cls.host = cls.prefix.unix(json.loads(cls.manifest_bytes)["path"])
        cls.wine_own = set()
        for _ in range(2):
            before = cls.prefix.snapshot()
            cls.prefix.wine("cmd", "/c", "exit")
            cls.wine_own.update(differences(before, cls.prefix.snapshot()))
        assert all(".reg: [" in key for key in cls.wine_own), cls.wine_own

    @classmethod
    def tearDownClass(cls):
        cls.prefix.stop()
        shutil.rmtree(cls.reports, ignore_errors=True)
        shutil.rmtree(cls.prefix.path, ignore_errors=True)

    @classmethod
    def diagnose(cls, name):
        report = cls.reports / f"{name}.json"
        code = cls.prefix.wine(OPTIONS.setup, "--diagnose", "--qa", "--quiet", "--report",
                               "Z:" + str(report).replace("/", "\\"), check=False)
        return json.loads(report.read_bytes().decode("utf-8")), code

    # --- the states: each returns the function that puts things back -------------------------

    def reg(self, *args):
        self.prefix.wine("reg", *args)

    def rewrite_manifest(self, **changes):
        manifest = json.loads(self.manifest_bytes)
        manifest.update(changes)
        self.manifest.write_text(json.dumps(manifest), encoding="utf-8")
        return lambda: self.manifest.write_bytes(self.manifest_bytes)

    def no_registration(self):
        self.reg("delete", CHROME_KEY, "/f")
        return lambda: self.reg("add", CHROME_KEY, "/ve", "/d", self.manifest_path, "/f")

    def relative_manifest(self):
        self.reg("add", CHROME_KEY, "/ve", "/d", QA_HOST + ".json", "/f")
        return lambda: self.reg("add", CHROME_KEY, "/ve", "/d", self.manifest_path, "/f")

    def missing_manifest(self):
        aside = self.manifest.with_name("aside.json")
        self.manifest.rename(aside)
        return lambda: aside.rename(self.manifest)

    def edge_shadow(self):
        edge = self.prefix.local_app_data() / "Microsoft" / "Edge" / "User Data"
        edge.mkdir(parents=True)
        self.reg("add", EDGE_KEY, "/ve", "/d", ELSEWHERE, "/f")

        def undo():
            self.reg("delete", r"HKCU\Software\Microsoft\Edge", "/f")
            shutil.rmtree(edge.parent)
        return undo

    def hklm_32_bit(self):
        # Without a user key the 32-bit view of HKLM is read before the 64-bit one.
        self.reg("delete", CHROME_KEY, "/f")
        self.reg("add", HKLM_CHROME_KEY, "/ve", "/d", self.manifest_path, "/f", "/reg:32")
        self.reg("add", HKLM_CHROME_KEY, "/ve", "/d", ELSEWHERE, "/f", "/reg:64")

        def undo():
            self.reg("delete", r"HKLM\Software\Google", "/f", "/reg:32")
            self.reg("delete", r"HKLM\Software\Google", "/f", "/reg:64")
            self.reg("add", CHROME_KEY, "/ve", "/d", self.manifest_path, "/f")
        return undo

    def user_level_hosts_off(self):
        self.reg("add", CHROME_POLICY, "/v", "NativeMessagingUserLevelHosts", "/t", "REG_DWORD",
                 "/d", "0", "/f")
        return lambda: self.reg("delete", r"HKLM\Software\Policies\Google", "/f")

    def blocklist_all(self, allow=False):
        self.reg("add", CHROME_USER_POLICY + r"\NativeMessagingBlocklist", "/v", "1", "/d", "*",
                 "/f")
        if allow:
            self.reg("add", CHROME_POLICY + r"\NativeMessagingAllowlist", "/v", "1", "/d",
                     QA_HOST, "/f")

        def undo():
            self.reg("delete", r"HKCU\Software\Policies\Google", "/f")
            if allow:
                self.reg("delete", r"HKLM\Software\Policies\Google", "/f")
        return undo

    def broken_signature(self):
        original = self.host.read_bytes()
        tampered = bytearray(original)
        tampered[len(tampered) // 2] ^= 0xFF
        self.host.write_bytes(bytes(tampered))
        return lambda: self.host.write_bytes(original)

    def expandable_registration(self):
        expandable = re.sub(r"^C:\\users\\[^\\]+\\AppData\\Local", "%LOCALAPPDATA%",
                            self.manifest_path, flags=re.IGNORECASE)
        assert expandable.startswith("%LOCALAPPDATA%"), expandable
        self.reg("add", CHROME_KEY, "/ve", "/t", "REG_EXPAND_SZ", "/d", expandable, "/f")
        return lambda: self.reg("add", CHROME_KEY, "/ve", "/d", self.manifest_path, "/f")

    def dword_registration(self):
        # Not a string: the browser reads on, here HKLM's 64-bit view naming our manifest.
        self.reg("add", CHROME_KEY, "/ve", "/t", "REG_DWORD", "/d", "1", "/f")
        self.reg("add", HKLM_CHROME_KEY, "/ve", "/d", self.manifest_path, "/f", "/reg:64")

        def undo():
            self.reg("delete", r"HKLM\Software\Google", "/f", "/reg:64")
            self.reg("add", CHROME_KEY, "/ve", "/d", self.manifest_path, "/f")
        return undo

    def policy_as_strings(self, user_level, blocklist):
        self.reg("add", CHROME_POLICY, "/v", "NativeMessagingUserLevelHosts", "/t", "REG_SZ",
                 "/d", user_level, "/f")
        self.reg("add", CHROME_USER_POLICY, "/v", "NativeMessagingBlocklist", "/t", "REG_SZ",
                 "/d", blocklist, "/f")

        def undo():
            self.reg("delete", r"HKLM\Software\Policies\Google", "/f")
            self.reg("delete", r"HKCU\Software\Policies\Google", "/f")
        return undo

    def respelt_registration(self):
        # Another spelling of the same file: the browser opens it, so it is ours.
        self.reg("add", CHROME_KEY, "/ve", "/d", self.manifest_path.upper().replace("\\", "/"),
                 "/f")
        return lambda: self.reg("add", CHROME_KEY, "/ve", "/d", self.manifest_path, "/f")

    def signed_stranger_as_host(self):
        # A program with a trusted signature that is not the installed build: never started.
        original = self.host.read_bytes()
        shutil.copyfile(OPTIONS.setup, self.host)
        return lambda: self.host.write_bytes(original)

    def foreign_cache(self):
        cache = self.prefix.local_app_data() / "Pellarin Bridge QA" / "Cache"
        stat = cache.stat()
        os.chown(cache, 65534, 65534)
        return lambda: os.chown(cache, stat.st_uid, stat.st_gid)

    def test_verdicts_exit_codes_and_an_unchanged_machine(self):
        healthy = {"chrome": []}
        host_name = json.loads(self.manifest_bytes)["path"].split("\\")[-1]
        cases = [
            ("healthy install", lambda: (lambda: None), healthy, {}, [], 0),
            ("no registration", self.no_registration, {"chrome": ["not-registered"]}, {}, [], 2),
            ("relative manifest path", self.relative_manifest,
             {"chrome": ["manifest-path-relative"]}, {}, [], 2),
            ("missing manifest", self.missing_manifest, {"chrome": ["manifest-missing"]}, {}, [],
             2),
            ("manifest naming another host", lambda: self.rewrite_manifest(name="other.host"),
             {"chrome": ["manifest-name-wrong"]}, {}, [], 2),
            ("manifest naming a missing exe",
             lambda: self.rewrite_manifest(path=str(json.loads(self.manifest_bytes)["path"])
                                           .replace(".exe", "-gone.exe")),
             {"chrome": ["host-missing"]}, {}, [], 2),
            ("relative host path, taken from the manifest's folder",
             lambda: self.rewrite_manifest(path=host_name), healthy, {}, [], 0),
            ("manifest without a description", lambda: self.rewrite_manifest(description=""),
             {"chrome": ["manifest-description-missing"]}, {}, [], 2),
            ("our origin missing",
             lambda: self.rewrite_manifest(
                 allowed_origins=["chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/"]),
             {"chrome": ["origin-missing"]}, {}, [], 2),
            ("HKCU Edge key pointing elsewhere", self.edge_shadow,
             {"chrome": [], "edge": ["shadowed", "manifest-missing"]}, {}, [], 2),
            ("32-bit view of HKLM first", self.hklm_32_bit, healthy, {}, [], 0),
            ("registration in capitals with / separators", self.respelt_registration, healthy,
             {}, [], 0),
            ("REG_EXPAND_SZ registration", self.expandable_registration, healthy,
             {"chrome": ["registration-expandable"]}, [], 2),
            ("REG_DWORD registration, HKLM read next", self.dword_registration, healthy, {},
             [], 0),
            ("policies as REG_SZ: user-level hosts \"0\"",
             lambda: self.policy_as_strings("0", "[]"),
             {"chrome": ["user-level-hosts-ignored"]}, {}, [], 2),
            ("policies as REG_SZ: a JSON blocklist",
             lambda: self.policy_as_strings("1", '["*",]'),
             {"chrome": ["blocked-by-policy"]}, {}, [], 2),
            ("NativeMessagingUserLevelHosts 0", self.user_level_hosts_off,
             {"chrome": ["user-level-hosts-ignored"]}, {}, [], 2),
            ("blocklist *", self.blocklist_all, {"chrome": ["blocked-by-policy"]}, {}, [], 2),
            ("blocklist * with our name allowed", lambda: self.blocklist_all(allow=True),
             healthy, {}, [], 0),
            ("signature no longer verifies", self.broken_signature, healthy,
             {"chrome": ["signature-not-trusted"]}, [], 2),
            ("a signed program that is not the installed build", self.signed_stranger_as_host,
             healthy, {"chrome": ["host-not-installed-build"]}, [], 2),
            # Wine stores no access lists, but a folder of another Unix user has another owner.
            ("cache folder of another user", self.foreign_cache, healthy,
             {"chrome": ["helper-no-answer"]}, ["cache-not-owned"], 2),
        ]
        for name, arrange, verdicts, integrity, cache_problems, exit_code in cases:
            with self.subTest(name):
                undo = arrange()
                try:
                    before = self.prefix.snapshot()
                    report, code = self.diagnose(re.sub(r"[^a-z0-9]+", "-", name))
                    after = self.prefix.snapshot()
                finally:
                    undo()
                found = {b["id"]: [p["code"] for p in b["problems"]] for b in report["browsers"]}
                self.assertEqual(found, verdicts)
                own = {b["id"]: [p["code"] for p in b["integrity"]] for b in report["browsers"]
                       if b["integrity"]}
                self.assertEqual(own, integrity)
                self.assertEqual([b["wouldStart"] for b in report["browsers"]],
                                 [not p for p in verdicts.values()])
                self.assertEqual([p["code"] for p in report["cache"]["problems"]], cache_problems)
                self.assertEqual(code, exit_code)
                self.assertEqual(report["healthy"], exit_code == 0)
                changed = [k for k in differences(before, after)
                           if k not in self.wine_own and "[Software\\\\Wine\\\\" not in k]
                self.assertEqual(changed, [], "the diagnosis changed the machine")
                if name == "32-bit view of HKLM first":
                    self.assertEqual(report["browsers"][0]["firstKey"],
                                     {"key": HKLM_CHROME_KEY.replace("Software", "SOFTWARE"),
                                      "view": "32-bit"})
                if name == "HKCU Edge key pointing elsewhere":
                    edge = report["browsers"][1]
                    self.assertEqual(edge["ownership"], "shadows-ours")
                    self.assertTrue(edge["detectedBy"].startswith("user data folder"))


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    for name in ("setup", "trust", "ca", "prefix"):
        parser.add_argument("--" + name, required=True)
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
