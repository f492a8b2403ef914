/*
 * Drives the composer and writer pair through a table of outcomes, using a fake composer that
 * sends up to three strips and a fake store that fails at a chosen strip. Each case checks which
 * error comes back, how many strips were stored and how far the composer got.
 */
#include "app/document_capture/slice_writer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace quillex::document_capture {
namespace {

using document::DocResult;
using document::DocumentError;
using Kind = DocumentError::Kind;

// Four columns at four bytes each give the stride of 16, so 10 rows take 160 zero bytes.
ComposedSlice slice(std::uint32_t rows, bool continues) {
    ComposedSlice s;
    s.image.width = 4;
    s.image.height = rows;
    s.image.stride = 16;
    s.image.pixels.assign(std::size_t(16) * rows, 0);
    s.continues = continues;
    return s;
}

TEST(SliceWriter, TheWritersErrorWinsOverTheComposersAndNothingIsStoredTwice) {
    const DocumentError tile_error{Kind::Malformed, "tile 2 cannot be decoded"};
    const DocumentError full{Kind::TooLarge, "A document holds at most 2000 pages."};
    const document_review::CompositionNote note{
        document_review::CompositionNote::Kind::seamMismatch, 1, 3, 0, 0, 0};
    struct Case {
        const char* what;
        int fail_compose_at;  // -1: the composer sends 3 strips and succeeds
        int fail_store_at;    // -1: every strip is stored
        bool store_throws;
        std::optional<DocumentError> error;
        int stored;
        // A strip counts as sent before the sink answers. If the store refuses strip 0, that strip
        // was already handed over, so the composer learns of it only at strip 1, and 2 have been
        // counted.
        int max_sent;
    };
    const Case cases[] = {
        {"all stored", -1, -1, false, std::nullopt, 3, 3},
        {"composer fails on the third strip", 2, -1, false, tile_error, 2, 2},
        {"writer refuses the first strip", -1, 0, false, full, 0, 2},
        {"writer fails on the last strip after the composer finished", -1, 2, false, full, 2, 3},
        {"writer ends abnormally", -1, 1, true,
         DocumentError{Kind::Io, "Slice writer thread panicked."}, 1, 3},
    };
    for (const Case& c : cases) {
        std::vector<ComposedSlice> stored;
        std::atomic<int> sent = 0;
        auto result = compose_with_slice_writer(
            [&](const document_review::PageSink& sink) -> DocResult<CompositionNotes> {
                for (int i = 0; i < 3; ++i) {
                    if (i == c.fail_compose_at) return std::unexpected(tile_error);
                    ++sent;
                    if (auto ok = sink(slice(10 + i, i > 0)); !ok) {
                        EXPECT_EQ(ok.error().message, "Slice writer stopped.") << c.what;
                        return std::unexpected(ok.error());
                    }
                }
                return CompositionNotes{note};
            },
            [&](ComposedSlice s) -> DocResult<void> {
                // The number stored equals the index of the strip in hand, since nothing follows a
                // failure; -1 never matches.
                if (int(stored.size()) == c.fail_store_at) {
                    if (c.store_throws) throw std::runtime_error("fault");
                    return std::unexpected(full);
                }
                stored.push_back(std::move(s));
                return {};
            });
        if (c.error) {
            ASSERT_FALSE(result) << c.what;
            EXPECT_EQ(result.error(), *c.error) << c.what;
        } else {
            ASSERT_TRUE(result) << c.what;
            EXPECT_EQ(*result, CompositionNotes{note}) << c.what;
        }
        // Reading the vector here needs no lock because the writer has been joined. When the
        // composer fails at the third strip, the join also lets the second one finish storing,
        // hence 2.
        ASSERT_EQ(int(stored.size()), c.stored) << c.what;
        EXPECT_LE(sent.load(), c.max_sent) << c.what;
        // Heights 10, 11, 12 and the flags false, true, true tell the strips apart, so a swapped
        // or repeated strip shows up.
        for (std::size_t i = 0; i < stored.size(); ++i) {
            EXPECT_EQ(stored[i].image.height, 10 + i) << c.what;
            EXPECT_EQ(stored[i].continues, i > 0) << c.what;
        }
    }
}

}  // namespace
}  // namespace quillex::document_capture
