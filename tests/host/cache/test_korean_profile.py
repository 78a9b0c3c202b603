"""The cache and file tests again in a Wine prefix whose user folder has a Korean name, so every
path they use passes through UTF-16 for real.

Wine names the profile folder after USER, for the prefix's creation and for every later start
alike, so USER is set for every program run here. The prefix lives in the build tree and is
created once; its own wineserver is stopped at the end.
"""
import argparse
import os
import subprocess
import sys
import unittest
from pathlib import Path

TOOLS = Path(__file__).resolve().parents[3] / "tools" / "wine"
USER = "사용자"
OPTIONS = argparse.Namespace()


class KoreanProfile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.env = {**os.environ, "WINEPREFIX": OPTIONS.prefix, "PELLARIN_WINE_USER": USER,
                   "USER": USER}
        subprocess.run([str(TOOLS / "prefix"), "start", OPTIONS.prefix], env=cls.env, check=True)

    @classmethod
    def tearDownClass(cls):
        subprocess.run([str(TOOLS / "prefix"), "stop", OPTIONS.prefix], env=cls.env)

    def run_windows(self, *args):
        return subprocess.run([str(TOOLS / "run"), *args], env=self.env, capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=300)

    def test_the_profile_folder_has_the_korean_name(self):
        self.assertTrue((Path(OPTIONS.prefix) / "drive_c" / "users" / USER).is_dir())
        out = self.run_windows(OPTIONS.worker, "root").stdout.decode("utf-8").strip()
        self.assertEqual(out, f"C:\\users\\{USER}\\AppData\\Local\\Pellarin Bridge\\Cache")

    def test_publishing_into_the_users_cache(self):
        root = f"C:\\users\\{USER}\\AppData\\Local\\Pellarin Bridge\\Cache"
        out = self.run_windows(OPTIONS.worker, "publish", root, "song", "1000")
        line = out.stdout.decode("utf-8").strip()
        self.assertTrue(line.startswith("ok " + root + "\\entries\\"), line)
        linux = Path(OPTIONS.prefix) / "drive_c" / line[len("ok C:\\"):].replace("\\", "/")
        self.assertEqual(linux.read_bytes(), b"\x4d" * 1000)

    def test_the_file_and_cache_tests_pass(self):
        for program in OPTIONS.gtests:
            with self.subTest(program):
                result = self.run_windows(program)
                self.assertEqual(result.returncode, 0, result.stdout.decode("utf-8", "replace"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--worker", required=True)
    parser.add_argument("--gtest", dest="gtests", action="append", required=True)
    _, rest = parser.parse_known_args(namespace=OPTIONS)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
