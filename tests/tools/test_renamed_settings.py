"""Real configures of the project with a build setting's old name: the build gets what the old
name asked for, or the configure stops and names the new setting; never the default in silence."""
import json
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
COMPILERS = sys.argv[1:3]
DEFAULT = "chrome-extension://hjfmpocbnelkdgaihpbjmfoclnekgdia/"
OURS = "chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/"
OTHER = "chrome-extension://bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb/"


def configure(tree, *options):
    """(exit status, stderr) of a configure of tree with these options."""
    done = subprocess.run(
        ["cmake", "-S", str(ROOT), "-B", str(tree), "-G", "Ninja",
         f"-DCMAKE_C_COMPILER={COMPILERS[0]}", f"-DCMAKE_CXX_COMPILER={COMPILERS[1]}",
         *options],
        capture_output=True, text=True)
    return done.returncode, " ".join(done.stderr.split())


def built_for(tree):
    """The origins the host is compiled with, from the header it includes, and as the tests and
    tools read them."""
    header = (tree / "generated" / "pellarin" / "BuildSettings.h").read_text()
    define = "#define PELLARIN_ALLOWED_ORIGINS "
    line = next(text for text in header.splitlines() if text.startswith(define))
    settings = json.loads((tree / "generated" / "build-settings.json").read_text())
    assert line == define + ", ".join(
        f'"{o}"' for o in settings["allowedOrigins"]), line
    return settings["allowedOrigins"]


class RenamedOrigin(unittest.TestCase):
    def test_the_old_name_is_a_one_origin_list(self):
        with tempfile.TemporaryDirectory() as scratch:
            tree = Path(scratch)
            status, err = configure(tree, f"-DPELLARIN_ALLOWED_ORIGIN={OURS}")
            self.assertEqual(status, 0, err)
            self.assertIn("PELLARIN_ALLOWED_ORIGIN is now PELLARIN_ALLOWED_ORIGINS (a list): "
                          f"building for {OURS}", err)
            self.assertEqual(built_for(tree), [OURS])
            # It stays in the cache: a configure again without it builds the same.
            self.assertEqual(configure(tree)[0], 0)
            self.assertEqual(built_for(tree), [OURS])
            # A different list by the new name is a second choice: the configure stops.
            status, err = configure(tree, f"-DPELLARIN_ALLOWED_ORIGINS={OTHER}")
            self.assertNotEqual(status, 0)
            self.assertIn(f"PELLARIN_ALLOWED_ORIGIN ({OURS}) is now PELLARIN_ALLOWED_ORIGINS, "
                          f"which is set to {OTHER}: give the origins as "
                          "PELLARIN_ALLOWED_ORIGINS only (-UPELLARIN_ALLOWED_ORIGIN)", err)
            self.assertEqual(configure(tree, f"-DPELLARIN_ALLOWED_ORIGINS={OTHER}",
                                       "-UPELLARIN_ALLOWED_ORIGIN")[0], 0)
            self.assertEqual(built_for(tree), [OTHER])

    def test_an_old_tree_with_the_default_takes_the_new_list(self):
        with tempfile.TemporaryDirectory() as scratch:
            tree = Path(scratch)
            status, err = configure(tree, f"-DPELLARIN_ALLOWED_ORIGIN={DEFAULT}",
                                    f"-DPELLARIN_ALLOWED_ORIGINS={OURS};{OTHER}")
            self.assertEqual(status, 0, err)
            self.assertIn("PELLARIN_ALLOWED_ORIGIN is no longer read", err)
            self.assertEqual(built_for(tree), [OURS, OTHER])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
