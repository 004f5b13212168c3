"""inetsrc record against a real station: Debian's icecast2 on loopback, fed by the source
client of icecast.py with an Ogg Vorbis and an MP3 mount whose titles change every two
seconds. Across a source restart and an icecast restart the recording reconnects and goes
on; each stretch between the gaps is valid Ogg or MP3, the gaps are in the summary, and the
cue sheet holds the titles the source set; --split title makes a file per title, named
after it. inetsrc get shows a refusal's reason and says when the server ended a live
stream. Run by CTest with INETSRC (the Linux build's) and INETSOURCE_REGISTRY set; exits
77 (skipped) without icecast2 and the media tools."""

import http.server
import os
import re
import threading
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import icecast  # noqa: E402
import media_check  # noqa: E402

INETSRC = os.environ.get("INETSRC", "")
TITLES = ["Alpha - A", "Beta - B", "Gamma - C"]
OGG_TITLES = ["One", "Two", "Three"]
LINK_SECONDS = 2
RATE = 8000  # bytes a second: 64 kbit/s


def dedup(titles):
    out = []
    for title in titles:
        if not out or out[-1] != title:
            out.append(title)
    return out


def contiguous_in(part, whole):
    return any(whole[i:i + len(part)] == part for i in range(len(whole) - len(part) + 1))


def in_order_in(part, whole):
    """Each of part in whole, in its order: the titles heard across a drop are those set,
    less the one or two set while the listener was a burst behind and then cut off."""
    found = iter(whole)
    return all(any(title == candidate for candidate in found) for title in part)


def cue_titles(path):
    with open(path, encoding="utf-8") as f:
        return re.findall(r'^    TITLE "(.*)"$', f.read(), re.M)


class Station:
    """icecast and the two sources."""

    def __init__(self, folder):
        self.ice = icecast.Icecast(folder)
        self.ice.start()
        mp3 = icecast.make_mp3(folder, LINK_SECONDS * len(TITLES))
        third = len(mp3) // len(TITLES)
        self.mp3 = icecast.Source(self.ice, "/radio.mp3", "audio/mpeg",
                                  [mp3[i * third:(i + 1) * third] for i in range(len(TITLES))], RATE, titles=TITLES)
        links = icecast.make_ogg(folder, OGG_TITLES, LINK_SECONDS)
        self.ogg = icecast.Source(self.ice, "/radio.ogg", "application/ogg", links, RATE)
        self.start_sources()

    def start_sources(self):
        self.mp3.start()
        self.ogg.start()

    def stop_sources(self):
        self.mp3.stop()
        self.ogg.stop()

    def restart_icecast(self, away):
        self.stop_sources()
        self.ice.stop()
        time.sleep(away)
        self.ice.start()
        self.start_sources()

    def stop(self):
        self.stop_sources()
        self.ice.stop()


def record(*args):
    return subprocess.Popen([INETSRC, "record"] + list(args), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)


class RecordTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="inetsrc-radio-")
        cls.station = Station(cls.folder)
        cls.rows = []

    @classmethod
    def tearDownClass(cls):
        cls.station.stop()
        print("\nicecast on loopback: what each recording held")
        for row in cls.rows:
            print("  " + " | ".join(str(cell) for cell in row))
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_a_recording_goes_on_across_a_source_and_an_icecast_restart(self):
        mp3_out = os.path.join(self.folder, "across.mp3")
        ogg_out = os.path.join(self.folder, "across.ogg")
        started = time.monotonic()
        recorders = [record(self.station.ice.url("/radio.mp3"), "-o", mp3_out, "--titles", "--seconds", "16"),
                     record(self.station.ice.url("/radio.ogg"), "-o", ogg_out, "--titles", "--seconds", "16")]
        time.sleep(4)
        self.station.stop_sources()  # the source goes away for 2 s
        time.sleep(2)
        self.station.start_sources()
        time.sleep(3)
        self.station.restart_icecast(2)  # and then the server itself
        results = [(p.wait(40), p.stderr.read().decode()) for p in recorders]
        titles_set = [t for when, t in self.station.mp3.titles_set]
        for (code, err), out, kind in zip(results, (mp3_out, ogg_out), ("mp3", "ogg")):
            with self.subTest(kind):
                self.assertEqual(code, 0, err)
                self.assertEqual(err.count("the stream dropped"), 2, err)
                self.assertEqual(err.count("the stream is back"), 2, err)
                self.assertRegex(err, r"2 gaps \([0-9.]+ s, [0-9.]+ s; [0-9.]+ s in all\)")
                with open(out, "rb") as f:
                    data = f.read()
                if kind == "mp3":
                    frames, breaks = media_check.mp3_frames(data)
                    expected = dedup(titles_set)
                else:
                    frames, breaks, streams = media_check.ogg_pages(data)
                    self.assertGreaterEqual(streams, 3)  # a new link per title, and after each gap
                    expected = None
                # One break at most where each gap joined two stretches, and one at the start.
                self.assertLessEqual(breaks, 3, "%s: %d breaks in %d bytes" % (kind, breaks, len(data)))
                # Some 14 s heard: MP3 frames of 26 ms, Ogg pages of about 4 KiB.
                self.assertGreater(frames, 200 if kind == "mp3" else 20)
                cue = cue_titles(out + ".cue")
                # The titles heard are those the source set while the recording listened (a
                # burst behind), each once however many times it was sent, in their order.
                if expected is not None:
                    self.assertGreaterEqual(len(cue), 3, cue)
                    self.assertTrue(in_order_in(cue, expected), "%s not in %s" % (cue, expected))
                else:
                    self.assertTrue(set(cue) <= {"Test Station - " + t for t in OGG_TITLES}, cue)
                    self.assertGreaterEqual(len(cue), 4, cue)
                self.rows.append([kind, len(data), "%d %s" % (frames, "frames" if kind == "mp3" else "pages"),
                                  "%d breaks" % breaks, "cue: " + ", ".join(cue)])

    def test_split_by_title_makes_a_file_per_title(self):
        out = os.path.join(self.folder, "split", "rec.mp3")
        os.makedirs(os.path.dirname(out))
        started = time.monotonic()
        code = record(self.station.ice.url("/radio.mp3"), "-o", out, "--split", "title", "--seconds", "9")
        err = code.stderr.read().decode()
        self.assertEqual(code.wait(30), 0, err)
        names = sorted(os.listdir(os.path.dirname(out)))
        seen = [re.match(r"rec (\d{3}) (.*)\.mp3$", name) for name in names]
        self.assertTrue(all(seen), names)
        titles = [m.group(2) for m in seen]
        self.assertGreaterEqual(len(titles), 3, names)
        # Each file is named after the title it starts with, in the order the source set them.
        set_titles = dedup([t for when, t in self.station.mp3.titles_set if when >= started - 2 * LINK_SECONDS])
        self.assertTrue(contiguous_in(titles, set_titles), "%s not in %s" % (titles, set_titles))
        self.rows.append(["split title", ", ".join(names)])

    def test_a_playlist_leads_to_its_first_stream_that_opens(self):
        # A .pls whose first entry is refused, then icecast's own .m3u of a mount.
        dead = "http://127.0.0.1:%d/gone" % icecast.free_port()
        pls = ("[playlist]\nFile1=%s\nFile2=%s\nNumberOfEntries=2\n" % (dead, self.station.ice.url("/radio.mp3")))

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "audio/x-scpls")
                self.send_header("Content-Length", str(len(pls)))
                self.end_headers()
                self.wfile.write(pls.encode())

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            for url, name in (("http://127.0.0.1:%d/station.pls" % server.server_address[1], "pls"),
                              (self.station.ice.url("/radio.mp3.m3u"), "m3u")):
                out = os.path.join(self.folder, "listed-%s.mp3" % name)
                result = subprocess.run([INETSRC, "record", url, "-o", out, "--seconds", "4"], capture_output=True,
                                        timeout=30)
                err = result.stderr.decode()
                with self.subTest(name):
                    self.assertEqual(result.returncode, 0, err)
                    self.assertIn("the playlist leads to " + self.station.ice.url("/radio.mp3"), err)
                    if name == "pls":
                        self.assertIn("cannot open " + dead, err)
                    self.assertGreater(os.path.getsize(out), 8000)
                    self.rows.append(["playlist " + name, err.strip().replace("\n", " / ")])
        finally:
            server.shutdown()
            server.server_close()

    def test_get_says_the_reason_of_a_refusal_and_the_end_of_a_live_stream(self):
        # A mount with room for no listener refuses with a text body that says why.
        full = icecast.Source(self.station.ice, "/full.mp3", "audio/mpeg", [b"\xff" * 4000], RATE)
        full.start()
        try:
            refused = subprocess.run([INETSRC, "get", self.station.ice.url("/full.mp3"), "-o",
                                      os.path.join(self.folder, "full.mp3")], capture_output=True, timeout=30)
        finally:
            full.stop()
        self.assertEqual(refused.returncode, 2)
        self.assertIn("HTTP 403 Forbidden: max listeners reached", refused.stderr.decode())
        # get is one transfer: the source going away ends it, and the summary says so.
        out = os.path.join(self.folder, "once.ogg")
        getter = subprocess.Popen([INETSRC, "get", self.station.ice.url("/radio.ogg"), "-o", out],
                                  stderr=subprocess.PIPE)
        time.sleep(2)
        self.station.stop_sources()
        err = getter.stderr.read().decode()
        self.station.start_sources()
        self.assertEqual(getter.wait(30), 0, err)
        self.assertRegex(err, r"the server ended the stream after [0-9.]+ s")
        self.rows.append(["get refused", refused.stderr.decode().strip()])
        self.rows.append(["get ended", err.strip()])


if __name__ == "__main__":
    missing = icecast.have_tools()
    if missing is not None or not INETSRC:
        print("skipped: %s" % ("no " + missing if missing else "INETSRC not set"))
        sys.exit(77)
    unittest.main(verbosity=2)
