// A small valid guide for the step tests.
#pragma once

#include <fmt/format.h>

#include <string>

#include "app/steps/guide_model.hpp"

namespace quillex::steps::testing {

inline constexpr std::string_view guide_id = "0123456789abcdef0123456789abcdef";

// The picture's name is built before `id` is moved into the step; the other order would read a
// moved-from string.
inline GuideStep make_step(std::string id, std::string caption = {}) {
    GuideStep s;
    s.image = id + "-1.png";
    s.id = std::move(id);
    s.width = 4;
    s.height = 3;
    s.scale.value = 1.0;
    s.captured_at = "2026-01-02T03:04:05.678Z";
    s.click = StepClick{1, 2};
    s.caption = std::move(caption);
    return s;
}

// Ids count up from 0xa000: the first step is 000000000000a000 with caption c0. The revision
// starts at 5, so a test can tell a raised revision from a new guide's 1.
inline StepGuide make_guide(std::size_t steps = 2, GuideState state = GuideState::ready) {
    StepGuide g;
    g.id = std::string(guide_id);
    g.created_at = g.updated_at = "2026-01-02T03:04:05.000Z";
    g.state = state;
    g.revision = 5;
    for (std::size_t i = 0; i < steps; ++i)
        g.steps.push_back(make_step(fmt::format("{:016x}", 0xa000 + i), fmt::format("c{}", i)));
    return g;
}

}  // namespace quillex::steps::testing
