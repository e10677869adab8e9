#!/usr/bin/env python3
"""The web site of the capture and fill end-to-end test (and of the grab timing run).

    server.py OUT_FOLDER

Serves the pages next to this file on 127.0.0.1, on a port the system chooses, and says
"port N" on standard output once it listens. Every request is written there as one line,
"GET /path?query" or "POST /path", so the test sees which pages the browser asked for.

What a page tells the server is written to files, so the shell can compare it byte for byte:
  POST /report/FORM/FIELD   the body, as it is, to OUT_FOLDER/live/FORM.FIELD (the pages send
                            their fields' values as they change, so the test can wait for a
                            paste to arrive before it submits);
  POST /submit/FORM         each field of the form to OUT_FOLDER/sent/FORM.FIELD.
/big.html?n=N is made on request: a page of N elements, for the grab timing run.
"""
import os
import sys
import urllib.parse
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.abspath(sys.argv[1])


def store(folder, name, data):
    """Writes whole files only: the shell may read one at any moment."""
    path = os.path.join(OUT, folder)
    os.makedirs(path, exist_ok=True)
    # The names come from our own pages; anything else is refused rather than written.
    if not name or "/" in name or name.startswith("."):
        return False
    temporary = os.path.join(path, "." + name)
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, os.path.join(path, name))
    return True


def big_page(count):
    rows = "".join(f'<li id="i{n}"><span>Element {n}</span></li>' for n in range(count // 2))
    return (f'<!doctype html><html><head><meta charset="utf-8"><title>Velkin big page {count}</title>'
            f"</head><body><ul>{rows}</ul></body></html>").encode()


class Handler(SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=HERE, **kwargs)

    def log_message(self, *args):
        pass  # each request is written once, by log_request below

    def log_request(self, code="-", size="-"):
        print(f"{self.command} {self.path}", flush=True)

    def end_headers(self):
        # Every visit must reach the server: the test counts the requests.
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def reply(self, code, body=b"", kind="text/html; charset=utf-8"):
        self.send_response(code)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/favicon.ico":
            return self.reply(204)
        if url.path == "/big.html":
            query = urllib.parse.parse_qs(url.query)
            return self.reply(200, big_page(int(query.get("n", ["5000"])[0])))
        super().do_GET()

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        parts = urllib.parse.urlsplit(self.path).path.strip("/").split("/")
        if len(parts) == 3 and parts[0] == "report":
            ok = store("live", f"{parts[1]}.{parts[2]}", body)
            return self.reply(204 if ok else 400)
        if len(parts) == 2 and parts[0] == "submit":
            fields = urllib.parse.parse_qsl(body.decode(), keep_blank_values=True)
            for name, value in fields:
                # A form sends a text area's line breaks as CR LF; the page had LF.
                store("sent", f"{parts[1]}.{name}", value.replace("\r\n", "\n").encode())
            store("sent", parts[1], b"")  # the form itself arrived, fields or not
            return self.reply(200, b'<!doctype html><html><head><meta charset="utf-8">'
                                   b"<title>Velkin form received</title></head><body>Received.</body></html>")
        self.reply(404)


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(f"port {server.server_address[1]}", flush=True)
server.serve_forever()
