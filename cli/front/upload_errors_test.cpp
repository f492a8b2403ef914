// Upload failures as the tool prints them: the settings window's sentence
// for each code the app answers, and everything else as it came.
#include "cli/front/upload_errors.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>

#include "cli/front/front_testing.hpp"

namespace quillex::cli_front {
namespace {

// Reads a file below the source root as raw bytes. One that cannot be opened gives an empty
// string, which the assertions in the test on the window's texts then report.
std::string source_file(const std::string& relative) {
    std::ifstream in(std::string(QUILLEX_SOURCE_ROOT) + "/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The cases cover sentences with and without a detail, a detail that holds a colon itself, and
// texts that must come back untouched: an unknown code, an empty code, a code broken by a hyphen
// and a message without the prefix.
TEST(UploadErrorSentence, CodesBecomeTheirSentenceAndOtherTextsStay) {
    struct Case {
        const char* message;
        const char* said;
    };
    for (const Case& c : {
             Case{"uploader:connection", "Could not connect to the upload server."},
             Case{"uploader:httpStatus:503", "The upload server returned HTTP 503."},
             Case{"uploader:sharexUnsupported:Arguments", "Unsupported ShareX setting: Arguments."},
             Case{"uploader:timeout", "The upload timed out."},
             // With destinations saved, the unknown one is named.
             Case{"uploader:destinationMissing",
                  "Configure an upload destination in Settings → Upload first."},
             Case{"uploader:destinationMissing:nosuch",
                  "Unknown upload destination \"nosuch\". `quillex-cli upload destinations` lists "
                  "the saved ones."},
             Case{"uploader:request:a:b", "The upload request failed: a:b"},
             Case{"uploader:cancelled", "uploader:cancelled"},
             Case{"uploader:", "uploader:"},
             Case{"uploader:connection-x", "uploader:connection-x"},
             Case{"File is unavailable", "File is unavailable"},
         })
        EXPECT_EQ(uploader_error_sentence(c.message), c.said) << c.message;
}

// Every code the settings window knows reads as the window's English text.
TEST(UploadErrorSentence, SaysWhatTheSettingsWindowSays) {
    // The expected texts come from the window's own TypeScript sources, so a text changed there,
    // or a code added to the set, fails here until the C++ table follows.
    const std::string errors = source_file("web/src/bridge/errors.ts");
    const std::string english = source_file("web/src/bridge/texts/en.ts");
    const auto set_begin = errors.find("UPLOADER_CODES = new Set([");
    ASSERT_NE(set_begin, std::string::npos);
    // Cuts the set out up to its closing bracket, so that quoted words elsewhere in the file are
    // not counted as codes.
    const std::string set = errors.substr(set_begin, errors.find("]", set_begin) - set_begin);
    std::map<std::string, std::string> texts;
    // Group 1 is the code after "upload.", group 2 its text. Both must stand in single quotes; an
    // entry written with double quotes is not collected, and its code then fails the lookup below.
    const std::regex text_line(R"('upload\.(\w+)': '([^']*)')");
    for (auto it = std::sregex_iterator(english.begin(), english.end(), text_line);
         it != std::sregex_iterator(); ++it)
        texts[(*it)[1]] = (*it)[2];
    const std::regex code(R"('(\w+)')");
    int codes = 0;
    for (auto it = std::sregex_iterator(set.begin(), set.end(), code); it != std::sregex_iterator();
         ++it, ++codes) {
        const std::string name = (*it)[1];
        ASSERT_TRUE(texts.contains(name)) << name;
        std::string expected = texts[name];
        // 7 is the length of "{value}". A text without the placeholder stays as it is, which also
        // checks that a surplus detail is ignored: "uploader:timeout:detail" must still read "The
        // upload timed out."
        if (auto at = expected.find("{value}"); at != std::string::npos)
            expected.replace(at, 7, "detail");
        // Only the command line names a destination it did not find.
        if (name == "destinationMissing")
            expected =
                "Unknown upload destination \"detail\". `quillex-cli upload destinations` "
                "lists the saved ones.";
        EXPECT_EQ(uploader_error_sentence("uploader:" + name + ":detail"), expected) << name;
    }
    // Guards against a loop that matched nothing and so checked nothing. The number equals the
    // size of the sentence table and has to change together with it.
    EXPECT_EQ(codes, 30);
}

TEST(UploadErrorSentence, TheUploadCommandsPrintTheSentence) {
    // Runs whole command lines, to show that the sentence reaches the result of a command and not
    // just the caller of the function.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"upload", "test", "Closed"},
          std::vector<std::string>{"upload", "export", "Closed", "-o", "out.json"},
          std::vector<std::string>{"media", "share-page", "7", "--upload", "Closed",
                                   "--confirm"}}) {
        // A new app for each command line keeps the failure set for one from reaching the next.
        testing::FakeApp app;
        app.fail(cli_ipc::cli_error(cli_ipc::CliErrorCode::failure, "uploader:connection"));
        auto result = app.run(args);
        ASSERT_FALSE(result.has_value()) << args[1];
        EXPECT_EQ(result.error().message, "Could not connect to the upload server.") << args[1];
    }
    // A share page sent to a destination nobody saved names it, as the
    // upload commands do.
    testing::FakeApp app;
    app.fail(
        cli_ipc::cli_error(cli_ipc::CliErrorCode::failure, "uploader:destinationMissing:nosuch"));
    auto unknown = app.run({"media", "share-page", "7", "--upload", "nosuch", "--confirm"});
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().message,
              "Unknown upload destination \"nosuch\". `quillex-cli upload destinations` lists "
              "the saved ones.");
}

}  // namespace
}  // namespace quillex::cli_front
