/*
 * Calls guide_scheme_response directly, without an app or a window, on a guide written to a
 * temporary folder, and checks status, headers and body for a window that may read the picture and
 * one that may not.
 */
#include "app/shell/steps_link.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/steps/guide_file.hpp"
#include "app/steps/guide_test_fixture.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::shell {
namespace {

namespace fs = std::filesystem;

std::string header(const platform::SchemeResponse& response, std::string_view name) {
    const std::string* value = platform::find_header(response.headers, name);
    return value != nullptr ? *value : "<absent>";
}

// A step picture is a private capture: whether it is served or refused, the
// answer lets only the app's own pages read it, never any origin.
TEST(GuideSchemeResponse, OnlyTheAppsPagesMayReadIt) {
    platform::testing::ScopedTempDir dir;
    const std::string id(steps::testing::guide_id);
    fs::create_directories(dir / id);
    const steps::StepGuide guide = steps::testing::make_guide(1);
    ASSERT_TRUE(steps::write_step_guide(dir / id, guide));
    dir.write(id + "/" + guide.steps[0].image, "PNG bytes");
    // The address joins guide id and image name with an underscore, while on disk the image lies
    // in a folder named by the id.
    const std::string uri = "quillex-guide://localhost/" + id + "_" + guide.steps[0].image;

    struct Case {
        const char* window;
        std::uint16_t status;
    };
    // Both cases use the same address and method, so the window label alone decides between 200
    // and 404.
    for (const Case& c : {Case{"step-guide", 200}, Case{"main", 404}}) {
        SCOPED_TRACE(c.window);
        platform::SchemeRequest request;
        request.window_label = c.window;
        request.method = "GET";
        request.uri = uri;
        const auto response = guide_scheme_response(dir.path(), request);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), platform::kAppOrigin);
        EXPECT_EQ(header(response, "Cache-Control"), "no-store");
        if (c.status == 200) {
            EXPECT_EQ(response.body, "PNG bytes");
            EXPECT_EQ(response.content_type, "image/png");
        }
    }
}

}  // namespace
}  // namespace quillex::shell
