#!/usr/bin/env bash
# bridge_job.sh BUILD_DIR [RUNS]: wall time of quillex-bridge taking one job
# of 100 tiles of 1920x1080 PNG from standard input into its job folder,
# against `cat` copying the same PNG bytes into 100 files, as the median of
# RUNS each (default 5). Fails when the bridge's median is more than 1.5
# times cat's.
set -u
build=${1:-build}
runs=${2:-5}
bridge="$build/bin/quillex-bridge"
# The one companion id of the document contract.
companion=$(sed -n 's/.*kCompanionExtensionId = "\([^"]*\)".*/\1/p' \
  "$(dirname "$0")/../shared/document_contract/document_contract.hpp")
if [ ! -x "$bridge" ]; then
  echo "bridge_job: $bridge is not built" >&2
  exit 1
fi
work=$(mktemp -d /tmp/quillex-bridge-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data" "$work/run" "$work/tiles"

# Screenshot-like tiles (flat areas, a gradient band, text-like noise), the
# job's frames, and a stand-in app beside a copy of the bridge that accepts
# the job at once, so the run ends as a real one does.
python3 - "$work" <<'PY'
import base64, json, os, random, struct, sys, zlib
work = sys.argv[1]
def png(seed):
    rnd = random.Random(seed)
    w, h = 1920, 1080
    rows = []
    for y in range(h):
        if y % 40 < 24:
            row = bytes([240, 242, 245]) * w
        else:
            row = bytes(rnd.getrandbits(8) if x % 7 else 40 for x in range(w * 3))
        rows.append(b"\0" + row)
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b""))
tiles = [png(seed) for seed in range(4)]
job = "5f0c2a9e-3b1d-4c6e-8f7a-9b0c1d2e3f40"
def frame(message):
    body = json.dumps(message, separators=(",", ":")).encode()
    return struct.pack("<I", len(body)) + body
out = [frame({"type": "hello", "v": 1, "ext": "1.0.0", "browser": "firefox"}),
       frame({"type": "begin", "job": job, "seq": 0, "source": "web", "engine": "scroll",
              "createdAt": "2026-03-01T09:15:02Z", "sections": 1,
              "output": {"action": "review", "combine": "one", "folderPerTask": False,
                         "revealFolder": False}}),
       frame({"type": "section", "job": job, "seq": 1, "index": 0, "title": "Bench",
              "url": "https://example.com/", "dpr": 1, "zoom": 1,
              "viewport": {"w": 1920, "h": 1080}, "doc": {"w": 1920, "h": 108000}})]
for n in range(100):
    data = tiles[n % 4]
    with open(os.path.join(work, "tiles", f"t{n:05}.png"), "wb") as f:
        f.write(data)
    out.append(frame({"type": "tile", "job": job, "seq": 2 + n, "section": 0, "x": 0,
                      "y": n * 1080, "w": 1920, "h": 1080, "masked": [], "mime": "image/png",
                      "data": base64.b64encode(data).decode()}))
out.append(frame({"type": "commit", "job": job, "seq": 102, "tiles": 100}))
with open(os.path.join(work, "frames"), "wb") as f:
    f.write(b"".join(out))
PY
mkdir -p "$work/programs"
cp "$bridge" "$work/programs/quillex-bridge"
cat > "$work/programs/quillex" <<'SH'
#!/bin/sh
folder="$XDG_DATA_HOME/com.tevran.quillex/cli/$3"
printf '{"status":"success","data":{"documentId":"0123456789abcdef0123456789abcdef","state":"accepted"}}' > "$folder/response.tmp"
mv "$folder/response.tmp" "$folder/response.json"
SH
chmod +x "$work/programs/quillex"
export XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"

now() { date +%s%N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
bridge_times=() cat_times=()
for ((i = 0; i < runs; i++)); do
  start=$(now)
  "$work/programs/quillex-bridge" /m.json "$companion" \
    < "$work/frames" > "$work/replies" || { echo "bridge_job: the bridge failed" >&2; exit 1; }
  bridge_times+=($(( $(now) - start )))
  grep -q '"type":"accepted"' "$work/replies" || { echo "bridge_job: job not accepted" >&2; exit 1; }
  rm -rf "$work/copy" && mkdir -p "$work/copy"
  start=$(now)
  for f in "$work"/tiles/*.png; do cat "$f" > "$work/copy/${f##*/}"; done
  cat_times+=($(( $(now) - start )))
done
b=$(printf '%s\n' "${bridge_times[@]}" | median)
c=$(printf '%s\n' "${cat_times[@]}" | median)
awk -v b="$b" -v c="$c" 'BEGIN {
  printf "bridge_job: bridge %.1f ms, cat %.1f ms, ratio %.2f (limit 1.5)\n", b / 1e6, c / 1e6, b / c
  exit (b > 1.5 * c) }'
