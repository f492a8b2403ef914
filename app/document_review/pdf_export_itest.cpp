// A reviewed document exported as a PDF and read back by independent
// readers: qpdf checks the structure, Poppler's tools find the text layer in
// page order and one image per page.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "app/document_review/pdf_export_test_support.hpp"
#include "platform/testing/tool_output.hpp"

namespace quillex::document_review {
namespace {

using platform::testing::run_tool;
using ::testing::HasSubstr;
using ::testing::Not;

// The page numbers that pdfimages -list shows images on.
std::set<int> pages_with_images(const std::string& listing) {
    std::set<int> pages;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        int page = 0;
        // The column titles and the dashed rule of the listing don't start with a number, so
        // extraction fails and they are skipped. The set folds several images on one page into a
        // single entry.
        if (fields >> page) pages.insert(page);
    }
    return pages;
}

TEST(DocumentPdfExport, TheTextLayerReadsBackInTheChosenOrder) {
    testing::ExportedDocument doc({"Alphaword", "Bravoword", "Charlieword"});
    auto outcome = run_pdf_export(doc.job(), doc.request({2, 0, 1}));
    ASSERT_TRUE(outcome) << outcome.error().message;
    const std::string path = outcome->paths.at(0).string();
    EXPECT_THAT(run_tool("qpdf", {"--check", path}),
                HasSubstr("No syntax or stream encoding errors"));
    const std::string text = run_tool("pdftotext", {path, "-"});
    // The selection {2, 0, 1} should give Charlieword, Alphaword, Bravoword. The npos checks must
    // precede the comparisons: npos is the largest size_t, so a missing Bravoword would still
    // satisfy a < b.
    const auto c = text.find("Charlieword"), a = text.find("Alphaword"), b = text.find("Bravoword");
    ASSERT_NE(c, std::string::npos) << text;
    ASSERT_NE(a, std::string::npos) << text;
    ASSERT_NE(b, std::string::npos) << text;
    EXPECT_LT(c, a);
    EXPECT_LT(a, b);
    const std::string images = run_tool("pdfimages", {"-list", path});
    // These are page numbers of the new PDF, counted from 1, not the document's indices.
    EXPECT_EQ(pages_with_images(images), (std::set<int>{1, 2, 3})) << images;
    EXPECT_THAT(run_tool("pdfinfo", {path}), HasSubstr("Report"));
}

TEST(DocumentPdfExport, ADocumentWhoseTextMustStayKeepsOnlyItsLinks) {
    testing::ExportedDocument doc({"Secretword", "Hiddenword"});
    auto request = doc.request({0, 1});
    request.text_allowed = false;
    // Asks for a text layer on purpose, to show that text_allowed = false wins over the options.
    request.options.text_layer = pdf::PdfTextLayer::auto_layer;
    auto outcome = run_pdf_export(doc.job(), request);
    ASSERT_TRUE(outcome) << outcome.error().message;
    const std::string path = outcome->paths.at(0).string();
    EXPECT_THAT(run_tool("qpdf", {"--check", path}),
                HasSubstr("No syntax or stream encoding errors"));
    const std::string text = run_tool("pdftotext", {path, "-"});
    EXPECT_THAT(text, Not(HasSubstr("Secretword")));
    EXPECT_THAT(text, Not(HasSubstr("Hiddenword")));
    // pdftotext prints page text, not link targets, so the address is looked for in the raw bytes.
    // That is also why Secretword can be absent from the text and still appear here as part of a
    // link. The match relies on link addresses being stored uncompressed.
    const std::string bytes =
        doc.dir.read(outcome->paths.at(0).lexically_relative(doc.dir.path()).string());
    EXPECT_THAT(bytes, HasSubstr("https://example.com/Secretword"));
}

}  // namespace
}  // namespace quillex::document_review
