/*
 * Tests page edits first on manifests in memory and then on real document folders. Reordering and
 * deleting use manifests from laid_out, whose section titles spell the result as a string such as
 * "ABBB". The disk tests build a folder through Doc, whose helpers run edits through
 * run_page_edit, and then compare the manifest, the file names and at times the cache. Page
 * numbers in the expected names follow from the folder's highest number, so the order of edits
 * inside a test matters.
 */
#include "app/document_review/page_edits.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "app/document/document_export.hpp"
#include "app/document/document_spool.hpp"
#include "platform/testing/fifo_deadline.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::document_review {
namespace {

namespace fs = std::filesystem;
using document::DocumentSource;
using document::Section;
using Kind = DocumentError::Kind;

// Every pixel tells where it came from: R = x, G = y.
image::Image coded(std::uint32_t w, std::uint32_t h) {
    // The channels hold 8 bits, so coordinates from 256 on wrap around; the pixel comparisons here
    // stay well below that. The initial fill leaves blue and alpha at 255.
    image::Image img;
    img.width = w;
    img.height = h;
    img.stride = std::size_t(w) * 4;
    img.pixels.assign(img.stride * h, 255);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            img.row(y)[x * 4] = std::uint8_t(x);
            img.row(y)[x * 4 + 1] = std::uint8_t(y);
        }
    return img;
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A document folder of pages of the given sizes; `sections` gives each
// page's section (a new section starts where the value changes).
struct Doc {
    platform::testing::ScopedTempDir dir;
    DocumentStore store;
    std::string id;
    fs::path folder;

    // Every page gets the same layer, if any, and the files are numbered from p0001 in the order
    // of `sizes`.
    Doc(std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes,
        std::optional<pdf::PageLayer> layer = std::nullopt) {
        store.documents = dir.path();
        auto spool = document::create_document_spool(dir.path(), DocumentSource::scroll, {});
        EXPECT_TRUE(spool);
        for (auto [w, h] : sizes)
            EXPECT_TRUE(document::spool_push_page(*spool, coded(w, h), 96.0, layer, false));
        // The folder and the id are taken before spool_finish, which is handed the spool by move.
        folder = spool->folder();
        id = folder.filename().string();
        EXPECT_TRUE(document::spool_finish(std::move(*spool)));
    }
    // Reads from disk and not through the store's cache, so the tests see what an edit really
    // saved.
    DocumentManifest manifest() const {
        auto m = document::load_document_manifest(dir.path(), id);
        EXPECT_TRUE(m) << m.error().message;
        return m.value_or(DocumentManifest{});
    }
    DocResult<bool> rotate(std::vector<std::uint32_t> pages, std::int32_t turns) {
        return run_page_edit(store, id, [&](SpoolEdit& e, const DocumentManifest& m) {
            return rotate_pages(e, m, pages, turns);
        });
    }
    DocResult<bool> remove(std::vector<std::uint32_t> pages) {
        return run_page_edit(store, id, [&](SpoolEdit& e, const DocumentManifest& m) {
            return delete_pages(e, m, pages);
        });
    }
};

TEST(TurnPixels, EveryQuarterTurnPlacesEachPixelAsTheTableSays) {
    // The lambdas below convert to plain function pointers and so cannot capture; they can use
    // these two only because they are const integers with constant initialisers.
    const std::uint32_t W = 3, H = 2;
    struct Case {
        unsigned q;
        std::uint32_t w, h;
        // Where source pixel (x, y) lands.
        std::pair<std::uint32_t, std::uint32_t> (*to)(std::uint32_t, std::uint32_t);
    };
    const Case cases[] = {
        {1, H, W,
         [](std::uint32_t x, std::uint32_t y) {
             // On the 3 x 2 image one turn takes the top left pixel (0, 0) to (1, 0), the top
             // right of the new 2 x 3 image.
             return std::pair{H - 1 - y, x};
         }},
        {2, W, H,
         [](std::uint32_t x, std::uint32_t y) {
             return std::pair{W - 1 - x, H - 1 - y};
         }},
        {3, H, W,
         [](std::uint32_t x, std::uint32_t y) {
             // Three turns take (0, 0) to (0, 2), the bottom left.
             return std::pair{y, W - 1 - x};
         }},
    };
    for (const Case& c : cases) {
        auto turned = turn_image(coded(W, H), c.q);
        ASSERT_TRUE(turned);
        ASSERT_EQ(turned->width, c.w) << c.q;
        ASSERT_EQ(turned->height, c.h) << c.q;
        for (std::uint32_t y = 0; y < H; ++y)
            for (std::uint32_t x = 0; x < W; ++x) {
                auto [tx, ty] = c.to(x, y);
                // Byte 0 of the pixel found at the target is its source x and byte 1 its source y,
                // so a mirrored result fails as well as a wrongly turned one.
                EXPECT_EQ(turned->row(ty)[tx * 4], x) << "q " << c.q;
                EXPECT_EQ(turned->row(ty)[tx * 4 + 1], y) << "q " << c.q;
            }
    }
}

TEST(TurnLayer, BoxesTurnWithThePage) {
    struct Case {
        unsigned q;
        double x, y, w, h;
    };
    // (10, 20, 30, 40) on a 200 x 100 page.
    const Case cases[] = {{1, 40, 10, 40, 30}, {2, 160, 40, 30, 40}, {3, 20, 160, 40, 30}};
    // One layer serves all cases because turn_layer works on a copy. The text span and the link
    // have the same box, so both must give the same result.
    pdf::PageLayer layer;
    layer.text.push_back({"word", 10, 20, 30, 40});
    layer.links.push_back({"https://example.com/", 10, 20, 30, 40});
    for (const Case& c : cases) {
        const pdf::PageLayer out = turn_layer(layer, 200, 100, c.q);
        for (const auto& box :
             {std::tuple{out.text[0].x, out.text[0].y, out.text[0].w, out.text[0].h},
              std::tuple{out.links[0].x, out.links[0].y, out.links[0].w, out.links[0].h}})
            EXPECT_EQ(box, std::tuple(c.x, c.y, c.w, c.h)) << "q " << c.q;
    }
}

// A manifest of pages in sections, for the edits that touch no pixels.
DocumentManifest laid_out(std::vector<std::uint32_t> sections, std::vector<bool> continues = {}) {
    DocumentManifest m;
    m.id = std::string(32, 'a');
    m.created_at = "2026-01-01T00:00:00Z";
    for (std::size_t k = 0; k < sections.size(); ++k) {
        PageEntry page;
        page.file = fmt::format("p{:04}.png", k + 1);
        page.width = 10;
        page.height = 10;
        page.section = sections[k];
        page.continues = k < continues.size() && continues[k];
        // Adds sections up to the one this page names. The numbers must first appear in rising
        // order without a gap, or a skipped section would get this page as its first although it
        // has none.
        while (m.sections.size() <= sections[k]) {
            Section s;
            s.title = std::string(1, char('A' + m.sections.size()));
            s.first_page = std::uint32_t(k);
            m.sections.push_back(s);
        }
        m.pages.push_back(page);
    }
    return m;
}

std::string section_titles(const DocumentManifest& m) {
    std::string out;
    // Reads the title through the page's section index, so a wrongly renumbered index shows up as
    // a wrong letter.
    for (const PageEntry& page : m.pages) out += *m.sections[page.section].title;
    return out;
}

TEST(ReorderPages, SectionsStayContiguousWithTheFewestMoves) {
    // `order` lists old page indices by new position, while `titles`, `first_pages` and
    // `continues_after` are read by the new positions.
    struct Case {
        std::vector<std::uint32_t> sections;
        std::vector<bool> continues;
        std::vector<std::uint32_t> order;
        std::string titles;  // each new page's section
        std::string section_order;
        std::vector<std::uint32_t> first_pages;
        std::vector<bool> continues_after;
    };
    const Case cases[] = {
        // Two one-page sections swapped: the sections swap, no page moves.
        {{0, 1}, {}, {1, 0}, "BA", "BA", {0, 1}, {false, false}},
        // A1 B1 A2 B2 interleaved: the tie puts the boundary as early as it
        // can, so A2 joins B.
        {{0, 0, 1, 1}, {}, {0, 2, 1, 3}, "ABBB", "AB", {0, 1}, {false, false, false, false}},
        // Slices keep continuing only in their old order and section.
        {{0, 0, 0}, {false, true, true}, {1, 2, 0}, "AAA", "A", {0}, {false, true, false}},
        // Continuation never survives a move across a section boundary.
        {{0, 0, 1}, {false, true, false}, {0, 2, 1}, "ABB", "AB", {0, 1}, {false, false, false}},
    };
    for (const Case& c : cases) {
        const DocumentManifest m = laid_out(c.sections, c.continues);
        auto next = reorder_pages(m, c.order);
        // Two checks in one: the edit succeeded, and it did change something.
        ASSERT_TRUE(next && *next);
        const DocumentManifest& out = **next;
        EXPECT_EQ(section_titles(out), c.titles);
        std::string order;
        std::vector<std::uint32_t> firsts;
        for (const Section& s : out.sections) {
            order += *s.title;
            firsts.push_back(s.first_page);
        }
        EXPECT_EQ(order, c.section_order);
        EXPECT_EQ(firsts, c.first_pages);
        std::vector<bool> cont;
        for (std::size_t k = 0; k < out.pages.size(); ++k) {
            cont.push_back(out.pages[k].continues);
            // The requested page order must hold exactly; only the section a page belongs to may
            // give way.
            EXPECT_EQ(out.pages[k].file, m.pages[c.order[k]].file);
        }
        EXPECT_EQ(cont, c.continues_after);
        // The result must also pass the check for whole manifests, beyond the fields compared
        // above.
        EXPECT_TRUE(document::check_document_manifest(out));
    }
}

TEST(ReorderPages, OnlyAPermutationIsTakenAndTheIdentityChangesNothing) {
    const DocumentManifest m = laid_out({0, 0, 1});
    // One list each that is too short, out of range, repeating a page and too long.
    const std::vector<std::uint32_t> refused[] = {{0, 1}, {0, 1, 3}, {0, 1, 1}, {0, 1, 2, 0}};
    for (const auto& order : refused) {
        auto next = reorder_pages(m, order);
        ASSERT_FALSE(next);
        EXPECT_EQ(next.error(),
                  (DocumentError{Kind::Invalid, "The new order must list every page once."}));
    }
    auto same = reorder_pages(m, std::vector<std::uint32_t>{0, 1, 2});
    ASSERT_TRUE(same);
    EXPECT_FALSE(*same);
    // No pages and an empty order count as the identity, so the section search never runs on an
    // empty list.
    auto empty = reorder_pages(laid_out({}), std::vector<std::uint32_t>{});
    ASSERT_TRUE(empty);
    EXPECT_FALSE(*empty);
}

TEST(DeletePages, KeptPagesSectionsAndContinuation) {
    struct Case {
        std::vector<std::uint32_t> sections;
        std::vector<bool> continues;
        std::vector<std::uint32_t> pages;
        std::string titles;
        std::vector<std::uint32_t> first_pages;
        std::vector<bool> continues_after;
    };
    const Case cases[] = {
        // The slice after a deleted page no longer continues; one after a
        // kept page does.
        {{0, 0, 0, 0}, {false, true, true, true}, {1}, "AAA", {0}, {false, false, true}},
        // The first kept page never continues.
        {{0, 0}, {false, true}, {0}, "A", {0}, {false}},
        // A section that loses its last page goes; the rest are renumbered.
        {{0, 1, 2}, {}, {1}, "AC", {0, 1}, {false, false}},
        // Repeated indices are one deletion.
        {{0, 0, 1}, {}, {0, 0}, "AB", {0, 1}, {false, false}},
        // Every page: no pages and no sections remain.
        {{0, 1}, {}, {0, 1}, "", {}, {}},
    };
    for (const Case& c : cases) {
        platform::testing::ScopedTempDir dir;
        SpoolEdit edit;
        // The folder holds none of the pages' files: delete_pages only queues paths by name, and
        // nothing is removed before a commit.
        edit.folder = dir.path();
        auto next = delete_pages(edit, laid_out(c.sections, c.continues), c.pages);
        ASSERT_TRUE(next && *next);
        EXPECT_EQ(section_titles(**next), c.titles);
        std::vector<std::uint32_t> firsts;
        for (const Section& s : (*next)->sections) firsts.push_back(s.first_page);
        // First pages are counted among the kept pages: dropping the middle of three one-page
        // sections gives 0 and 1, not 0 and 2.
        EXPECT_EQ(firsts, c.first_pages);
        std::vector<bool> cont;
        for (const PageEntry& p : (*next)->pages) cont.push_back(p.continues);
        EXPECT_EQ(cont, c.continues_after);
        EXPECT_TRUE(document::check_document_manifest(**next));
    }
}

TEST(DeletePages, ADroppedSectionTakesItsSourceFileAndBadIndicesChangeNothing) {
    platform::testing::ScopedTempDir dir;
    SpoolEdit edit;
    edit.folder = dir.path();
    DocumentManifest m = laid_out({0, 1});
    // Only the section about to lose its single page has a source file, so that file must be
    // queued with the page's own.
    m.sections[1].source = document::SectionSource{"source-1.pdf"};
    auto next = delete_pages(edit, m, std::vector<std::uint32_t>{1});
    ASSERT_TRUE(next && *next);
    // A set, as the order of the queue is not part of the check. The page has no layer, so no
    // layer file is expected.
    std::set<std::string> queued;
    for (const fs::path& p : edit.to_remove) queued.insert(p.filename().string());
    EXPECT_EQ(queued, (std::set<std::string>{"p0002.png", "p0002.thumb.png", "source-1.pdf"}));

    SpoolEdit untouched;
    untouched.folder = dir.path();
    // Index 5 is one past the end of five pages, and it follows a valid index, which must not lead
    // to a partial deletion.
    auto bad = delete_pages(untouched, laid_out({0, 0, 0, 0, 0}), std::vector<std::uint32_t>{0, 5});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), (DocumentError{Kind::NotFound, "The document has no page 5."}));
    auto none = delete_pages(untouched, m, std::vector<std::uint32_t>{});
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
}

TEST(PageEditsOnDisk, TurningWritesNewFilesAndRemovesTheOldOnesAfterTheManifest) {
    pdf::PageLayer layer;
    layer.text.push_back({"word", 10, 20, 30, 40});
    // Three pages take the numbers 1 to 3, so the first turned page must become p0004.
    Doc doc({{100, 50}, {100, 50}, {100, 50}}, layer);
    // Three single turns back are one turn back, and one of three forward.
    ASSERT_TRUE(doc.rotate({0}, -1).value_or(false));
    const DocumentManifest after = doc.manifest();
    EXPECT_EQ(after.pages[0].width, 50u);
    EXPECT_EQ(after.pages[0].height, 100u);
    EXPECT_EQ(after.pages[0].file, "p0004.png");
    EXPECT_EQ(after.pages[0].layer, std::optional<std::string>("p0004.layer.json"));
    // The density belongs to the page and not to its file, so it outlives the change of image.
    EXPECT_EQ(after.pages[0].dpi, std::optional<double>(96.0));
    auto names = names_in(doc.folder);
    EXPECT_FALSE(names.contains("p0001.png"));
    EXPECT_FALSE(names.contains("p0001.thumb.png"));
    EXPECT_FALSE(names.contains("p0001.layer.json"));
    EXPECT_TRUE(names.contains("p0004.thumb.png"));
    auto layer_after = document::load_page_layer(doc.folder, "p0004.layer.json");
    ASSERT_TRUE(layer_after);
    // Turned back by one quarter on a 100 x 50 page: (y, W - (x + w), h, w).
    EXPECT_EQ(layer_after->text[0], (pdf::TextSpan{"word", 20, 60, 40, 30}));
    auto pixels = load_page_png(doc.folder / "p0004.png");
    ASSERT_TRUE(pixels);
    // -1 turn equals three forward, so the stored pixels must match the same source image turned
    // by 3.
    auto expected = turn_image(coded(100, 50), 3);
    EXPECT_EQ(pixels->pixels, expected->pixels);

    // The same page twice turns it by half and keeps only the last files.
    ASSERT_TRUE(doc.rotate({1, 1}, 1).value_or(false));
    const DocumentManifest twice = doc.manifest();
    EXPECT_EQ(twice.pages[1].file, "p0006.png");
    // Two quarter turns bring the width back to 100.
    EXPECT_EQ(twice.pages[1].width, 100u);
    names = names_in(doc.folder);
    EXPECT_FALSE(names.contains("p0005.png"));
    EXPECT_FALSE(names.contains("p0002.png"));
    EXPECT_TRUE(names.contains("p0006.png"));

    // Nothing to turn: nothing changes.
    for (std::int32_t turns : {0, 4, -4}) EXPECT_EQ(doc.rotate({0}, turns), false);
    EXPECT_EQ(doc.rotate({}, 1), false);
    EXPECT_EQ(doc.manifest(), twice);
}

TEST(PageEditsOnDisk, ARemovedHighestNumberStaysTaken) {
    Doc doc({{20, 20}, {20, 20}, {20, 20}, {20, 20}, {20, 20}, {20, 20}, {20, 20}});
    // Index 6 is p0007, the highest number in the folder, so its removal must leave a marker
    // behind.
    ASSERT_TRUE(doc.remove({6}).value_or(false));
    auto names = names_in(doc.folder);
    EXPECT_TRUE(names.contains("p0007.gone"));
    EXPECT_FALSE(names.contains("p0007.png"));
    ASSERT_TRUE(doc.rotate({0}, 1).value_or(false));
    // The marker alone keeps 7 taken; without it the scan would find 6 and give out p0007 again.
    EXPECT_EQ(doc.manifest().pages[0].file, "p0008.png");
    // Deleting everything leaves an empty, valid document.
    ASSERT_TRUE(doc.remove({0, 1, 2, 3, 4, 5}).value_or(false));
    const DocumentManifest empty = doc.manifest();
    EXPECT_TRUE(empty.pages.empty());
    EXPECT_TRUE(empty.sections.empty());
}

TEST(PageEditsOnDisk, AFifoUnderTheMarkersNameIsNotWaitedOn) {
    platform::testing::ScopedTempDir dir;
    const fs::path fifo = dir.path() / "p0007.gone";
    // Nothing reads from the FIFO, so a blocking open for writing would wait for a reader.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The file itself does not exist: the number is taken from the name alone. With no remaining
    // pages, 7 is the highest and a marker is wanted.
    const std::vector<fs::path> removed{dir.path() / "p0007.png"};
    const auto kept = platform::testing::call_refusing_fifo(
        fifo, [&] { return mark_gone_page_number(dir.path(), removed, {}); });
    // `kept` is empty when the call had to be released from the FIFO; the value inside it is what
    // mark_gone_page_number returned.
    ASSERT_TRUE(kept) << "the marker's open waited on the FIFO";
    EXPECT_EQ(*kept, std::optional<std::uint32_t>(7)) << "the number's files must stay instead";
}

TEST(PageEditsOnDisk, AFailedEditLeavesTheFolderAsItWas) {
    struct Case {
        const char* what;
        // Runs before the state is recorded, so damage it does to the folder counts as part of how
        // the folder was.
        std::function<void(Doc&)> prepare;
        std::vector<std::uint32_t> pages;
        std::int32_t turns;
        Kind kind;
        std::string message;  // empty: any
    };
    const Case cases[] = {
        {"index past the end after a turn",
         [](Doc&) {},
         {0, 3},
         1,
         Kind::NotFound,
         "The document has no page 3."},
        {"a truncated page file",
         [](Doc& d) {
             // The content is read before the file is opened for writing, as that open empties it.
             // The first 60 bytes still hold the PNG signature and the 33 bytes up to the end of
             // the header chunk, so the file starts like an image but ends too early.
             auto bytes = platform::read_file(d.folder / "p0002.png");
             ASSERT_TRUE(bytes);
             auto fd = platform::open_no_follow(d.folder / "p0002.png", O_WRONLY | O_TRUNC);
             ASSERT_TRUE(fd);
             ASSERT_TRUE(platform::write_all(*fd, std::string_view(*bytes).substr(0, 60)));
             ::close(*fd);
         },
         {0, 1},
         1,
         Kind::Malformed,
         ""},
    };
    for (const Case& c : cases) {
        Doc doc({{30, 20}, {30, 20}, {30, 20}});
        c.prepare(doc);
        // In both cases page 0 is turned and its new files are written before the second index
        // fails, so equal names afterwards show that those files were taken back.
        const DocumentManifest before = doc.manifest();
        const auto names = names_in(doc.folder);
        // Warm the cache: the failed edit must drop it too.
        ASSERT_TRUE(cached_document_manifest(doc.store.cache, doc.dir.path(), doc.id));
        auto result = doc.rotate(c.pages, c.turns);
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error().kind, c.kind) << c.what << ": " << result.error().message;
        if (!c.message.empty()) {
            EXPECT_EQ(result.error().message, c.message) << c.what;
        }
        EXPECT_EQ(doc.manifest(), before) << c.what;
        EXPECT_EQ(names_in(doc.folder), names) << c.what;
        EXPECT_FALSE(doc.store.cache.contains(doc.id)) << c.what;
    }
}

TEST(PageEditsOnDisk, TheFolderMayGrowToTwoGibibytesAndNoFurther) {
    struct Case {
        std::uint64_t folder_bytes, written, removed;
        bool fits;
    };
    // The limit applies to folder + written - removed: 10 below it, writing 15 and removing 5
    // lands exactly on the limit and fits, while writing 11 ends one byte over.
    const std::uint64_t max = document::max_document_bytes;
    const Case cases[] = {
        {max - 10, 10, 0, true},
        {max - 10, 11, 0, false},
        {max - 10, 15, 5, true},
        {max, 1, 0, false},
    };
    for (const Case& c : cases) {
        Doc doc({{30, 20}});
        const DocumentManifest before = doc.manifest();
        DocumentManifest next = before;
        // A changed title makes it visible whether the new manifest or the old one is in place
        // afterwards.
        next.title = "changed";
        SpoolEdit edit;
        edit.folder = doc.folder;
        // Claiming that the scan is done makes commit use the made-up folder size, so no test has
        // to write 2 GiB.
        edit.scanned = true;
        edit.scan_bytes = c.folder_bytes;
        edit.bytes_written = c.written;
        // A real file, so that it can be seen to stay after a commit and to go after a refusal.
        edit.created.push_back(doc.dir.write(doc.id + "/p0009.png", "new"));
        // Commit asks the disk for the size of queued files, so this one really has `removed`
        // bytes; with 0 it is an empty file.
        edit.to_remove.push_back(
            doc.dir.write(doc.id + "/p0001.layer.json", std::string(c.removed, 'x')));
        auto committed = commit_spool_edit(next, edit);
        const auto names = names_in(doc.folder);
        if (c.fits) {
            EXPECT_TRUE(committed) << c.written;
            EXPECT_EQ(doc.manifest(), next);
            EXPECT_TRUE(names.contains("p0009.png"));
            EXPECT_FALSE(names.contains("p0001.layer.json"));
        } else {
            ASSERT_FALSE(committed) << c.written;
            EXPECT_EQ(committed.error(),
                      (DocumentError{Kind::TooLarge, "A document is at most 2 GiB."}));
            EXPECT_EQ(doc.manifest(), before);
            EXPECT_FALSE(names.contains("p0009.png"));
            EXPECT_TRUE(names.contains("p0001.layer.json"));
        }
    }
}

TEST(PageEditsOnDisk, APageTooWideToTurnIsRefused) {
    // 16,384 px is allowed as a width, but after a quarter turn it becomes the height, one more
    // than a page may have.
    Doc doc({{16'384, 2}});
    auto result = doc.rotate({0}, 1);
    ASSERT_FALSE(result);
    EXPECT_EQ(
        result.error(),
        (DocumentError{Kind::TooLarge,
                       "A page is at most 16383 px tall, 32768 px wide and 64000000 pixels."}));
    // The refusal comes from the size check ahead of the write, so the page keeps its old file.
    EXPECT_EQ(doc.manifest().pages[0].file, "p0001.png");
}

TEST(PageEditsOnDisk, TheLastPageNumberIsNeverGiven) {
    const std::string ran_out = "The document ran out of page numbers.";
    struct Case {
        const char* what;
        const char* marker;                   // an extra name in the folder
        std::optional<std::uint32_t> next;    // the batch's next number
        std::optional<std::string> new_file;  // empty: refused
    };
    // The last number is 4294967295. A folder whose highest is 4294967294 leaves only that one,
    // which is refused; a highest of 4294967293 still gives out 4294967294.
    const Case cases[] = {
        {"a tombstone one below the last number", "p4294967294.gone", {}, {}},
        {"a tombstone two below it", "p4294967293.gone", {}, "p4294967294.png"},
        {"a batch that reached the last number", nullptr, 4294967295u, {}},
        // Names that are not text carry no number.
        {"a name that is not UTF-8", "p4294967294.\xff", {}, "p0002.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Doc doc({{20, 20}});
        if (c.marker) {
            auto fd = platform::open_no_follow(doc.folder / c.marker, O_WRONLY | O_CREAT, 0600);
            ASSERT_TRUE(fd);
            ::close(*fd);
        }
        const auto before = names_in(doc.folder);
        SpoolEdit edit;
        edit.folder = doc.folder;
        // A preset number skips the scan, which is how a later page of the same edit is treated.
        edit.next_number = c.next;
        auto next = spool_write_page_image(edit, doc.manifest(), 0, coded(20, 20), {}, false);
        if (!c.new_file) {
            ASSERT_FALSE(next);
            EXPECT_EQ(next.error(), (DocumentError{Kind::TooLarge, ran_out}));
            // The number is refused before any file is written, so there is nothing to discard.
            EXPECT_EQ(names_in(doc.folder), before);
            continue;
        }
        ASSERT_TRUE(next) << next.error().message;
        EXPECT_EQ(next->pages[0].file, *c.new_file);
        // The edit is never committed, so its new files are taken back here.
        discard_spool_edit(edit);
    }
}

TEST(PageEditsOnDisk, AMissingFolderIsNotFound) {
    platform::testing::ScopedTempDir dir;
    auto scan = highest_page_number(dir.path() / "gone");
    // An absent folder must be an error and not an empty scan, which would start the numbers again
    // at 1.
    ASSERT_FALSE(scan);
    EXPECT_EQ(scan.error().kind, Kind::NotFound);
}

TEST(PageEditsOnDisk, TheEditorWritesAPageBack) {
    pdf::PageLayer layer;
    layer.text.push_back({"kept", 1, 2, 3, 4});
    struct Case {
        std::uint32_t width, height;
        bool keeps;  // layer and continuation
    };
    // One pixel more in width is enough to lose the layer and the continuation.
    for (const Case& c : {Case{40, 30, true}, Case{41, 30, false}}) {
        Doc doc({{40, 30}, {40, 30}, {40, 30}}, layer);
        DocumentManifest m = doc.manifest();
        // Both the edited page and the one after it continue, so the test sees the two links kept
        // or cut together.
        m.pages[1].continues = true;
        m.pages[2].continues = true;
        ASSERT_TRUE(document::write_document_manifest(doc.folder, m));
        // Fills the cache, so that the check further down shows that the save dropped the entry.
        ASSERT_TRUE(cached_document_manifest(doc.store.cache, doc.dir.path(), doc.id));
        ASSERT_TRUE(save_document_page_from_editor(doc.store, doc.id, 1, m.pages[1].file,
                                                   coded(c.width, c.height)));
        const DocumentManifest after = doc.manifest();
        // The edited page gets the next free number even when its size is unchanged; its old file
        // p0002 must be gone.
        EXPECT_EQ(after.pages[1].file, "p0004.png");
        EXPECT_EQ(after.pages[1].width, c.width);
        EXPECT_EQ(after.pages[1].layer.has_value(), c.keeps);
        EXPECT_EQ(after.pages[1].continues, c.keeps);
        EXPECT_EQ(after.pages[2].continues, c.keeps);
        EXPECT_FALSE(names_in(doc.folder).contains("p0002.png"));
        EXPECT_FALSE(doc.store.cache.contains(doc.id));
        // Index 3 is one past the last page and is refused for that, whatever file name comes with
        // it.
        auto gone = save_document_page_from_editor(doc.store, doc.id, 3, "p0003.png", coded(4, 4));
        ASSERT_FALSE(gone);
        EXPECT_EQ(gone.error(), (DocumentError{Kind::NotFound, "The document has no page 3."}));
        // The page opened was moved away since (its file now at index 2):
        // the index's page is another, which stays as it is.
        auto moved =
            save_document_page_from_editor(doc.store, doc.id, 1, m.pages[2].file, coded(4, 4));
        ASSERT_FALSE(moved);
        EXPECT_EQ(moved.error(),
                  (DocumentError{Kind::NotFound, "The page is no longer in the document."}));
        // Both refused saves must leave the manifest exactly as the successful one wrote it.
        EXPECT_EQ(doc.manifest(), after);
    }
}

}  // namespace
}  // namespace quillex::document_review
