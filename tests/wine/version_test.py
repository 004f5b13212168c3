"""The version resources of inetsource.dll and inetsrc.exe, read back under Wine with
GetFileVersionInfo (version_query.exe): file and product version from the project's
version number, description, copyright. And the binaries' debug information: none in
the binary itself, all of it in the .debug file beside it that .gnu_debuglink names."""

import os
import subprocess
import sys
import unittest

import winetest as wt

VERSION = os.environ.get("WINE_TEST_VERSION", "")
VFT_APP, VFT_DLL = 1, 2


def sections(path):
    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-h", path], capture_output=True, text=True, check=True)
    rows = [line.split() for line in dump.stdout.splitlines()]
    return {row[1] for row in rows if len(row) > 1 and row[0].isdigit()}


class VersionResourceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        wt.check_environment()
        cls.binaries = [(wt.DLL, VFT_DLL), (wt.INETSRC_EXE, VFT_APP)]
        cls.rows = []

    @classmethod
    def tearDownClass(cls):
        wt.print_table("Version resources (Wine)", ["file", "fixed", "strings"], cls.rows)

    def test_version_resource_carries_the_project_version(self):
        for path, file_type in self.binaries:
            with self.subTest(os.path.basename(path)):
                result = wt.wine(wt.program("version_query"), wt.windows_path(path))
                self.assertEqual(result.code, 0, result.err)
                lines = result.lines()
                strings = dict(line.split("=", 1) for line in lines[1:])
                self.rows.append([os.path.basename(path), lines[0], strings.get("FileDescription")])
                self.assertEqual(lines[0], "fixed %s.0 %s.0 %d" % (VERSION, VERSION, file_type))
                self.assertEqual(strings.get("FileVersion"), VERSION + ".0")
                self.assertEqual(strings.get("ProductVersion"), VERSION)
                self.assertEqual(strings.get("OriginalFilename"), os.path.basename(path))
                self.assertEqual(strings.get("ProductName"), "inetsource")
                self.assertIn("MIT", strings.get("LegalCopyright", ""))
                self.assertTrue(strings.get("FileDescription"))

    def test_debug_information_is_in_a_separate_file(self):
        for path, _ in self.binaries:
            with self.subTest(os.path.basename(path)):
                names = sections(path)
                self.assertEqual([n for n in names if n.startswith(".debug")], [], "debug sections shipped")
                self.assertIn(".gnu_debuglink", names)
                self.assertIn(".debug_info", sections(path + ".debug"))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
