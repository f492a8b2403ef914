// quillex-pdf-render-worker: the PDF render worker of quillex-cli. The tool
// hands its `--pdf-render-worker` mode to this program by exec (same process,
// same pipes), so that only the worker loads Poppler and what Poppler needs.
#include <unistd.h>

#include "quillex/platform/process.hpp"
#include "shared/pdf_worker/pdf_worker.hpp"

int main() {
    quillex::platform::ignore_file_size_signal();
    return quillex::pdf::run_pdf_render_worker(STDIN_FILENO, STDOUT_FILENO);
}
