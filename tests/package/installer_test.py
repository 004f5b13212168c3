"""The setup program from scripts/package in a fresh Wine prefix, run by scripts/wine-test:
with --win64 a 64-bit system, without it a 32-bit one. A silent install (/S) puts each
width's files into the Program Files folder of that width (the same bytes as the zip's),
registers each DLL in its registry view with a path into that folder, and writes the
Add/Remove Programs entry; each installed inetsrc.exe fetches a URL through the registered
filter, and its demo runs and leaves that registration alone. The entry's silent uninstall
leaves no file, no key and no entry, and leaves alone a registration that names another
copy of the DLL. A registration that fails (the filter mapper disabled) fails a silent
install with exit code 2 and leaves nothing."""

import os
import re
import sys
import time
import unittest
import zipfile

import package_util as pu

wt = pu.winetest

UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\inetsource"
CLASS_KEY = "HKCR\\CLSID\\" + wt.CLSID
# Where the filter mapper keeps filters registered without a category.
MAPPER_KEY = "HKCR\\CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\" + wt.CLSID
VALUE = re.compile(r"^\s+(\(Default\)|\S+)\s+(REG_\w+)\s+(.*)$")
# The registry view in which reg reads what a DLL of each width registered.
VIEW = {"x64": ["/reg:64"], "x86": ["/reg:32"] if wt.WIN64 else []}
# Registering the filter needs the filter mapper (quartz); without it DllRegisterServer fails.
NO_MAPPER = "quartz=d;" + os.environ.get("WINEDLLOVERRIDES", "")


def reg_values(key, view):
    """The key's values ({name: data}), or None when there is no such key."""
    result = wt.wine("reg", "query", key, *view)
    if result.code != 0:
        return None
    values = {}
    for line in wt.text(result.out).split("\n"):
        match = VALUE.match(line)
        if match:
            values[match.group(1)] = match.group(3).strip()
    return values


def drive_c(windows_path):
    """The Linux path of a path on the prefix's drive C:."""
    assert windows_path[:3].upper() == "C:\\", windows_path
    return os.path.join(os.environ["WINEPREFIX"], "drive_c", *windows_path[3:].split("\\"))


def files_below(folder):
    """Every file below the folder, as paths relative to it with / separators."""
    found = set()
    for top, _, names in os.walk(folder):
        for name in names:
            found.add(os.path.relpath(os.path.join(top, name), folder).replace(os.sep, "/"))
    return found


def wait_until(condition, seconds):
    """Whether the condition came true within the time, tested every fifth of a second."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.2)
    return True


class InstallerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not wt.TMP:
            raise SystemExit("run through scripts/wine-test (with --win64 for a 64-bit system)")
        cls.setup = pu.find_package("-setup.exe")
        cls.version = re.search(r"inetsource-(\d+\.\d+\.\d+)-setup", cls.setup).group(1)
        with zipfile.ZipFile(pu.find_package("-windows.zip")) as archive:
            top = archive.namelist()[0].split("/")[0]
            cls.zip_files = {name[len(top) + 1:]: archive.read(name) for name in archive.namelist()
                             if not name.endswith("/")}
        cls.main = "C:\\Program Files\\inetsource"
        # width, folder, regsvr32 of that width (for a registration of another copy)
        if wt.WIN64:
            cls.widths = [("x64", cls.main, "regsvr32"),
                          ("x86", "C:\\Program Files (x86)\\inetsource", "C:\\windows\\syswow64\\regsvr32.exe")]
        else:
            cls.widths = [("x86", cls.main, "regsvr32")]
        cls.body = wt.random_bytes(150000, seed=9)
        cls.server = wt.LoopbackServer({"/data.bin": wt.file_route(cls.body)})
        cls.rows = []

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        system = "64-bit" if wt.WIN64 else "32-bit"
        wt.print_table("The setup program (%s, %.1f MiB) in a fresh %s Wine prefix"
                       % (os.path.basename(cls.setup), os.path.getsize(cls.setup) / 2**20, system),
                       ["step", "result"], cls.rows)

    def install(self, env=None):
        started = time.monotonic()
        result = wt.run(["wine", self.setup, "/S"], env=env)
        return result, time.monotonic() - started

    def uninstall(self):
        """Runs the entry's QuietUninstallString and waits for the uninstaller, which copies
        itself away and goes on after the program started returns."""
        entry = reg_values(UNINSTALL_KEY, VIEW["x64"] if wt.WIN64 else [])
        match = re.fullmatch(r'"([^"]+)" (.*)', entry["QuietUninstallString"])
        started = time.monotonic()
        result = wt.wine(match.group(1), *match.group(2).split())
        self.assertEqual(result.code, 0, result.err)
        done = wait_until(lambda: not os.path.exists(drive_c(self.main)) and self.entry() is None, 60)
        self.assertTrue(done, "the uninstaller did not finish within 60 s: %s" % files_below(drive_c(self.main)))
        return time.monotonic() - started

    def entry(self):
        return reg_values(UNINSTALL_KEY, VIEW["x64"] if wt.WIN64 else [])

    def expect_nothing_installed(self):
        for width, folder, _ in self.widths:
            self.assertFalse(os.path.exists(drive_c(folder)), "left: %s" % files_below(drive_c(folder)))
            for key in (CLASS_KEY, MAPPER_KEY):
                self.assertIsNone(reg_values(key, VIEW[width]), "left in the %s view: %s" % (width, key))
        self.assertIsNone(self.entry())

    def expected_files(self):
        """What the installer puts where: {(folder, relative path): bytes}, from the zip."""
        folders = {width: folder for width, folder, _ in self.widths}
        expected = {}
        for name, data in self.zip_files.items():
            width, _, rest = name.partition("/")
            if width in ("x64", "x86"):
                if width in folders:
                    expected[(folders[width], rest)] = data
            else:
                expected[(self.main, name)] = data
        return expected

    def test_1_failed_registration_fails_the_install_and_leaves_nothing(self):
        result, seconds = self.install(env=dict(os.environ, WINEDLLOVERRIDES=NO_MAPPER))
        self.assertEqual(result.code, 2, result.err)
        self.expect_nothing_installed()
        self.rows.append(["setup /S, filter mapper disabled", "exit 2, nothing left (%.1f s)" % seconds])

    def test_2_install_fetch_demo_uninstall(self):
        self.expect_nothing_installed()
        result, seconds = self.install()
        self.assertEqual(result.code, 0, result.err)
        self.rows.append(["setup /S", "exit 0 in %.1f s" % seconds])

        expected = self.expected_files()
        for folder in {folder for folder, _ in expected}:
            wanted = {name for f, name in expected if f == folder} | ({"uninstall.exe"} if folder == self.main else set())
            self.assertEqual(files_below(drive_c(folder)), wanted, folder)
        for (folder, name), data in expected.items():
            with open(os.path.join(drive_c(folder), *name.split("/")), "rb") as f:
                self.assertTrue(f.read() == data, "%s\\%s differs from the zip's" % (folder, name))
        self.rows.append(["files", "%d, as in the zip, in %s" % (len(expected), ", ".join(f for _, f, _ in self.widths))])

        entry = self.entry()
        self.assertIsNotNone(entry, "no Add/Remove Programs entry")
        uninstaller = self.main + "\\uninstall.exe"
        total_kib = sum(len(data) for data in expected.values()) / 1024
        self.assertEqual(entry.get("DisplayName"), "inetsource")
        self.assertEqual(entry.get("DisplayVersion"), self.version)
        self.assertEqual(entry.get("Publisher"), "The inetsource developers")
        self.assertEqual(entry.get("UninstallString"), '"%s"' % uninstaller)
        self.assertEqual(entry.get("QuietUninstallString"), '"%s" /S' % uninstaller)
        self.assertEqual(entry.get("InstallLocation"), self.main)
        self.assertLessEqual(abs(int(entry.get("EstimatedSize", "0"), 16) - total_kib), 4, entry)
        self.rows.append(["Add/Remove Programs entry", "%s %s, %s KiB" % (entry["DisplayName"], entry["DisplayVersion"],
                                                                          int(entry["EstimatedSize"], 16))])

        for width, folder, _ in self.widths:
            with self.subTest(width):
                dll = folder + "\\inetsource.dll"
                server = reg_values(CLASS_KEY + "\\InprocServer32", VIEW[width]) or {}
                self.assertEqual(server.get("(Default)", "").lower(), dll.lower())
                self.assertEqual(server.get("ThreadingModel"), "Both")
                self.assertIsNotNone(reg_values(MAPPER_KEY, VIEW[width]), "not in the filter mapper")
                self.rows.append([width + " registration", dll])

                out = os.path.join(wt.TMP, "installed-%s.bin" % width)
                result = wt.wine(folder + "\\inetsrc.exe", "get", self.server.url("/data.bin"),
                                 "-o", wt.windows_path(out), "--quiet")
                self.assertEqual(result.code, 0, result.err)
                with open(out, "rb") as f:
                    self.assertTrue(f.read() == self.body, "the fetched bytes differ")
                self.rows.append([width + " inetsrc.exe get", "%d bytes, equal" % len(self.body)])

                result = wt.wine(folder + "\\inetsrc.exe", "demo")
                self.assertEqual(result.code, 0, result.err + wt.text(result.out))
                self.assertIn("matches the sample byte for byte", wt.text(result.out))
                self.assertEqual((reg_values(CLASS_KEY + "\\InprocServer32", VIEW[width]) or {}).get("(Default)"),
                                 server.get("(Default)"), "the demo changed the registration")
                self.rows.append([width + " inetsrc.exe demo", "exit 0, registration unchanged"])

        seconds = self.uninstall()
        self.expect_nothing_installed()
        self.rows.append(["uninstall.exe /S (QuietUninstallString)", "no file, key or entry left (%.1f s)" % seconds])

    def test_3_uninstall_leaves_a_registration_of_another_copy(self):
        width, _, regsvr32 = self.widths[-1]
        other = os.path.join(wt.TMP, "other", width)
        os.makedirs(other)
        with open(os.path.join(other, "inetsource.dll"), "wb") as f:
            f.write(self.zip_files[width + "/inetsource.dll"])
        other_dll = wt.windows_path(os.path.join(other, "inetsource.dll"))
        result, _ = self.install()
        self.assertEqual(result.code, 0, result.err)
        result = wt.wine(regsvr32, "/s", other_dll)
        self.assertEqual(result.code, 0, result.err)
        self.uninstall()
        server = reg_values(CLASS_KEY + "\\InprocServer32", VIEW[width]) or {}
        self.assertEqual(server.get("(Default)", "").lower(), other_dll.lower(), "the other copy's registration went")
        self.assertFalse(os.path.exists(drive_c(self.main)))
        self.rows.append(["uninstall, %s DLL registered from elsewhere" % width, "that registration kept"])
        result = wt.wine(regsvr32, "/u", "/s", other_dll)
        self.assertEqual(result.code, 0, result.err)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
