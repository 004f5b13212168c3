"""Tuning in: from a fetcher's start to the first byte of a radio mount on disk.

    python3 bench/tools/tune_in.py ROUNDS NAME=COMMAND...

Starts icecast2 on loopback with an MP3 mount fed at RATE (tests/radio/icecast.py),
then runs the commands in turn, ROUNDS times: each writes into a folder of its own
({out} in COMMAND names a file there; {url} is the mount). The time is taken from just
before the process is started to the moment any file in its folder first holds a byte
(what a player reading the file would see), polled every 0.1 ms; the process is then
ended with SIGTERM. Prints one line per command: NAME, median ms, min ms, runs.
"""

import os
import random
import shlex
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "radio"))
import icecast  # noqa: E402  (the tests' station)

# A run that sees no byte in this time has failed.
FIRST_BYTE_LIMIT_S = 10.0
# The source's rate and pieces. icecast hands a new listener its first bytes as a block
# of the source's (1400 bytes of MP3) comes in: at a radio's rate (16000 bytes a second)
# that is every 88 ms, a wait that would hide the clients' own. Fed at 700 kB/s the
# blocks come every 2 ms; each run also starts at a random point between two of them.
RATE = 700000
PIECE = 1400


def first_byte_ms(command, folder):
    """Milliseconds from the start of command to the first byte in folder, or None."""
    started = time.monotonic()
    process = subprocess.Popen(shlex.split(command), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    seen = None
    try:
        while seen is None and time.monotonic() - started < FIRST_BYTE_LIMIT_S:
            with os.scandir(folder) as entries:
                for entry in entries:
                    if entry.stat().st_size > 0:
                        seen = time.monotonic()
                        break
            if seen is None:
                if process.poll() is not None:
                    break  # ended without writing a byte
                time.sleep(0.0001)
    finally:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    return None if seen is None else (seen - started) * 1000


def main():
    rounds = int(sys.argv[1])
    rows = [argument.split("=", 1) for argument in sys.argv[2:]]
    missing = icecast.have_tools()
    if missing is not None:
        print("skipped: %s is not installed" % missing)
        return 0
    with tempfile.TemporaryDirectory() as work:
        os.chmod(work, 0o755)
        folder = os.path.join(work, "icecast")
        os.mkdir(folder)
        station = icecast.Icecast(folder)
        station.start()
        source = None
        try:
            media = os.path.join(work, "media")
            os.mkdir(media)
            source = icecast.Source(station, "/tune.mp3", "audio/mpeg", [icecast.make_mp3(media, 4)], RATE,
                                    piece=PIECE)
            source.start()
            url = station.url("/tune.mp3")
            # The mount is listed once the source's first bytes are in.
            for attempt in range(100):
                probe = os.path.join(work, "probe%d" % attempt)
                os.mkdir(probe)
                if first_byte_ms("curl -s -o %s/x %s" % (probe, url), probe) is not None:
                    break
                time.sleep(0.05)
            times = {name: [] for name, _ in rows}
            for round_number in range(rounds):
                for name, command in rows:
                    out = os.path.join(work, "out-%s-%d" % (name.replace("@", "-"), round_number))
                    os.mkdir(out)
                    time.sleep(random.uniform(0.005, 0.010))
                    ms = first_byte_ms(command.replace("{url}", url).replace("{out}", os.path.join(out, "f")), out)
                    if ms is not None:
                        times[name].append(ms)
            for name, _ in rows:
                values = times[name]
                if values:
                    print("%s %.2f %.2f %d" % (name, statistics.median(values), min(values), len(values)))
                else:
                    print("%s - - 0" % name)
        finally:
            if source is not None:
                source.stop()
            station.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
