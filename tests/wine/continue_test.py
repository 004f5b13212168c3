"""inetsrc get -C - under Wine (inetsrc.exe, inetsource.dll, Wine's WinINet) next to the Linux
build, with curl -C - on the same case: a get breaks off and keeps FILE.part and the record of
its version (FILE.part.validator), then the server keeps that version, changes it, stops
taking ranges or refuses the range, or the partial file is missing, has no record or is a
link. inetsrc must end with the resource whole (the new version when it changed), one Range
request with If-Range when it continues, none of another version's bytes after the kept
ones, and the link not followed. What the server received, and what curl did, are in the
table (curl sends no If-Range; it is shown for the record only)."""

import os
import re
import shutil
import sys
import threading
import unittest

import winetest as wt

V1 = wt.random_bytes(300001, 61)
V2 = wt.random_bytes(310007, 62)
CUT = 100000  # where the first get breaks off


class ContinueServer(wt.RequestServer):
    """HTTP/1.1 on a free loopback port. Each target (path and query: one per case and side)
    is first in its "break" phase: a request without a range gets a 200 of version 1 that
    ends after CUT bytes, a request with one a 404 (so the filter's own resume is refused
    and the get keeps its partial file). continue_phase() then makes the path's kind answer:
    "same" serves version 1 with ranges, "changed" version 2 (another ETag), "no ranges"
    version 1 whole without Accept-Ranges, "416" a 416 once and then as "same". Requests are
    recorded per target as {lower-case field name: value}."""

    def __init__(self):
        self.lock = threading.Lock()
        self.requests = {}
        self.phase = {}
        self.answers = {}
        self.start()

    def continue_phase(self, target):
        with self.lock:
            self.phase[target] = "continue"
            self.requests[target] = []

    def requests_for(self, target):
        with self.lock:
            return list(self.requests.get(target, []))

    def serve_one(self, handler):
        head = wt.read_request_head(handler.rfile)
        if head is None:
            return False
        target, fields = head
        kind = target.split("?")[0].strip("/")
        with self.lock:
            self.requests.setdefault(target, []).append(fields)
            phase = self.phase.get(target, "break")
            index = self.answers.get((target, phase), 0)
            self.answers[(target, phase)] = index + 1
        out = handler.wfile
        asked = re.fullmatch(r"bytes=(\d+)-", fields.get("range", ""))
        if phase == "break":
            if asked:
                out.write(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
                return True
            self.send(out, "200 OK", V1, '"v1"', True, cut=CUT)
            return False
        if kind == "416" and index == 0:
            out.write(b"HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */%d\r\n"
                      b"Content-Length: 0\r\n\r\n" % len(V1))
            return True
        body, etag, ranges = {"changed": (V2, '"v2"', True), "no-ranges": (V1, '"v1"', False)}.get(
            kind, (V1, '"v1"', True))
        if ranges and asked and fields.get("if-range", etag) == etag and int(asked.group(1)) < len(body):
            self.send(out, "206 Partial Content", body, etag, True, start=int(asked.group(1)))
        else:
            self.send(out, "200 OK", body, etag, ranges)
        return True

    @staticmethod
    def send(out, status, body, etag, ranges, start=0, cut=None):
        head = ["ETag: " + etag] + (["Accept-Ranges: bytes"] if ranges else [])
        if start:
            head.append("Content-Range: bytes %d-%d/%d" % (start, len(body) - 1, len(body)))
        head.append("Content-Length: %d" % (len(body) - start))
        out.write(("HTTP/1.1 %s\r\n%s\r\n\r\n" % (status, "\r\n".join(head))).encode())
        out.write(body[start:] if cut is None else body[start:cut])
        out.flush()


class Case:
    def __init__(self, name, kind, expect, ranges, before="broken"):
        self.name = name
        self.kind = kind          # the path: how the server answers once the get is continued
        self.expect = expect      # the file a continuing inetsrc ends with
        self.ranges = ranges      # the Range of each request inetsrc's continuing get makes (None: none)
        self.before = before      # "broken": a get broke off first; "none": no partial file;
                                  # "no record": its record removed; "link": it is a link to a victim's file


FROM_CUT = "bytes=%d-" % CUT
CASES = [
    Case("same version", "same", V1, [FROM_CUT]),
    Case("version changed (If-Range fails: 200)", "changed", V2, [FROM_CUT]),
    Case("no ranges any more (200)", "no-ranges", V1, [FROM_CUT]),
    Case("416, asked again from 0", "416", V1, [FROM_CUT, None]),
    Case("no partial file", "same", V1, [None], before="none"),
    Case("partial file without its record", "same", V1, [None], before="no record"),
    Case("partial file is a symbolic link", "same", V1, [None], before="link"),
]
VICTIM = b"a file of the victim's\n"


class ContinueTest(wt.SideBySideTest):
    TITLE = "inetsrc get -C -: Linux, Wine and curl -C - (what the server received on the continue)"
    COLUMNS = ["case", "Linux", "Wine", "curl -C -"]

    @classmethod
    def make_server(cls):
        return ContinueServer()

    def target(self, case, side):
        return "/%s?%s-%d" % (case.kind, side, CASES.index(case))

    def prepare(self, case, side, out, kept, break_argv):
        """Leaves what the case starts from; `kept` is the partial file (curl keeps the output)."""
        for path in (out, kept, kept + ".validator"):
            if os.path.lexists(path):
                os.remove(path)
        if case.before == "none":
            return
        broken = break_argv()
        self.assertNotEqual(broken.code, 0, "%s: the first get did not break: %s" % (side, broken.err))
        self.assertTrue(os.path.exists(kept), "%s kept no partial file: %s" % (side, broken.err))
        if case.before == "no record" and os.path.exists(kept + ".validator"):
            os.remove(kept + ".validator")
        if case.before == "link":
            victim = kept + ".victim"
            with open(victim, "wb") as f:
                f.write(VICTIM)
            os.remove(kept)
            os.symlink(victim, kept)

    def received(self, target):
        shown = []
        for fields in self.server.requests_for(target):
            if "range" in fields:
                shown.append("%s if-range %s" % (fields["range"], fields.get("if-range", "none")))
            else:
                shown.append("no range")
        return "; ".join(shown) or "nothing"

    def run_inetsrc(self, case, side):
        out = os.path.join(wt.TMP, "continue-%s-%d.out" % (side, CASES.index(case)))
        name = wt.windows_path(out) if side == "wine" else out
        target = self.target(case, side)

        def run(*extra):
            argv = ["get", self.server.url(target), "-o", name, "--quiet"] + list(extra)
            return wt.wine(wt.INETSRC_EXE, *argv) if side == "wine" else self.linux.run(*argv)

        self.prepare(case, side, out, out + ".part", run)
        if case.before == "broken" or case.before == "link":
            self.assertTrue(os.path.exists(out + ".part.validator"), "%s kept no record" % side)
        self.server.continue_phase(target)
        result = run("-C", "-")
        written = None
        if os.path.exists(out):
            with open(out, "rb") as f:
                written = f.read()
        # What it said first, with the output's name shortened.
        said = [line[len("inetsrc: "):].replace(name, "FILE") for line in result.err.strip().split("\n") if line]
        shown = "exit %s, %s%s; %s" % (result.code, "whole" if written == case.expect else
                                      "%d bytes" % len(written or b""),
                                      " (" + said[0][:44] + "...)" if said else "", self.received(target))
        return shown, lambda: self.check(case, side, out, result, written)

    def check(self, case, side, out, result, written):
        where = "%s, %s: %s" % (case.name, side, result.err.strip())
        self.assertEqual(result.code, 0, where)
        self.assertIsNotNone(written, where)
        self.assertEqual(len(written), len(case.expect), where)
        self.assertTrue(written == case.expect, "bytes differ: " + where)
        if case.before == "link":
            self.assertTrue(os.path.islink(out + ".part"), "the link was replaced: " + where)
            with open(out + ".part.victim", "rb") as f:
                self.assertEqual(f.read(), VICTIM, "the link was followed: " + where)
        else:
            self.assertFalse(os.path.lexists(out + ".part"), where)
            self.assertFalse(os.path.exists(out + ".part.validator"), where)
        requests = self.server.requests_for(self.target(case, side))
        self.assertEqual([fields.get("range") for fields in requests], case.ranges, where)
        for fields in requests:
            if "range" in fields:
                self.assertEqual(fields.get("if-range"), '"v1"', where)

    def run_curl(self, case):
        if shutil.which("curl") is None:
            return "not installed"
        out = os.path.join(wt.TMP, "continue-curl-%d.out" % CASES.index(case))
        target = self.target(case, "curl")

        def run(*extra):
            return wt.run(["curl", "-sS", "--max-time", "60"] + list(extra) + ["-o", out, self.server.url(target)])

        if case.before == "no record":
            return "-"  # curl keeps no record
        # curl continues the output file itself, not a partial file beside it.
        self.prepare(case, "curl", out, out, run)
        self.server.continue_phase(target)
        done = run("-C", "-")
        path = os.path.realpath(out)
        written = b""
        if os.path.exists(path):
            with open(path, "rb") as f:
                written = f.read()
        if written == case.expect:
            what = "whole"
        elif written == V1[:CUT] + V2[CUT:]:
            what = "SPLICED v1+v2"
        else:
            what = "%d bytes" % len(written)
        if case.before == "link":
            what += ", the link followed" if os.path.realpath(out) != os.path.abspath(out) else ""
        said = done.err.strip().split("\n")[-1]
        return "exit %s, %s%s; %s" % (done.code, what, " (%s)" % said[6:60] if said else "", self.received(target))

    def test_cases(self):
        sides = (["linux"] if self.linux is not None else []) + ["wine"]
        for case in CASES:
            row = [case.name, "not run", "not run", self.run_curl(case)]
            self.rows.append(row)
            for side in sides:
                with self.subTest(case.name, side=side):
                    row[1 if side == "linux" else 2], check = self.run_inetsrc(case, side)
                    check()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
