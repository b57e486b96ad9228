#!/usr/bin/python3
"""An MJPEG-over-HTTP test server: sends the JPEG pictures of a file (such as
make-media.sh's mjpeg.mjpeg) one after the other, in a loop, as
multipart/x-mixed-replace, at a given rate, to every client on any path.

    /usr/bin/python3 mjpeg_http_server.py FILE [--port N] [--fps 25]

Listens on 127.0.0.1 (port 0 picks a free one) and prints "port N" once it
accepts connections.
"""
import argparse
import http.server
import itertools
import socketserver
import time

BOUNDARY = "qsframe"


def split_jpegs(data):
    """The pictures of a file of JPEGs that follow one another."""
    pictures = []
    start = data.find(b"\xff\xd8")
    while start >= 0:
        end = data.find(b"\xff\xd9", start)
        if end < 0:
            break
        pictures.append(data[start : end + 2])
        start = data.find(b"\xff\xd8", end + 2)
    return pictures


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def handler(pictures, fps):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", f"multipart/x-mixed-replace; boundary={BOUNDARY}")
            self.send_header("Cache-Control", "no-cache")
            self.end_headers()
            due = time.monotonic()
            try:
                for picture in itertools.cycle(pictures):
                    self.wfile.write(
                        f"--{BOUNDARY}\r\nContent-Type: image/jpeg\r\n"
                        f"Content-Length: {len(picture)}\r\n\r\n".encode()
                    )
                    self.wfile.write(picture + b"\r\n")
                    self.wfile.flush()
                    due += 1.0 / fps
                    time.sleep(max(0.0, due - time.monotonic()))
            except (BrokenPipeError, ConnectionResetError):
                pass

        def log_message(self, *args):
            pass

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--fps", type=float, default=25)
    args = parser.parse_args()
    with open(args.file, "rb") as f:
        pictures = split_jpegs(f.read())
    if not pictures:
        raise SystemExit(f"no JPEG pictures in {args.file}")
    server = Server(("127.0.0.1", args.port), handler(pictures, args.fps))
    print(f"port {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
