#!/usr/bin/env python3
"""Headless Firefox runs a test companion extension that sends a two-section
job (tiles, a text layer and a page source) to the built quillex-bridge over
native messaging. The bridge is found through the host manifest in a private
HOME, writes the job folder and hands it to a stand-in desktop app, which
copies the job folder and accepts it. The test checks the replies the
extension saw, the job files byte for byte, the manifest, the last-seen record
and that nothing of the job is left in the mailbox.

Usage: browser_bridge_test.py BRIDGE_EXECUTABLE EXTENSION_FOLDER
"""
import base64
import hashlib
import http.server
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

DEADLINE = 180  # seconds; generous, as the machine may be busy
HOST_NAME = "com.tevran.quillex"
DOCUMENT_ID = "0123456789abcdef0123456789abcdef"


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def png(width, height, rgb):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    row = b"\0" + bytes(rgb) * width
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


class WebSocket:
    """The least of RFC 6455 that a BiDi session needs: text frames."""

    def __init__(self, port, path):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=DEADLINE)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                           "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                           f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            data = self.sock.recv(1)
            if not data:
                fail("the BiDi server closed during the handshake")
            head += data
        if b" 101 " not in head.split(b"\r\n")[0]:
            fail("BiDi handshake refused: " + head.decode(errors="replace"))

    def send(self, obj):
        payload = json.dumps(obj).encode()
        mask = os.urandom(4)
        n = len(payload)
        header = bytes([0x81]) + (bytes([0x80 | n]) if n < 126 else
                                  bytes([0x80 | 126]) + struct.pack(">H", n) if n < 65536 else
                                  bytes([0x80 | 127]) + struct.pack(">Q", n))
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def _exact(self, n):
        out = b""
        while len(out) < n:
            data = self.sock.recv(n - len(out))
            if not data:
                fail("the BiDi connection closed")
            out += data
        return out

    def receive(self):
        first, second = self._exact(2)
        n = second & 0x7F
        if n == 126:
            n = struct.unpack(">H", self._exact(2))[0]
        elif n == 127:
            n = struct.unpack(">Q", self._exact(8))[0]
        payload = self._exact(n)
        if first & 0x0F == 0x8:
            fail("the BiDi server closed the session")
        return json.loads(payload) if first & 0x0F == 0x1 else self.receive()

    def command(self, ident, method, params):
        self.send({"id": ident, "method": method, "params": params})
        while True:
            answer = self.receive()
            if answer.get("id") == ident:
                if answer.get("type") == "error":
                    fail(f"{method}: {answer.get('error')}: {answer.get('message')}")
                return answer["result"]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


STAND_IN_APP = r'''#!/usr/bin/env python3
# Stands in for the desktop app: takes the request named after --cli-request,
# keeps a copy of its job folder for the test and accepts the job.
import json, os, shutil, sys
name = sys.argv[sys.argv.index("--cli-request") + 1]
folder = os.path.join(os.environ["XDG_DATA_HOME"], "com.tevran.quillex", "cli", name)
shutil.copytree(os.path.join(folder, "job"), os.environ["QUILLEX_TEST_JOB_COPY"])
with open(os.path.join(folder, "request.json")) as f:
    request = f.read()
with open(os.environ["QUILLEX_TEST_JOB_COPY"] + ".request", "w") as f:
    f.write(request)
temp = os.path.join(folder, "response.tmp")
with open(temp, "w") as f:
    json.dump({"status": "success", "data": {"documentId": "%s", "state": "accepted"}}, f)
os.rename(temp, os.path.join(folder, "response.json"))
''' % DOCUMENT_ID


def contract_extension_id(header):
    """The companion's id as the document contract defines it, once."""
    with open(header) as f:
        found = re.search(r'kCompanionExtensionId\s*=\s*"([^"]+)"', f.read())
    return found.group(1) if found else fail("no companion id in " + header)


def main():
    global EXTENSION_ID
    bridge, extension_source = sys.argv[1], sys.argv[2]
    EXTENSION_ID = contract_extension_id(sys.argv[3])
    firefox = shutil.which("firefox-esr") or fail("firefox-esr is not installed")
    root = tempfile.mkdtemp(prefix="quillex-browser-bridge-")
    try:
        run(firefox, bridge, extension_source, root)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def run(firefox, bridge, extension_source, root):
    home = os.path.join(root, "home")
    data_home = os.path.join(home, ".local", "share")
    runtime = os.path.join(root, "runtime")
    programs = os.path.join(root, "programs")
    for folder in (home, data_home, runtime, programs):
        os.makedirs(folder, mode=0o700)
    # The app is looked for beside the bridge: a copy of the built bridge
    # with the stand-in app next to it.
    shutil.copy2(bridge, os.path.join(programs, "quillex-bridge"))
    app = os.path.join(programs, "quillex")
    with open(app, "w") as f:
        f.write(STAND_IN_APP)
    os.chmod(app, 0o755)
    hosts = os.path.join(home, ".mozilla", "native-messaging-hosts")
    os.makedirs(hosts)
    with open(os.path.join(hosts, HOST_NAME + ".json"), "w") as f:
        f.write(json.dumps({"allowed_extensions": [EXTENSION_ID],
                            "description": "quillex Companion bridge", "name": HOST_NAME,
                            "path": os.path.join(programs, "quillex-bridge"), "type": "stdio"},
                           indent=2, sort_keys=True) + "\n")

    reports = []
    got_report = threading.Event()

    class Report(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
            reports.append(json.loads(body))
            self.send_response(204)
            self.end_headers()
            got_report.set()

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Report)
    threading.Thread(target=server.serve_forever, daemon=True).start()

    tiles = [png(64, 48, (255, 0, 0)), png(64, 48, (0, 0, 255))]
    source = b"%PDF-1.4\n% a page source of the second section\n%%EOF\n" * 3
    job_id = "5f0c2a9e-3b1d-4c6e-8f7a-9b0c1d2e3f40"
    extension = os.path.join(root, "extension")
    shutil.copytree(extension_source, extension)
    with open(os.path.join(extension, "manifest.json")) as f:
        manifest = json.load(f)
    manifest["browser_specific_settings"]["gecko"]["id"] = EXTENSION_ID
    with open(os.path.join(extension, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=2)
    with open(os.path.join(extension, "job.json"), "w") as f:
        json.dump({
            "host": HOST_NAME, "ext": "1.0.0", "id": job_id,
            "report": f"http://127.0.0.1:{server.server_address[1]}/report",
            "sections": [
                {"title": "Tiles", "url": "https://example.com/a", "text": "Hello",
                 "viewport": {"w": 64, "h": 48}, "doc": {"w": 64, "h": 96},
                 "tiles": [{"y": 0, "data": base64.b64encode(tiles[0]).decode()},
                           {"y": 48, "data": base64.b64encode(tiles[1]).decode()}]},
                {"title": "Source", "url": "https://example.com/b.pdf",
                 "viewport": {"w": 64, "h": 48}, "doc": {"w": 64, "h": 48},
                 "source": base64.b64encode(source).decode()},
            ]}, f)

    profile = os.path.join(root, "profile")
    os.makedirs(profile)
    with open(os.path.join(profile, "user.js"), "w") as f:
        for pref in ('"xpinstall.signatures.required", false',
                     '"extensions.autoDisableScopes", 0',
                     '"browser.shell.checkDefaultBrowser", false',
                     '"datareporting.policy.dataSubmissionEnabled", false',
                     '"toolkit.telemetry.reportingpolicy.firstRun", false',
                     '"app.update.disabledForTesting", true'):
            f.write(f"user_pref({pref});\n")

    copy = os.path.join(root, "job-copy")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=data_home, XDG_RUNTIME_DIR=runtime,
               XDG_CONFIG_HOME=os.path.join(home, ".config"), QUILLEX_TEST_JOB_COPY=copy,
               MOZ_HEADLESS="1")
    env.pop("DISPLAY", None)
    port = free_port()
    log = open(os.path.join(root, "firefox.log"), "w+")
    browser = subprocess.Popen([firefox, "--headless", "--no-remote", "--profile", profile,
                                f"--remote-debugging-port={port}"],
                               env=env, stdout=log, stderr=subprocess.STDOUT,
                               start_new_session=True)
    try:
        drive(browser, port, extension, log, got_report)
    finally:
        if browser.poll() is None:
            os.killpg(browser.pid, 15)
            try:
                browser.wait(30)
            except subprocess.TimeoutExpired:
                os.killpg(browser.pid, 9)
        server.shutdown()

    check(reports, job_id, tiles, source, copy, data_home)


def drive(browser, port, extension, log, got_report):
    deadline = time.monotonic() + DEADLINE
    ws = None
    while ws is None:
        if browser.poll() is not None:
            log.seek(0)
            fail("firefox ended early:\n" + log.read()[-4000:])
        if time.monotonic() > deadline:
            fail("firefox's remote protocol did not come up")
        try:
            ws = WebSocket(port, "/session")
        except OSError:
            time.sleep(0.25)
    ws.command(1, "session.new", {"capabilities": {}})
    ws.command(2, "webExtension.install", {"extensionData": {"type": "path", "path": extension}})
    if not got_report.wait(max(1, deadline - time.monotonic())):
        log.seek(0)
        fail("the extension reported nothing in time:\n" + log.read()[-4000:])


def check(reports, job_id, tiles, source, copy, data_home):
    report = reports[0]
    if "failure" in report:
        fail("the extension failed: " + report["failure"])
    replies = report["replies"]
    if replies[0].get("type") != "hello" or replies[0].get("app") != "found":
        fail(f"first reply: {replies[0]}")
    acks = [r for r in replies if r.get("type") == "ack"]
    if [r["seq"] for r in acks] != list(range(len(acks))) or len(acks) != 8:
        fail(f"acks: {replies}")
    if replies[-1] != {"type": "accepted", "job": job_id, "documentId": DOCUMENT_ID}:
        fail(f"last reply: {replies[-1]}")

    for n, tile in enumerate(tiles):
        with open(os.path.join(copy, "s000", f"t{n:05}.png"), "rb") as f:
            if f.read() != tile:
                fail(f"tile {n} differs from what the extension sent")
    with open(os.path.join(copy, "s001", "source.bin"), "rb") as f:
        if f.read() != source:
            fail("the source differs from what the extension sent")
    with open(os.path.join(copy, "s000", "layer.json")) as f:
        layer = json.load(f)
    if layer != {"text": [{"text": "Hello", "x": 10, "y": 10, "w": 200, "h": 20}], "links": []}:
        fail(f"layer: {layer}")
    with open(os.path.join(copy, "manifest.json")) as f:
        manifest = json.load(f)
    sections = manifest["sections"]
    if manifest["id"] != job_id or len(sections) != 2:
        fail(f"manifest: {manifest}")
    if [t["file"] for t in sections[0]["tiles"]] != ["s000/t00000.png", "s000/t00001.png"] \
            or sections[0]["layer"] != "s000/layer.json" or sections[0]["source"] is not None:
        fail(f"section 0: {sections[0]}")
    expected_source = {"file": "s001/source.bin", "mime": "application/pdf", "role": "original",
                       "bytes": len(source), "sha256": hashlib.sha256(source).hexdigest()}
    if sections[1]["tiles"] != [] or sections[1]["source"] != expected_source:
        fail(f"section 1: {sections[1]}")
    with open(copy + ".request") as f:
        if f.read() != '{"command":"document_job","job":"job"}':
            fail("request.json is not the document_job request")

    data = os.path.join(data_home, "com.tevran.quillex")
    with open(os.path.join(data, "bridge", "last-seen.json")) as f:
        seen = json.load(f)
    if list(seen) != ["firefox"] or seen["firefox"]["ext"] != "1.0.0":
        fail(f"last-seen.json: {seen}")
    # The hand-off removes the request folder once the app has answered.
    deadline = time.monotonic() + DEADLINE
    while os.listdir(os.path.join(data, "cli")):
        if time.monotonic() > deadline:
            fail(f"left in the mailbox: {os.listdir(os.path.join(data, 'cli'))}")
        time.sleep(0.1)
    print("browser bridge test passed")


if __name__ == "__main__":
    main()
