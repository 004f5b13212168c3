"""Playing through the runtime's own parsers under Wine: a WAV, an MP3 and an Ogg Vorbis
file, each played from disk through the runtime's File Source and over HTTP through the
internet reader, into a Sample Grabber set to PCM and the Null Renderer with no clock
(play_graph.exe). The decoded byte counts must be the same on both; a seek to the middle
sends one Range request and plays from there; a server without ranges still plays; and
inetsrc.exe play --null reaches the end. The Linux build's inetsrc play says in words that
the platform has no parsers.

The media are made at test time with sox, lame and oggenc (scripts/install-deps installs
them), so that no binary sample sits in the tree: a 4 s 44.1 kHz stereo tone."""

import http.server
import os
import re
import shutil
import subprocess
import sys
import threading
import time
import unittest

import winetest as wt

# The example player, built beside the example host.
PLAYER = os.path.join(os.path.dirname(os.environ.get("WINE_TEST_EXAMPLE", "")), "player.exe")
READER_CLSID = "{B9C44CAF-BEBB-4B92-9AEB-24DC972154E9}"
ETAG = '"tone-1"'
# The paced answer: this much at once, then a block every interval, so that a seek to the
# middle lands well ahead of the download.
PACED_HEAD = 64 << 10
PACED_BLOCK = 8 << 10
PACED_INTERVAL = 0.05
# The reader fetches up to 3 MiB ahead of the reads and lets a read wait for a fetcher up to
# 1 MiB behind it: a seek this near the start may be served without a Range of its own.
READ_AHEAD_REACH = 5 << 20
# A 4 s 44.1 kHz 16-bit stereo tone decodes to 4 * 44100 * 4 bytes from a WAV.
WAV_PCM = 705600
CONTENT_TYPES = {".wav": "audio/wav", ".mp3": "audio/mpeg", ".ogg": "audio/ogg"}
SHORT = ["tone.wav", "tone.mp3", "tone.ogg"]
LONG = ["long.wav", "long.mp3", "long.ogg"]
# The subtypes the reader offers: those the File Source gives a file but for Ogg, for which
# the File Source names a subtype of Wine's own and the reader none.
GUID_NULL_TEXT = "{00000000-0000-0000-0000-000000000000}"


def make_media(folder):
    """{name: path} of the files; None and why when a tool is missing. The short ones are a
    4 s tone; the long ones 120 s of noise at a high bit rate, so that their middle is far
    (megabytes) ahead of a download that has just begun."""
    tools = {"sox": "sox", "lame": "lame", "oggenc": "vorbis-tools"}
    missing = [package for tool, package in tools.items() if shutil.which(tool) is None]
    if missing:
        return None, "missing " + ", ".join(missing) + " (scripts/install-deps installs them)"
    files = {}
    for stem, sound in (("tone", ["synth", "4", "sine", "440"]),
                        ("long", ["synth", "120", "pinknoise", "vol", "0.3"])):
        wav, mp3, ogg = (os.path.join(folder, stem + ext) for ext in (".wav", ".mp3", ".ogg"))
        for argv in (["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav] + sound,
                     ["lame", "--quiet", "-b", "320", "--tt", stem, wav, mp3],  # with an ID3 tag
                     ["oggenc", "-Q", "-q", "10", wav, "-o", ogg]):
            subprocess.run(argv, check=True, stdin=subprocess.DEVNULL)
        files.update({stem + ".wav": wav, stem + ".mp3": mp3, stem + ".ogg": ogg})
    return files, ""


class MediaServer:
    """Serves files on 127.0.0.1 under three prefixes and records every request:
    /ranges/NAME  with Accept-Ranges and an ETag; a Range (with a matching If-Range, or
                  none) gets a 206 of that part
    /paced/NAME   the same, but a whole answer is sent slowly after its first 64 KiB
    /plain/NAME   no Accept-Ranges; a Range is ignored and the whole file sent
    /live/NAME    the whole file chunked, with no length, as a live stream comes
    """

    def __init__(self, files):
        self.files = {}
        for name, path in files.items():
            with open(path, "rb") as f:
                self.files[name] = f.read()
        self.lock = threading.Lock()
        self.log = []  # (method, path, Range or None, If-Range or None, status)
        self.stopping = threading.Event()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_HEAD(self):
                self.answer(send_body=False)

            def do_GET(self):
                self.answer(send_body=True)

            def answer(self, send_body):
                match = re.fullmatch(r"/(ranges|paced|plain|live)/([^?]+)", self.path)
                body = server.files.get(match.group(2)) if match else None
                asked = self.headers.get("Range")
                if_range = self.headers.get("If-Range")
                if body is None:
                    server.record(self.command, self.path, asked, if_range, 404)
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                kind = match.group(1)
                if kind == "live":
                    server.record(self.command, self.path, asked, if_range, 200)
                    self.send_response(200)
                    self.send_header("Content-Type", CONTENT_TYPES[os.path.splitext(self.path)[1]])
                    self.send_header("Transfer-Encoding", "chunked")
                    self.end_headers()
                    try:
                        for at in range(0, len(body), 16384):
                            part = body[at:at + 16384]
                            self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
                        self.wfile.write(b"0\r\n\r\n")
                    except OSError:
                        pass
                    return
                first, last = 0, len(body) - 1
                status = 200
                ranged = re.fullmatch(r"bytes=(\d+)-(\d*)", asked or "")
                if kind != "plain" and ranged and (if_range is None or if_range == ETAG):
                    first = int(ranged.group(1))
                    last = min(int(ranged.group(2)), last) if ranged.group(2) else last
                    if first > last:
                        server.record(self.command, self.path, asked, if_range, 416)
                        self.send_response(416)
                        self.send_header("Content-Range", "bytes */%d" % len(body))
                        self.send_header("Content-Length", "0")
                        self.end_headers()
                        return
                    status = 206
                server.record(self.command, self.path, asked, if_range, status)
                self.send_response(status)
                self.send_header("Content-Type", CONTENT_TYPES[os.path.splitext(self.path)[1]])
                self.send_header("Content-Length", str(last - first + 1))
                if kind != "plain":
                    self.send_header("Accept-Ranges", "bytes")
                    self.send_header("ETag", ETAG)
                if status == 206:
                    self.send_header("Content-Range", "bytes %d-%d/%d" % (first, last, len(body)))
                self.end_headers()
                if not send_body:
                    return
                part = body[first:last + 1]
                try:
                    if kind == "paced" and status == 200:
                        self.wfile.write(part[:PACED_HEAD])
                        at = PACED_HEAD
                        while at < len(part) and not server.stopping.wait(PACED_INTERVAL):
                            self.wfile.write(part[at:at + PACED_BLOCK])
                            at += PACED_BLOCK
                    else:
                        self.wfile.write(part)
                    self.wfile.flush()
                except OSError:
                    pass  # the reader closed this answer: a seek, or the end

        class Server(http.server.ThreadingHTTPServer):
            daemon_threads = True

            def handle_error(self, request, client_address):
                pass

        self.httpd = Server(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def record(self, *entry):
        with self.lock:
            self.log.append(entry)

    def take_log(self):
        with self.lock:
            log, self.log = self.log, []
        return log

    def url(self, kind, name):
        return "http://127.0.0.1:%d/%s/%s" % (self.httpd.server_address[1], kind, name)

    def stop(self):
        self.stopping.set()
        self.httpd.shutdown()
        self.httpd.server_close()


def values(result):
    """{"pcm": "705600", "event": "1", ...} from play_graph's output."""
    found = {}
    for line in result.lines():
        key, _, value = line.partition(" ")
        found[key] = value
    return found


def reader_registered():
    """Whether the library registered the reader's class (its DllRegisterServer has it)."""
    result = wt.wine("reg", "query", "HKCR\\CLSID\\" + READER_CLSID, *wt.REG_VIEW)
    return result.code == 0


class PlayTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        wt.check_environment()
        cls.rows = []
        cls.media, why = make_media(wt.TMP)
        if cls.media is None:
            raise unittest.SkipTest(why)
        wt.register_with_wine()
        cls.server = MediaServer(cls.media)
        cls.reader = reader_registered()
        cls.disk = {}  # (name, play_graph's arguments...): values of the play from disk

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        wt.print_table("Play through the runtime's parsers (Wine%s)" % (" 64-bit" if wt.WIN64 else ""),
                       ["case", "source", "result", "requests"], cls.rows)

    def need_reader(self):
        if not self.reader:
            self.skipTest("the library registers no internet reader %s yet: the HTTP side waits for it"
                          % READER_CLSID)

    def play(self, source, location, *args):
        result = wt.wine(wt.program("play_graph"), source, location, *args)
        got = values(result)
        where = "%s %s %s: exit %s, %s %s" % (source, location, " ".join(args), result.code, result.lines(),
                                              result.err[-2000:])
        return result, got, where

    def from_disk(self, name, *args):
        """The values of a play from disk through the File Source, once per arguments."""
        key = (name,) + args
        if key not in self.disk:
            result, got, where = self.play("file", wt.windows_path(self.media[name]), *args)
            self.assertEqual(result.code, 0, where)
            self.assertEqual(got.get("event"), "1", where)  # EC_COMPLETE
            self.disk[key] = got
            self.rows.append([" ".join(key), "File Source",
                              "pcm %s in %s ms, subtype %s" % (got["pcm"], got["ms"], got.get("subtype")), "-"])
        return self.disk[key]

    def test_files_play_from_disk_through_the_file_source(self):
        for name in SHORT:
            with self.subTest(name):
                got = self.from_disk(name)
                self.assertEqual(got.get("duration"), "40000000")  # 4 s in 100 ns units
                if name.endswith(".wav"):
                    self.assertEqual(int(got["pcm"]), WAV_PCM)
                else:
                    # Decoders may add or drop a few samples at the edges.
                    self.assertLess(abs(int(got["pcm"]) - WAV_PCM), 8192, got)

    def check_http_play(self, kind, name, *args):
        """Plays the URL through the reader; the values and the server's log."""
        self.server.take_log()
        result, got, where = self.play("reader", self.server.url(kind, name), *args)
        log = self.server.take_log()
        where += " requests %s" % log
        self.assertEqual(result.code, 0, where)
        self.assertEqual(got.get("event"), "1", where)
        self.rows.append(["%s /%s/%s" % (name, kind, " ".join(args)), "reader",
                          "pcm %s in %s ms, subtype %s" % (got["pcm"], got["ms"], got.get("subtype")),
                          "; ".join("%s %s %s" % (entry[0], entry[2] or "whole", entry[4]) for entry in log)])
        return got, log, where

    def test_the_same_pcm_over_http_as_from_disk(self):
        self.need_reader()
        for name in SHORT + LONG:
            with self.subTest(name):
                got, _, where = self.check_http_play("ranges", name)
                self.assertEqual(got["pcm"], self.from_disk(name)["pcm"], where)

    def test_the_reader_offers_the_subtype_that_finds_the_parser(self):
        self.need_reader()
        for name in SHORT:
            with self.subTest(name):
                _, got, where = self.play("reader", self.server.url("ranges", name))
                wanted = GUID_NULL_TEXT if name.endswith(".ogg") else self.from_disk(name).get("subtype")
                self.assertEqual(got.get("subtype"), wanted, where)

    def test_a_seek_sends_one_range_request_and_plays_from_there(self):
        # The middle, and three quarters: a position no parser reads while it connects (the
        # GStreamer splitter reads a WAV's middle then), so that the Range is the seek's own.
        self.need_reader()
        for fraction in ("0.5", "0.75"):
            for name in LONG:
                with self.subTest(name, seek=fraction):
                    self.check_seek(name, float(fraction))

    def check_seek(self, name, fraction):
        disk = self.from_disk(name, "--seek-to", str(fraction))
        got, log, where = self.check_http_play("paced", name, "--seek-to", str(fraction))
        size = len(self.server.files[name])
        # The reader asks for a body in windows, each Range going on where one ended: a jump
        # is a Range that starts anywhere else.
        ranges = [re.match(r"bytes=(\d+)-(\d*)", entry[2]) for entry in log if entry[2] is not None]
        ends = {int(r.group(2)) + 1 for r in ranges if r.group(2)}
        near = [entry for entry in log if entry[2] is not None and
                int(re.match(r"bytes=(\d+)", entry[2]).group(1)) not in ends and
                abs(int(re.match(r"bytes=(\d+)", entry[2]).group(1)) - fraction * size) < 0.1 * size]
        if fraction * size > READ_AHEAD_REACH:
            self.assertEqual(len(near), 1, where)
        else:
            # Within what the reader fetches ahead anyway the seek may need no Range of its own.
            self.assertLessEqual(len(near), 1, where)
        for entry in near:
            self.assertEqual(entry[3], ETAG, where)  # the validator kept, sent with If-Range
            self.assertEqual(entry[4], 206, where)
        self.assertEqual(got["pcm"], disk["pcm"], where)
        self.assertLess(int(got["pcm"]), int(self.from_disk(name)["pcm"]) * (1.1 - fraction), where)

    def test_a_server_without_ranges_still_plays(self):
        self.need_reader()
        # The long WAV is larger than the reader's cache: a parser that reads its end first
        # has it download the whole, then read the start again.
        for name in SHORT + ["long.wav"]:
            with self.subTest(name):
                got, log, where = self.check_http_play("plain", name)
                self.assertEqual(got["pcm"], self.from_disk(name)["pcm"], where)
                self.assertTrue(all(entry[4] == 200 for entry in log), where)

    def test_inetsrc_play_null_reaches_the_end(self):
        self.need_reader()
        result = wt.run(["wine", wt.INETSRC_EXE, "play", "--null", self.server.url("ranges", "tone.mp3")])
        self.rows.append(["inetsrc.exe play --null tone.mp3", "reader", "exit %s: %s" % (
            result.code, result.err.strip().split("\n")[-1] if result.err.strip() else ""), "-"])
        self.assertEqual(result.code, 0, result.err)

    def test_inetsrc_play_refuses_what_it_cannot_play_in_words(self):
        self.need_reader()
        cases = [("not found", "ranges", "missing.wav", "404"),
                 ("no length (a live stream)", "live", "tone.mp3", "internet source")]
        for label, kind, name, says in cases:
            with self.subTest(label):
                self.server.take_log()
                result = wt.run(["wine", wt.INETSRC_EXE, "play", "--null", self.server.url(kind, name)])
                log = self.server.take_log()
                message = result.err.strip().split("\n")[-1] if result.err.strip() else ""
                self.rows.append(["inetsrc.exe play --null, " + label, "reader", "exit %s: %s" % (result.code, message),
                                  "; ".join("%s %s" % (entry[0], entry[4]) for entry in log)])
                self.assertEqual(result.code, 2, result.err)  # the URL could not be opened
                self.assertIn(says, message)
                self.assertEqual(len(log), 1, log)

    def test_the_example_player_plays_to_the_end(self):
        self.need_reader()
        result = wt.run(["wine", PLAYER, self.server.url("ranges", "tone.ogg"), "--null"])
        self.rows.append(["examples/player.exe --null tone.ogg", "reader",
                          "exit %s: %s" % (result.code, result.lines()[-1:] if result.lines() else ""), "-"])
        self.assertEqual(result.code, 0, "%s %s" % (result.lines(), result.err))
        self.assertIn("played to the end", result.lines())

    def test_linux_play_says_there_are_no_parsers(self):
        linux = wt.LinuxHost.find()
        if linux is None:
            self.skipTest("no Linux build at %s" % wt.LINUX_BUILD)
        self.server.take_log()
        result = linux.run("play", "--null", self.server.url("ranges", "tone.wav"))
        log = self.server.take_log()
        self.rows.append(["Linux inetsrc play --null", "-", "exit %s: %s" % (result.code, result.err.strip()),
                          "%d" % len(log)])
        self.assertEqual(result.code, 1, result.err)  # a usage error: nothing to play with here
        self.assertIn("parser", result.err)
        self.assertEqual(log, [], "asked the server although nothing could play it")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
