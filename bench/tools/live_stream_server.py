"""A live radio stream for the listener benchmark: every GET is answered "HTTP/1.0 200 OK"
with no Content-Length, a burst as a radio server sends on connect, then bytes at a
steady rate in pieces every 100 ms until the client goes away. A request that asks for
ICY metadata ("Icy-MetaData: 1") gets it every 16000 bytes, a new title every 10 s.
    live_stream_server.py PORT [BYTES_PER_SECOND] [BURST_BYTES]"""
import socket
import sys
import threading
import time

port = int(sys.argv[1])
rate = int(sys.argv[2]) if len(sys.argv) > 2 else 16000  # 128 kbit/s
burst = int(sys.argv[3]) if len(sys.argv) > 3 else 65536
piece = bytes(range(256)) * (rate // 10 // 256 + 1)
piece = piece[:rate // 10]


METAINT = 16000


class Interleaver:
    """Puts a metadata block after every METAINT bytes of audio."""

    def __init__(self):
        self.left = METAINT
        self.started = time.monotonic()

    def block(self):
        text = b"StreamTitle='Title %d';" % int((time.monotonic() - self.started) // 10)
        text += b"\0" * (-len(text) % 16)
        return bytes([len(text) // 16]) + text

    def __call__(self, audio):
        out = b""
        while len(audio) >= self.left:
            out += audio[:self.left] + self.block()
            audio = audio[self.left:]
            self.left = METAINT
        self.left -= len(audio)
        return out + audio


def serve(conn):
    try:
        request = conn.recv(65536).lower()
        meta = Interleaver() if b"\r\nicy-metadata: 1" in request else (lambda audio: audio)
        head = b"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-br: 128\r\n"
        if b"\r\nicy-metadata: 1" in request:
            head += b"icy-metaint: %d\r\n" % METAINT
        conn.sendall(head + b"\r\n")
        conn.sendall(meta((piece * (burst // len(piece) + 1))[:burst]))
        next_send = time.monotonic()
        while True:
            conn.sendall(meta(piece))
            next_send += 0.1
            time.sleep(max(0.0, next_send - time.monotonic()))
    except OSError:
        pass
    finally:
        conn.close()


server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", port))
server.listen(512)
while True:
    conn, _ = server.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
