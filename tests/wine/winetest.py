"""Shared pieces of the Wine end-to-end drivers.

Where the binaries are (from the environment CTest gives: WINE_TEST_DLL, WINE_TEST_INETSRC,
WINE_TEST_PROGRAMS, WINE_TEST_LINUX_BUILD, WINE_TEST_SOURCE_DIR, and WINE_TEST_TMP from
scripts/wine-test), how Windows programs run under Wine and the Linux build's programs
natively, and a loopback HTTP server with the answers the cases need. Everything runs
inside the runner's network namespace, so the server, the wineserver and the native
programs share its loopback.
"""

import base64
import http.server
import os
import random
import re
import socket
import socketserver
import struct
import subprocess
import tempfile
import threading
import time
import unittest

DLL = os.environ.get("WINE_TEST_DLL", "")
INETSRC_EXE = os.environ.get("WINE_TEST_INETSRC", "")
PROGRAMS = os.environ.get("WINE_TEST_PROGRAMS", "")
LINUX_BUILD = os.environ.get("WINE_TEST_LINUX_BUILD", "")
SOURCE_DIR = os.environ.get("WINE_TEST_SOURCE_DIR", "")
TMP = os.environ.get("WINE_TEST_TMP", "")
# A 64-bit build runs in a 64-bit prefix, where Debian's wine command starts Wine's own
# programs (reg) as 32-bit ones: they name the 64-bit registry view to see what a 64-bit
# library wrote under HKCR\CLSID.
WIN64 = os.environ.get("WINEARCH") == "win64"
REG_VIEW = ["/reg:64"] if WIN64 else []

CLSID = "{F07F3D71-F0B7-476C-A415-A8C33BF5B856}"
FILTER_NAME = "Halvoran Internet Source Filter"
# How long any one program may take before the case counts as hung.
PROGRAM_TIMEOUT = 60


def check_environment():
    """Stops the driver with a clear message when it was not started by the runner."""
    missing = [name for name, value in (("WINE_TEST_DLL", DLL), ("WINE_TEST_INETSRC", INETSRC_EXE),
                                        ("WINE_TEST_PROGRAMS", PROGRAMS), ("WINE_TEST_TMP", TMP))
               if not value]
    if missing:
        raise SystemExit("run through CTest (scripts/wine-test sets up Wine); missing: " + ", ".join(missing))


def windows_path(path):
    """A Linux path as Wine's programs name it (drive Z: is the root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def text(data):
    """Program output as text, without the CRs of Wine's console output."""
    return data.decode("utf-8", "replace").replace("\r", "")


class Result:
    """What one program run gave: exit code, raw standard output, standard error as text."""

    def __init__(self, code, out, err):
        self.code = code
        self.out = out
        self.err = err

    def lines(self):
        return [line for line in text(self.out).split("\n") if line]


def run(argv, env=None, timeout=PROGRAM_TIMEOUT):
    """Runs a program to its end; one that outlives the timeout is killed and gives the
    exit code None with what it had written so far.

    Its output goes to files, not pipes: Wine starts helper processes (explorer.exe,
    rpcss.exe) that inherit the standard handles and outlive the program, and reading a
    pipe to its end would wait for them."""
    started = time.monotonic()
    with tempfile.TemporaryFile(dir=TMP or None) as out, tempfile.TemporaryFile(dir=TMP or None) as err:
        process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=err, env=env)
        try:
            code = process.wait(timeout=timeout)
            note = ""
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            code, note = None, "(killed: still running after %d s)" % timeout
        out.seek(0)
        err.seek(0)
        result = Result(code, out.read(), text(err.read()) + note)
    result.seconds = time.monotonic() - started
    return result


def run_at_once(commands, timeout=PROGRAM_TIMEOUT):
    """Starts every command before waiting for any; their exit codes (None: killed after
    the timeout). Output is discarded, to files for the reason run() gives."""
    with tempfile.TemporaryFile(dir=TMP or None) as sink:
        started = [subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=sink, stderr=sink) for argv in commands]
        codes = []
        for process in started:
            try:
                codes.append(process.wait(timeout=timeout))
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                codes.append(None)
    return codes


def wine(program, *args, timeout=PROGRAM_TIMEOUT):
    """Runs a Windows program (a path, or a name Wine knows, such as regsvr32)."""
    return run(["wine", program] + list(args), timeout=timeout)


def program(name):
    """A Windows test program of this folder."""
    return os.path.join(PROGRAMS, name + ".exe")


def register_with_wine():
    result = wine("regsvr32", "/s", windows_path(DLL))
    if result.code != 0:
        raise AssertionError("regsvr32 failed with %d: %s" % (result.code, result.err))


class LinuxHost:
    """The Linux build's inetsrc with a registry of the run's own, or None when not built."""

    def __init__(self):
        self.inetsrc = os.path.join(LINUX_BUILD, "host", "inetsrc")
        self.env = dict(os.environ, INETSOURCE_REGISTRY=os.path.join(TMP, "linux-registry.db"))

    @staticmethod
    def find():
        host = LinuxHost()
        return host if LINUX_BUILD and os.access(host.inetsrc, os.X_OK) else None

    def run(self, *args):
        return run([self.inetsrc] + list(args), env=self.env)


SUMMARY = re.compile(r"content type (\S+), header length (-?\d+)")


def summary_facts(err):
    """(content type, header length) from inetsrc's summary line, or None."""
    match = SUMMARY.search(err)
    return (match.group(1), int(match.group(2))) if match else None


def random_bytes(size, seed):
    return random.Random(seed).randbytes(size)


def read_request_head(stream):
    """Reads a request's line and fields from stream (a handler's rfile): (target,
    {lower-case name: value}), or None when the connection ended or the line is not a
    request line."""
    line = stream.readline(65537)
    if not line:
        return None
    parts = line.decode("latin-1").split()
    if len(parts) != 3:
        return None
    fields = {}
    while True:
        field = stream.readline(65537).decode("latin-1")
        if field in ("\r\n", "\n", ""):
            break
        name, _, value = field.partition(":")
        fields[name.strip().lower()] = value.strip()
    return parts[1], fields


class RequestServer:
    """A raw HTTP server on a free port of 127.0.0.1, one thread per connection: each
    connection calls serve_one(handler) until it returns False. A subclass sets up its
    state, then calls start()."""

    def start(self):
        server = self

        class Handler(socketserver.StreamRequestHandler):
            def handle(self):
                try:
                    while server.serve_one(self):
                        pass
                except OSError:
                    pass  # clients that stop early reset their connections

        class Server(socketserver.ThreadingTCPServer):
            daemon_threads = True
            allow_reuse_address = True

            def handle_error(self, request, client_address):
                pass  # a connection the server reset, or a client that went away

        self.tcp = Server(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.tcp.serve_forever, daemon=True)
        self.thread.start()

    def url(self, target):
        return "http://127.0.0.1:%d%s" % (self.tcp.server_address[1], target)

    def stop(self):
        self.tcp.shutdown()
        self.tcp.server_close()

    def serve_one(self, handler):
        """Reads and answers one request; False when the connection is to end."""
        raise NotImplementedError


class Route:
    """One answer of the test server; the factory functions below build them."""

    def __init__(self, status=200, body=b"", headers=(), chunks=None, user=None, password=None,
                 stall_after=None, declared_length=None, silent=False, raw=None, drip=None, reset=False):
        self.status = status                    # status code of the answer
        self.body = body                        # body bytes
        self.headers = list(headers)            # extra header fields
        self.chunks = chunks                    # chunk sizes (cycled) for a chunked body, or None
        self.user = user                        # Basic credentials asked for, or None
        self.password = password
        self.stall_after = stall_after          # send this many body bytes, then nothing
        self.declared_length = declared_length  # Content-Length to announce instead of len(body)
        self.silent = silent                    # read the request, then answer nothing until stop()
        # Bytes sent as they are instead of an answer, then a close; a list gives the i-th
        # answer on the path (counted from the last reset()) its own, the last one to the rest.
        self.raw = raw
        self.drip = drip                        # (bytes, seconds): after raw, sent again and again until
                                                # the client goes or stop()
        self.reset = reset                      # with raw: the end is a reset, not a close


def file_route(body, content_type="application/octet-stream"):
    return Route(body=body, headers=[("Content-Type", content_type)])


def chunked_route(body, chunks):
    return Route(body=body, chunks=chunks)


def redirect_route(status, location):
    return Route(status=status, body=b"moved\n", headers=[("Location", location)])


def not_found_route():
    return Route(status=404, body=b"<html>not found</html>\n", headers=[("Content-Type", "text/html")])


def basic_route(user, password, body):
    return Route(body=body, user=user, password=password)


def stall_route(first, declared_length):
    return Route(body=first, stall_after=len(first), declared_length=declared_length)


def silent_route():
    return Route(silent=True)


def raw_route(raw, drip=None, reset=False):
    """Exactly these bytes, whatever was asked, then a close (a reset with reset=True); a list
    gives the i-th answer on the path its own."""
    return Route(raw=raw, drip=drip, reset=reset)


class LoopbackServer:
    """An HTTP/1.1 server on a free port of 127.0.0.1, one thread per connection.

    Unknown paths get a 404. Every request target is recorded in `requests`, in order, and
    every request as (request line as received, {lower-case field name: value}) in `recorded`,
    the line even when it does not parse. stop() ends stalled answers and the server."""

    def __init__(self, routes):
        self.routes = dict(routes)
        self.stopping = threading.Event()
        self.requests = []
        self.lock = threading.Lock()
        self.recorded = []  # the requests since the last reset(), in order
        self.answers = {}   # raw answers given on each path since then
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def parse_request(self):
                parsed = super().parse_request()
                fields = {name.lower(): value for name, value in self.headers.items()} if parsed else {}
                line = self.raw_requestline.decode("latin-1").rstrip("\r\n")
                with server.lock:
                    server.recorded.append((line, fields))
                return parsed

            def do_GET(self):
                server.requests.append(self.path)
                path = self.path.split("?")[0]
                route = server.routes.get(path) or not_found_route()
                if route.raw is not None:
                    self.answer_raw(path, route)
                    return
                if route.silent:
                    server.stopping.wait()
                    self.close_connection = True
                    return
                if route.user is not None and not self.authorised(route):
                    self.answer(Route(status=401, body=b"who?\n",
                                      headers=[("WWW-Authenticate", 'Basic realm="test"')]))
                    return
                self.answer(route)

            def answer_raw(self, path, route):
                with server.lock:
                    index = server.answers.get(path, 0)
                    server.answers[path] = index + 1
                raw = route.raw[min(index, len(route.raw) - 1)] if isinstance(route.raw, list) else route.raw
                self.close_connection = True
                try:
                    self.wfile.write(raw)
                    self.wfile.flush()
                    while route.drip is not None and not server.stopping.wait(route.drip[1]):
                        self.wfile.write(route.drip[0])
                        self.wfile.flush()
                except OSError:
                    pass  # the client went away
                if route.reset:
                    # A zero linger time makes the close a reset; a moment after the bytes, so
                    # that it breaks what they began rather than the request.
                    time.sleep(0.5)
                    self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    self.connection.close()

            def authorised(self, route):
                given = self.headers.get("Authorization", "")
                wanted = "Basic " + base64.b64encode(
                    ("%s:%s" % (route.user, route.password)).encode()).decode()
                return given == wanted

            def answer(self, route):
                self.send_response(route.status)
                for name, value in route.headers:
                    self.send_header(name, value)
                if route.chunks is not None:
                    self.send_header("Transfer-Encoding", "chunked")
                    self.end_headers()
                    body, at, i = route.body, 0, 0
                    while at < len(body):
                        size = min(route.chunks[i % len(route.chunks)], len(body) - at)
                        i += 1
                        self.wfile.write(b"%x\r\n%s\r\n" % (size, body[at:at + size]))
                        at += size
                    self.wfile.write(b"0\r\n\r\n")
                    return
                length = route.declared_length if route.declared_length is not None else len(route.body)
                self.send_header("Content-Length", str(length))
                self.end_headers()
                self.wfile.write(route.body)
                self.wfile.flush()
                if route.stall_after is not None:
                    server.stopping.wait()
                    self.close_connection = True

        class Server(http.server.ThreadingHTTPServer):
            daemon_threads = True

            def handle_error(self, request, client_address):
                pass  # clients that stop early reset their connections; that is expected

        self.httpd = Server(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.httpd.server_address[1], path)

    def port(self):
        return self.httpd.server_address[1]

    def reset(self):
        """Forgets the requests recorded and the raw answers counted; the requests until now."""
        with self.lock:
            recorded, self.recorded, self.answers = self.recorded, [], {}
        return recorded

    def stop(self):
        self.stopping.set()
        self.httpd.shutdown()
        self.httpd.server_close()


def print_table(title, header, rows):
    """A plain table in the test's output, for the record of each run."""
    widths = [max(len(str(row[i])) for row in [header] + rows) for i in range(len(header))]
    print("\n" + title)
    for row in [header, ["-" * w for w in widths]] + rows:
        print("  " + " | ".join(str(cell).ljust(w) for cell, w in zip(row, widths)))


class SideBySideTest(unittest.TestCase):
    """A driver that runs each case with inetsrc.exe under Wine and with the Linux build's
    inetsrc against one loopback server, and prints its table of results at the end. A
    subclass gives its server (make_server), the table's TITLE and COLUMNS, and appends its
    rows to cls.rows; cls.linux is None when there is no Linux build to compare with."""
    TITLE = ""
    COLUMNS = []

    @classmethod
    def make_server(cls):
        raise NotImplementedError

    @classmethod
    def setUpClass(cls):
        check_environment()
        cls.server = cls.make_server()
        cls.rows = []
        register_with_wine()
        cls.linux = LinuxHost.find()
        if cls.linux is not None:
            registered = cls.linux.run("register")
            assert registered.code == 0, registered.err

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        print_table(cls.TITLE, cls.COLUMNS, cls.rows)
        if cls.linux is None:
            print("  (the Linux build at %s has no inetsrc: only Wine was run)" % LINUX_BUILD)
