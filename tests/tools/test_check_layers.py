"""The layering check on small trees: each upward include is found, allowed ones pass, and a
Windows header is found however deep under a portable source it is included."""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECK = Path(__file__).resolve().parents[2] / "tools" / "check_layers.py"


def check(files, portable=()):
    """(exit status, reported lines) of the check over a tree made of {path: text}."""
    with tempfile.TemporaryDirectory() as scratch:
        root = Path(scratch)
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
        listed = root / "portable.txt"
        listed.write_text("".join(f"{root / name}\n" for name in portable))
        done = subprocess.run([sys.executable, str(CHECK), "--root", str(root), "--portable",
                               str(listed), "--stamp", str(root / "stamp")],
                              capture_output=True, text=True)
        assert (done.returncode == 0) == (root / "stamp").exists()
        return done.returncode, done.stderr.splitlines()


class Layers(unittest.TestCase):
    def test_each_include_against_its_layer(self):
        cases = [
            ("lib/a.h", '#include "host/b.h"', False),
            ("lib/a.cpp", '#include "setup/b.h"', False),
            ("lib/a.h", "#include <host/b.h>", False),
            ("lib/deep/a.h", '  #  include "tests/b.h"', False),
            ("host/a.cpp", '#include "setup/b.h"', False),
            ("host/a.cpp", '#include "tools/b.h"', False),
            ("setup/a.cpp", '#include "tests/b.h"', False),
            ("lib/a.cpp", '#include "lib/b.h"\n#include "pellarin/BuildSettings.h"', True),
            ("host/a.cpp", '#include "lib/b.h"\n#include "host/b.h"', True),
            ("setup/a.cpp", '#include "host/b.h"\n#include "setup/b.h"', True),
            ("tests/a.cpp", '#include "setup/b.h"', True),
            ("tools/a.cpp", '#include "setup/b.h"', True),
            ("lib/a.cpp", "#include <string>\n#include <windows.h>", True),
        ]
        for path, text, passes in cases:
            with self.subTest(path=path, text=text):
                status, lines = check({path: "#pragma once\n" + text + "\n"})
                self.assertEqual(status == 0, passes, lines)
                if not passes:
                    self.assertEqual(len(lines), 1, lines)
                    self.assertTrue(lines[0].startswith(path + ":2: includes "), lines)

    def test_a_windows_header_under_a_portable_source(self):
        tree = {
            "lib/json/Reader.cpp": '#include "lib/json/Reader.h"\n',
            "lib/json/Reader.h": '#include "Detail.h"\n',
            "lib/json/Detail.h": "#ifdef _WIN32\n#include <Windows.h>\n#endif\n",
            "lib/files/Files.cpp": "#include <windows.h>\n#include <aclapi.h>\n",
            "host/session/RateWindow.cpp": '#include "host/session/WindowCount.h"\n',
            "host/session/WindowCount.h": "#include <cstdint>\n",
            "tests/host/Fixture.h": "#ifdef _WIN32\n#include <windows.h>\n#endif\n",
        }
        status, lines = check(tree, portable=["lib/json/Reader.cpp"])
        self.assertEqual((status, lines), (1, [
            "lib/json/Detail.h:2: includes Windows.h, a Windows header, in the portable build"]))
        self.assertEqual(check(tree, portable=["lib/files/Files.cpp"])[1], [
            "lib/files/Files.cpp:1: includes windows.h, a Windows header, in the portable build",
            "lib/files/Files.cpp:2: includes aclapi.h, a Windows header, in the portable build"])
        self.assertEqual(check(tree, portable=["host/session/RateWindow.cpp"])[0], 0)
        self.assertEqual(check(tree, portable=["tests/host/Fixture.h"])[0], 0)
        self.assertEqual(check(tree)[0], 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
