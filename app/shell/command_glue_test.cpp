/*
 * Checks the command_glue helpers at the edges of their ranges: kinds just outside the known
 * codes, header texts around the 64-bit limit, and progress with zero, excessive and huge counts.
 * The header and progress tests run a table of cases, each failure printing the input it came
 * from.
 */
#include "app/shell/command_glue.hpp"

#include <gtest/gtest.h>

#include "quillex/platform/files.hpp"

namespace quillex::shell {
namespace {

TEST(ErrorTexts, GalleryCodes) {
    EXPECT_EQ(gallery_error_code(0), "missing");
    EXPECT_EQ(gallery_error_code(3), "failed");
    EXPECT_EQ(gallery_error_code(4), std::nullopt);
    EXPECT_EQ(gallery_error_code(-1), std::nullopt);
}

// The largest 64-bit value is read and the next one up is refused, so overflow yields no number
// rather than a wrapped one.
TEST(Conversions, EditorLengthHeader) {
    struct Case {
        std::string value;
        std::optional<std::uint64_t> number;
    } cases[] = {
        {"42", 42},
        {"+42", 42},
        {"0", 0},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"-1", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"", std::nullopt},
        {"42 ", std::nullopt},
        {"++4", std::nullopt},
        {"4\x80", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::vector<platform::Header> headers{{"quillex-editor-flattened-length", c.value}};
        EXPECT_EQ(editor_request_header(headers, "quillex-editor-flattened-length"), c.number)
            << c.value;
    }
    // A header that is not there gives the same empty result as one that cannot be read.
    EXPECT_EQ(editor_request_header({}, "quillex-editor-source-length"), std::nullopt);
}

TEST(Closures, StudioEncodeProgress) {
    struct Case {
        std::uint64_t done, total, earlier, stage, reported;
    } cases[] = {
        {0, 0, 100, 850, 950},   {5, 2, 0, 850, 850},     {1, 2, 0, 425, 425}, {1, 3, 0, 283, 283},
        {10, 10, 149, 850, 999}, {~0ull, ~0ull, 0, 1, 1},  // the product saturates instead of
                                                           // wrapping
    };
    // The atomic stage makes StudioProgress impossible to copy, so each case builds its own. In
    // the fifth case 149 + 850 lands exactly on the 999 ceiling; in the last the saturated product
    // divided by the same maximum gives 1.
    for (const Case& c : cases) {
        StudioProgress progress;
        progress.earlier = c.earlier;
        // No case expects 12345, so a report that is never called fails the comparison.
        std::uint64_t reported = 12345;
        progress.report = [&](std::uint64_t value, std::uint64_t of) {
            reported = value;
            EXPECT_EQ(of, 1000u);
        };
        studio_encode_progress(progress, c.done, c.total);
        EXPECT_EQ(progress.stage.load(), c.stage) << c.done << "/" << c.total;
        EXPECT_EQ(reported, c.reported) << c.done << "/" << c.total;
    }
}

}  // namespace
}  // namespace quillex::shell
