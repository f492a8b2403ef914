// The recording's input tracks in the running app: the plan of a
// recording's tracks (the settings and the recording's options) and the
// real desktop's input as their source.
#pragma once

#include <functional>
#include <memory>

#include "app/input_tracks/input_recorder.hpp"
#include "app/recording/recorder.hpp"
#include "app/shell/app.hpp"

namespace quillex::shell {

// The recorder's plan_input_tracks for `app`: pointer_track_start once per
// recording; each segment then records from `source` as the plan says.
std::function<recording::InputTrackStarter(const recording::InputTrackRecording&)>
input_tracks_planner(App& app, std::function<std::shared_ptr<input_tracks::InputSource>()> source);

// The recorder's finish_input_tracks for `app`.
std::function<void(const std::filesystem::path&, const std::string&, const std::filesystem::path&,
                   const std::filesystem::path&, const std::string&)>
input_tracks_finisher(App& app);

}  // namespace quillex::shell
