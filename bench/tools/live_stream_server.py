"""A live radio stream for the listener benchmark: every GET is answered "HTTP/1.0 200 OK"
with no Content-Length, a burst as a radio server sends on connect, then bytes at a
steady rate in pieces every 100 ms until the client goes away.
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


def serve(conn):
    try:
        conn.recv(65536)
        conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-br: 128\r\n\r\n")
        conn.sendall((piece * (burst // len(piece) + 1))[:burst])
        next_send = time.monotonic()
        while True:
            conn.sendall(piece)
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
