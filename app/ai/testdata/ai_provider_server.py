"""A loopback HTTPS server that answers in the wire format of each AI provider.

Usage: ai_provider_server.py DIR [plain]. With "plain" it speaks http. Writes DIR/ca.pem (the CA to trust), prints
the port on the first line of standard output and serves until killed. Each
request's headers and body go to DIR/request-N.json. The answer repeats what
the server read from the request in that provider's format, so a test sees
whether the body was understood; a body of the wrong shape gets a 400 with a
provider-style error.
"""
import http.server
import json
import os
import ssl
import sys
import threading
import time

folder = sys.argv[1]
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "uploads", "testdata"))
import make_test_ca  # noqa: E402

pem, key = make_test_ca.make(folder)
counter = [0]
lock = threading.Lock()


def heard(prompt, mime):
    return "heard %r about %s" % (prompt, mime)


def openai(body, headers):
    content = body["messages"][0]["content"]
    assert body["messages"][0]["role"] == "user" and content[0]["type"] == "text"
    url = content[1]["image_url"]["url"]
    assert content[1]["type"] == "image_url" and url.startswith("data:")
    answer = heard(content[0]["text"], url[5:url.index(";base64,")])
    return {"choices": [{"message": {"role": "assistant", "content": answer}}]}


def anthropic(body, headers):
    assert headers.get("anthropic-version") == "2023-06-01" and body["max_tokens"] == 1024
    content = body["messages"][0]["content"]
    assert content[0]["type"] == "image" and content[0]["source"]["type"] == "base64"
    answer = heard(content[1]["text"], content[0]["source"]["media_type"])
    return {"content": [{"type": "text", "text": answer[:5]}, {"type": "tool_use", "id": "t"},
                        {"type": "text", "text": answer[5:]}]}


def gemini(body, headers):
    parts = body["contents"][0]["parts"]
    answer = heard(parts[0]["text"], parts[1]["inline_data"]["mime_type"])
    return {"candidates": [{"content": {"parts": [{"text": answer}]}}]}


def quillex(body, headers):
    assert body["imageDataUrl"].startswith("data:")
    url = body["imageDataUrl"]
    return {"reply": heard(body["prompt"], url[5:url.index(";base64,")]) + " model=" + body["model"]}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle(self):
        try:
            super().handle()
        except (ConnectionError, ssl.SSLError):
            pass

    def reply(self, status, body, content_type="application/json", length=None, extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        raw = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with lock:
            counter[0] += 1
            n = counter[0]
        with open(os.path.join(folder, "request-%d.json" % n), "w") as f:
            json.dump({"path": self.path, "headers": dict(self.headers.items()),
                       "body": raw.decode("utf-8", "replace")}, f)
        path = self.path
        formats = {"/openai": openai, "/custom": openai, "/anthropic": anthropic,
                   "/quillex": quillex}
        if path.startswith("/v1beta/models/") and path.endswith(":generateContent"):
            formats[path] = gemini
        if path in formats:
            try:
                answer = formats[path](json.loads(raw), self.headers)
            except (AssertionError, KeyError, IndexError, ValueError, TypeError) as e:
                error = {"error": {"message": "bad request shape: %r" % (e,)}}
                return self.reply(400, json.dumps(error).encode())
            return self.reply(200, json.dumps(answer).encode())
        if path == "/echo-key-error":
            auth = self.headers.get("Authorization", "")
            error = {"error": {"message": "Key  %s\n is not valid" % auth[len("Bearer "):]}}
            return self.reply(401, json.dumps(error).encode())
        if path == "/html-500":
            return self.reply(500, b"<html><body>Internal error</body></html>", "text/html")
        if path == "/redirect":
            return self.reply(302, b"", extra=[("Location", "/openai")])
        if path == "/no-text":
            return self.reply(200, b'{"choices":[{"message":{"content":""}}]}')
        if path == "/exact" or path == "/exact-plus-one":
            # A quillex reply of exactly 2 MiB, or one byte more.
            size = 2 * 1024 * 1024 + (1 if path == "/exact-plus-one" else 0)
            head, tail = b'{"reply":"', b'"}'
            return self.reply(200, head + b"r" * (size - len(head) - len(tail)) + tail)
        if path == "/ten-mb-chunked":
            # No length announced: the client must stop at its cap.
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.wfile.write(b'a\r\n{"reply":"\r\n')
            chunk = b"x" * 65536
            try:
                for _ in range(160):
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                self.wfile.write(b'2\r\n"}\r\n0\r\n\r\n')
            except (ConnectionError, ssl.SSLError):
                pass
            return
        if path == "/ten-mb-announced":
            return self.reply(200, b"{}", length=10 * 1024 * 1024)
        if path == "/trickle":
            # Headers at once, then a byte now and then: the time-out falls
            # while the body is read.
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", "1000")
            self.end_headers()
            try:
                for _ in range(1000):
                    self.wfile.write(b" ")
                    self.wfile.flush()
                    time.sleep(0.5)
            except (ConnectionError, ssl.SSLError):
                pass
            return
        if path == "/stall":
            time.sleep(3600)
            return
        self.reply(404, b"no such place", "text/plain")


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
if sys.argv[2:] != ["plain"]:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(pem, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_port, flush=True)
server.serve_forever()
