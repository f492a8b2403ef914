#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/library/library_test_fixture.hpp"
#include "app/ocr/library_text.hpp"
#include "platform/testing/fifo_deadline.hpp"
#include "platform/testing/scoped_umask.hpp"
#include "platform/testing/size_limited_child.hpp"
#include "shared/text/text.hpp"

namespace quillex::library {
namespace {

using testing::LibraryFixture;
using testing::read_text;
using testing::write_text;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

class GalleryChange : public LibraryFixture {};

TEST_F(GalleryChange, AddsRemovesAndReplacesTagsByFold) {
    start({entry("0a"), entry("0b"), entry("0c")},
          R"({"version":1,"entries":{"0a":{"tags":["work"]},"0c":{"favourite":true}}})");
    LibraryChange add;
    add.add_tags = Strings{"Work", " Trip ", "trip"};
    auto view = gallery_apply_change(*context, {"0a", "0b", "ff", "0a"}, add);
    ASSERT_TRUE(view) << view.error();
    EXPECT_EQ(stored_map().at("0a").tags, (Strings{"work", "Trip"}));
    EXPECT_EQ(stored_map().at("0b").tags, (Strings{"Work", "Trip"}));
    EXPECT_FALSE(stored_map().contains("ff"));
    EXPECT_EQ(view->tags, (Strings{"Trip", "work"}));  // first in history order, sorted by fold

    LibraryChange remove;
    remove.remove_tags = Strings{"TRIP", "absent"};
    ASSERT_TRUE(gallery_apply_change(*context, {"0a"}, remove));
    EXPECT_EQ(stored_map().at("0a").tags, Strings{"work"});

    LibraryChange set;
    set.set_tags = Strings{};
    ASSERT_TRUE(gallery_apply_change(*context, {"0a", "nothere"}, set));  // one target
    EXPECT_FALSE(stored_map().contains("0a"));
    EXPECT_EQ(gallery_apply_change(*context, {"0a", "0b"}, set).error(), kOneEntryForSetTags);

    LibraryChange unfavourite;
    unfavourite.favourite = false;
    ASSERT_TRUE(gallery_apply_change(*context, {"0c"}, unfavourite));
    EXPECT_FALSE(stored_map().contains("0c"));
    EXPECT_EQ(read_text(index_path()), library_index_serialize(stored_map()));
}

TEST_F(GalleryChange, RefusesWholeChangesAndLeavesTheIndexAlone) {
    Strings nineteen;
    for (int i = 0; i < 19; ++i) nineteen.push_back("t" + std::to_string(i));
    LibraryMap map;
    map["0a"].tags = nineteen;
    map["0b"].tags = {"work"};
    const std::string index = library_index_serialize(map);
    start({entry("0a"), entry("0b")}, index);

    struct Case {
        LibraryChange change;
        std::vector<std::string> ids;
        std::string_view error;
    };
    LibraryChange two_more;
    two_more.add_tags = Strings{"x", "y"};
    LibraryChange too_long;
    too_long.add_tags = Strings{std::string(41, 'z')};
    LibraryChange add_and_remove;  // the limit applies before removing
    add_and_remove.add_tags = Strings{"x", "y"};
    add_and_remove.remove_tags = Strings{"t0"};
    const Case cases[] = {
        {two_more, {"0b", "0a"}, kBadTags},
        {too_long, {"0b"}, kBadTags},
        {add_and_remove, {"0a"}, kBadTags},
        {LibraryChange{}, Strings(kMaxIds + 1, "0a"), kTooManyIds},
    };
    for (const Case& c : cases) {
        auto result = gallery_apply_change(*context, c.ids, c.change);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(stored_map(), map);
        EXPECT_EQ(read_text(index_path()), index);
    }
    // A change that changes nothing writes nothing.
    fs::remove(index_path());
    LibraryChange same;
    same.add_tags = Strings{"WORK"};
    ASSERT_TRUE(gallery_apply_change(*context, Strings(kMaxIds, "0b"), same));
    EXPECT_FALSE(fs::exists(index_path()));
}

TEST_F(GalleryChange, AFailedStoreAnswersItsMessageAndIsNotWritten) {
    start({entry("0a")}, R"({"version":3})");
    LibraryChange fav;
    fav.favourite = true;
    auto result = gallery_apply_change(*context, {"0a"}, fav);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "library/index.json has an unsupported version (3).");
    EXPECT_EQ(read_text(index_path()), R"({"version":3})");
    EXPECT_EQ(library_status(*context), result.error());
    EXPECT_EQ(library_view(*context).error(), result.error());
    EXPECT_FALSE(library_protected_ids(*context));

    // A reset deletes the damaged file and starts an empty library.
    events.clear();
    ASSERT_TRUE(library_reset(*context));
    EXPECT_FALSE(fs::exists(index_path()));
    EXPECT_EQ(event_names(), Strings{"history-changed"});
    EXPECT_FALSE(library_status(*context));
    ASSERT_TRUE(gallery_apply_change(*context, {"0a"}, fav));
    events.clear();
    ASSERT_TRUE(library_reset(*context));  // a loaded store is left alone
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(stored_map().at("0a").favourite);
}

TEST_F(GalleryChange, DeletingPurgesLibraryDataAndEmitsOnce) {
    start(
        {entry("01"), entry("02"), entry("03"), entry("04"), entry("05")},
        R"({"version":1,"entries":{"02":{"text":"done","textOf":[1,2]},"03":{"favourite":true}}})");
    ASSERT_TRUE(app_ocr::library_text_write(data(), "02", "hello"));
    events.clear();
    EXPECT_EQ(gallery_delete_entries(*context, {"zz"}), 0u);
    EXPECT_TRUE(events.empty());

    EXPECT_EQ(gallery_delete_entries(*context, {"02", "04", "04"}), 2u);
    EXPECT_EQ(history_ids(), (Strings{"01", "03", "05"}));
    EXPECT_EQ(file_entries().size(), 3u);
    EXPECT_EQ(event_names(), Strings{"history-changed"});
    EXPECT_FALSE(stored_map().contains("02"));
    EXPECT_TRUE(stored_map().contains("03"));
    EXPECT_FALSE(fs::exists(data() / "library/text/02.txt"));
    EXPECT_EQ(gallery_delete_entries(*context, Strings(kMaxIds + 1, "01")).error(), kTooManyIds);
}

TEST_F(GalleryChange, AnUndeletableTextIsTheFailureEvenWhenTheIndexCannotBeSavedEither) {
    start({entry("01"), entry("02")}, R"({"version":1,"entries":{"02":{"favourite":true}}})");
    ASSERT_TRUE(stored_map().contains("02"));
    // The text is a folder with something in it, and so is the index by now.
    fs::create_directories(data() / "library/text/02.txt/kept");
    fs::remove(index_path());
    fs::create_directories(index_path() / "kept");
    auto purged = history_->clear_history_job();
    ASSERT_FALSE(purged);
    EXPECT_EQ(purged.error(), platform::IoError::from_errno(ENOTEMPTY).text());
    EXPECT_TRUE(history_ids().empty());
}

TEST_F(GalleryChange, ViewShowsOnlyEntriesWithUserData) {
    start(
        {entry("0a"), entry("0b"), entry("0c"), entry("0d")},
        R"({"version":1,"entries":{"0a":{"tags":["Work"],"app":""},"0b":{"tags":["work","a"],)"
        R"("app":"Term"},"0c":{"title":"t","text":"done","textOf":[1,1]},"ee":{"favourite":true}}})");
    auto view = library_view(*context);
    ASSERT_TRUE(view);
    EXPECT_EQ(library_view_json(*view),
              R"({"entries":{"0a":{"tags":["Work"],"app":""},"0b":{"tags":["work","a"],)"
              R"("app":"Term"}},"tags":["a","Work"],"apps":["Term"]})");
    library_settings.index_capture_text = true;
    EXPECT_TRUE(library_view(*context)->text_search);
    EXPECT_EQ(json::write_compact(library_view_value(*library_view(*context))),
              R"({"apps":["Term"],"entries":{"0a":{"app":"","tags":["Work"]},)"
              R"("0b":{"app":"Term","tags":["work","a"]}},"tags":["a","Work"],"textSearch":true})");
}

TEST(LibraryChangeRecord, IgnoresOtherMembersAndNulls) {
    auto change = library_change_from_value(
        *json::parse(R"({"addTags":["a"],"removeTags":null,"favourite":true,"other":1})"));
    ASSERT_TRUE(change);
    EXPECT_EQ(change->add_tags, Strings{"a"});
    EXPECT_FALSE(change->remove_tags);
    EXPECT_EQ(change->favourite, true);
    EXPECT_FALSE(library_change_from_value(*json::parse(R"({"addTags":"a"})")));
}

class GalleryExport : public LibraryFixture {};

TEST_F(GalleryExport, CopiesUnderFreeNamesAndCountsEveryOutcome) {
    const fs::path out = data() / "out";
    fs::create_directories(out);
    const fs::path shot = data() / "src/shot.png";
    const fs::path readme = data() / "src/README";
    write_text(shot, "png-bytes");
    write_text(readme, "text");
    write_text(out / "shot.png", "old");
    write_text(out / "shot (2).png", "old");
    write_text(out / "README", "old");
    start({entry("01", "save", shot.string()), entry("02", "save", readme.string()),
           entry("03", "copy", ""), entry("04", "save", (data() / "src/gone.png").string()),
           entry("05", "save", (data() / "src").string()), entry("06", "save", "relative.png")});
    const ExportReport report =
        export_saved_files(*history_, {"01", "02", "03", "04", "05", "06", "zz"}, out);
    const std::string expected =
        R"x({"copied":2,"missing":1,"failed":1,"skipped":2,"errors":[{"path":")x" +
        (data() / "src/gone.png").string() +
        R"x(","error":"No such file or directory (os error 2)"},{"path":")x" +
        (data() / "src").string() + R"x(","error":"Is a directory (os error 21)"}]})x";
    EXPECT_EQ(export_report_json(report), expected);
    EXPECT_EQ(read_text(out / "shot (3).png"), "png-bytes");
    EXPECT_EQ(read_text(out / "shot.png"), "old");
    EXPECT_EQ(read_text(out / "README (2)"), "text");

    write_text(data() / "src/archive.tar.gz", "gz");
    write_text(out / "archive.tar.gz", "old");
    const platform::testing::ScopedUmask umask(002);
    const CopyResult copied = export_copy_file(out, data() / "src/archive.tar.gz");
    EXPECT_EQ(copied.kind, CopyResult::Kind::copied);
    EXPECT_EQ(copied.target, out / "archive.tar (2).gz");
    // A copy has the mode the user's umask gives, as any file they save.
    EXPECT_EQ(platform::testing::file_mode(copied.target.c_str()), 0664u);
}

TEST(GalleryExportReport, ErrorsComeOnlyWithAFailureAndNameTheirFileAsValidText) {
    ExportReport report{3, 0, 0, 1, {}};
    EXPECT_EQ(export_report_json(report), R"({"copied":3,"missing":0,"failed":0,"skipped":1})");
    EXPECT_EQ(json::write_compact(json::Value(export_report_object(report))),
              R"({"copied":3,"failed":0,"missing":0,"skipped":1})");
    report.failed = 1;
    report.failures = {{"/pics/caf\xff.png", "Permission denied"}};
    const std::string shown = "/pics/caf\xEF\xBF\xBD.png";  // U+FFFD for the stray byte
    EXPECT_EQ(export_report_json(report),
              R"({"copied":3,"missing":0,"failed":1,"skipped":1,"errors":[{"path":")" + shown +
                  R"(","error":"Permission denied"}]})");
    EXPECT_EQ(json::write_compact(json::Value(export_report_object(report))),
              R"({"copied":3,"errors":[{"error":"Permission denied","path":")" + shown +
                  R"("}],"failed":1,"missing":0,"skipped":1})");
}

// A copy that the target folder does not take (here the file size limit,
// as on a full disk; a folder without write permission the same) names the
// file it could not write there, not the saved file that opened well.
TEST_F(GalleryExport, AWriteThatFailsInTheTargetFolderNamesThatFile) {
    const fs::path out = data() / "out";
    fs::create_directories(out);
    write_text(data() / "shot.png", std::string(65536, 'p'));
    start({entry("01", "save", (data() / "shot.png").string())});
    const std::string error = platform::testing::in_size_limited_child(10'000, [&] {
        const ExportReport report = export_saved_files(*history_, {"01"}, out);
        if (report.failures.size() != 1) return std::string("no single failure");
        return report.failures[0].source.string() + " | " + report.failures[0].error;
    });
    EXPECT_EQ(error, (data() / "shot.png").string() + " | " + (out / "shot.png").string() + ": " +
                         platform::IoError::from_errno(EFBIG).text());
    EXPECT_TRUE(fs::is_empty(out)) << "nothing of the copy stays";
}

TEST_F(GalleryExport, NeverWritesThroughALinkInTheTargetFolder) {
    const fs::path out = data() / "out";
    fs::create_directories(out);
    write_text(data() / "victim", "keep");
    fs::create_symlink(data() / "victim", out / "shot.png");
    write_text(data() / "shot.png", "new");
    const CopyResult copied = export_copy_file(out, data() / "shot.png");
    EXPECT_EQ(copied.target, out / "shot (2).png");
    EXPECT_EQ(read_text(data() / "victim"), "keep");
}

// A FIFO or a device where the saved file was is refused at once, with its
// reason, and the export goes on; nothing is left in the target folder.
TEST_F(GalleryExport, AFifoOrADeviceInTheFilesPlaceIsRefusedAtOnce) {
    const fs::path out = data() / "out";
    fs::create_directories(out);
    const fs::path fifo = data() / "fifo.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    write_text(data() / "ok.png", "png");
    start({entry("01", "save", fifo.string()), entry("02", "save", "/dev/zero"),
           entry("03", "save", (data() / "ok.png").string())});
    const auto answered = platform::testing::call_refusing_fifo(fifo, [&] {
        return export_saved_files(*history_, {"01", "02", "03"}, out);
    });
    ASSERT_TRUE(answered) << "the export waits on the FIFO";
    const ExportReport& report = *answered;
    EXPECT_EQ(report.copied, 1u);
    EXPECT_EQ(report.failed, 2u);
    EXPECT_EQ(report.failures, (std::vector<ExportFailure>{{fifo, "Not a regular file."},
                                                           {"/dev/zero", "Not a regular file."}}));
    EXPECT_FALSE(fs::exists(out / "fifo.png"));
    EXPECT_FALSE(fs::exists(out / "zero"));
}

// Numbered names of a long name are cut between characters, so that a
// taken name of 255 bytes still has a free one.
TEST_F(GalleryExport, NumberedNamesOfALongNameStayWithinTheNameLimit) {
    const fs::path out = data() / "out";
    fs::create_directories(out);
    std::string stem;
    while (stem.size() + 2 <= 251) stem += "\xC3\xA9";  // é, two bytes each
    stem += "x";                                        // 251 bytes in all
    const std::string name = stem + ".png";
    ASSERT_EQ(name.size(), 255u);
    write_text(data() / name, "new");
    write_text(out / name, "old");
    const CopyResult copied = export_copy_file(out, data() / name);
    ASSERT_EQ(copied.kind, CopyResult::Kind::copied) << copied.error;
    const std::string got = copied.target.filename().string();
    EXPECT_LE(got.size(), 255u);
    EXPECT_TRUE(text::is_valid_utf8(got));
    EXPECT_TRUE(got.ends_with(" (2).png")) << got;
    EXPECT_EQ(read_text(copied.target), "new");
}

}  // namespace
}  // namespace quillex::library
