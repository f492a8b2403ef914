#include "app/input_tracks/track_plan.hpp"

#include <gtest/gtest.h>

namespace quillex::input_tracks {
namespace {

// Shapes are saved only for a forced pointer: the studio draws the
// editable cursor from them, and nothing else reads them.
TEST(RecorderConfig, PointerShapesAndKeysFollowThePlan) {
    const encoding::Region area{-1280, 20, 640, 480};
    struct Case {
        const char* why;
        bool pointer, forced, keys;
    };
    const Case cases[] = {
        {"forced pointer", true, true, false},
        {"pointer by the setting", true, false, true},
        {"keys alone", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const TrackPlan plan{"/data/recordings", "rec.mp4",
                             c.pointer,          c.pointer ? std::optional(area) : std::nullopt,
                             c.forced,           c.keys};
        const InputRecorderConfig config = recorder_config(plan);
        EXPECT_EQ(config.folder, std::filesystem::path("/data/recordings"));
        EXPECT_EQ(config.session, "rec.mp4");
        ASSERT_EQ(config.pointer.has_value(), c.pointer);
        if (config.pointer) {
            EXPECT_EQ(config.pointer->left, -1280);
            EXPECT_EQ(config.pointer->top, 20);
            EXPECT_EQ(config.pointer->width, 640u);
            EXPECT_EQ(config.pointer->height, 480u);
        }
        EXPECT_EQ(config.save_shapes, c.forced);
        EXPECT_EQ(config.record_keys, c.keys);
    }
}

}  // namespace
}  // namespace quillex::input_tracks
