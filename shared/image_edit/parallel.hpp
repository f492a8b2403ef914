// Splitting row loops of large images over a few threads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace quillex::image_edit::detail {

// Runs body(begin, end) over [0, n) on a few threads when the work is large.
template <class Body>
inline void parallel_rows(std::uint32_t n, std::uint64_t work, Body&& body) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned threads = work < 4'000'000 ? 1u : std::min({cores, 8u, n});
    if (threads <= 1) {
        body(0u, n);
        return;
    }
    std::vector<std::thread> pool;
    const std::uint32_t chunk = (n + threads - 1) / threads;
    try {
        for (unsigned t = 1; t < threads; ++t) {
            const std::uint32_t begin = std::min(n, t * chunk);
            const std::uint32_t end = std::min(n, begin + chunk);
            pool.emplace_back([&body, begin, end] { body(begin, end); });
        }
    } catch (const std::system_error&) {
        // Fewer threads: the rest runs here.
        const std::uint32_t started = static_cast<std::uint32_t>(pool.size()) + 1;
        body(std::min(n, started * chunk), n);
    }
    body(0u, std::min(n, chunk));
    for (auto& t : pool) t.join();
}

}  // namespace quillex::image_edit::detail
