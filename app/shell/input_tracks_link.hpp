// The recording's input tracks in the running app: which tracks a
// segment gets (the settings and the recording's options) and the real
// desktop's input as their source.
#pragma once

#include <memory>

#include "app/recording/recorder.hpp"
#include "app/shell/app.hpp"

namespace quillex::shell {

// The recorder's start_input_tracks for `app`.
std::function<std::shared_ptr<void>(const recording::InputTrackSegment&)> input_tracks_starter(
    App& app);

// The recorder's finish_input_tracks for `app`.
std::function<void(const std::filesystem::path&, const std::string&, const std::filesystem::path&,
                   const std::filesystem::path&, const std::string&)>
input_tracks_finisher(App& app);

}  // namespace quillex::shell
