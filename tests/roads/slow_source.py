#!/usr/bin/env python3
"""A Node download source on loopback whose archive arrives slowly enough to watch.

Serves the files under ROOT at /PATH with Content-Length, answering HEAD at once and sending
GET bodies at about BYTES_PER_SECOND, so that a screenshot can catch the download half-way.
Appends "METHOD /path" to LOG for each request and prints the port on stdout once it listens.

    slow_source.py ROOT LOG BYTES_PER_SECOND
"""
import http.server
import os
import sys
import time

CHUNK = 64 * 1024


class SlowSource(http.server.BaseHTTPRequestHandler):
    root = ""
    log = ""
    rate = 1

    def log_message(self, *args):  # the request log below is the only record wanted
        pass

    def _file(self):
        relative = os.path.normpath(self.path.split("?", 1)[0].lstrip("/"))
        if relative.startswith(".."):
            return None
        path = os.path.join(self.root, relative)
        return path if os.path.isfile(path) else None

    def _head(self, path):
        with open(self.log, "a") as log:
            log.write(f"{self.command} {self.path}\n")
        if path is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return False
        self.send_response(200)
        self.send_header("Content-Type", "application/x-xz")
        self.send_header("Content-Length", str(os.path.getsize(path)))
        self.end_headers()
        return True

    def do_HEAD(self):
        self._head(self._file())

    def do_GET(self):
        path = self._file()
        if not self._head(path):
            return
        pause = CHUNK / self.rate
        with open(path, "rb") as body:
            while chunk := body.read(CHUNK):
                try:
                    self.wfile.write(chunk)
                except (BrokenPipeError, ConnectionResetError):
                    return
                time.sleep(pause)


def main():
    root, log, rate = sys.argv[1], sys.argv[2], int(sys.argv[3])
    SlowSource.root, SlowSource.log, SlowSource.rate = root, log, max(rate, 1)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), SlowSource)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
