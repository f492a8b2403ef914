/*
 * Checks the helpers behind the document commands by calling them directly, so no process is
 * started and no file is opened. The tests follow a command's order: choose pages, name the output
 * files, read the password bytes, then report failures, facts and paths. Most walk a table that
 * puts an input beside its expected result, so a new rule is usually a new row. Messages are
 * compared whole, and a change of wording in a helper has to be made here as well.
 */
#include "cli/document/document_files.hpp"

#include <gtest/gtest.h>

#include "shared/text/text.hpp"

namespace {

namespace cd = quillex::cli_document;
namespace ct = quillex::command_tree;
namespace pdf = quillex::pdf;
namespace json = quillex::json;
using quillex::cli_ipc::CliErrorCode;

TEST(PageSelection, RangesExpandSortAndLoseRepeats) {
    struct Case {
        std::vector<ct::PageRange> ranges;
        std::uint32_t count;
        std::vector<std::uint32_t> pages;
    };
    // Both ends of a range are included, and a missing end runs to the last page: {3, nullopt} of
    // 5 pages gives 3, 4, 5. Page 2 is asked for twice in the first row and comes out once. A
    // reversed range such as {4, 2} selects nothing and is no error.
    const Case cases[] = {
        {{{5, 5}, {1, 3}, {2, 2}}, 10, {1, 2, 3, 5}},
        {{{3, std::nullopt}}, 5, {3, 4, 5}},
        {{{4, 2}}, 5, {}},
        {{{12, 12}}, 12, {12}},
    };
    for (const Case& c : cases) {
        auto pages = cd::resolve_page_selection(c.ranges, c.count);
        ASSERT_TRUE(pages) << pages.error();
        EXPECT_EQ(*pages, c.pages);
    }
}

TEST(PageSelection, APagePastTheEndNamesTheLargerEnd) {
    // An open range has no end to name, so its start is reported: page 3 of a 2-page document.
    EXPECT_EQ(cd::resolve_page_selection({{3, std::nullopt}}, 2).error(),
              "Page 3 is past the last page (2).");
    EXPECT_EQ(cd::resolve_page_selection({{1, 9}}, 4).error(), "Page 9 is past the last page (4).");
}

TEST(PageFiles, StemsAndPaddedNames) {
    struct Case {
        const char* input;
        const char* stem;
    };
    // Only the last extension goes, and a leading dot does not begin one, so ".profile" stays
    // whole. Standard input and a path ending in a slash have no file name to use and fall back to
    // "page".
    const Case stems[] = {{"report.pdf", "report"},
                          {"-", "page"},
                          {"dir/.profile", ".profile"},
                          {"archive.tar.gz", "archive.tar"},
                          {"noext", "noext"},
                          {"..", ".."},
                          {"/tmp/", "page"}};
    for (const Case& c : stems) EXPECT_EQ(cd::page_file_stem(c.input), c.stem) << c.input;

    // The number is padded to at least three digits, and to more when the document's page count
    // needs them: with 1234 pages, page 7 becomes 0007. A count of 0 still gives three digits.
    EXPECT_EQ(cd::page_output_paths("/out", "report", {1, 12}, 12, ct::ImageFormat::png),
              (std::vector<std::filesystem::path>{"/out/report-001.png", "/out/report-012.png"}));
    EXPECT_EQ(cd::page_output_paths("/out", "scan", {7, 1000}, 1234, ct::ImageFormat::jpeg),
              (std::vector<std::filesystem::path>{"/out/scan-0007.jpg", "/out/scan-1000.jpg"}));
    EXPECT_EQ(cd::page_output_paths("/o", "p", {1}, 0, ct::ImageFormat::webp),
              (std::vector<std::filesystem::path>{"/o/p-001.webp"}));
}

// A page name is built from the input's name: a long one is cut between
// characters so that the page file's name keeps within 255 bytes.
TEST(PageFiles, ALongInputNameIsCutToFitTheNameLimit) {
    // Each letter adds two bytes, so the loop ends at 252. With "-001.webp", nine bytes more, the
    // name would reach 261.
    std::string cyrillic;
    while (cyrillic.size() < 251) cyrillic += "\xD0\x96";  // Ж, two bytes each
    struct Case {
        std::string stem;
        std::uint32_t count;
        ct::ImageFormat format;
    };
    // The first two stems are too long once the suffix is added (251 + 8 = 259 for PNG). The third
    // fits even with a six-digit page number: 200 + 11 = 211.
    const Case cases[] = {
        {std::string(251, 'a'), 3, ct::ImageFormat::png},
        {cyrillic, 3, ct::ImageFormat::webp},
        {std::string(200, 'b'), 100000, ct::ImageFormat::jpeg},
    };
    for (const Case& c : cases) {
        const auto paths = cd::page_output_paths("/out", c.stem, {1, c.count}, c.count, c.format);
        ASSERT_EQ(paths.size(), 2u);
        for (const auto& path : paths) {
            const std::string name = path.filename().string();
            EXPECT_LE(name.size(), 255u) << name;
            // A cut inside a two-byte letter would leave half of it at the end and fail here.
            EXPECT_TRUE(quillex::text::is_valid_utf8(name)) << name;
            // The name must still begin as the stem does, so shortening takes bytes from the
            // stem's end.
            EXPECT_EQ(name.substr(0, 10), c.stem.substr(0, 10));
        }
    }
    // Short names are left whole.
    EXPECT_EQ(cd::page_output_paths("/o", std::string(200, 'c'), {1}, 1, ct::ImageFormat::png),
              (std::vector<std::filesystem::path>{"/o/" + std::string(200, 'c') + "-001.png"}));
}

TEST(PasswordFile, FirstLineLessOneCarriageReturn) {
    struct Case {
        std::string bytes;
        std::optional<std::string> password;
    };
    // The text is cut at the first line feed, then a single carriage return is dropped:
    // "two\r\r\n" gives "two\r". Spaces belong to the password. An empty first line means no
    // password, even when a second line has text.
    const Case cases[] = {
        {"secret\r\nsecond\r\n", "secret"}, {"  spaced  \n", "  spaced  "}, {"", std::nullopt},
        {"\nsecond", std::nullopt},         {"no newline", "no newline"},   {"two\r\r\n", "two\r"},
    };
    for (const Case& c : cases) {
        auto password = cd::password_from_file_bytes(c.bytes);
        // Two layers are told apart: the outer result says whether the bytes were readable, the
        // inner optional whether they held a password.
        ASSERT_TRUE(password);
        EXPECT_EQ(*password, c.password) << c.bytes;
    }
    // The byte 0xFF never occurs in UTF-8.
    auto bad = cd::password_from_file_bytes("\xff\xfe");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, "The password file must be UTF-8 text.");
    EXPECT_EQ(bad.error().code, CliErrorCode::invalid_arguments);
}

TEST(SingleStdin, TwoUsesOfStandardInputAreRefused) {
    EXPECT_TRUE(cd::check_single_stdin({"a.png", "-"}, std::nullopt));
    // A password file of "-" alone is one use and is allowed.
    EXPECT_TRUE(cd::check_single_stdin({"a.pdf"}, std::string("-")));
    for (auto [inputs, password] :
         {std::pair{std::vector<std::string>{"-", "-"}, std::optional<std::string>()},
          std::pair{std::vector<std::string>{"-"}, std::optional<std::string>("-")},
          std::pair{std::vector<std::string>{"a.png", "./-"}, std::optional<std::string>("-")}}) {
        auto checked = cd::check_single_stdin(inputs, password);
        if (inputs.back() == "./-") {
            // "./-" is a file named "-", not standard input.
            EXPECT_TRUE(checked);
            continue;
        }
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().message,
                  "Only one input or the password file can be read from stdin.");
        EXPECT_EQ(checked.error().code, CliErrorCode::invalid_arguments);
    }
}

TEST(PdfFailures, EachKindHasItsTextAndCode) {
    using K = pdf::PdfFailure::Kind;
    struct Case {
        pdf::PdfFailure failure;
        const char* message;
        CliErrorCode code;
    };
    // The unsupported kind and failed() carry their own text, which comes out unchanged; the other
    // kinds have fixed messages.
    const Case cases[] = {
        {{K::needsPassword, {}},
         "This PDF needs a password. Put it in a file and pass --password-file FILE.",
         CliErrorCode::password_required},
        {{K::wrongPassword, {}},
         "The password from --password-file does not open this PDF.",
         CliErrorCode::wrong_password},
        {{K::restricted, {}},
         "This PDF's permissions forbid printing, so quillex does not render its pages.",
         CliErrorCode::restricted},
        {{K::corrupt, {}}, "This file is not a readable PDF.", CliErrorCode::failure},
        {{K::tooLarge, {}}, "This PDF is too large.", CliErrorCode::too_large},
        {{K::unsupported, "XFA forms"}, "XFA forms", CliErrorCode::unsupported},
        {pdf::PdfFailure::failed("The PDF worker stopped."), "The PDF worker stopped.",
         CliErrorCode::failure},
    };
    for (const Case& c : cases) {
        const auto error = cd::pdf_failure_error(c.failure);
        EXPECT_EQ(error.message, c.message);
        EXPECT_EQ(error.code, c.code);
    }
}

TEST(InfoFacts, UnknownsOfAnUnencryptedPdfAreSettledAndGiveThePolicy) {
    struct Case {
        pdf::PdfInfo info;
        pdf::PdfInfo settled;
        pdf::TextPolicy policy;
    };
    // The fields run: page count, encrypted, needs password, can print, can copy, title. Without
    // encryption the unknowns become no password and full rights. With encryption they stay
    // unknown, and the policy is then visibleOnly. A known ban on copying gives noText.
    const Case cases[] = {
        {{3, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         {3, false, false, true, true, std::nullopt},
         pdf::TextPolicy::full},
        {{3, true, false, true, false, std::nullopt},
         {3, true, false, true, false, std::nullopt},
         pdf::TextPolicy::noText},
        {{3, true, false, false, true, std::nullopt},
         {3, true, false, false, true, std::nullopt},
         pdf::TextPolicy::visibleOnly},
        {{std::nullopt, true, true, std::nullopt, std::nullopt, std::nullopt},
         {std::nullopt, true, true, std::nullopt, std::nullopt, std::nullopt},
         pdf::TextPolicy::visibleOnly},
    };
    for (const Case& c : cases) {
        const auto facts = cd::info_facts(c.info);
        EXPECT_EQ(facts.info, c.settled);
        EXPECT_EQ(facts.policy, c.policy);
    }
}

TEST(InfoFacts, LinesAndJsonOfAPdfWithAndWithoutATitle) {
    auto facts = cd::info_facts({2, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    // A missing title leaves out its line here, while the JSON below keeps the key with null.
    EXPECT_EQ(cd::info_lines(facts),
              (std::vector<std::string>{"pages: 2", "encrypted: no", "needs password: no",
                                        "can print: yes", "can copy: yes"}));
    // The text is compared whole, so the keys must come out in alphabetical order.
    EXPECT_EQ(json::write_compact(cd::info_json(facts)),
              R"({"canCopy":true,"canPrint":true,"encrypted":false,"needsPassword":false,)"
              R"("pageCount":2,"policy":"full","title":null})");

    facts = cd::info_facts({std::nullopt, true, true, std::nullopt, std::nullopt, "Report"});
    EXPECT_EQ(
        cd::info_lines(facts),
        (std::vector<std::string>{"pages: unknown", "encrypted: yes", "needs password: yes",
                                  "can print: unknown", "can copy: unknown", "title: Report"}));
    EXPECT_EQ(json::write_compact(cd::info_json(facts)),
              R"({"canCopy":null,"canPrint":null,"encrypted":true,"needsPassword":true,)"
              R"("pageCount":null,"policy":"visibleOnly","title":"Report"})");
}

// A path in a result must be UTF-8; a surrogate (as a UTF-16 name would carry
// one) or a stray byte is refused, whatever else the path holds.
TEST(ResultPaths, OnlyUtf8BecomesAJsonString) {
    // An empty path is valid. The last row ends after two bytes of a three-byte sequence. A \x
    // escape takes every hex digit after it, so the next character must not be one.
    const std::pair<std::string, bool> cases[] = {
        {"/home/u/report.pdf", true},    {"/home/u/na\u00efve \U0001F600.pdf", true}, {"", true},
        {"/home/u/bad\xFF.pdf", false},  {"/home/u/\xED\xA0\x80.pdf", false},  // a surrogate
        {"/home/u/\xC0\xAF.pdf", false},                                       // an overlong '/'
        {"/home/u/cut\xE2\x82", false},
    };
    for (const auto& [bytes, valid] : cases) {
        auto value = cd::json_string_from_bytes(bytes);
        // This stops the test on a mismatch, before the value or the error is read from a result
        // that lacks it.
        ASSERT_EQ(value.has_value(), valid) << bytes;
        if (valid) {
            EXPECT_EQ(*value, json::Value(bytes));
        } else {
            EXPECT_EQ(value.error().message, "path contains invalid UTF-8 characters");
            EXPECT_EQ(value.error().code, CliErrorCode::failure);
        }
    }
}

}  // namespace
