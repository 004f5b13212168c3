"""inetsrc get against answers that are odd but sound and URLs that are not what they seem,
under Wine's real WinINet next to the Linux build, with curl's result on the same case as a
third column: a plain HTTP/1.0 head without fields, interim answers before the final one, a
body longer than its Content-Length, heads that are huge or never end, dot segments, control
bytes in a Location, a port past 65535, percent-encoded credentials, a resumed part without
the ETag. Each side must give the same sound result, and the server must receive the same
requests from both; what it received is shown in the table."""

import base64
import os
import shutil
import sys
import unittest

import winetest as wt

BODY = wt.random_bytes(30000, 51)
RESUMED = wt.random_bytes(300001, 52)
CUT = 100000  # where the first answer of the resumable body ends
with open(os.path.join(wt.SOURCE_DIR, "host", "demo", "sample.ogg"), "rb") as f:
    OGG = f.read()


def head(status_line, *fields):
    return ("%s\r\n%s\r\n" % (status_line, "".join(f + "\r\n" for f in fields))).encode()


def chunked(body, size):
    out = b""
    for at in range(0, len(body), size):
        out += b"%x\r\n%s\r\n" % (len(body[at:at + size]), body[at:at + size])
    return out + b"0\r\n\r\n"


LENGTH = "Content-Length: %d" % len(BODY)
NO_STATUS_LINE = b"this is not a status line\r\n\r\n" + BODY
MANY_LINES = b"HTTP/1.1 200 OK\r\n" + b"".join(b"X-%d: y\r\n" % i for i in range(200000)) + \
    b"Content-Length: 5\r\n\r\nhello"

ROUTES = {
    "/secret": wt.basic_route("alice", "p@ss", BODY),
    "/a/b/r-rel": wt.redirect_route(302, "../../../../ok/100/9"),
    "/ok/100/9": wt.file_route(BODY),
    "/ok": wt.file_route(BODY),
    "/early-hints": wt.raw_route(head("HTTP/1.1 103 Early Hints", "Link: </s.css>; rel=preload") +
                                 head("HTTP/1.1 200 OK", LENGTH) + BODY),
    "/continue": wt.raw_route(head("HTTP/1.1 100 Continue") + head("HTTP/1.1 200 OK", LENGTH) + BODY),
    "/interim-chunked": wt.raw_route(head("HTTP/1.1 102 Processing") + head("HTTP/1.1 103 Early Hints", "Link: </a>") +
                                     head("HTTP/1.1 200 OK", "Transfer-Encoding: chunked") + chunked(BODY, 7000)),
    "/many-lines": wt.raw_route(MANY_LINES),
    "/dripping-head": wt.raw_route(b"HTTP/1.1 200 OK\r\n", drip=(b"X-More: yes\r\n", 0.5)),
    "/cr-location": wt.raw_route(head("HTTP/1.1 302 Found", "Location: /ok\rX", "Content-Length: 0")),
    "/past-length": wt.raw_route(head("HTTP/1.1 200 OK", "Content-Length: 100") + BODY[:200]),
    "/resumed-without-etag": wt.raw_route([
        head("HTTP/1.1 200 OK", "Content-Length: %d" % len(RESUMED), "Accept-Ranges: bytes", 'ETag: "v1"') +
        RESUMED[:CUT],
        head("HTTP/1.1 206 Partial Content", "Content-Range: bytes %d-%d/%d" % (CUT, len(RESUMED) - 1, len(RESUMED)),
             "Content-Length: %d" % (len(RESUMED) - CUT)) + RESUMED[CUT:]]),
    "/http10": wt.raw_route(head("HTTP/1.0 200 OK") + BODY),
    "/icy": wt.raw_route(head("ICY 200 OK", "icy-name: Test Radio", "Content-Type: application/ogg") + OGG),
    "/no-status-line": wt.raw_route(NO_STATUS_LINE),
    # The connection reset before the head is whole: a broken answer, never an empty body.
    "/reset-in-head": wt.raw_route(b"HTTP/1.1 200 OK\r\nContent-Le", reset=True),
}


class Case:
    def __init__(self, name, target, expect_code, expect_body, received, userinfo="", wrapped=False,
                 curl_args=(), wine=None, either=False, seconds=None, facts=None):
        self.name = name
        self.target = target            # the path asked for
        self.userinfo = userinfo        # "user:password" in the URL
        self.wrapped = wrapped          # the URL names the server's port plus 65536
        self.expect_code = expect_code  # inetsrc get's exit code
        self.expect_body = expect_body  # the file written, or None: none left
        self.received = received        # checks the server's requests; gives what to show of them
        self.curl_args = list(curl_args)
        self.wine = wine                # (code, body) expected under Wine where it cannot do as Linux
        self.either = either            # the body whole or a failure without a file, for either side
        self.seconds = seconds          # an upper bound on each side's run
        self.facts = facts              # (content type, header length) in the summary, or None


def authorization(requests):
    """The credentials of the last request that carried them, decoded."""
    given = [fields["authorization"] for _, fields in requests if "authorization" in fields]
    if not given:
        return "no credentials"
    return base64.b64decode(given[-1].split()[-1]).decode("utf-8", "replace")


def targets(requests):
    return ", ".join(line.split(" ")[1] if line.count(" ") >= 2 else repr(line) for line, _ in requests) or "nothing"


def expect(checked, shown):
    """A check of the requests: `checked(requests)` must hold; `shown(requests)` goes in the table."""
    def received(test, requests, where):
        test.assertTrue(checked(requests), "%s: the server received %r" % (where, requests))
        return shown(requests)
    return received


def last_target(wanted):
    return expect(lambda r: bool(r) and r[-1][0].split(" ")[1] == wanted, lambda r: "sent " + targets(r))


def no_control_bytes():
    return expect(lambda r: all("\r" not in line and "\x7f" not in line for line, _ in r), lambda r: "sent " + targets(r))


def credentials(wanted):
    return expect(lambda r: authorization(r) == wanted, lambda r: "got " + authorization(r))


def nothing():
    return expect(lambda r: r == [], lambda r: "sent " + targets(r))


def resumed_from(start):
    def checked(requests):
        ranges = [fields for _, fields in requests if "range" in fields]
        return len(ranges) == 1 and all(f["range"] == "bytes=%d-" % start and f.get("if-range") == '"v1"'
                                        for f in ranges)
    return expect(checked, lambda r: "; ".join("Range " + f["range"] for _, f in r if "range" in f) or "no range asked")


def anything():
    return expect(lambda r: True, lambda r: "sent " + targets(r))


CASES = [
    Case("a reset inside the head", "/reset-in-head", 2, None, anything()),
    Case("(a) alice:p%40ss@ in the URL", "/secret", 0, BODY, credentials("alice:p@ss"), userinfo="alice:p%40ss"),
    Case("(b) Location ../../../../ok/100/9 from /a/b/r-rel", "/a/b/r-rel", 0, BODY, last_target("/ok/100/9"),
         curl_args=["-L"]),
    Case("(b) /x/../ok given to Load", "/x/../ok", 0, BODY, last_target("/ok")),
    Case("(d) port past 65535 (the server's + 65536)", "/ok", 2, None, nothing(), wrapped=True),
    Case("(e) 103 Early Hints before the 200", "/early-hints", 0, BODY, last_target("/early-hints")),
    Case("(e) 100 Continue before the 200", "/continue", 0, BODY, last_target("/continue")),
    Case("(e) 102 and 103 before a chunked 200", "/interim-chunked", 0, BODY, last_target("/interim-chunked")),
    # Linux refuses a head past 1 MiB; Wine takes it. Either way Load ends soon, and no
    # byte but the body's is written.
    Case("(f) a head of 200,000 short lines", "/many-lines", 0, b"hello", anything(), either=True, seconds=20),
    # A field every half second: the head is not complete by the receive time-out (30 s).
    Case("(f) a head that never ends", "/dripping-head", 2, None, anything(), curl_args=["--max-time", "40"],
         seconds=50),
    Case("(g) a Location with a bare CR", "/cr-location", 2, None, no_control_bytes(), curl_args=["-L"]),
    Case("(h) 200 bytes after Content-Length: 100", "/past-length", 0, BODY[:100], last_target("/past-length")),
    Case("(i) a resumed 206 without the first answer's ETag", "/resumed-without-etag", 2, None, resumed_from(CUT)),
    Case("HTTP/1.0 200 OK with no field", "/http10", 0, BODY, last_target("/http10")),
    Case("ICY 200 OK: the stream only, sniffed", "/icy", 0, OGG, last_target("/icy"), facts=("audio/ogg", 57)),
    # Wine takes a reply without a status line for a bare HTTP/1.0 head, whose body it
    # then is: the filter cannot tell it from a real one, and delivers it.
    Case("no status line", "/no-status-line", 2, None, anything(),
         wine=(0, NO_STATUS_LINE[NO_STATUS_LINE.index(b"\n") + 1:])),
]


def describe(result, written):
    shown = "exit %d" % result.code if result.code is not None else "hung"
    if written is None:
        shown = "%s, no file (%.1f s)" % (shown, result.seconds)
    else:
        shown = "%s, %d bytes (%.1f s)" % (shown, len(written), result.seconds)
    if result.code:  # why, in the program's words
        said = result.err.strip().split("\n")[-1].split(";")[0].split(": ")[-1]
        shown += ", " + said[:40]
    return shown


class HostileAnswerTest(wt.SideBySideTest):
    TITLE = "Hostile answers: Linux, Wine and curl on the same case (and what the server received)"
    COLUMNS = ["case", "Linux", "Wine", "curl"]

    @classmethod
    def make_server(cls):
        return wt.LoopbackServer(ROUTES)

    def url(self, case):
        port = self.server.port() + (65536 if case.wrapped else 0)
        return "http://%s127.0.0.1:%d%s" % (case.userinfo + "@" if case.userinfo else "", port, case.target)

    def fetch(self, case, side):
        """One side's run of the case: (result, bytes written or None, the server's requests)."""
        out = os.path.join(wt.TMP, "hostile-%s-%d.out" % (side, CASES.index(case)))
        for leftover in (out, out + ".part"):
            if os.path.exists(leftover):
                os.remove(leftover)
        self.server.reset()
        if side == "curl":
            result = wt.run(["curl", "-sS", "-o", out, "--max-time", "60"] + case.curl_args + [self.url(case)],
                            timeout=90)
        else:
            # The summary line says what the filter sniffed.
            argv = ["get", self.url(case), "-o", wt.windows_path(out) if side == "wine" else out]
            if case.facts is None:
                argv.append("--quiet")
            result = wt.wine(wt.INETSRC_EXE, *argv) if side == "wine" else self.linux.run(*argv)
        requests = self.server.reset()
        if not os.path.exists(out):
            return result, None, requests
        with open(out, "rb") as f:
            return result, f.read(), requests

    def check(self, case, side, result, written, requests):
        where = "%s, %s: %s" % (case.name, side, result.err.strip()[-300:])
        code, body = (case.wine if side == "wine" and case.wine is not None
                      else (case.expect_code, case.expect_body))
        if case.seconds is not None:
            self.assertLess(result.seconds, case.seconds, where)
        if case.either and result.code != 0:
            code, body = 2, None
        self.assertEqual(result.code, code, where)
        if body is None:
            self.assertIsNone(written, where)
        else:
            self.assertIsNotNone(written, where)
            self.assertEqual(len(written), len(body), where)
            self.assertTrue(written == body, "bytes differ: " + where)
        if case.facts is not None:
            self.assertEqual(wt.summary_facts(result.err), case.facts, where)
        return case.received(self, requests, where)

    def test_cases(self):
        sides = (["linux"] if self.linux is not None else []) + ["wine"]
        for case in CASES:
            row = [case.name, "not run", "not run", "not installed"]
            self.rows.append(row)
            for side in sides:
                with self.subTest(case.name, side=side):
                    result, written, requests = self.fetch(case, side)
                    cell = describe(result, written)
                    if case.facts is not None and wt.summary_facts(result.err) is not None:
                        cell += ", %s %d" % wt.summary_facts(result.err)
                    row[1 if side == "linux" else 2] = "%s; %s" % (cell, case.received(_Recorder(), requests, ""))
                    self.check(case, side, result, written, requests)
            if shutil.which("curl") is not None:
                # For the record only: curl's own choices.
                result, written, requests = self.fetch(case, "curl")
                row[3] = "%s; %s" % (describe(result, written), case.received(_Recorder(), requests, ""))


class _Recorder:
    """Stands in for the test case where a check only records what the server received."""

    def assertTrue(self, *args):
        pass


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
