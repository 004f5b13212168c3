"""Transfers that break off, under Wine's real WinINet next to the Linux build: inetsrc get
of a body that ends before its Content-Length, is reset or falls silent for 30 s fails (and
leaves an existing output file as it was), one whose server allows a range request
completes byte for byte, a redirect loop ends, and no copy of a body is left in Wine's disk
cache. curl's exit code on the same fault is shown beside each case, for the record only.

The server is a raw one of this file: it answers ranges with validators, and breaks the
first answers of a target only, so that a resume can succeed."""

import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import threading
import time
import unittest
import urllib.parse

import winetest as wt

BODY = wt.random_bytes(300001, 21)
CUT = 100000  # where a broken answer ends
ETAG = '"w1"'


class Resource:
    """What the server answers on one path."""

    def __init__(self, body=b"", ranges=False, breaks=(), reset=False, silent=False, location=None, chunks=None,
                 chunk_fault=None, raw=None):
        self.body = body              # the whole body
        self.ranges = ranges          # Accept-Ranges: bytes, an ETag, and ranges served
        self.breaks = list(breaks)    # the i-th answer on a target ends after breaks[i] body bytes
        self.reset = reset            # a break is a reset, not a close
        self.silent = silent          # a break is silence (until the client goes), not a close
        self.location = location      # a 302 there ("{self}": the target asked for, "{query}": its query)
        self.chunks = chunks          # chunk size for a chunked body, or None
        self.chunk_fault = chunk_fault  # "no last chunk" or "bad size" (chunked bodies)
        self.raw = raw                # these bytes instead of an answer, then a close


class TransferServer(wt.RequestServer):
    """HTTP/1.1 on a free loopback port, one thread per connection. Every request is recorded
    as (target, {lower-case field name: value}); breaks count answers per target (path and
    query), so that each side of a case has its own."""

    def __init__(self, resources):
        self.resources = dict(resources)
        self.lock = threading.Lock()
        self.requests = []
        self.answers = {}
        self.start()

    def requests_for(self, target):
        with self.lock:
            return [fields for sent, fields in self.requests if sent == target]

    def serve_one(self, handler):
        """Reads and answers one request; False when the connection is to end."""
        head = wt.read_request_head(handler.rfile)
        if head is None:
            return False
        target, fields = head
        with self.lock:
            self.requests.append((target, fields))
            index = self.answers.get(target, 0)
            self.answers[target] = index + 1
        resource = self.resources.get(target.split("?")[0])
        out = handler.wfile
        if resource is None:
            out.write(b"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found")
            return True
        if resource.raw is not None:
            out.write(resource.raw)
            return False
        if resource.location is not None:
            location = resource.location.replace("{self}", target)
            location = location.replace("{query}", target.partition("?")[2])
            out.write(b"HTTP/1.1 302 Found\r\nLocation: %s\r\nContent-Length: 0\r\n\r\n" % location.encode())
            return True
        cut = resource.breaks[index] if index < len(resource.breaks) else None
        body, status, head = resource.body, "200 OK", []
        if resource.ranges:
            head += ["Accept-Ranges: bytes", "ETag: " + ETAG]
            asked = re.fullmatch(r"bytes=(\d+)-", fields.get("range", ""))
            if asked and fields.get("if-range", ETAG) == ETAG and int(asked.group(1)) < len(body):
                start = int(asked.group(1))
                status = "206 Partial Content"
                head.append("Content-Range: bytes %d-%d/%d" % (start, len(body) - 1, len(body)))
                body = body[start:]
        if resource.chunks is not None:
            return self.send_chunked(handler, resource, status, head, body)
        head.append("Content-Length: %d" % len(body))
        out.write(("HTTP/1.1 %s\r\n%s\r\n\r\n" % (status, "\r\n".join(head))).encode())
        out.write(body if cut is None else body[:cut])
        if cut is None:
            return True
        if resource.silent:
            handler.wfile.flush()
            while handler.connection.recv(4096):  # until the client gives up
                pass
            return False
        self.end_broken(handler, resource.reset)
        return False

    def send_chunked(self, handler, resource, status, head, body):
        out = handler.wfile
        head.append("Transfer-Encoding: chunked")
        out.write(("HTTP/1.1 %s\r\n%s\r\n\r\n" % (status, "\r\n".join(head))).encode())
        for at in range(0, len(body), resource.chunks):
            if resource.chunk_fault == "bad size" and at >= CUT:
                out.write(b"zz\r\nnot a chunk\r\n")
                break
            piece = body[at:at + resource.chunks]
            out.write(b"%x\r\n%s\r\n" % (len(piece), piece))
        if resource.chunk_fault is None:
            out.write(b"0\r\n\r\n")
            return True
        self.end_broken(handler, False)
        return False

    @staticmethod
    def end_broken(handler, reset):
        handler.wfile.flush()
        if reset:
            # A zero linger time makes the close a reset. It comes a little after the bytes,
            # so that it breaks the body: at once, Wine's WinINet failed the request itself.
            time.sleep(0.5)
            handler.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            handler.connection.close()


RESOURCES = {
    "/file.bin": Resource(BODY),
    "/cut": Resource(BODY, breaks=[CUT]),
    "/resumable": Resource(BODY, ranges=True, breaks=[CUT]),
    "/twice": Resource(BODY, ranges=True, breaks=[CUT, CUT]),
    "/reset": Resource(BODY, breaks=[CUT], reset=True),
    "/reset-resumable": Resource(BODY, ranges=True, breaks=[CUT], reset=True),
    "/silent": Resource(BODY, breaks=[CUT], silent=True),
    "/silent-resumable": Resource(BODY, ranges=True, breaks=[CUT], silent=True),
    "/no-last-chunk": Resource(BODY, chunks=8000, chunk_fault="no last chunk"),
    "/bad-chunk": Resource(BODY, chunks=8000, chunk_fault="bad size"),
    "/loop": Resource(location="{self}"),
    "/no-status-line": Resource(raw=b"this is not a status line\r\n\r\n" + BODY[:1000]),
    "/icy": Resource(raw=b"ICY 200 OK\r\nicy-name: Test Radio\r\nContent-Type: audio/mpeg\r\n\r\n" + BODY),
}


def redirect_chain(name, hops):
    """/name0 -> /name1 -> ... -> /file.bin: `hops` redirects, the query kept."""
    return {"/%s%d" % (name, i): Resource(location=("/%s%d" % (name, i + 1) if i + 1 < hops else "/file.bin") +
                                          "?{query}")
            for i in range(hops)}


RESOURCES.update(redirect_chain("ten", 10))
RESOURCES.update(redirect_chain("eleven", 11))

PREVIOUS = b"an earlier download, kept\n"


class Case:
    def __init__(self, name, target, expect_code, expect_body, resumes=0, existing=False, fetched=True,
                 unreached=None, wine_unchecked=False, curl_args=()):
        self.name = name
        self.target = target            # path, or a whole URL with "{port}"
        self.expect_code = expect_code  # inetsrc get's exit code
        self.expect_body = expect_body  # the file written, or None: none (or the earlier one) left
        self.resumes = resumes          # range requests each side makes
        self.existing = existing        # an output file is there before the fetch
        self.fetched = fetched          # False: no request may reach the server
        self.unreached = unreached      # a path no request of the case may reach
        self.wine_unchecked = wine_unchecked  # under Wine only recorded in the table
        self.curl_args = list(curl_args)


CASES = [
    Case("whole body", "/file.bin", 0, BODY),
    Case("early close, no ranges", "/cut", 2, None),
    Case("early close, existing output kept", "/cut", 2, None, existing=True),
    Case("early close, resumed", "/resumable", 0, BODY, resumes=1),
    Case("early close twice, resumed twice", "/twice", 0, BODY, resumes=2),
    Case("reset, no ranges", "/reset", 2, None),
    Case("reset, resumed", "/reset-resumable", 0, BODY, resumes=1),
    # The receive time-out: 30 s without a byte.
    # curl has none of its own: it waits until --max-time.
    Case("silence mid-body (30 s)", "/silent", 2, None, curl_args=["--max-time", "35"]),
    Case("silence mid-body, resumed (30 s)", "/silent-resumable", 0, BODY, resumes=1,
         curl_args=["--max-time", "35"]),
    # Wine 8.0's WinINet ends a chunked body whose framing breaks as if it were whole, and
    # the filter cannot tell: only the Linux side is checked.
    Case("chunked, no last chunk", "/no-last-chunk", 2, None, wine_unchecked=True),
    Case("chunked, bad chunk size", "/bad-chunk", 2, None, wine_unchecked=True),
    Case("redirect loop", "/loop", 2, None, curl_args=["-L", "--max-redirs", "10"]),
    Case("ten redirects", "/ten0", 0, BODY, curl_args=["-L", "--max-redirs", "10"]),
    Case("eleven redirects", "/eleven0", 2, None, unreached="/file.bin", curl_args=["-L", "--max-redirs", "10"]),
    Case("fragment not sent", "/file.bin#part", 0, BODY),
    # Wine 8.0 takes a reply without a status line for a bare HTTP/1.0 head, whose body the
    # filter then delivers (hostile_answer_test.py checks that): Linux refuses it.
    Case("no status line", "/no-status-line", 2, None, wine_unchecked=True),
    Case("ICY stream, head stripped", "/icy", 0, BODY),
    # curl told to keep to the same schemes.
    Case("ftp scheme refused", "ftp://127.0.0.1:{port}/file.bin", 2, None, fetched=False,
         curl_args=["--proto", "=http,https"]),
]


def describe(result, written):
    shown = "exit %d" % result.code if result.code is not None else "hung"
    if written is None:
        shown = "%s, no file (%.1f s)" % (shown, result.seconds)
    else:
        shown = "%s, %d bytes (%.1f s)" % (shown, len(written), result.seconds)
    if result.code:  # why, in inetsrc's words
        said = result.err.strip().split("\n")[0].split(";")[0].split(": ")[-1]
        shown += ", " + said[:48]
    return shown


class TransferTest(wt.SideBySideTest):
    TITLE = "Broken transfers: Linux, Wine, and curl on the same fault"
    COLUMNS = ["case", "Linux", "Wine", "curl -o /dev/null"]

    @classmethod
    def make_server(cls):
        return TransferServer(RESOURCES)

    def url(self, case, side):
        """Each case and side asks for a target of its own (a query naming them), so that
        breaks count from the first answer for each."""
        path, hash_mark, fragment = case.target.partition("#")
        if "{port}" in path:
            base = path.replace("{port}", str(self.server.tcp.server_address[1]))
        else:
            base = self.server.url(path)
        return "%s?%s-%d%s%s" % (base, side, CASES.index(case), hash_mark, fragment)

    def target(self, case, side):
        """The request target the server records for the case's side."""
        parts = urllib.parse.urlsplit(self.url(case, side))
        return parts.path + "?" + parts.query

    def fetch(self, case, side):
        out = os.path.join(wt.TMP, "transfer-%s-%d.out" % (side, CASES.index(case)))
        if case.existing:
            with open(out, "wb") as f:
                f.write(PREVIOUS)
        argv = ["get", self.url(case, side), "-o", wt.windows_path(out) if side == "wine" else out, "--quiet"]
        result = wt.wine(wt.INETSRC_EXE, *argv) if side == "wine" else self.linux.run(*argv)
        if not os.path.exists(out):
            return result, None
        with open(out, "rb") as f:
            return result, f.read()

    def check(self, case, side, result, written):
        where = "%s, %s: %s" % (case.name, side, result.err.strip())
        if side == "wine" and case.wine_unchecked:
            return
        self.assertEqual(result.code, case.expect_code, where)
        if case.expect_body is not None:
            self.assertIsNotNone(written, where)
            self.assertEqual(len(written), len(case.expect_body), where)
            self.assertTrue(written == case.expect_body, "bytes differ: " + where)
        elif case.existing:
            self.assertEqual(written, PREVIOUS, "the earlier file was not kept: " + where)
        else:
            self.assertIsNone(written, where)
        requests = self.server.requests_for(self.target(case, side))
        if not case.fetched:
            self.assertEqual(requests, [], "a request reached the server: " + where)
        else:
            # A request sent with the fragment would be recorded under another target.
            self.assertNotEqual(requests, [], "no request for %s: %s" % (self.target(case, side), where))
        if case.unreached is not None:
            query = urllib.parse.urlsplit(self.url(case, side)).query
            self.assertEqual(self.server.requests_for(case.unreached + "?" + query), [], where)
        ranges = [fields for fields in requests if "range" in fields]
        self.assertEqual(len(ranges), case.resumes, where)
        starts = [CUT * (i + 1) for i in range(case.resumes)]
        for fields, start in zip(ranges, starts):
            if "reset" in case.name:  # bytes in flight may be lost with a reset
                self.assertRegex(fields["range"], r"^bytes=\d+-$", where)
                self.assertLessEqual(int(fields["range"][6:-1]), start, where)
            else:
                self.assertEqual(fields["range"], "bytes=%d-" % start, where)
            self.assertEqual(fields.get("if-range"), ETAG, where)
        self.assertLessEqual(len(requests), 11, "requests on one target: " + where)

    def curl(self, case):
        if shutil.which("curl") is None:
            return "not installed"
        url = self.url(case, "curl")
        try:
            done = subprocess.run(["curl", "-sS", "-o", "/dev/null", "--max-time", "60"] + case.curl_args + [url],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  timeout=90)
        except subprocess.TimeoutExpired:
            return "hung"
        said = wt.text(done.stderr).strip().split("\n")[-1]
        return "exit %d%s" % (done.returncode, " (%s)" % said[:60] if said else "")

    def test_cases(self):
        sides = (["linux"] if self.linux is not None else []) + ["wine"]
        for case in CASES:
            row = [case.name, "not run", "not run", self.curl(case)]
            self.rows.append(row)
            for side in sides:
                with self.subTest(case.name, side=side):
                    result, written = self.fetch(case, side)
                    row[1 if side == "linux" else 2] = describe(result, written)
                    self.check(case, side, result, written)

    def test_no_body_is_left_in_the_cache(self):
        # Without the no-cache-write flag Wine's WinINet keeps a copy of every body in its
        # cache, under the prefix: no file there may hold the body fetched.
        target = self.server.url("/file.bin?cache")
        out = os.path.join(wt.TMP, "cache.out")
        result = wt.wine(wt.INETSRC_EXE, "get", target, "-o", wt.windows_path(out), "--quiet")
        self.assertEqual(result.code, 0, result.err)
        # Any file of more than a sample that is a piece of the body is a copy (a resumed
        # answer's would be its tail).
        copies = []
        for folder, _, files in os.walk(os.environ["WINEPREFIX"]):
            for name in files:
                path = os.path.join(folder, name)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                if 8192 < os.path.getsize(path) <= len(BODY):
                    with open(path, "rb") as f:
                        if f.read() in BODY:
                            copies.append(os.path.relpath(path, os.environ["WINEPREFIX"]))
        self.assertEqual(copies, [], "copies of the body in the prefix")
        self.rows.append(["no copy in Wine's cache", "-", "none found" if not copies else ", ".join(copies), "-"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
