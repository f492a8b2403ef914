#!/usr/bin/env bash
# document_review.sh BUILD_DIR [RUNS]: a 20-page capture exported from review
# as a searchable PDF against ocrmypdf on the same page images, in the same
# run (see bench/document_review_export.cpp): time, size and words found by
# pdftotext. Fails unless the export takes at most 1.0 of ocrmypdf's time and
# finds at least its words.
set -u
build=${1:-build}
runs=${2:-3}
helper="$build/bench/document_review_export"
if [ ! -x "$helper" ]; then
  echo "document_review: $helper is not built" >&2
  exit 1
fi
for tool in img2pdf pdftotext; do
  if ! command -v "$tool" >/dev/null; then
    echo "document_review: $tool is missing (scripts/install-deps installs it)" >&2
    exit 1
  fi
done

bench=document_review
. "$(cd "$(dirname "$0")" && pwd)/timing.bash"
need_ocrmypdf || exit 1

work=$(mktemp -d /tmp/quillex-document-review-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
echo "document_review: load before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$helper" "$work" "$runs"
status=$?
echo "document_review: load after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $status
