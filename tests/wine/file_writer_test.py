"""The internet source filter with the media runtime's own File Writer downstream, under
Wine: a third-party input pin and allocator. Whole fetches (with what the filter reports
through IInternetSourceInfo and IAMOpenProgress), where the writer puts samples whose
time stamps are out of order, and a stop while the download is stalled."""

import os
import sys
import unittest

import winetest as wt

BODY = wt.random_bytes(300001, 11)
CHUNKED = wt.random_bytes(50000, 12)
SECRET = wt.random_bytes(20000, 13)
STALLED = wt.random_bytes(100000, 14)
FLAC = b"fLaC" + wt.random_bytes(9000, 15)
with open(os.path.join(wt.SOURCE_DIR, "host", "demo", "sample.ogg"), "rb") as f:
    OGG = f.read()

ROUTES = {
    "/file.bin": wt.file_route(BODY),
    "/empty": wt.file_route(b""),
    "/chunked": wt.chunked_route(CHUNKED, [8193, 1, 4000]),
    "/moved": wt.redirect_route(301, "/file.bin"),
    "/secret": wt.basic_route("alice", "s3cret-word", SECRET),
    "/sample.ogg": wt.file_route(OGG),
    "/tone.flac": wt.file_route(FLAC),
    "/stall": wt.stall_route(STALLED, 10 << 20),
}

# A stop that takes longer than this hung.
STOP_BOUND_MS = 2000


class Fetch:
    def __init__(self, name, path, body, content_type="unknown", header_length=0, args=()):
        self.name = name
        self.path = path
        self.body = body                    # what the file must hold
        self.content_type = content_type    # GetContentType after the run
        self.header_length = header_length  # GetHeaderLength after the run
        self.args = list(args)


FETCHES = [
    Fetch("file", "/file.bin", BODY),
    Fetch("empty body", "/empty", b""),
    Fetch("chunked", "/chunked", CHUNKED),
    Fetch("redirect 301", "/moved", BODY),
    Fetch("basic auth", "/secret", SECRET, args=["--user", "alice", "--password", "s3cret-word"]),
    Fetch("ogg", "/sample.ogg", OGG, "audio/ogg", 57),
    Fetch("flac", "/tone.flac", FLAC, "audio/flac", 0),
]


def values(lines):
    """{"event": "1", "progress": "300001 0", ...} from the program's output."""
    found = {}
    for line in lines:
        for key in ("event", "progress", "content type", "header length", "received", "stop", "load",
                    "layout"):
            if line.startswith(key + " "):
                found[key] = line[len(key) + 1:]
    return found


class FileWriterTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        wt.check_environment()
        cls.server = wt.LoopbackServer(ROUTES)
        cls.rows = []
        wt.register_with_wine()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        wt.print_table("File Writer downstream (Wine)", ["case", "result"], cls.rows)

    def graph(self, path, out, *args, timeout=wt.PROGRAM_TIMEOUT):
        return wt.wine(wt.program("file_writer_graph"), self.server.url(path), wt.windows_path(out), *args,
                       timeout=timeout)

    def test_whole_fetches_and_what_the_filter_reports(self):
        for fetch in FETCHES:
            with self.subTest(fetch.name):
                out = os.path.join(wt.TMP, "writer-%d.out" % FETCHES.index(fetch))
                result = self.graph(fetch.path, out, *fetch.args)
                where = "%s: %s %s" % (fetch.name, result.lines(), result.err)
                self.assertEqual(result.code, 0, where)
                got = values(result.lines())
                self.assertEqual(got.get("event"), "1", where)  # EC_COMPLETE
                current, total = got.get("progress", "- -").split()
                self.assertEqual(int(current), len(fetch.body), where)
                # The total is the Content-Length; a chunked body has none.
                self.assertEqual(int(total), 0 if fetch.path == "/chunked" else len(fetch.body), where)
                self.assertEqual(got.get("content type"), fetch.content_type, where)
                self.assertEqual(int(got.get("header length", "-1")), fetch.header_length, where)
                with open(out, "rb") as f:
                    written = f.read()
                self.assertEqual(len(written), len(fetch.body), where)
                self.assertTrue(written == fetch.body, "bytes differ: " + where)
                self.rows.append([fetch.name, "%d bytes identical, progress %s, %s, header %s" % (
                    len(written), got["progress"], got["content type"], got["header length"])])

    def test_load_of_a_missing_resource_fails(self):
        result = self.graph("/missing", os.path.join(wt.TMP, "missing.out"))
        self.assertEqual(result.code, 2, result.err)
        self.assertIn("load", values(result.lines()))
        self.assertFalse(os.path.exists(os.path.join(wt.TMP, "missing.out")))
        self.rows.append(["not found 404", "Load failed: " + values(result.lines())["load"]])

    def test_writer_places_samples_at_their_time_stamps(self):
        # Observed with Wine 8.0: the File Writer seeks to each sample's start time, so
        # blocks delivered out of order land where their stamps say.
        out = os.path.join(wt.TMP, "positions.out")
        result = wt.wine(wt.program("file_writer_positions"), wt.windows_path(out))
        self.assertEqual(result.code, 0, result.err)
        self.assertEqual(values(result.lines()).get("layout"), "positions", result.lines())
        self.rows.append(["out-of-order time stamps", "written at their positions"])

    def test_stop_while_the_download_is_stalled(self):
        out = os.path.join(wt.TMP, "stalled.out")
        result = self.graph("/stall", out, "--stop-after", "8192")
        got = values(result.lines())
        self.assertGreaterEqual(int(got.get("received", "0")), 8192, result.lines())
        code, milliseconds = got["stop"].split()
        self.assertEqual(code, "0x00000000", result.lines())
        self.assertLess(float(milliseconds), STOP_BOUND_MS)
        with open(out, "rb") as f:
            written = f.read()
        self.assertTrue(STALLED.startswith(written), "not a prefix of the stream")
        self.rows.append(["stop while stalled", "Stop 0x00000000 in %s ms, %d bytes written" % (
            milliseconds, len(written))])

if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
