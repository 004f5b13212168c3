"""Self-registration under Wine: the library registered by Wine's regsvr32 and by
inetsrc.exe register writes its class keys into Wine's registry (read back with
wine reg query) and its filter into the filter mapper (found by IFilterMapper2::
EnumMatchingFilters for an output pin of MEDIATYPE_Stream); unregistering removes both."""

import re
import struct
import sys
import unittest

import winetest as wt

CLASS_KEY = "HKCR\\CLSID\\" + wt.CLSID
# Where the filter mapper keeps filters registered without a category.
INSTANCE_KEY = "HKCR\\CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\" + wt.CLSID
MERIT_UNLIKELY = 0x00400000
VALUE = re.compile(r"^\s+(\(Default\)|\S+)\s+(REG_\w+)\s+(.*)$")


def reg_query(key):
    """(exit code, {subkey path: {value name: value}}) of wine reg query KEY /s."""
    result = wt.wine("reg", "query", key, "/s", *wt.REG_VIEW)
    keys, current = {}, None
    for line in wt.text(result.out).split("\n"):
        if line.startswith("HKEY_"):
            current = keys.setdefault(line.strip(), {})
        else:
            match = VALUE.match(line)
            if match and current is not None:
                current[match.group(1)] = match.group(3).strip()
    return result.code, keys


def mapper_finds_filter():
    result = wt.wine(wt.program("mapper_query"))
    if result.code != 0:
        raise AssertionError("mapper_query failed: " + result.err)
    return any(line.split("\t") == [wt.CLSID, wt.FILTER_NAME] for line in result.lines())


REGISTRARS = [
    ("regsvr32", lambda: wt.wine("regsvr32", "/s", wt.windows_path(wt.DLL)),
     lambda: wt.wine("regsvr32", "/u", "/s", wt.windows_path(wt.DLL))),
    ("inetsrc register", lambda: wt.wine(wt.INETSRC_EXE, "register", wt.windows_path(wt.DLL)),
     lambda: wt.wine(wt.INETSRC_EXE, "unregister", wt.windows_path(wt.DLL))),
]


class RegistrationTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        wt.check_environment()
        cls.rows = []

    @classmethod
    def tearDownClass(cls):
        wt.print_table("Registration (Wine)", ["registrar", "registered", "unregistered"], cls.rows)

    def expect_registered(self):
        code, keys = reg_query(CLASS_KEY)
        self.assertEqual(code, 0, "no class key")
        root = "HKEY_CLASSES_ROOT\\CLSID\\" + wt.CLSID
        self.assertEqual(keys.get(root, {}).get("(Default)"), wt.FILTER_NAME, keys)
        server = keys.get(root + "\\InprocServer32", {})
        self.assertEqual(server.get("(Default)", "").lower(), wt.windows_path(wt.DLL).lower(), keys)
        self.assertEqual(server.get("ThreadingModel"), "Both", keys)

        code, keys = reg_query(INSTANCE_KEY)
        self.assertEqual(code, 0, "the filter mapper holds no entry")
        entry = keys.get(INSTANCE_KEY.replace("HKCR", "HKEY_CLASSES_ROOT"), {})
        self.assertEqual(entry.get("FriendlyName"), wt.FILTER_NAME, entry)
        # FilterData: version, merit, pin count, ... (little-endian DWORDs).
        version, merit, pins = struct.unpack_from("<III", bytes.fromhex(entry.get("FilterData", "")))
        self.assertEqual((version, merit, pins), (2, MERIT_UNLIKELY, 1), entry)
        self.assertTrue(mapper_finds_filter(), "EnumMatchingFilters does not list the filter")

    def expect_unregistered(self):
        self.assertNotEqual(reg_query(CLASS_KEY)[0], 0, "the class key is still there")
        self.assertNotEqual(reg_query(INSTANCE_KEY)[0], 0, "the filter mapper's entry is still there")
        self.assertFalse(mapper_finds_filter(), "EnumMatchingFilters still lists the filter")

    def test_register_and_unregister(self):
        for name, register, unregister in REGISTRARS:
            with self.subTest(name):
                row = [name, "failed", "not run"]
                self.rows.append(row)
                self.expect_unregistered()
                result = register()
                self.assertEqual(result.code, 0, result.err)
                self.expect_registered()
                row[1] = "class keys, mapper entry (merit 0x%x), found by EnumMatchingFilters" % MERIT_UNLIKELY
                result = unregister()
                self.assertEqual(result.code, 0, result.err)
                row[2] = "failed"
                self.expect_unregistered()
                row[2] = "both removed"

    def test_registrations_at_once_all_succeed(self):
        # Several regsvr32 processes registering the same library at once.
        processes = 8
        commands = [["wine", "regsvr32", "/s", wt.windows_path(wt.DLL)]] * processes
        codes = wt.run_at_once(commands)
        row = ["%d x regsvr32 at once" % processes, "failed", "not run"]
        self.rows.append(row)
        self.assertEqual(codes, [0] * processes)
        self.expect_registered()
        row[1] = "all succeeded, one complete entry"
        result = wt.wine("regsvr32", "/u", "/s", wt.windows_path(wt.DLL))
        self.assertEqual(result.code, 0, result.err)
        self.expect_unregistered()
        row[2] = "both removed"

    def test_linux_build_registers_the_same_way(self):
        # The Linux column: the same library registered into the Linux platform's registry
        # and listed by its filter mapper (through inetsrc filters).
        linux = wt.LinuxHost.find()
        if linux is None:
            self.skipTest("no Linux build at " + wt.LINUX_BUILD)
        row = ["Linux: inetsrc register", "failed", "not run"]
        self.rows.append(row)

        def listed():
            result = linux.run("filters")
            self.assertEqual(result.code, 0, result.err)
            return any(line.split(None, 1) == [wt.CLSID, wt.FILTER_NAME] for line in result.lines())

        self.assertFalse(listed())
        result = linux.run("register")
        self.assertEqual(result.code, 0, result.err)
        self.assertTrue(listed(), "the Linux filter mapper does not list the filter")
        row[1] = "listed by the filter mapper"
        result = linux.run("unregister")
        self.assertEqual(result.code, 0, result.err)
        self.assertFalse(listed(), "still listed after unregister")
        row[2] = "removed"

    def test_unregistered_filter_cannot_be_created(self):
        result = wt.wine(wt.INETSRC_EXE, "get", "http://127.0.0.1:9/x", "-o", wt.windows_path(wt.TMP + "/x"))
        self.assertEqual(result.code, 4, result.err)
        self.assertIn("inetsrc register", result.err)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
