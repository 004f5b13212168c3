"""The Windows .zip from scripts/package, unpacked into a fresh 64-bit Wine prefix (run
by scripts/wine-test --win64, which also runs 32-bit programs): both DLLs register with
the regsvr32 of their width into their registry view; each width's inetsrc.exe fetches a
URL; the example host, compiled from the zip's SDK header alone with each cross compiler,
creates the filter, loads a URL and reads GetContentType and QueryProgress; both DLLs
unregister again. The README at the top and the manual as text are there for a Windows
reader: CRLF line ends, nothing but printable text, the commands they describe."""

import os
import re
import subprocess
import sys
import unittest
import zipfile

import package_util as pu

wt = pu.winetest

WIDTHS = [  # folder in the zip, regsvr32, registry view, cross compiler
    ("x64", "regsvr32", "/reg:64", "x86_64-w64-mingw32-g++"),
    ("x86", "C:\\windows\\syswow64\\regsvr32.exe", "/reg:32", "i686-w64-mingw32-g++"),
]
SERVER_KEY = "HKCR\\CLSID\\" + wt.CLSID + "\\InprocServer32"
REPORT = re.compile(r"event 1, (\d+) of (\d+) bytes, content type (\S+)")


def registered_path(view):
    result = wt.wine("reg", "query", SERVER_KEY, "/ve", view)
    match = re.search(r"REG_SZ\s+(.*)", wt.text(result.out))
    return match.group(1).strip() if result.code == 0 and match else None


class ZipPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not wt.TMP or not wt.WIN64:
            raise SystemExit("run through scripts/wine-test --win64")
        cls.zip = pu.find_package("-windows.zip")
        with zipfile.ZipFile(cls.zip) as archive:
            archive.extractall(wt.TMP)
            top = {name.split("/")[0] for name in archive.namelist()}
        cls.root = os.path.join(wt.TMP, top.pop())
        with open(os.path.join(pu.SOURCE_DIR, "host", "demo", "sample.ogg"), "rb") as f:
            cls.ogg = f.read()
        cls.body = wt.random_bytes(200000, seed=5)
        cls.server = wt.LoopbackServer({"/data.bin": wt.file_route(cls.body),
                                        "/sample.ogg": wt.file_route(cls.ogg, "audio/ogg")})
        cls.rows = []

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        wt.print_table("The Windows zip (%s) in a fresh 64-bit Wine prefix" % os.path.basename(cls.zip),
                       ["width", "step", "result"], cls.rows)

    def binary(self, width, name):
        return os.path.join(self.root, width, name)

    def test_contents(self):
        for path in ["x86/inetsource.dll", "x86/inetsrc.exe", "x64/inetsource.dll", "x64/inetsrc.exe",
                     "include/inetsource/inetsource.h", "include/inetsource/inetsource.idl",
                     "docs/interfaces.md", "docs/inetsrc.txt", "examples/example_host.cpp", "LICENSE",
                     "README.txt"]:
            self.assertTrue(os.path.isfile(os.path.join(self.root, path)), path)
        for width, machine in (("x86", "pei-i386"), ("x64", "pei-x86-64")):
            for name in ("inetsource.dll", "inetsrc.exe"):
                dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-f", self.binary(width, name)],
                                      capture_output=True, text=True, check=True).stdout
                self.assertIn("file format " + machine, dump, name)

    def test_readme_and_manual_for_a_windows_reader(self):
        version = re.search(r"inetsource-(\d+\.\d+\.\d+)-windows", self.zip).group(1)
        says = {
            "README.txt": ["inetsource " + version, "inetsource-%s-setup.exe" % version,
                           "C:\\Windows\\System32\\regsvr32 x64\\inetsource.dll",
                           "C:\\Windows\\SysWOW64\\regsvr32 x86\\inetsource.dll",
                           "C:\\Windows\\System32\\regsvr32 /u x64\\inetsource.dll",
                           "C:\\Windows\\SysWOW64\\regsvr32 /u x86\\inetsource.dll",
                           "Moving or renaming the folder", "docs\\inetsrc.txt"],
            # The manual page, rendered: its sections and every command of the host.
            "docs/inetsrc.txt": ["SYNOPSIS", "COMMANDS", "EXIT STATUS", "inetsrc get URL", "inetsrc register",
                                 "inetsrc unregister", "inetsrc filters", "inetsrc demo", "--password-file FILE"],
        }
        for name, phrases in says.items():
            with self.subTest(name):
                with open(os.path.join(self.root, name), "rb") as f:
                    data = f.read()
                self.assertEqual(data.count(b"\n"), data.count(b"\r\n"), "a line end that is not CRLF")
                # No overstrike (backspace) or terminal escape of a manual renderer, no tab.
                self.assertIsNone(re.search(rb"[^\x20-\x7e\r\n]", data), "a character that is not printable")
                text = " ".join(data.decode("ascii").split())
                for phrase in phrases:
                    self.assertIn(" ".join(phrase.split()), text)
        self.rows.append(["-", "README.txt, docs/inetsrc.txt", "CRLF, printable, the commands they describe"])

    def test_both_widths_register_fetch_and_unregister(self):
        for width, regsvr32, view, compiler in WIDTHS:
            with self.subTest(width):
                dll = self.binary(width, "inetsource.dll")
                result = wt.wine(regsvr32, "/s", wt.windows_path(dll))
                self.assertEqual(result.code, 0, result.err)
                self.assertEqual((registered_path(view) or "").lower(), wt.windows_path(dll).lower())
                self.rows.append([width, "regsvr32", "registered in the %s-bit view" % view[-2:]])

                out = os.path.join(wt.TMP, "get-%s.bin" % width)
                result = wt.wine(self.binary(width, "inetsrc.exe"), "get", self.server.url("/data.bin"),
                                 "-o", wt.windows_path(out), "--quiet")
                self.assertEqual(result.code, 0, result.err)
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), self.body)
                self.rows.append([width, "inetsrc.exe get", "%d bytes, equal" % len(self.body)])

                self.check_example(width, compiler)
                self.check_version_resources(width, compiler)

                result = wt.wine(regsvr32, "/u", "/s", wt.windows_path(dll))
                self.assertEqual(result.code, 0, result.err)
                self.assertIsNone(registered_path(view))
                self.rows.append([width, "regsvr32 /u", "removed"])

    def check_version_resources(self, width, compiler):
        """The shipped binaries' version resources, read back with GetFileVersionInfo."""
        exe = os.path.join(wt.TMP, "version-query-%s.exe" % width)
        build = subprocess.run([compiler, "-std=c++17", "-Wall", "-Wextra", "-Werror",
                                os.path.join(pu.SOURCE_DIR, "tests", "wine", "version_query.cpp"), "-o", exe,
                                "-static", "-lversion"], capture_output=True, text=True)
        self.assertEqual(build.returncode, 0, build.stderr)
        version = re.search(r"inetsource-(\d+\.\d+\.\d+)-windows", self.zip).group(1)
        for name in ("inetsource.dll", "inetsrc.exe"):
            result = wt.wine(exe, wt.windows_path(self.binary(width, name)))
            self.assertEqual(result.code, 0, result.err)
            strings = dict(line.split("=", 1) for line in result.lines()[1:])
            self.assertEqual(strings.get("FileVersion"), version + ".0", name)
            self.assertEqual(strings.get("OriginalFilename"), name)
        self.rows.append([width, "version resources", "FileVersion %s.0 in both" % version])

    def check_example(self, width, compiler):
        """The example host built from the zip's header alone, run against the Ogg sample."""
        exe = os.path.join(wt.TMP, "example-%s.exe" % width)
        build = subprocess.run([compiler, "-std=c++17", "-Wall", "-Wextra", "-Werror",
                                "-I", os.path.join(self.root, "include"),
                                os.path.join(self.root, "examples", "example_host.cpp"), "-o", exe,
                                "-static", "-lstrmiids", "-lole32", "-loleaut32", "-luuid"],
                               capture_output=True, text=True)
        self.assertEqual(build.returncode, 0, build.stderr)
        out = os.path.join(wt.TMP, "example-%s.ogg" % width)
        result = wt.wine(exe, self.server.url("/sample.ogg"), wt.windows_path(out))
        self.assertEqual(result.code, 0, result.err + wt.text(result.out))
        match = REPORT.search(wt.text(result.out))
        self.assertIsNotNone(match, wt.text(result.out))
        self.assertEqual(int(match.group(1)), len(self.ogg))
        self.assertEqual(match.group(3), "audio/ogg")
        with open(out, "rb") as f:
            self.assertEqual(f.read(), self.ogg)
        self.rows.append([width, "example host from the zip's header", match.group(0)])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
