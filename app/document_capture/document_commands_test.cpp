#include "app/document_capture/document_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::document_capture {
namespace {

namespace fs = std::filesystem;

struct Opens {
    // Every path handed to the function, in call order, including those it then refuses.
    std::vector<std::string> paths;
    ReviewOpenFile open() {
        // The function captures `this`, so the `Opens` object must outlive each function it gives
        // out.
        return [this](const fs::path& p) -> std::expected<std::string, ReviewError> {
            paths.push_back(p.string());
            if (!fs::exists(p)) return std::unexpected(ReviewError{"not_found", "gone"});
            return std::string("session");
        };
    }
};

TEST(OpenDocumentCommands, PathsHistoryEntriesAndDialogAnswers) {
    platform::testing::ScopedTempDir dir;
    const fs::path file = dir.path() / "a.pdf";
    std::ofstream(file) << "x";
    Opens o;
    EXPECT_EQ(open_document_path("report.pdf", o.open()).error(),
              (ReviewError{"read", "Choose a file."}));
    EXPECT_EQ(open_document_path("", o.open()).error().message, "Choose a file.");
    EXPECT_EQ(open_document_path((dir.path() / "missing.pdf").string(), o.open()).error(),
              (ReviewError{"not_found", "gone"}));
    EXPECT_EQ(open_document_path(file.string(), o.open()), "session");

    std::vector<settings::HistoryEntry> history(3);
    history[0] = {"c1", "", "copy", file.string()};
    history[1] = {"s1", "", "save", file.string()};
    history[2] = {"u1", "", "upload", "https://x"};
    EXPECT_EQ(open_document_history(history, "s1", o.open()), "session");
    // "c1" and "u1" exist but are not saves; "S1" differs from "s1" only in case.
    for (const char* id : {"c1", "u1", "S1"})
        EXPECT_EQ(open_document_history(history, id, o.open()).error(),
                  (ReviewError{"not_found", "This file is no longer in history."}))
            << id;

    // An empty `PickedDocument` becomes a present outer answer holding nothing, which is a cancel;
    // `std::nullopt` below leaves the outer one empty.
    EXPECT_EQ(open_document_from_dialog(PickedDocument(), o.open()).value(),
              std::optional<std::string>());
    EXPECT_EQ(open_document_from_dialog(std::nullopt, o.open()).error(),
              (ReviewError{"failure", "channel closed"}));
    EXPECT_EQ(open_document_from_dialog(PickedDocument(std::unexpected(std::string("not local"))),
                                        o.open())
                  .error(),
              (ReviewError{"read", "not local"}));
    EXPECT_EQ(open_document_from_dialog(PickedDocument(file), o.open()).value(),
              std::optional<std::string>("session"));
    // The four are missing.pdf, a.pdf by path, a.pdf through "s1", and a.pdf from the dialog.
    EXPECT_EQ(o.paths.size(), 4u);
}

}  // namespace
}  // namespace quillex::document_capture
