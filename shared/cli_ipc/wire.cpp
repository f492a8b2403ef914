/*
 * Measures JSON nesting with a heap-held work list to check a value against the reader's default
 * depth limit, and passes whole requests to the shared encoder.
 */
#include "shared/cli_ipc/wire.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace quillex::cli_ipc {

namespace {

// The deepest nesting of containers in `v`, without recursion (the value may
// be as deep as the reader allows).
std::size_t nesting_depth(const json::Value& v) {
    std::size_t deepest = 0;
    std::vector<std::pair<const json::Value*, std::size_t>> pending{{&v, 0}};
    while (!pending.empty()) {
        // Copied, not referenced: pop_back destroys the element, and the pushes below may
        // reallocate the vector.
        auto [value, depth] = pending.back();
        pending.pop_back();
        if (value->is_array()) {
            // Counted before the items are visited, so an empty container is still a level: a
            // scalar gives 0, [] gives 1, [[1]] gives 2.
            deepest = std::max(deepest, depth + 1);
            for (const json::Value& item : value->as_array())
                pending.emplace_back(&item, depth + 1);
        } else if (value->is_object()) {
            deepest = std::max(deepest, depth + 1);
            for (const auto& [key, item] : value->as_object())
                pending.emplace_back(&item, depth + 1);
        }
    }
    return deepest;
}

}  // namespace

bool fits_request_depth(const json::Value& value, std::size_t levels_above) {
    // The limit itself is allowed: {"a":[1]} nests 2, so under 2 levels it needs a max_depth of at
    // least 4.
    return levels_above + nesting_depth(value) <= json::ParseOptions{}.max_depth;
}

std::expected<std::string, std::string> serialize_cli_request(const cli_ipc::CliRequest& request) {
    return cli_ipc::encode_cli_request(request);
}

}  // namespace quillex::cli_ipc
