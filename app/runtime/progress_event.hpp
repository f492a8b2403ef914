// The payload of the progress events (a document job, a document export, a
// studio export): which work, how far, of how much.
#pragma once

#include <cstdint>
#include <string>

#include "shared/json/record.hpp"

namespace quillex::runtime {

// Written {"id","done","total"}, in that order.
struct ProgressPayload {
    std::string id;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};

inline const json::Record<ProgressPayload>& json_record(json::For<ProgressPayload>) {
    using R = ProgressPayload;
    static const auto record = json::Record<R>("ProgressPayload")
                                   .field("id", &R::id)
                                   .field("done", &R::done)
                                   .field("total", &R::total);
    return record;
}

}  // namespace quillex::runtime
