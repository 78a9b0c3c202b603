"""The shipped programs import only Windows' KnownDLLs, which Windows always takes from System32:
any other DLL is looked for in the program's own folder first (the setup often runs from
Downloads), so the programs load it from System32 at run time instead. The one exception is the
setup's comctl32, which the manifest's side-by-side assembly (version 6) supplies; the setup
imports TaskDialogIndirect from it by ordinal 345 (mingw's own import library would import it by
name). The setup is a GUI program, the host a console program.

Both also carry a load configuration whose DependentLoadFlags say LOAD_LIBRARY_SEARCH_SYSTEM32, so
that Windows takes what the imports pull in at start (before the first statement) from System32.
Wine ignores that flag, so reading it from the file is the proof.
"""
import re
import struct
import subprocess
import sys
import unittest
from pathlib import Path

SETUP = HOST = OTHER = ""
# HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs of Windows 10 (the wow64 and
# emulation entries left out), and ntdll, which every process has loaded from System32.
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "combase.dll", "comdlg32.dll", "coml2.dll", "difxapi.dll",
    "gdi32.dll", "gdiplus.dll", "imagehlp.dll", "imm32.dll", "kernel32.dll", "msctf.dll",
    "msvcrt.dll", "normaliz.dll", "nsi.dll", "ole32.dll", "oleaut32.dll", "psapi.dll",
    "rpcrt4.dll", "sechost.dll", "setupapi.dll", "shcore.dll", "shell32.dll", "shlwapi.dll",
    "user32.dll", "wldap32.dll", "ws2_32.dll", "ntdll.dll",
}
SIDE_BY_SIDE = {"comctl32.dll"}


def imports(program):
    """{dll name (lower case): [hint/ordinal lines]} from objdump's import table, and its text."""
    text = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", program], check=True,
                          capture_output=True, text=True).stdout
    table, current = {}, None
    for line in text.splitlines():
        named = re.match(r"\s*DLL Name: (\S+)", line)
        if named:
            current = named.group(1).lower()
            table[current] = []
        elif current and re.match(r"\s+[0-9a-f]{8,16}\s+\d+", line):
            table[current].append(line.split())
        elif current and not line.strip():
            current = None if table[current] else current
    return table, text


def outside_known_dlls(table, allowed=frozenset()):
    return sorted(set(table) - KNOWN_DLLS - allowed)


LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800
DEPENDENT_LOAD_FLAGS = 0x4E  # offset in IMAGE_LOAD_CONFIG_DIRECTORY64


def load_configuration(program):
    """(directory size, structure's Size field, DependentLoadFlags), or None without a directory."""
    data = Path(program).read_bytes()
    header = struct.unpack_from("<I", data, 0x3C)[0]
    optional = header + 24
    assert struct.unpack_from("<H", data, optional)[0] == 0x20B, "not PE32+"
    rva, size = struct.unpack_from("<II", data, optional + 112 + 8 * 10)
    if rva == 0:
        return None
    sections = struct.unpack_from("<H", data, header + 6)[0]
    table = optional + struct.unpack_from("<H", data, header + 20)[0]
    for index in range(sections):
        virtual_size, address, raw_size, raw_offset = struct.unpack_from(
            "<IIII", data, table + 40 * index + 8)
        if address <= rva and rva + size <= address + min(virtual_size, raw_size):
            at = raw_offset + rva - address
            (own_size,) = struct.unpack_from("<I", data, at)
            flags = struct.unpack_from("<H", data, at + DEPENDENT_LOAD_FLAGS)[0] \
                if own_size >= DEPENDENT_LOAD_FLAGS + 2 else 0
            return size, own_size, flags
    raise AssertionError(f"{program}: the load configuration lies outside the file's sections")


class ProgramImports(unittest.TestCase):
    def test_load_configuration_takes_dlls_from_system32_only(self):
        for program in (SETUP, HOST):
            with self.subTest(program=Path(program).name):
                found = load_configuration(program)
                self.assertIsNotNone(found, "no load-configuration directory")
                size, own_size, flags = found
                # The x64 loader ignores a structure whose directory size differs from its own.
                self.assertEqual(size, own_size)
                self.assertGreater(own_size, DEPENDENT_LOAD_FLAGS)
                self.assertTrue(flags & LOAD_LIBRARY_SEARCH_SYSTEM32, hex(flags))

    def test_the_check_sees_a_program_without_a_load_configuration(self):
        self.assertIsNone(load_configuration(OTHER))

    def test_subsystems(self):
        self.assertRegex(imports(SETUP)[1], r"Subsystem\s+00000002\s+\(Windows GUI\)")
        self.assertRegex(imports(HOST)[1], r"Subsystem\s+00000003\s+\(Windows CUI\)")

    def test_task_dialog_by_ordinal(self):
        table, _ = imports(SETUP)
        self.assertIn("comctl32.dll", table)
        # objdump prints an ordinal import as its flagged address and the ordinal in hexadecimal.
        entries = table["comctl32.dll"]
        self.assertEqual(len(entries), 1, entries)
        self.assertEqual(int(entries[0][1], 16), 345)
        self.assertTrue(entries[0][0].startswith("8000000000000"), entries)

    def test_only_known_dlls(self):
        self.assertEqual(outside_known_dlls(imports(SETUP)[0], SIDE_BY_SIDE), [])
        self.assertEqual(outside_known_dlls(imports(HOST)[0]), [])

    def test_the_check_sees_an_import_that_is_not_known(self):
        # A build tool that imports crypt32 as any program may.
        self.assertEqual(outside_known_dlls(imports(OTHER)[0], SIDE_BY_SIDE), ["crypt32.dll"])


if __name__ == "__main__":
    SETUP, HOST, OTHER = sys.argv[1:4]
    del sys.argv[1:4]
    unittest.main(verbosity=2)
