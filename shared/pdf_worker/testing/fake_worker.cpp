// A PDF worker for the client's tests. Without QUILLEX_FAKE_PDF_REPLIES it
// is the real worker. With it, it writes QUILLEX_FAKE_PDF_NOISE bytes of "x"
// and QUILLEX_FAKE_PDF_PRELUDE (hex), then
// answers each request it reads with the next comma-separated block: hex
// bytes written as they are, "EXIT" to end at once, "HANG" to stop answering.
// It ends after writing the last block.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "quillex/platform/files.hpp"
#include "shared/pdf/pdf_worker_protocol.hpp"
#include "shared/pdf_worker/pdf_worker.hpp"

namespace {

std::string unhex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

bool read_exact(std::string& out, std::size_t n) {
    out.assign(n, '\0');
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::read(0, out.data() + done, n - done);
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

int main() {
    const char* replies = std::getenv("QUILLEX_FAKE_PDF_REPLIES");
    if (!replies) return quillex::pdf::run_pdf_render_worker(0, 1);
    if (const char* noise = std::getenv("QUILLEX_FAKE_PDF_NOISE"))
        (void)quillex::platform::write_all(1, std::string(std::stoul(noise), 'x'));
    if (const char* prelude = std::getenv("QUILLEX_FAKE_PDF_PRELUDE"))
        (void)quillex::platform::write_all(1, unhex(prelude));
    std::string_view rest = replies;
    while (true) {
        std::string prefix, body, payload;
        if (!read_exact(prefix, 4)) return 0;
        std::uint32_t length = 0;
        for (int k = 3; k >= 0; --k) length = (length << 8) | static_cast<unsigned char>(prefix[k]);
        if (!read_exact(body, length)) return 2;
        if (auto request = quillex::pdf::decode_request(body)) {
            std::uint64_t bytes = 0;
            if (auto* r = std::get_if<quillex::pdf::InspectRequest>(&*request)) bytes = r->bytes;
            if (auto* r = std::get_if<quillex::pdf::OpenRequest>(&*request)) bytes = r->bytes;
            if (bytes > 0 && !read_exact(payload, bytes)) return 2;
        }
        const std::size_t comma = rest.find(',');
        const std::string_view block = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        if (block == "EXIT") return 0;
        if (block == "HANG") {
            while (true) std::this_thread::sleep_for(std::chrono::hours(1));
        }
        (void)quillex::platform::write_all(1, unhex(block));
        // After the last block the worker ends, as a crashed one would.
        if (rest.empty()) return 0;
    }
}
