/*
 * Turns the window's studio requests into calls on the studio functions, handing each the
 * recordings that studio_recordings builds afresh from the app's history and data folder. No state
 * is kept here between calls. Failures come back as error text, through refusal for most commands
 * and through Answer::error for the preview plan, whose success is raw bytes.
 */
#include "app/shell/studio_link.hpp"

#include <cmath>

#include "app/shell/app.hpp"
#include "app/shell/command_args.hpp"
#include "app/studio/preview_plan.hpp"

namespace quillex::shell {

studio::StudioRecordings studio_recordings(App& app) {
    return {app.state().history, app.data_folder()};
}

Reply<studio::StudioLoad> cmd_studio_load(App& app, const Call&, const IdArgs& args) {
    auto loaded = studio::studio_load(studio_recordings(app), args.id);
    if (!loaded) return refusal(loaded.error());
    return std::move(*loaded);
}

Answer cmd_studio_preview_plan(App& app, const Call&, const RenderArgs& args) {
    auto plan = studio::studio_prepare_render_input(studio_recordings(app), args.id, args.project,
                                                    args.edit);
    if (!plan) return Answer::error(plan.error().text);
    const auto& ranges = plan->render.time_map.ranges;
    // The end in seconds of the last kept range, capped at the recording's length; a NaN end means
    // open and takes the full length. For a 10 s recording, an end of 4 gives 4, 12 gives 10, NaN
    // gives 10, and no ranges give 0.
    const double covered = ranges.empty() ? 0
                           : std::isnan(ranges.back().second)
                               ? plan->facts.duration
                               : std::min(plan->facts.duration, ranges.back().second);
    const std::vector<std::uint8_t> bytes =
        studio::studio_preview_plan(*plan->render.compose, covered);
    return {Answer::Kind::bytes, std::string(bytes.begin(), bytes.end())};
}

Reply<Unit> cmd_studio_save(App& app, const Call&, const StudioSaveArgs& args) {
    if (auto saved = studio::studio_save(studio_recordings(app), args.id, args.project); !saved)
        return refusal(saved.error());
    return Unit{};
}

Reply<Unit> cmd_studio_delete_keys(App& app, const Call&, const IdArgs& args) {
    if (auto deleted = studio::studio_delete_keys(studio_recordings(app), args.id); !deleted)
        return refusal(deleted.error());
    return Unit{};
}

Reply<std::vector<studio::ZoomSegmentForm>> cmd_studio_auto_zoom(App& app, const Call&,
                                                                 const StudioAutoZoomArgs& args) {
    auto zoom = studio::studio_auto_zoom_forms(studio_recordings(app), args.id, args.strength);
    if (!zoom) return refusal(zoom.error());
    return std::move(*zoom);
}

}  // namespace quillex::shell
