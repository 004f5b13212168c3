"""The example host of examples/ under Wine: built from the SDK header and the system's
headers alone, it creates the registered filter, loads a URL, runs it into Wine's File
Writer and prints the completion event, QueryProgress and GetContentType; a URL the
server refuses makes its Load fail. And the SDK header from C (the table of slots) and
from C++ (__uuidof, two translation units)."""

import os
import re
import sys
import unittest

import winetest as wt

EXAMPLE = os.environ.get("WINE_TEST_EXAMPLE", "")
# The same example built against the header widl generates from inetsource.idl.
EXAMPLE_IDL = os.environ.get("WINE_TEST_EXAMPLE_IDL", "")
REPORT = re.compile(r"event (\d+), (\d+) of (\d+) bytes, content type (\S+)")


class ExampleHostTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        wt.check_environment()
        if not EXAMPLE:
            raise SystemExit("WINE_TEST_EXAMPLE is not set")
        wt.register_with_wine()
        with open(os.path.join(wt.SOURCE_DIR, "host", "demo", "sample.ogg"), "rb") as f:
            cls.ogg = f.read()
        cls.data = wt.random_bytes(100000, seed=7)
        cls.server = wt.LoopbackServer({
            "/sample.ogg": wt.file_route(cls.ogg, "audio/ogg"),
            "/data.bin": wt.file_route(cls.data),
            "/missing": wt.not_found_route(),
        })
        cls.rows = []

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        wt.print_table("Example host (Wine%s)" % (" 64-bit" if wt.WIN64 else ""),
                       ["URL", "exit", "output"], cls.rows)

    def fetch(self, path, example=EXAMPLE):
        out = os.path.join(wt.TMP, "example" + path.replace("/", "_"))
        result = wt.wine(example, self.server.url(path), wt.windows_path(out))
        label = path if example == EXAMPLE else path + " (header from the IDL)"
        self.rows.append([label, result.code, " / ".join(result.lines())])
        return result, out

    def test_fetches_and_reports_what_the_filter_learnt(self):
        for path, body, content_type in (("/sample.ogg", self.ogg, "audio/ogg"),
                                         ("/data.bin", self.data, "unknown")):
            with self.subTest(path):
                result, out = self.fetch(path)
                self.assertEqual(result.code, 0, result.err + wt.text(result.out))
                match = REPORT.search(wt.text(result.out))
                self.assertIsNotNone(match, wt.text(result.out))
                event, current, total, reported_type = match.groups()
                self.assertEqual(int(event), 1)  # EC_COMPLETE
                self.assertEqual(int(current), len(body))
                self.assertIn(int(total), (0, len(body)))  # the Content-Length, where the filter reports it
                self.assertEqual(reported_type, content_type)
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), body)

    @unittest.skipUnless(EXAMPLE_IDL, "widl is not installed")
    def test_idl_gives_the_same_interface(self):
        result, out = self.fetch("/sample.ogg", EXAMPLE_IDL)
        self.assertEqual(result.code, 0, result.err + wt.text(result.out))
        self.assertIn("content type audio/ogg", wt.text(result.out))
        with open(out, "rb") as f:
            self.assertEqual(f.read(), self.ogg)

    def test_sdk_header_from_c_and_cpp(self):
        # C: the filter through the table of slots; nothing loaded yet.
        result = wt.wine(wt.program("sdk_header_c"))
        self.rows.append(["(C host, no URL)", result.code, " / ".join(result.lines())])
        self.assertEqual(result.code, 0, result.err + wt.text(result.out))
        self.assertEqual(result.lines(), ["total 0 0x00000000", "content type 0x80004005", "user 0x00000000"])
        # C++: __uuidof and two translation units.
        result = wt.wine(wt.program("sdk_header_cpp"))
        self.assertEqual((result.code, result.lines()), (0, ["uuidof ok"]), result.err)

    def test_refused_url_fails_the_load(self):
        result, _ = self.fetch("/missing")
        self.assertEqual(result.code, 1, wt.text(result.out))
        self.assertIn("Load", wt.text(result.out))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
