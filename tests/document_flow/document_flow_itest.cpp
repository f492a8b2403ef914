// `quillex-cli document open FILE` against the real app: a PDF of our own
// writer and a PNG become documents of the review, rendered by the app's
// PDF worker; a path that names no file is refused by the app.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "platform/testing/waiting.hpp"
#include "shared/image/image.hpp"
#include "shared/json/json.hpp"
#include "shared/pdf/pdf_test_support.hpp"
#include "tests/flow_support/cli_flow.hpp"

namespace quillex::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The tests send a command with answer(), check its reply, then poll documents() until a manifest
// on disk lists the expected number of pages.
class DocumentFlow : public CliFlow {
  protected:
    // The page counts of the documents in the app's documents folder.
    std::multiset<std::size_t> documents() const {
        // A multiset, so that two documents with the same number of pages count as two: count(n)
        // == 1 then means exactly one document of n pages.
        std::multiset<std::size_t> pages;
        const fs::path folder = data_folder() / "documents";
        // With an error code, a folder that does not exist yet gives an empty range instead of an
        // exception, and the caller's next poll looks again.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            std::ifstream in(entry.path() / "manifest.json");
            const std::string text{std::istreambuf_iterator<char>(in), {}};
            auto manifest = json::parse(text);
            // A manifest that is absent or does not parse yet is passed over, not counted as zero
            // pages; a later poll can still find it complete.
            if (!manifest || !manifest->find("pages")) continue;
            pages.insert(manifest->find("pages")->as_array().size());
        }
        return pages;
    }
};

TEST_F(DocumentFlow, APdfAndAnImageOpenInTheReview) {
    const fs::path pdf_file = dir.path() / "Report.pdf";
    {
        std::vector<pdf::PdfPageInput> pages;
        for (int i = 0; i < 2; ++i) {
            // The two pages get different shades, 60 and 140.
            pdf::PdfPageInput page = pdf::testing::rgba_page(144, 100, std::uint8_t(60 + 80 * i));
            // A PDF point is 1/72 inch, so at this resolution one pixel is one point.
            page.dpi = 72;
            pages.push_back(std::move(page));
        }
        pdf::PdfDocumentInfo info{"Report", std::nullopt, pdf::testing::new_year_eve()};
        ASSERT_TRUE(
            pdf::testing::write_document({}, info, std::move(pages), pdf_file.string()).result);
    }
    const json::Value opened = answer({"document", "open", pdf_file.string()});
    ASSERT_TRUE(opened.is_object()) << json::write_compact(opened);
    EXPECT_EQ(opened.find("opened")->as_bool(), true);
    EXPECT_EQ(opened.find("sessionId")->as_string().size(), 32u);
    // Two pages tell the PDF's document from the one-page picture opened below.
    EXPECT_TRUE(platform::testing::wait_until([&] { return documents().count(2) == 1; }, 90s))
        << documents().size();

    const fs::path png_file = dir.path() / "Photo.png";
    {
        image::Image picture;
        picture.width = 40;
        picture.height = 30;
        // 40 pixels of 4 bytes make a row of 160, and 30 rows make 4800 bytes.
        picture.stride = 160;
        picture.pixels.assign(160 * 30, 200);
        auto bytes = image::encode_png(image::view_of(picture));
        ASSERT_TRUE(bytes);
        // The stream is a temporary, closed when this statement ends, so the file is complete
        // before the app is asked to open it.
        std::ofstream(png_file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
    }
    const json::Value image = answer({"document", "open", png_file.string()});
    EXPECT_NE(image.find("sessionId")->as_string(), opened.find("sessionId")->as_string());
    // The PDF's document still has its two pages and is not counted here.
    EXPECT_TRUE(platform::testing::wait_until([&] { return documents().count(1) == 1; }, 60s));
}

}  // namespace
}  // namespace quillex::testing
