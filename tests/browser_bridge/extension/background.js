// Speaks the bridge protocol over runtime.connectNative: one hello, one job
// of the sections that job.json describes, each message sent after the
// bridge answered the previous one. Every reply and the disconnect are
// posted to the test's report address.

async function sha256Hex(bytes) {
  const digest = await crypto.subtle.digest("SHA-256", bytes);
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
}

function base64Bytes(text) {
  return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
}

function bytesBase64(bytes) {
  let text = "";
  for (const b of bytes) text += String.fromCharCode(b);
  return btoa(text);
}

async function messagesOf(job) {
  const out = [{type: "hello", v: 1, ext: job.ext, browser: "firefox"}];
  let seq = 0;
  const next = (message) => out.push({...message, job: job.id, seq: seq++});
  next({
    type: "begin", source: "web", engine: "scroll", createdAt: new Date().toISOString(),
    output: {action: "review", combine: "one", folderPerTask: false, revealFolder: false},
    sections: job.sections.length,
  });
  let tiles = 0;
  for (const [index, section] of job.sections.entries()) {
    next({
      type: "section", index, title: section.title, url: section.url, dpr: 1, zoom: 1,
      viewport: section.viewport, doc: section.doc, viewportClip: null, docCrop: null,
    });
    for (const tile of section.tiles || []) {
      next({type: "tile", section: index, x: 0, y: tile.y, w: section.viewport.w,
            h: section.viewport.h, masked: [], mime: "image/png", data: tile.data});
      tiles++;
    }
    if (section.text) {
      next({type: "layer", section: index, links: [],
            text: [{text: section.text, x: 10, y: 10, w: 200, h: 20}]});
    }
    if (section.source) {
      const bytes = base64Bytes(section.source);
      const half = Math.ceil(bytes.length / 2);
      const sha = await sha256Hex(bytes);
      for (const [offset, end] of [[0, half], [half, bytes.length]]) {
        const last = end === bytes.length;
        next({type: "source", section: index, mime: "application/pdf", role: "original",
              total: bytes.length, offset, last, sha256: last ? sha : null,
              data: bytesBase64(bytes.subarray(offset, end))});
      }
    }
  }
  next({type: "commit", tiles});
  return out;
}

async function report(address, body) {
  await fetch(address, {method: "POST", body: JSON.stringify(body)});
}

async function run() {
  const job = await (await fetch(browser.runtime.getURL("job.json"))).json();
  const messages = await messagesOf(job);
  const replies = [];
  const port = browser.runtime.connectNative(job.host);
  let sent = 0;
  port.onMessage.addListener((reply) => {
    replies.push(reply);
    if (reply.type === "hello" || reply.type === "ack") {
      if (sent < messages.length) port.postMessage(messages[sent++]);
    }
  });
  port.onDisconnect.addListener((p) => {
    const error = p.error ? p.error.message : null;
    report(job.report, {replies, sent, error});
  });
  port.postMessage(messages[sent++]);
}

run().catch((e) => {
  fetch(browser.runtime.getURL("job.json"))
    .then((r) => r.json())
    .then((job) => report(job.report, {failure: String(e)}));
});
