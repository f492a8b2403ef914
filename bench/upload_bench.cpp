// A 50 MB file streamed as a multipart upload to a loopback HTTPS server
// (app/uploads/testdata/https_server.py, path /sink, which only counts the
// bytes), against `curl -F` sending the same file to the same server in the
// same run, 5 uploads each, alternating. Fails unless the median upload takes
// at most 1.2 times curl's median and this process's peak resident size
// (the kernel's VmHWM, reset before each upload) rises by less than 32 MB
// above its size at the start of any one upload, the first one included.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/uploads/loopback_server_testing.hpp"
#include "app/uploads/upload_engine.hpp"
#include "quillex/platform/process.hpp"

namespace {

namespace fs = std::filesystem;
namespace up = quillex::upload_profiles;
using namespace quillex;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kFileBytes = 50ull << 20;
constexpr int kRuns = 5;

// A "/proc/self/status" figure in KiB: "VmRSS:" now, "VmHWM:" the peak.
long status_kib(std::string_view field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(field)) return std::stol(line.substr(field.size()));
    return -1;
}

// Sets the kernel's peak resident size back to the current one, so the
// next VmHWM is the peak of what follows; false on kernels without it.
bool reset_peak_resident() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return bool(out);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

up::ResolvedDestination sink(const std::string& base) {
    up::UploadDestination d;
    d.id = "0b3e4c8a-1c2d-4e5f-8a9b-0c1d2e3f4a5b";
    d.name = "Sink";
    d.endpoint = base + "/sink";
    up::CustomHttp http;
    http.file_field = "image";
    d.kind = http;
    return {d, {}};
}

}  // namespace

int main() {
    uploads::testing::LoopbackServer server;
    server.make_folder("quillex-upload-bench");
    if (!server.start({"/usr/bin/python3",
                       std::string(QUILLEX_SOURCE_ROOT) + "/app/uploads/testdata/https_server.py",
                       server.folder.string()})) {
        std::fprintf(stderr, "upload_bench: the HTTPS server did not start\n");
        return 1;
    }
    const fs::path file = server.folder / "fifty.bin";
    {
        std::ofstream out(file, std::ios::binary);
        std::string block(1 << 20, '\0');
        for (std::uint64_t i = 0; i < kFileBytes / block.size(); ++i) {
            for (std::size_t j = 0; j < block.size(); j += 4096) block[j] = char(i + j);
            out.write(block.data(), std::streamsize(block.size()));
        }
    }
    const up::ResolvedDestination destination = sink(server.base());
    uploads::UploadClients clients;
    const std::string expected_link = server.base() + "/sunk/";
    // The server's answer names the bytes it read: the whole file and the form around it.
    auto whole = [&](const std::string& link) {
        return link.starts_with(expected_link) &&
               std::stoull(link.substr(expected_link.size())) > kFileBytes;
    };

    auto ours = [&](long* peak_growth) -> double {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return -1;
        // The kernel's own high-water mark of the whole process (every
        // thread, libcurl's and OpenSSL's buffers included) over this one
        // upload: no sampling, so no short peak is missed.
        const bool peak_known = reset_peak_resident();
        const long before = status_kib("VmRSS:");
        const auto start = Clock::now();
        auto link = uploads::upload_file_with_progress(clients, destination, std::nullopt, "bin",
                                                       "application/octet-stream", fd,
                                                       std::make_shared<uploads::UploadProgress>());
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const long peak = peak_known ? status_kib("VmHWM:") : -1;
        ::close(fd);
        if (!link || !whole(*link)) {
            std::fprintf(stderr, "upload_bench: the upload failed: %s\n",
                         link ? link->c_str() : link.error().c_str());
            return -1;
        }
        if (peak < 0 || before < 0) {
            std::fprintf(stderr, "upload_bench: the peak resident size cannot be read\n");
            return -1;
        }
        *peak_growth = std::max(*peak_growth, peak - before);
        return seconds;
    };
    auto curl = [&]() -> double {
        platform::SpawnOptions options;
        options.program = "/usr/bin/curl";
        options.arguments = {"-s",
                             "-f",
                             "--cacert",
                             (server.folder / "ca.pem").string(),
                             "-F",
                             "image=@" + file.string() + ";type=application/octet-stream",
                             server.base() + "/sink"};
        const auto start = Clock::now();
        auto run = platform::run_captured(options, std::chrono::seconds(300));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!run || !run->exit.success() || !whole(run->out)) {
            std::fprintf(stderr, "upload_bench: curl failed\n");
            return -1;
        }
        return seconds;
    };

    // One of each first, not timed: connections, TLS and the page cache warm
    // up. Its memory counts: a first upload is when buffers are first made.
    long growth_kib = 0;
    if (ours(&growth_kib) < 0 || curl() < 0) return 1;
    std::vector<double> our_times, curl_times;
    for (int i = 0; i < kRuns; ++i) {
        const double a = ours(&growth_kib);
        const double b = curl();
        if (a < 0 || b < 0) return 1;
        our_times.push_back(a);
        curl_times.push_back(b);
    }
    server.stop();
    const double ratio = median(our_times) / median(curl_times);
    std::printf(
        "upload 50 MB: quillex %.3f s, curl %.3f s (ratio %.2f, limit 1.20); "
        "peak resident growth during one upload %.1f MB (limit 32)\n",
        median(our_times), median(curl_times), ratio, growth_kib / 1024.0);
    const bool ok = ratio <= 1.2 && growth_kib < 32 * 1024;
    if (!ok) std::fprintf(stderr, "upload_bench: a target was missed\n");
    return ok ? 0 : 1;
}
