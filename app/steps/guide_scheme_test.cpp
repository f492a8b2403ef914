/*
 * Checks which requests for step pictures are answered and how the path is cut from an address.
 * The first test builds a real guide folder, then sends requests that mostly differ from one good
 * request in a single respect, so a wrong status points at one rule. The second test needs no
 * files.
 */
#include "app/steps/guide_scheme.hpp"

#include <gtest/gtest.h>

#include "app/steps/guide_file.hpp"
#include "app/steps/guide_test_fixture.hpp"
#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::steps {
namespace {

namespace fs = std::filesystem;
using platform::testing::ScopedTempDir;

TEST(GuideScheme, ServesOnlyPicturesThatAStepNames) {
    ScopedTempDir dir;
    const fs::path folder = dir / std::string(testing::guide_id);
    fs::create_directories(folder);
    StepGuide guide = testing::make_guide(2);
    // The index names this annotation file and it exists on disk, so its 404 below comes from the
    // file kind and not from a missing file.
    guide.steps[1].annotations = guide.steps[1].id + "-1.json";
    ASSERT_TRUE(write_step_guide(folder, guide));
    const std::string first = guide.steps[0].image;
    // The content is not a real PNG: the answer passes on whatever bytes the file holds.
    dir.write(std::string(testing::guide_id) + "/" + first, "PNG bytes");
    dir.write(std::string(testing::guide_id) + "/" + *guide.steps[1].annotations, "[]");
    // A well-formed name that no step uses, present in the folder.
    const std::string stray = "00000000000000ff-1.png";
    dir.write(std::string(testing::guide_id) + "/" + stray, "stray");
    // Every good path is this prefix plus a file name, for example "/", the 32-character id, "_"
    // and "000000000000a000-1.png".
    const std::string base = "/" + std::string(testing::guide_id) + "_";

    struct Case {
        const char* name;
        std::string window, method, path;
        std::uint16_t status;
    };
    // The second step's picture is named by the index but was never written, which shows that a
    // failed read also ends in the plain 404.
    const Case cases[] = {
        {"a step's picture", "step-guide", "GET", base + first, 200},
        {"another window", "main", "GET", base + first, 404},
        {"a HEAD request", "step-guide", "HEAD", base + first, 404},
        {"a POST request", "step-guide", "POST", base + first, 404},
        {"an annotation file", "step-guide", "GET", base + *guide.steps[1].annotations, 404},
        {"a file no step names", "step-guide", "GET", base + stray, 404},
        {"the second step's picture is missing", "step-guide", "GET", base + guide.steps[1].image,
         404},
        {"percent-encoded separator", "step-guide", "GET",
         "/" + std::string(testing::guide_id) + "%5F" + first, 404},
        {"upper-case id", "step-guide", "GET", "/0123456789ABCDEF0123456789abcdef_" + first, 404},
        {"leading zero in the number", "step-guide", "GET", base + guide.steps[0].id + "-01.png",
         404},
        {"a nested path", "step-guide", "GET", base + "x/" + first, 404},
        {"the index itself", "step-guide", "GET", base + "guide.json", 404},
        {"no leading slash", "step-guide", "GET", base.substr(1) + first, 404},
        {"an unknown guide", "step-guide", "GET", "/ffffffffffffffffffffffffffffffff_" + first,
         404},
        {"empty path", "step-guide", "GET", "", 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GuideSchemeAnswer answer =
            guide_scheme_answer(dir.path(), c.window, c.method, c.path);
        EXPECT_EQ(answer.status, c.status);
        // A refusal carries no body, so nothing in it tells one reason from another.
        EXPECT_EQ(answer.body, c.status == 200 ? "PNG bytes" : "");
    }

    // A guide folder that is a link is not followed.
    const std::string linked = "abcdefabcdefabcdefabcdefabcdefab";
    fs::create_directory_symlink(folder, dir / linked);
    EXPECT_EQ(
        guide_scheme_answer(dir.path(), "step-guide", "GET", "/" + linked + "_" + first).status,
        404);
}

TEST(GuideScheme, RawPathOfAnAddress) {
    // The escape `%5F` stays as written, and an address with a single slash has no host to skip,
    // so its whole rest is the path.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"quillex-guide://localhost/ab_c.png", "/ab_c.png"},
        {"quillex-guide://localhost/ab%5Fc.png?x=1#y", "/ab%5Fc.png"},
        {"quillex-guide://localhost", ""},
        {"quillex-guide:/ab_c.png", "/ab_c.png"},
        {"no scheme", ""},
    };
    for (const auto& [uri, path] : cases) EXPECT_EQ(scheme_raw_path(uri), path) << uri;
}

}  // namespace
}  // namespace quillex::steps
