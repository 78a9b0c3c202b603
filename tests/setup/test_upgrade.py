#!/usr/bin/env python3
"""Upgrade from the previous release under Wine, in a prefix of its own, with the QA flavour.

The previous release is the newest version of releases.tsv below this build's version, built from
its tag v<version> (signed with the test CA, so its build folder is named after that build, not
after the published file). Until a release is listed, the setup-newer build (the same sources
with another host) stands in for it. With --rehearse-tag the test makes that step real before any
release exists: it tags HEAD v0.0.1 in a throwaway clone, lists 0.0.1 in a table of its own, and
builds the previous release from that clone's tag.

With a host of the previous release serving a connection, Install of this build registers the new
build folder; the old host keeps answering until its connection ends; the next Install finds the
old folder free and takes it away. A downgrade is an ordinary Install of the older build. Uninstall
then leaves neither folder nor key.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools"))
import host_messages  # noqa: E402

QA_HOST_NAME = "tech.brenholt.pellarin.bridge_release_qa"
CHROME_KEY = "HKCU\\Software\\Google\\Chrome\\NativeMessagingHosts\\" + QA_HOST_NAME
UNINSTALL_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PellarinBridgeQA"
OPTIONS = None


def version_key(text):
    return tuple(int(part) for part in text.split("."))


def previous_release(table, version):
    """The newest (version, folder, digest) of the table below version, or None."""
    rows = []
    for line in Path(table).read_text().splitlines():
        if line.strip() and not line.startswith("#"):
            rows.append(line.split("\t"))
    earlier = [row for row in rows if version_key(row[0]) < version_key(version)]
    return max(earlier, key=lambda row: version_key(row[0])) if earlier else None


def build_release(version, work):
    """The setup of release version, built from its tag with the test CA's signature."""
    clone = work / f"v{version}"
    shutil.rmtree(clone, ignore_errors=True)
    subprocess.run(["git", "clone", "-q", "--branch", f"v{version}", str(OPTIONS.repository),
                    str(clone)], check=True)
    signing = Path(OPTIONS.ca).parent
    subprocess.run(["cmake", "-S", clone, "-B", clone / "build", "-G", "Ninja",
                    "--toolchain", clone / "cmake" / "mingw-w64-x86_64.cmake",
                    "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG",
                    f"-DPELLARIN_SIGN_CERT={signing / 'signer.pem'}",
                    f"-DPELLARIN_SIGN_KEY={signing / 'signer.key'}"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", clone / "build", "--target", "Pellarin-Bridge-Setup"],
                   check=True, stdout=subprocess.DEVNULL)
    return clone / "build" / "setup" / "Pellarin-Bridge-Setup.exe"


def rehearse_tag(work):
    """A clone of this repository whose HEAD is tagged as release 0.0.1, listed in its own table."""
    repository = work / "tagged"
    shutil.rmtree(repository, ignore_errors=True)
    subprocess.run(["git", "clone", "-q", str(ROOT), str(repository)], check=True)
    subprocess.run(["git", "-C", repository, "tag", "v0.0.1"], check=True)
    table = work / "releases-rehearsal.tsv"
    table.write_text("# rehearsal\n0.0.1\t0123456789abcdef\t" + "0" * 64 + "\n")
    OPTIONS.repository, OPTIONS.releases = repository, table


class Prefix:
    def __init__(self, path):
        self.path = Path(path)
        self.environment = dict(os.environ, WINEPREFIX=str(self.path), WINEDEBUG="-all",
                                WINEDLLOVERRIDES="mscoree,mshtml=")

    def run(self, *command):
        return subprocess.run([str(part) for part in command], env=self.environment,
                              stdin=subprocess.DEVNULL, capture_output=True)

    def wine(self, *command):
        # No pipes: with the old host running, the wineserver was seen holding a setup run's output
        # pipe open after the run had ended, and reading it to its end never returned.
        return subprocess.run(["wine", *(str(part) for part in command)], env=self.environment,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode

    def start_host(self, host):
        return subprocess.Popen(["wine", str(host), OPTIONS.origin, "--parent-window=0"],
                                env=self.environment, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def registered_manifest(self):
        result = self.run("wine", "reg", "query", CHROME_KEY, "/ve")
        if result.returncode != 0:
            return None
        for line in result.stdout.decode(errors="replace").splitlines():
            if "REG_SZ" in line:
                return line.split("REG_SZ", 1)[1].strip()
        return None

    def key_exists(self, key):
        return self.run("wine", "reg", "query", key).returncode == 0

    def install_folder(self):
        (user,) = [p for p in (self.path / "drive_c" / "users").iterdir()
                   if p.name != "Public" and p.is_dir()]
        return user / "AppData" / "Local" / "Programs" / "Pellarin DAW Bridge QA 한글"


def read_answer(stream):
    header = stream.read(4)
    assert len(header) == 4, "the host ended without an answer"
    length = int.from_bytes(header, "little")
    return json.loads(stream.read(length))


class UpgradeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = Prefix(OPTIONS.prefix)
        shutil.rmtree(OPTIONS.prefix, ignore_errors=True)
        subprocess.run([ROOT / "tools" / "wine" / "prefix", "start", OPTIONS.prefix], check=True)
        assert cls.prefix.wine(OPTIONS.trust, OPTIONS.ca) == 0, "cannot trust the test CA"
        if OPTIONS.rehearse_tag:
            rehearse_tag(Path(OPTIONS.work))
        previous = previous_release(OPTIONS.releases, OPTIONS.version)
        if previous:
            print(f"previous release: {previous[0]}, built from its tag")
            cls.old_setup = build_release(previous[0], Path(OPTIONS.work))
        else:
            print("no earlier release listed: setup-newer stands in for it")
            cls.old_setup = Path(OPTIONS.stand_in)
        cls.new_setup = Path(OPTIONS.setup)

    @classmethod
    def tearDownClass(cls):
        subprocess.run([ROOT / "tools" / "wine" / "prefix", "stop", OPTIONS.prefix])

    def setup_run(self, setup, action):
        return self.prefix.wine(setup, "--qa", "--quiet", f"--{action}")

    def build_folders(self):
        folder = self.prefix.install_folder()
        return sorted(p.name for p in folder.iterdir()) if folder.exists() else []

    def test_upgrade_with_an_old_host_running_then_downgrade_and_uninstall(self):
        self.assertEqual(self.setup_run(self.old_setup, "install"), 0)
        (old,) = self.build_folders()
        old_folder = self.prefix.install_folder() / old
        host = self.prefix.start_host(old_folder / "pellarin-native-host-qa.exe")
        try:
            requests = host_messages.Requests({"id": "upgrade-session-01", "epoch": 1})
            host.stdin.write(host_messages.frame(requests.hello()))
            host.stdin.flush()
            self.assertEqual(read_answer(host.stdout)["type"], "HELLO_OK")

            self.assertEqual(self.setup_run(self.new_setup, "install"), 0)
            # Where Wine lets a folder in use move, the old one waits retired as old-<12 hex>.
            new = [name for name in self.build_folders()
                   if name != old and not name.startswith(("old-", "new-"))]
            self.assertEqual(len(new), 1, self.build_folders())
            (new,) = new
            self.assertTrue(self.prefix.registered_manifest().endswith(
                f"\\{new}\\{QA_HOST_NAME}.json"), self.prefix.registered_manifest())

            # The old host serves its connection to the end.
            host.stdin.write(host_messages.frame(requests.request("STATUS", "status-1")))
            host.stdin.flush()
            self.assertEqual(read_answer(host.stdout)["type"], "STATUS")
            host.stdin.close()
            self.assertEqual(host.wait(timeout=60), 0)
        finally:
            if host.poll() is None:
                host.kill()
                host.wait()

        # Free now: the next Install (a repair of the same build) takes the old folder away.
        self.assertEqual(self.setup_run(self.new_setup, "install"), 0)
        self.assertEqual(self.build_folders(), [new])
        self.assertEqual(self.setup_run(self.new_setup, "test"), 0)

        # A downgrade is allowed: the older build is registered and the newer folder goes.
        self.assertEqual(self.setup_run(self.old_setup, "install"), 0)
        self.assertEqual(self.build_folders(), [old])
        self.assertEqual(self.setup_run(self.old_setup, "test"), 0)
        self.assertEqual(self.setup_run(self.new_setup, "install"), 0)
        self.assertEqual(self.build_folders(), [new])

        self.assertEqual(self.setup_run(self.new_setup, "uninstall"), 0)
        self.assertFalse(self.prefix.install_folder().exists())
        self.assertIsNone(self.prefix.registered_manifest())
        self.assertFalse(self.prefix.key_exists(CHROME_KEY))
        self.assertFalse(self.prefix.key_exists(UNINSTALL_KEY))


class PreviousReleaseTest(unittest.TestCase):
    def test_the_newest_earlier_version_is_chosen(self):
        table = Path(OPTIONS.work) / "releases-example.tsv"
        table.parent.mkdir(parents=True, exist_ok=True)
        table.write_text("# comment\n0.1.0\t0123456789abcdef\t" + "0" * 64 + "\n"
                         "0.10.0\tfedcba9876543210\t" + "1" * 64 + "\n"
                         "0.9.2\t00112233445566ff\t" + "2" * 64 + "\n")
        cases = [("0.1.0", None), ("0.2.0", "0.1.0"), ("0.10.0", "0.9.2"), ("1.0.0", "0.10.0")]
        for version, expected in cases:
            with self.subTest(version=version):
                found = previous_release(table, version)
                self.assertEqual(found[0] if found else None, expected)


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    for name in ("setup", "stand-in", "trust", "ca", "prefix", "work", "releases", "settings"):
        parser.add_argument(f"--{name}", required=True)
    parser.add_argument("--rehearse-tag", action="store_true")
    OPTIONS, rest = parser.parse_known_args()
    OPTIONS.repository = ROOT
    settings = json.loads(Path(OPTIONS.settings).read_text())
    OPTIONS.version, OPTIONS.origin = settings["version"], settings["allowedOrigin"]
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
