/*
 * Checks the camera list, its JSON and the failure tables without touching real devices. A map of
 * node names to answers stands in for /dev, and the lists built from it are compared as values and
 * as written text.
 */
#include "app/camera/camera_devices.hpp"

#include <gtest/gtest.h>

#include <map>

namespace quillex::camera {
namespace {

// A device list of our own: node -> what it answers (none: cannot be opened).
CameraProbe fake_probe(std::map<std::string, std::optional<NodeCapabilities>> nodes) {
    CameraProbe probe;
    // Both functions hold their own copy of the map, so the probe stays usable after this function
    // returns.
    probe.nodes = [nodes] {
        std::vector<std::filesystem::path> out;
        // The map is sorted by key, so the nodes come in name order however a test lists them.
        for (const auto& [node, caps] : nodes) out.emplace_back(node);
        return out;
    };
    // at() throws for a node that is not in the map, so asking about one that was not listed fails
    // the test.
    probe.query = [nodes](const std::filesystem::path& node) { return nodes.at(node.string()); };
    return probe;
}

// Two of the six nodes remain: video0 and video4. video1 repeats a name already taken, video2 does
// not capture, video3 gives no answer and video5 has no name.
TEST(CameraDevices, CaptureNodesOnceEachInNodeOrder) {
    const auto probe = fake_probe({
        {"/dev/video0", NodeCapabilities{"Integrated Camera", true}},
        {"/dev/video1", NodeCapabilities{"Integrated Camera", true}},  // its metadata node twin
        {"/dev/video2", NodeCapabilities{"Codec", false}},             // no capture
        {"/dev/video3", std::nullopt},                                 // busy or gone
        {"/dev/video4", NodeCapabilities{"USB \"Cam\"", true}},
        {"/dev/video5", NodeCapabilities{"", true}},
    });
    EXPECT_EQ(list_camera_devices(probe),
              (std::vector<CameraDevice>{{"Integrated Camera", "Integrated Camera"},
                                         {"USB \"Cam\"", "USB \"Cam\""}}));
    EXPECT_EQ(write_camera_devices(list_camera_devices(probe)),
              R"({"supported":true,"windowSupported":false,"access":"unknown","cameras":[)"
              R"({"id":"Integrated Camera","name":"Integrated Camera"},)"
              R"({"id":"USB \"Cam\"","name":"USB \"Cam\""}]})");
}

// Without cameras the written list still has all its fields, with an empty array rather than null.
TEST(CameraDevices, NoCameraIsAnEmptyList) {
    EXPECT_TRUE(list_camera_devices(fake_probe({})).empty());
    EXPECT_EQ(write_camera_devices({}),
              R"({"supported":true,"windowSupported":false,"access":"unknown","cameras":[]})");
}

// Each kind is followed to its failure, code and text, and the code back to the same failure.
// "lost" and "notFound" share one failure, so the way back ends at the failure, not at the kind.
TEST(CameraFailures, KindsCodesAndTexts) {
    struct Case {
        std::string_view kind;
        std::string_view code;
        i18n::TextId text;
    };
    const Case cases[] = {
        {"access", "QUILLEX_CAMERA_ACCESS", 102},  {"notFound", "QUILLEX_CAMERA_NOT_FOUND", 103},
        {"lost", "QUILLEX_CAMERA_NOT_FOUND", 103}, {"busy", "QUILLEX_CAMERA_BUSY", 104},
        {"timeout", "QUILLEX_CAMERA_FAILED", 105}, {"", "QUILLEX_CAMERA_FAILED", 105},
    };
    for (const Case& c : cases) {
        const CameraFailure f = camera_failure_of_kind(c.kind);
        EXPECT_EQ(camera_failure_code(f), c.code) << c.kind;
        EXPECT_EQ(camera_failure_text(f), c.text) << c.kind;
        EXPECT_EQ(camera_failure_of_code(c.code), f) << c.kind;
    }
    // The beginning of a code is not enough to match.
    EXPECT_EQ(camera_failure_of_code("QUILLEX_CAMERA"), std::nullopt);
    // Ties the computed id to its wording, so this fails if the texts are renumbered.
    EXPECT_EQ(i18n::native_text("en", camera_failure_text(CameraFailure::not_found)),
              "No camera found. Connect a camera or choose another one.");
}

}  // namespace
}  // namespace quillex::camera
