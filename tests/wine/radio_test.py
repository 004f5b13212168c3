"""inetsrc.exe record under Wine, with Wine's own WinINet, next to the Linux build's inetsrc
record, against icecast2 on the runner's loopback (tests/radio/icecast.py: an MP3 and an
Ogg Vorbis mount whose titles change every two seconds). Across a source restart and an
icecast restart both reconnect and go on, each stretch between the gaps is valid, the cue
sheet holds the titles the source set, and --split title names a file after each title. Skipped (77) without
icecast2 and the media tools."""

import os
import re
import shutil
import subprocess
import tempfile
import sys
import time
import unittest

import winetest as wt

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "radio"))
import icecast  # noqa: E402
import media_check  # noqa: E402
from record_test import Station, contiguous_in, cue_titles, dedup, in_order_in  # noqa: E402


class RadioTest(wt.SideBySideTest):
    TITLE = "inetsrc record across a source and an icecast restart: Wine's WinINet and the Linux build"
    COLUMNS = ["mount", "side", "exit", "bytes", "breaks", "gaps", "cue"]

    @classmethod
    def make_server(cls):
        # Out of the runner's private folder: icecast runs as another user, who must read it.
        cls.station_folder = tempfile.mkdtemp(prefix="inetsrc-station-")
        return Station(cls.station_folder)

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        shutil.rmtree(cls.station_folder, ignore_errors=True)

    def sides(self, mount, out, *args):
        url = self.server.ice.url(mount)
        commands = {"wine": ["wine", wt.INETSRC_EXE, "record", url, "-o", wt.windows_path(out + ".wine")] + list(args)}
        if self.linux is not None:
            commands["linux"] = [self.linux.inetsrc, "record", url, "-o", out + ".linux"] + list(args)
        return commands

    def test_record_reconnects_across_a_source_and_an_icecast_restart(self):
        for mount, kind in (("/radio.mp3", "mp3"), ("/radio.ogg", "ogg")):
            out = os.path.join(wt.TMP, "across." + kind)
            commands = self.sides(mount, out, "--titles", "--seconds", "16")
            processes = {side: subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                                stderr=subprocess.PIPE, env=self.linux.env if side == "linux" else None)
                         for side, argv in commands.items()}
            time.sleep(4)
            self.server.stop_sources()  # the source goes away for 2 s
            time.sleep(2)
            self.server.start_sources()
            time.sleep(3)
            self.server.restart_icecast(2)  # and then the server itself
            for side, process in processes.items():
                err = wt.text(process.stderr.read())
                code = process.wait(60)
                path = out + "." + side
                with self.subTest(mount=mount, side=side):
                    self.assertEqual(code, 0, err)
                    self.assertIn("2 gaps", err)
                    with open(path, "rb") as f:
                        data = f.read()
                    if kind == "mp3":
                        _, breaks = media_check.mp3_frames(data)
                    else:
                        _, breaks, _ = media_check.ogg_pages(data)
                    self.assertLessEqual(breaks, 4, err)  # at most one at each end of each gap
                    cue = cue_titles(path + ".cue")
                    if kind == "mp3":
                        expected = dedup([t for _, t in self.server.mp3.titles_set])
                        self.assertTrue(in_order_in(cue, expected), "%s not in %s" % (cue, expected))
                    self.assertGreaterEqual(len(cue), 3, cue)
                    self.rows.append([mount, side, code, len(data), breaks, re.findall(r"\d+ gaps?", err),
                                      ", ".join(cue)])

    def test_split_by_title_under_wine(self):
        folder = os.path.join(wt.TMP, "split-wine")
        os.makedirs(folder)
        result = wt.wine(wt.INETSRC_EXE, "record", self.server.ice.url("/radio.mp3"), "-o",
                         wt.windows_path(os.path.join(folder, "rec.mp3")), "--split", "title", "--seconds", "9")
        self.assertEqual(result.code, 0, result.err)
        names = sorted(os.listdir(folder))
        matches = [re.match(r"rec \d{3} (.*)\.mp3$", name) for name in names]
        self.assertTrue(all(matches), "%s: %s" % (names, result.err))
        titles = [m.group(1) for m in matches]
        self.assertGreaterEqual(len(titles), 3, names)
        self.assertTrue(contiguous_in(titles, dedup([t for _, t in self.server.mp3.titles_set])), names)
        self.rows.append(["/radio.mp3", "wine --split title", result.code, "", "", "", ", ".join(names)])


if __name__ == "__main__":
    if icecast.have_tools() is not None:
        print("skipped: no " + icecast.have_tools())
        sys.exit(77)
    unittest.main(verbosity=2)
