"""A loopback HTTPS server for upload tests, with a CA made on the spot.

Usage: https_server.py DIR. Writes DIR/ca.pem (the CA to trust), prints the
port on the first line of standard output and serves until killed. Uploaded
files are stored as DIR/stored-N; each request's headers, form fields and
query go to DIR/request-N.json. POST /sink only counts the body's bytes;
the first POST to /stall-first is never read, later ones are stored.
"""
import email.parser
import email.policy
import http.server
import json
import os
import ssl
import sys
import threading
import time

folder = sys.argv[1]


sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_test_ca  # noqa: E402

pem, key = make_test_ca.make(folder)

counter = [0]
stalled_once = [False]
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle(self):
        # Clients that stop reading a refused answer close the connection.
        try:
            super().handle()
        except (ConnectionError, ssl.SSLError):
            pass

    def reply(self, status, body, content_type="text/plain", length=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        if status in (301, 302):
            self.send_header("Location", "https://127.0.0.1:%d/upload" % self.server.server_port)
        self.end_headers()
        self.wfile.write(body)

    def read_body(self):
        return self.rfile.read(int(self.headers.get("Content-Length", "0")))

    def do_PUT(self):
        self.do_POST()

    def do_POST(self):
        path, _, query = self.path.partition("?")
        if path == "/stall-send":
            time.sleep(3600)  # never reads the body
            return
        if path == "/sink":
            # Reads the body in pieces and keeps only its length, so that the
            # server costs little beside the client it is measured with.
            left, n = int(self.headers.get("Content-Length", "0")), 0
            while left > 0:
                got = len(self.rfile.read(min(left, 1 << 20)))
                if got == 0:
                    break
                left, n = left - got, n + got
            self.reply(200, b"https://127.0.0.1:%d/sunk/%d" % (self.server.server_port, n))
            return
        if path == "/stall-first":
            with lock:
                first = not stalled_once[0]
                stalled_once[0] = True
            if first:
                time.sleep(3600)  # the first upload never gets its body read
                return
        body = self.read_body()
        if path == "/stall-answer":
            time.sleep(3600)
            return
        with lock:
            counter[0] += 1
            n = counter[0]
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
            b"Content-Type: " + self.headers.get("Content-Type", "").encode() + b"\r\n\r\n" + body)
        fields, file_name, stored = {}, None, body
        if message.is_multipart():
            for part in message.iter_parts():
                name = part.get_param("name", header="content-disposition")
                if part.get_filename() is not None:
                    file_name = part.get_filename()
                    stored = part.get_payload(decode=True)
                    fields["@file-field"] = name
                    fields["@file-type"] = part.get_content_type()
                else:
                    fields[name] = part.get_payload(decode=True).decode()
        with open(os.path.join(folder, "stored-%d" % n), "wb") as f:
            f.write(stored)
        with open(os.path.join(folder, "request-%d.json" % n), "w") as f:
            json.dump({"method": self.command, "query": query, "file_name": file_name,
                       "fields": fields, "headers": [[k, v] for k, v in self.headers.items()]}, f)
        link = "https://127.0.0.1:%d/f/%d" % (self.server.server_port, n)
        if path in ("/upload", "/stall-first"):
            self.reply(200, json.dumps({"data": {"links": [{"url": link}]}}).encode(),
                       "application/json")
        elif path == "/redirect":
            self.reply(302, b"")
        elif path == "/error":
            self.reply(500, b"<html><body>Internal error</body></html>", "text/html")
        elif path == "/huge":
            # Announces ten gigabytes and sends a little.
            self.reply(200, b"x" * 1024, length=10 * 1024 ** 3)
        elif path == "/long":
            self.reply(200, b" " * 65537)
        elif path == "/exact":
            padded = link.encode() + b" " * (65536 - len(link))
            self.reply(200, padded)
        elif path == "/chunked-long":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            chunk = b"y" * 8192
            for _ in range(9):
                self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
            self.wfile.write(b"0\r\n\r\n")
        else:
            self.reply(404, b"no such place")


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(pem, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_port, flush=True)
server.serve_forever()
