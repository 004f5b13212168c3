"""What a hostile server's text becomes in inetsrc get's messages, under Wine (inetsrc.exe,
inetsource.dll and Wine's WinINet) next to the Linux build's inetsrc, with curl's answer to
the same server for the record: a reason phrase holding terminal commands is printed with
its control characters written out, a head too large for the HTTP client and a reset are
said in words, and -O never makes a file name of a URL's control characters or separators
(no request is made then). Each case checks every side's exit code, message and file."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import winetest as wt

BODY = wt.random_bytes(100000, 51)
REASON = b"Not\x1b]0;pwned\x07 Fo\x08und\x1b[2J\rgone"
SHOWN_REASON = "HTTP 404 Not\\x1B]0;pwned\\x07 Fo\\x08und\\x1B[2J\\x0Dgone"
TOO_LARGE = "the server's answer head is too large"
MANY_FIELDS = b"".join(b"X-Filler-%d: %s\r\n" % (i, b"f" * 1000) for i in range(1100))

ROUTES = {
    "/reason": wt.raw_route(b"HTTP/1.1 404 " + REASON + b"\r\nContent-Length: 0\r\n\r\n"),
    # 0x9B alone is CSI to an 8-bit terminal; C2 9B is U+009B, the same in UTF-8.
    "/reason-c1": wt.raw_route(b"HTTP/1.1 500 a\x9b2J b\xc2\x9b2J\r\nContent-Length: 0\r\n\r\n"),
    "/head-line": wt.raw_route(b"HTTP/1.1 200 OK\r\nX-Huge: " + b"h" * (10 << 20) +
                               b"\r\nContent-Length: 5\r\n\r\nhello"),
    "/head-fields": wt.raw_route(b"HTTP/1.1 200 OK\r\n" + MANY_FIELDS + b"Content-Length: 5\r\n\r\nhello"),
    "/reset": wt.raw_route(b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + BODY[:20000], reset=True),
    "/tone%20a.bin": wt.file_route(BODY),
}


class Side:
    """What one side must give: an exit code, words in its message (None: no message
    checked), and the bytes of the file it leaves (None: none)."""

    def __init__(self, code, says=None, body=None):
        self.code = code
        self.says = says
        self.body = body


class Case:
    def __init__(self, name, path, linux, wine, remote_name=False, file_name=None, fetched=True,
                 curl_args=()):
        self.name = name
        self.path = path                # on the server
        self.linux = linux              # what the Linux build must give
        self.wine = wine                # and the Windows build under Wine
        self.remote_name = remote_name  # -O instead of -o FILE
        self.file_name = file_name      # with -O: the file it must write (None: none at all)
        self.fetched = fetched          # False: no request may reach the server
        self.curl_args = list(curl_args)


def both(side):
    return side, side


CASES = [
    Case("reason with ESC, OSC, BEL, BS, CR", "/reason", *both(Side(2, SHOWN_REASON)), curl_args=["-f"]),
    # Wine's WinINet reads the reason through the ANSI code page: 0x9B and C2 9B are text
    # there ("\u203a", "\u00c2\u203a"), which is printed as it is.
    Case("reason with C1 controls", "/reason-c1", Side(2, "HTTP 500 a\\x9B2J b\\x9B2J"),
         Side(2, "HTTP 500 a\u203a2J b\u00c2\u203a2J"), curl_args=["-f"]),
    # Wine's WinINet takes a head of any size; the body after it is delivered as sent.
    Case("head line of 10 MiB", "/head-line", Side(2, TOO_LARGE), Side(0, body=b"hello")),
    Case("head of 1.1 MB in 1100 fields", "/head-fields", Side(2, TOO_LARGE), Side(0, body=b"hello")),
    Case("reset mid-body", "/reset", *both(Side(2, "of 100000 bytes: connection reset"))),
    Case("-O of a plain name", "/tone%20a.bin", *both(Side(0)), remote_name=True, file_name="tone a.bin"),
    Case("-O of %0A (LF)", "/a%0Ab.bin", *both(Side(1, "'a\\x0Ab.bin' holds a control character")),
         remote_name=True, fetched=False),
    Case("-O of %1B[2J (ESC)", "/a%1B%5B2J.bin", *both(Side(1, "'a\\x1B[2J.bin' holds a control character")),
         remote_name=True, fetched=False),
    Case("-O of %2F.. (separator)", "/a%2F..%2Fb.bin", *both(Side(1, "is not the name of a file")),
         remote_name=True, fetched=False),
]


def control_characters(text):
    """The control characters in a message, its final line end aside."""
    return [c for c in text.rstrip("\n") if ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F]


def describe(result, written, asked):
    shown = "exit %d" % result.code if result.code is not None else "hung"
    if written is not None:
        shown += ", %d bytes" % len(written)
    if not asked:
        shown += ", no request"
    if result.code:  # why, in inetsrc's words: after "inetsrc: cannot open URL: " and the like
        said = result.err.strip().split("\n")[-1].split("; partial data")[0].split("; name the file")[0]
        shown += ", " + said.split(": ", 2)[-1]
    return shown


class HostileTextTest(wt.SideBySideTest):
    TITLE = "Hostile server text: Linux, Wine, and curl on the same server"
    COLUMNS = ["case", "Linux", "Wine", "curl"]

    @classmethod
    def make_server(cls):
        return wt.LoopbackServer(ROUTES)

    def fetch(self, case, side):
        """Runs the case on one side in a directory of its own; (result, file written or
        None, the names left in the directory)."""
        folder = tempfile.mkdtemp(prefix="%s-%d-" % (side, CASES.index(case)), dir=wt.TMP)
        out = os.path.join(folder, "out.bin")
        name = wt.windows_path if side == "wine" else (lambda p: p)
        argv = ["get", self.server.url(case.path)] + (["-O"] if case.remote_name else ["-o", name(out)])
        here = os.getcwd()
        os.chdir(folder)  # where -O writes
        try:
            result = wt.wine(wt.INETSRC_EXE, *argv) if side == "wine" else self.linux.run(*argv)
        finally:
            os.chdir(here)
        left = sorted(os.listdir(folder))
        written_name = case.file_name if case.remote_name else "out.bin"
        written = None
        if written_name is not None and written_name in left:
            with open(os.path.join(folder, written_name), "rb") as f:
                written = f.read()
        return result, written, left

    def check(self, case, side, expected, result, written, left, asked):
        where = "%s, %s: %s" % (case.name, side, result.err.strip())
        self.assertEqual(result.code, expected.code, where)
        if expected.says is not None:
            self.assertIn(expected.says, result.err, where)
        self.assertEqual(control_characters(result.err), [], "a control character in the message: " + where)
        if case.remote_name and case.file_name is not None:
            self.assertEqual(left, [case.file_name], where)
            self.assertTrue(written == BODY, "bytes differ: " + where)
        elif expected.body is not None:
            self.assertTrue(written == expected.body, "bytes differ: " + where)
        elif expected.code != 0:
            self.assertEqual([n for n in left if not n.endswith(".part")], [], "a file was left: " + where)
        self.assertEqual(asked, case.fetched, ("no request" if case.fetched else "a request") + " reached the server: " +
                         where)

    def curl(self, case):
        if shutil.which("curl") is None:
            return "not installed"
        folder = tempfile.mkdtemp(prefix="curl-%d-" % CASES.index(case), dir=wt.TMP)
        argv = ["curl", "-sS", "--max-time", "60"] + case.curl_args
        argv += ["-O"] if case.remote_name else ["-o", os.path.join(folder, "out.bin")]
        try:
            done = subprocess.run(argv + [self.server.url(case.path)], cwd=folder, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=90)
        except subprocess.TimeoutExpired:
            return "hung"
        said = wt.text(done.stderr).strip().split("\n")[-1]
        shown = "exit %d%s" % (done.returncode, " (%s)" % said[:50] if said else "")
        if case.remote_name:
            shown += ", files %s" % ascii(sorted(os.listdir(folder)))
        return shown

    def test_cases(self):
        sides = (["linux"] if self.linux is not None else []) + ["wine"]
        for case in CASES:
            row = [case.name, "not run", "not run", self.curl(case)]
            self.rows.append(row)
            for side in sides:
                with self.subTest(case.name, side=side):
                    before = len(self.server.requests)
                    result, written, left = self.fetch(case, side)
                    asked = len(self.server.requests) > before
                    row[1 if side == "linux" else 2] = describe(result, written, asked)
                    expected = case.linux if side == "linux" else case.wine
                    self.check(case, side, expected, result, written, left, asked)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
