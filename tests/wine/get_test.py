"""inetsrc get under Wine (the Windows inetsrc.exe and inetsource.dll, Wine's filter graph
manager, COM, registry and WinINet) against a loopback server, case by case next to the
Linux build's inetsrc: each must give the expected exit code and exactly the bytes served,
so the two give the same results byte for byte."""

import os
import sys
import unittest

import winetest as wt

BODY = wt.random_bytes(300001, 1)          # not a whole number of samples
CHUNKED = wt.random_bytes(100000, 2)
SECRET = wt.random_bytes(30000, 3)
STALLED = wt.random_bytes(100000, 4)       # then silence, with 10 MiB announced
FLAC = b"fLaC" + wt.random_bytes(20000, 5)
with open(os.path.join(wt.SOURCE_DIR, "host", "demo", "sample.ogg"), "rb") as f:
    OGG = f.read()

ROUTES = {
    "/file.bin": wt.file_route(BODY),
    "/empty": wt.file_route(b""),
    "/chunked": wt.chunked_route(CHUNKED, [1, 8191, 8192, 8193, 3000]),
    "/moved": wt.redirect_route(302, "/file.bin"),
    "/secret": wt.basic_route("alice", "s3cret-word", SECRET),
    "/stall": wt.stall_route(STALLED, 10 << 20),
    "/sample.ogg": wt.file_route(OGG, "application/octet-stream"),
    "/tone.flac": wt.file_route(FLAC),
    "/silent": wt.silent_route(),
}




class Case:
    def __init__(self, name, path, expect_code, expect_body, args=(), stdout=False, prefix=False,
                 facts=None):
        self.name = name              # shown in the table
        self.path = path              # on the test server
        self.expect_code = expect_code
        self.expect_body = expect_body  # bytes written, or None for "no file left behind"
        self.args = list(args)        # extra options; "{password-file}" is replaced
        self.stdout = stdout          # -o - instead of a file
        self.prefix = prefix          # what is written is a non-empty prefix of expect_body
        self.facts = facts            # (content type, header length) in the summary, or None


CASES = [
    Case("file", "/file.bin", 0, BODY),
    Case("file to standard output", "/file.bin", 0, BODY, stdout=True),
    Case("empty body", "/empty", 0, b""),
    Case("chunked", "/chunked", 0, CHUNKED),
    Case("redirect 302", "/moved", 0, BODY),
    Case("not found 404", "/missing", 2, None),
    Case("basic auth, right password", "/secret", 0, SECRET,
         ["--user", "alice", "--password-file", "{right}"]),
    Case("basic auth, wrong password", "/secret", 2, None,
         ["--user", "alice", "--password-file", "{wrong}"]),
    Case("no credentials for basic auth", "/secret", 2, None),
    Case("max bytes 8193", "/file.bin", 0, BODY[:8193], ["--max-bytes", "8193"]),
    Case("ogg: sniffed type and header", "/sample.ogg", 0, OGG, facts=("audio/ogg", 57)),
    Case("flac: sniffed type", "/tone.flac", 0, FLAC, facts=("audio/flac", 0)),
    Case("stalled, stopped by --seconds 1", "/stall", 0, STALLED, ["--seconds", "1"], prefix=True),
    # Load waits for the head only as long as the receive time-out (30 s).
    Case("no answer to the request", "/silent", 2, None),
]


def describe(result, written):
    shown = "exit %d" % result.code if result.code is not None else "hung"
    if written is None:
        return "%s, no file (%.1f s)" % (shown, result.seconds)
    return "%s, %d bytes (%.1f s)" % (shown, len(written), result.seconds)


class GetTest(wt.SideBySideTest):
    TITLE = "inetsrc get: Linux and Wine"
    COLUMNS = ["case", "Linux", "Wine"]

    @classmethod
    def make_server(cls):
        return wt.LoopbackServer(ROUTES)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        for name, word in (("right", "s3cret-word"), ("wrong", "wrong-word")):
            with open(os.path.join(wt.TMP, name), "w") as f:
                f.write(word + "\n")

    def fetch(self, case, side):
        """Runs the case on one side ("linux" or "wine"); (result, bytes written or None)."""
        out = os.path.join(wt.TMP, "%s-%s.out" % (side, CASES.index(case)))
        name = wt.windows_path if side == "wine" else (lambda p: p)
        args = [a.replace("{right}", name(os.path.join(wt.TMP, "right")))
                 .replace("{wrong}", name(os.path.join(wt.TMP, "wrong"))) for a in case.args]
        argv = ["get", self.server.url(case.path), "-o", "-" if case.stdout else name(out)] + args
        if case.stdout:
            argv.append("--quiet")
        if side == "wine":
            result = wt.wine(wt.INETSRC_EXE, *argv, timeout=wt.PROGRAM_TIMEOUT)
        else:
            result = self.linux.run(*argv)
        if case.stdout:
            return result, result.out
        if result.code is not None:  # a killed program leaves what it had
            self.assertFalse(os.path.exists(out + ".part"), "%s left %s.part" % (side, out))
        if not os.path.exists(out):
            return result, None
        with open(out, "rb") as f:
            return result, f.read()

    def check(self, case, side, result, written):
        where = "%s, %s: %s" % (case.name, side, result.err.strip())
        self.assertEqual(result.code, case.expect_code, where)
        if case.expect_body is None:
            self.assertIsNone(written, where)
        elif case.prefix:
            self.assertIsNotNone(written, where)
            self.assertGreaterEqual(len(written), 8192, where)
            self.assertTrue(case.expect_body.startswith(written), "not a prefix: " + where)
        else:
            self.assertIsNotNone(written, where)
            self.assertEqual(len(written), len(case.expect_body), where)
            self.assertTrue(written == case.expect_body, "bytes differ: " + where)
        if case.facts is not None:
            self.assertEqual(wt.summary_facts(result.err), case.facts, where)

    def test_cases(self):
        for case in CASES:
            with self.subTest(case.name):
                row = [case.name, "not run", "failed"]
                self.rows.append(row)
                if self.linux is not None:
                    result, linux_written = self.fetch(case, "linux")
                    row[1] = describe(result, linux_written)
                    self.check(case, "linux", result, linux_written)
                result, wine_written = self.fetch(case, "wine")
                row[2] = describe(result, wine_written)
                self.check(case, "wine", result, wine_written)
                if self.linux is not None and not case.prefix:
                    self.assertTrue(linux_written == wine_written, case.name + ": Linux and Wine differ")
                if case.facts is not None:
                    row[2] += ", %s %d" % case.facts
                    if self.linux is not None:
                        row[1] += ", %s %d" % case.facts


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
