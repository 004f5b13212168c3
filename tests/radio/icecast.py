"""A radio station on loopback for the tests: Debian's icecast2 with a configuration of its
own in a temporary folder, run as an unprivileged user, fed by a source client of this file
that speaks icecast's source protocol (an HTTP PUT with the content type and basic
authentication) and sends an Ogg Vorbis or an MP3 file at its own rate, in a loop, with
titles that change: an Ogg stream's through its chained streams' comments, an MP3 stream's
through icecast's admin metadata update.

The media are made at test time with Debian's tools (sox for the tone, oggenc and lame to
encode it), a few seconds each, so nothing binary is committed and every title is known.
"""

import base64
import os
import pwd
import shutil
import socket
import subprocess
import threading
import time
import urllib.parse
import urllib.request

SOURCE_PASSWORD = "hackme-source"
ADMIN_PASSWORD = "hackme-admin"


def have_tools():
    """The programs a station needs, or the first one missing."""
    for name in ("icecast2", "sox", "oggenc", "lame"):
        if shutil.which(name) is None:
            return name
    return None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, seconds=10):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def make_tone(path, seconds, frequency):
    subprocess.run(["sox", "-q", "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", str(seconds),
                    "sine", str(frequency), "vol", "0.3"], check=True)


def make_ogg(folder, titles, seconds):
    """A chained Ogg Vorbis file: one logical stream per title, each `seconds` long, its
    TITLE comment the title. Returns the bytes of each link."""
    links = []
    for i, title in enumerate(titles):
        wav = os.path.join(folder, "tone%d.wav" % i)
        ogg = os.path.join(folder, "link%d.ogg" % i)
        make_tone(wav, seconds, 330 + 110 * i)
        subprocess.run(["oggenc", "-Q", "-b", "64", "--managed", "-t", title, "-a", "Test Station", "-s",
                        str(1000 + i), "-o", ogg, wav], check=True)
        with open(ogg, "rb") as f:
            links.append(f.read())
    return links


def make_mp3(folder, seconds):
    """A constant 64 kbit/s MP3 tone `seconds` long."""
    wav = os.path.join(folder, "tone-mp3.wav")
    mp3 = os.path.join(folder, "tone.mp3")
    make_tone(wav, seconds, 440)
    subprocess.run(["lame", "--quiet", "-b", "64", "--cbr", "--noreplaygain", wav, mp3], check=True)
    with open(mp3, "rb") as f:
        return f.read()


CONFIG = """<icecast>
  <location>loopback</location>
  <admin>test@localhost</admin>
  <limits>
    <clients>{clients}</clients>
    <sources>4</sources>
    <queue-size>524288</queue-size>
    <client-timeout>10</client-timeout>
    <header-timeout>5</header-timeout>
    <source-timeout>3</source-timeout>
    <burst-on-connect>1</burst-on-connect>
    <burst-size>16384</burst-size>
  </limits>
  <authentication>
    <source-password>{source}</source-password>
    <admin-user>admin</admin-user>
    <admin-password>{admin}</admin-password>
  </authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket>
    <port>{port}</port>
    <bind-address>127.0.0.1</bind-address>
  </listen-socket>
  <mount type="normal">
    <mount-name>/full.mp3</mount-name>
    <max-listeners>0</max-listeners>
  </mount>
  <fileserve>1</fileserve>
  <paths>
    <basedir>/usr/share/icecast2</basedir>
    <logdir>{folder}</logdir>
    <webroot>/usr/share/icecast2/web</webroot>
    <adminroot>/usr/share/icecast2/admin</adminroot>
    <pidfile>{folder}/icecast.pid</pidfile>
  </paths>
  <logging>
    <accesslog>access.log</accesslog>
    <errorlog>error.log</errorlog>
    <loglevel>3</loglevel>
  </logging>
  <security>
    <chroot>0</chroot>
  </security>
</icecast>
"""


class Icecast:
    """icecast2 on a free loopback port with a configuration in `folder`; as root it runs as
    the user "nobody" (icecast refuses to run as root)."""

    def __init__(self, folder, port=None, clients=100):
        self.folder = folder
        self.port = port or free_port()
        self.clients = clients
        self.process = None
        os.chmod(folder, 0o777)
        self.config = os.path.join(folder, "icecast.xml")
        with open(self.config, "w") as f:
            f.write(CONFIG.format(port=self.port, folder=folder, source=SOURCE_PASSWORD, admin=ADMIN_PASSWORD,
                                  clients=clients))
        os.chmod(self.config, 0o644)

    def start(self):
        argv = ["icecast2", "-c", self.config]
        if os.getuid() == 0:
            nobody = pwd.getpwnam("nobody")
            argv = ["setpriv", "--reuid=%d" % nobody.pw_uid, "--regid=%d" % nobody.pw_gid, "--clear-groups"] + argv
        self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        if not wait_for_port(self.port):
            self.stop()
            raise RuntimeError("icecast2 did not listen on port %d" % self.port)

    def stop(self):
        if self.process is not None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            self.process = None

    def url(self, mount):
        return "http://127.0.0.1:%d%s" % (self.port, mount)

    def set_mp3_title(self, mount, title):
        """The admin metadata update that sets an MP3 mount's title; True when taken."""
        query = urllib.parse.urlencode({"mount": mount, "mode": "updinfo", "song": title})
        request = urllib.request.Request(self.url("/admin/metadata?" + query))
        request.add_header("Authorization", "Basic " + base64.b64encode(
            ("admin:" + ADMIN_PASSWORD).encode()).decode())
        try:
            with urllib.request.urlopen(request, timeout=5) as answer:
                return b"<return>1</return>" in answer.read()
        except OSError:
            return False


class Source:
    """A source client: PUTs `links` (a list of byte strings sent one after the other, over
    and over) to the mount at `rate` bytes a second, `piece` bytes at a time. For MP3, `titles` are set through the
    admin interface as each link starts. `titles_set` records (time, title) of each title as
    its link starts; stop() ends it, and so does a server that goes away."""

    def __init__(self, icecast, mount, content_type, links, rate, titles=None, piece=4096):
        self.icecast = icecast
        self.piece = piece  # bytes sent at once
        self.mount = mount
        self.content_type = content_type
        self.links = links
        self.rate = rate
        self.titles = titles
        self.titles_set = []
        self.stopping = threading.Event()
        self.connected = threading.Event()
        self.ended = threading.Event()
        self.thread = None

    def start(self):
        self.stopping.clear()
        self.connected.clear()
        self.ended.clear()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()
        if not self.connected.wait(10):
            raise RuntimeError("the source could not connect to icecast")

    def stop(self):
        self.stopping.set()
        if self.thread is not None:
            self.thread.join(10)
            self.thread = None

    def set_titles(self):
        """An MP3 mount's titles, one for each link's time, from the start."""
        period = len(self.links[0]) / self.rate
        index = 0
        while not self.stopping.is_set() and not self.ended.is_set():
            title = self.titles[index % len(self.titles)]
            # The mount takes metadata once the source's first bytes are in.
            for _ in range(50):
                if self.icecast.set_mp3_title(self.mount, title) or self.stopping.wait(0.02):
                    break
            self.titles_set.append((time.monotonic(), title))
            index += 1
            self.stopping.wait(period)

    def run(self):
        try:
            sock = socket.create_connection(("127.0.0.1", self.icecast.port), timeout=10)
        except OSError:
            self.ended.set()
            return
        auth = base64.b64encode(("source:" + SOURCE_PASSWORD).encode()).decode()
        head = ("PUT %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nAuthorization: Basic %s\r\nContent-Type: %s\r\n"
                "Ice-Name: Test Station\r\nIce-Genre: Tests\r\nIce-Description: tones on loopback\r\n"
                "Ice-Public: 0\r\nExpect: 100-continue\r\n\r\n" % (self.mount, self.icecast.port, auth,
                                                                   self.content_type))
        try:
            sock.sendall(head.encode())
            answer = sock.recv(4096)
            if b" 100 " not in answer.split(b"\r\n")[0] and b" 200 " not in answer.split(b"\r\n")[0]:
                raise OSError("refused: %r" % answer[:80])
            self.connected.set()
            started = time.monotonic()
            sent = 0
            index = 0
            if self.titles is not None:
                threading.Thread(target=self.set_titles, daemon=True).start()
            while not self.stopping.is_set():
                link = self.links[index % len(self.links)]
                if self.titles is None:
                    self.titles_set.append((time.monotonic(), None))
                index += 1
                for at in range(0, len(link), self.piece):
                    if self.stopping.is_set():
                        break
                    piece = link[at:at + self.piece]
                    sock.sendall(piece)
                    sent += len(piece)
                    # At the stream's own rate, so that listeners hear it live.
                    ahead = sent / self.rate - (time.monotonic() - started)
                    if ahead > 0:
                        self.stopping.wait(ahead)
        except OSError:
            pass
        finally:
            self.connected.set()
            sock.close()
            self.ended.set()
