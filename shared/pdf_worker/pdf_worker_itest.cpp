// The worker client against the real worker and against scripted workers,
// with fixtures made at test time by our writer and by qpdf.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <variant>

#include "quillex/platform/process.hpp"
#include "shared/i18n/i18n.hpp"
#include "shared/pdf/pdf_test_support.hpp"
#include "shared/pdf/pdf_worker_client.hpp"
#include "shared/pdf_worker/pdf_worker.hpp"

namespace quillex::pdf {
namespace {

using namespace std::chrono_literals;
using Kind = PdfFailure::Kind;

// The same executable plays the real worker and the scripted ones. The list of variables is empty
// here, so none of the settings that scripted() passes reach it and it serves requests from actual
// PDF data.
const WorkerProgram kRealWorker{QUILLEX_FAKE_PDF_WORKER, {}};

// Two lower-case digits per byte, so 0x05 gives "05" and 0xff gives "ff". Scripted blocks hold NUL
// bytes and commas, which an environment variable or the comma-separated list could not carry as
// they are.
std::string hex(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
    return out;
}
// The prefix counts only the encoded body. The pixels of a RenderedReply are not part of the
// frame, so a test that scripts a page appends them after this string.
std::string frame(const PdfWorkerReply& reply) {
    const std::string body = encode_reply(reply);
    return frame_prefix(body.size()) + body;
}

// Skips encode_reply, so that a test can send a body the encoder would not produce, such as one
// with an extra key.
std::string raw_frame(std::string_view body) {
    return frame_prefix(body.size()) + std::string(body);
}

// A worker that writes `noise` bytes and `prelude` and answers request k with block k.
WorkerProgram scripted(std::vector<std::string> blocks,
                       std::string prelude = std::string(kWorkerIdentity), std::size_t noise = 0) {
    // The blocks become one comma-separated list. Hex digits never contain a comma, so the borders
    // between blocks stay clear whatever bytes a block holds.
    std::string joined;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i) joined += ",";
        // EXIT and HANG are commands to the scripted worker and travel as bare words. They cannot
        // be mistaken for data, because hex() writes only digits and the letters a to f in lower
        // case.
        joined += blocks[i] == "EXIT" || blocks[i] == "HANG" ? blocks[i] : hex(blocks[i]);
    }
    return {QUILLEX_FAKE_PDF_WORKER,
            {{"QUILLEX_FAKE_PDF_REPLIES", joined},
             {"QUILLEX_FAKE_PDF_PRELUDE", hex(prelude)},
             {"QUILLEX_FAKE_PDF_NOISE", std::to_string(noise)}}};
}

// Signal 0 delivers nothing and only asks whether the process exists. A zombie still exists, so
// true means that the process has ended and has also been collected by its parent.
bool process_gone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Runs a tool from /usr/bin for at most a minute and gives its standard output. A failure is
// recorded without stopping the caller, and a tool that could not be run gives an empty string.
std::string run(const std::string& tool, std::vector<std::string> args) {
    platform::SpawnOptions spawn;
    spawn.program = "/usr/bin/" + tool;
    spawn.arguments = std::move(args);
    auto r = platform::run_captured(spawn, 60s);
    // qpdf ends with 2 on errors and with 3 when it only had warnings, so a code other than 0 is
    // not a failure by itself. A tool ended by a signal fails the check on the kind of exit.
    EXPECT_TRUE(r && r->exit.code != 2 && r->exit.kind == platform::ChildExit::Kind::exited)
        << tool << (r ? r->err : "");
    return r ? r->out : "";
}

// One folder of PDF files shared by the tests of the suite. The files made here are meant to be
// read only, since every test after the first sees the same ones; a test that needs variants
// writes them under names of its own.
class Fixtures : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The process id in the folder name keeps test processes that run at the same time from
        // writing over or removing each other's files.
        folder_ = std::filesystem::temp_directory_path() /
                  fmt::format("quillex-pdf-worker-{}", ::getpid());
        std::filesystem::create_directories(folder_);
        // Two pages in a colour each, and a title.
        PdfDocumentInfo info{"Worker fixture", std::nullopt, testing::new_year_eve()};
        std::vector<PdfPageInput> pages;
        PdfPageInput red = testing::rgba_page(612, 792);
        auto& px = std::get<RgbaPixels>(red.image).pixels;
        // Four bytes per pixel in the order red, green, blue, alpha. Alpha keeps the value the
        // helper gave it, and the render test later looks for 220 and 20 in the middle of this
        // page.
        for (std::size_t i = 0; i < px.size(); i += 4) {
            px[i] = 220;
            px[i + 1] = 20;
            px[i + 2] = 20;
        }
        // At 72 dpi one pixel covers one point, so the image of 612 x 792 pixels becomes a page of
        // 612 x 792 points.
        red.dpi = 72;
        pages.push_back(std::move(red));
        PdfPageInput blue = testing::rgba_page(300, 200, 0);
        blue.dpi = 72;
        pages.push_back(std::move(blue));
        const auto written = testing::write_document({}, info, std::move(pages), path("plain.pdf"));
        // The other fixtures are all derived from plain.pdf, so the set-up stops here when it
        // could not be written.
        ASSERT_TRUE(written.result.has_value());
        // Only page 2 is turned. Its width then tells the two files apart, 300 points in plain.pdf
        // and 200 in rotated.pdf, which the staging test uses to see which document is open.
        run("qpdf", {path("plain.pdf"), "--rotate=+90:2", path("rotated.pdf")});
        run("qpdf",
            {"--encrypt", "user", "owner", "256", "--", path("plain.pdf"), path("locked.pdf")});
        // With an empty user password the file opens without asking for one, yet it is encrypted
        // and its permissions count. That separates the refusal to print from the request for a
        // password.
        run("qpdf", {"--encrypt", "", "owner", "256", "--print=none", "--", path("plain.pdf"),
                     path("noprint.pdf")});
        run("qpdf", {"--encrypt", "", "owner", "256", "--extract=n", "--", path("plain.pdf"),
                     path("nocopy.pdf")});
        // The longest password AES-256 reads (qpdf cannot open what it
        // encrypts with a longer one).
        run("qpdf", {"--encrypt", std::string(127, 'k'), "owner", "256", "--", path("plain.pdf"),
                     path("long-locked.pdf")});
        // A linearized file has cross-reference data and the objects of its first page near its
        // start, so a copy that lost its end may still be readable. The cut-off test relies on
        // this to get more interesting cuts.
        run("qpdf", {"--linearize", path("plain.pdf"), path("linearized.pdf")});
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(folder_); }
    static std::string path(const std::string& name) { return (folder_ / name).string(); }
    // Reads the file anew at each call and hands it over as a shared, constant buffer, the form in
    // which the client functions take a document.
    static std::shared_ptr<const std::string> bytes(const std::string& name) {
        return std::make_shared<const std::string>(testing::read_all(path(name)));
    }
    static std::filesystem::path folder_;
};
std::filesystem::path Fixtures::folder_;

TEST_F(Fixtures, OpensAndRendersPagesAtTheirExactSize) {
    auto pdf = pdf_worker_open(bytes("rotated.pdf"), std::nullopt, kRealWorker);
    ASSERT_TRUE(pdf.has_value()) << pdf_error_message(pdf.error());
    EXPECT_EQ(pdf->info.page_count, 2u);
    EXPECT_EQ(pdf->info.title, "Worker fixture");
    EXPECT_EQ(pdf->policy, TextPolicy::full);
    // The second page is turned: 200 x 300 as seen.
    ASSERT_EQ(pdf->pages.size(), 2u);
    EXPECT_EQ(pdf->pages[0], (std::pair<double, double>{612, 792}));
    EXPECT_EQ(pdf->pages[1], (std::pair<double, double>{200, 300}));

    // 36 dpi is half of 72, so 612 x 792 points become 306 x 396 pixels.
    auto first = pdf_worker_render_page(*pdf, 0, 36);
    ASSERT_TRUE(first.has_value()) << pdf_error_message(first.error());
    EXPECT_EQ(first->width, 306u);
    EXPECT_EQ(first->height, 396u);
    ASSERT_EQ(first->pixels.size(), 306u * 396 * 4);
    // Row 198, column 153, with 306 pixels in a row and four bytes in each: (198 * 306 + 153) * 4
    // = 242,964. The colours may be off by 3, but alpha has to be fully opaque.
    const std::size_t middle = (198 * 306 + 153) * 4;
    EXPECT_NEAR(first->pixels[middle], 220, 3);
    EXPECT_NEAR(first->pixels[middle + 1], 20, 3);
    EXPECT_EQ(first->pixels[middle + 3], 255);
    // PDF pages carry no text layer.
    EXPECT_FALSE(first->layer.has_value());

    // A resolution that is not a number falls back to 150 dpi instead of failing. The turned page
    // is then 200 * 150 / 72 = 416.7, rounded to 417 pixels wide, and 300 * 150 / 72 = 625 pixels
    // high.
    auto turned = pdf_worker_render_page(*pdf, 1, std::nan(""));
    ASSERT_TRUE(turned.has_value()) << pdf_error_message(turned.error());
    EXPECT_EQ(turned->width, 417u);  // 200 pt at 150 dpi
    EXPECT_EQ(turned->height, 625u);
    EXPECT_EQ(turned->dpi, 150);

    // Page indexes count from 0 while the message counts from 1, so index 2 in a document of two
    // pages is reported as page 3.
    auto beyond = pdf_worker_render_page(*pdf, 2, 72);
    ASSERT_FALSE(beyond.has_value());
    EXPECT_EQ(beyond.error(), PdfFailure::failed("The PDF has no page 3."));
    // An error reply leaves the worker usable.
    EXPECT_TRUE(pdf_worker_render_page(*pdf, 0, 10).has_value());
}

// A caller done with its worker lets it go before its own last work: the
// process ends while the handle is still held, later calls fail, and the
// handle's end collects the process.
TEST_F(Fixtures, WorkerLetGoEndsWhileTheHandleIsHeld) {
    auto pdf = pdf_worker_open(bytes("plain.pdf"), std::nullopt, kRealWorker);
    ASSERT_TRUE(pdf.has_value()) << pdf_error_message(pdf.error());
    ASSERT_TRUE(pdf_worker_render_page(*pdf, 0, 10).has_value());
    // Taken while the worker is there to ask, because the checks below need the number after the
    // handle has been reset.
    const int pid = pdf_worker_pid(*pdf->worker);
    let_pdf_worker_go(*pdf->worker);
    // Ended: a zombie until collected.
    const auto ended = [pid] {
        siginfo_t info{};
        // WNOWAIT looks at the ended child without collecting it, which is left to the handle.
        // With WNOHANG the call also returns 0 when nothing has ended yet; si_pid then stays 0, so
        // the comparison with the pid is what tells the two apart.
        return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG) == 0 &&
               info.si_pid == pid;
    };
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!ended() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(ended());
    const auto after = pdf_worker_render_page(*pdf, 0, 10);
    ASSERT_FALSE(after.has_value());
    EXPECT_EQ(after.error(), PdfFailure::failed("The PDF worker stopped."));
    // Dropping the handle collects the zombie. Until then kill() with signal 0 would still find
    // the process, and process_gone() would be false.
    pdf->worker.reset();
    EXPECT_TRUE(process_gone(pid));
}

TEST_F(Fixtures, PasswordsAndPermissionsGiveTheirFailures) {
    const auto open = [&](const std::string& name, std::optional<std::string> password) {
        return pdf_worker_open(bytes(name), std::move(password), kRealWorker);
    };
    EXPECT_EQ(open("locked.pdf", std::nullopt).error().kind, Kind::needsPassword);
    // An empty password counts as none given: the answer asks for a password. Only a password with
    // something in it, such as "nope", is called wrong.
    EXPECT_EQ(open("locked.pdf", "").error().kind, Kind::needsPassword);
    EXPECT_EQ(open("locked.pdf", "nope").error().kind, Kind::wrongPassword);
    auto unlocked = open("locked.pdf", "user");
    ASSERT_TRUE(unlocked.has_value()) << pdf_error_message(unlocked.error());
    EXPECT_EQ(unlocked->info.encrypted, true);
    EXPECT_EQ(unlocked->info.needs_password, true);
    EXPECT_TRUE(pdf_worker_render_page(*unlocked, 1, 72).has_value());
    // A ban on printing refuses the whole document at opening, so the caller never gets a handle
    // with which it could render a page.
    const auto refused = open("noprint.pdf", std::nullopt);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(pdf_error_message(refused.error()),
              "This PDF's permissions forbid printing, so quillex does not render its pages.");
    // A ban on copying is milder: the document opens and only its text policy changes to noText.
    auto no_copy = open("nocopy.pdf", std::nullopt);
    ASSERT_TRUE(no_copy.has_value()) << pdf_error_message(no_copy.error());
    EXPECT_EQ(no_copy->info.can_copy, false);
    EXPECT_EQ(no_copy->policy, TextPolicy::noText);
}

// AES-256 reads the first 127 bytes of a password: a longer one is cut
// there, so it opens what its first 127 bytes open and never stops the worker.
TEST_F(Fixtures, LongPasswordsAreCutToWhatTheEncryptionReads) {
    // An empty failure means that the file must open and that its first page must render.
    struct Case {
        const char* file;
        std::string password;
        std::optional<Kind> failure;
    };
    // The rows with 200 bytes and with "other" at the end differ from the true password only after
    // byte 127, so they open the file. The row with 126 bytes is one short inside the part that
    // counts and must fail, which shows that the comparison still covers all 127 bytes.
    const Case cases[] = {
        {"locked.pdf", std::string(128, 'a'), Kind::wrongPassword},
        {"locked.pdf", std::string(5000, 'a'), Kind::wrongPassword},
        {"long-locked.pdf", std::string(200, 'k'), std::nullopt},
        {"long-locked.pdf", std::string(127, 'k'), std::nullopt},
        {"long-locked.pdf", std::string(127, 'k') + "other", std::nullopt},
        {"long-locked.pdf", std::string(126, 'k'), Kind::wrongPassword},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} with {} bytes", c.file, c.password.size()));
        auto opened = pdf_worker_open(bytes(c.file), c.password, kRealWorker);
        if (c.failure) {
            ASSERT_FALSE(opened.has_value());
            EXPECT_EQ(opened.error().kind, *c.failure) << pdf_error_message(opened.error());
        } else {
            ASSERT_TRUE(opened.has_value()) << pdf_error_message(opened.error());
            EXPECT_TRUE(pdf_worker_render_page(*opened, 0, 10).has_value());
        }
    }
    // The worker cuts too, for a client that sends the whole password.
    for (const char* request : {"open", "openStaged"}) {
        SCOPED_TRACE(request);
        // A fresh worker for each request, called below the level of pdf_worker_open, so that the
        // password of 4,000 bytes reaches it uncut.
        auto worker = spawn_pdf_render_worker(kRealWorker);
        ASSERT_TRUE(worker.has_value());
        const auto locked = bytes("long-locked.pdf");
        const std::string password(4000, 'k');
        std::expected<PdfWorkerAnswer, PdfFailure> answer;
        if (std::string_view(request) == "open") {
            // The request states the length of the file and the buffer goes along with it; the two
            // have to agree, or the worker would take the wrong number of bytes from the stream.
            answer = pdf_worker_call(**worker, OpenRequest{locked->size(), password}, locked, 30);
        } else {
            // openStaged carries no file and opens the one inspected last, so the inspection has
            // to come first. The check only says that a reply came, since a refusal by the worker
            // would arrive as an ErrorReply and also count as a value.
            ASSERT_TRUE(
                pdf_worker_call(**worker, InspectRequest{locked->size()}, locked, 30).has_value());
            answer = pdf_worker_call(**worker, OpenStagedRequest{password}, nullptr, 30);
        }
        ASSERT_TRUE(answer.has_value()) << answer.error().message;
        EXPECT_TRUE(std::holds_alternative<OpenedReply>(answer->reply))
            << encode_reply(answer->reply);
    }
}

// What a file allows comes from its security handler's P and R, whichever
// password opens it: an empty owner password grants nothing more, and a
// file that needs a password still says at once that it forbids printing.
TEST_F(Fixtures, PermissionsAreTheFilesOwnWhateverOpensIt) {
    // What inspecting must report and what opening without a password must lead to. In the last
    // field a Kind stands for a refusal and a TextPolicy for a document that opens with that
    // policy.
    struct Case {
        const char* name;
        std::vector<std::string> encrypt;  // qpdf's --encrypt arguments
        std::optional<bool> can_print, can_copy;
        std::variant<Kind, TextPolicy> opened;  // without a password
    };
    // Each encrypt list starts with the user password, the owner password and the key length,
    // followed by options. The first two rows differ only in the owner password and expect the
    // same result, so a reader that took an empty owner password for full rights would fail the
    // first one.
    const Case cases[] = {
        {"rc4-128 empty owner, no copying",
         {"", "", "128", "--print=full", "--extract=n", "--use-aes=n"},
         true,
         false,
         TextPolicy::noText},
        {"rc4-128 owner own, no copying",
         {"", "own", "128", "--print=full", "--extract=n", "--use-aes=n"},
         true,
         false,
         TextPolicy::noText},
        {"aes-256 empty owner, no printing",
         {"", "", "256", "--print=none"},
         false,
         true,
         Kind::restricted},
        // Revision 3 and up print only with bit 12 too.
        {"aes-128 empty owner, low-resolution printing",
         {"", "", "128", "--print=low"},
         false,
         true,
         Kind::restricted},
        {"rc4-40 empty owner, everything", {"", "", "40"}, true, true, TextPolicy::full},
        {"aes-256 empty owner, everything", {"", "", "256"}, true, true, TextPolicy::full},
        {"aes-256 user password, no printing",
         {"user", "own", "256", "--print=none"},
         false,
         true,
         Kind::restricted},
        {"aes-256 user password, everything",
         {"user", "own", "256"},
         true,
         true,
         Kind::needsPassword},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // The index gives each case a file of its own in the suite's folder, where the tear-down
        // removes it with the rest.
        const std::string file = fmt::format("permissions-{}.pdf", i);
        // Newer qpdf refuses to write RC4 encryption unless told that weak cryptography is
        // accepted, and several cases need it. The option has to stand outside the encryption
        // arguments, which run from --encrypt to the "--" below.
        std::vector<std::string> args{"--allow-weak-crypto", "--encrypt"};
        args.insert(args.end(), c.encrypt.begin(), c.encrypt.end());
        args.insert(args.end(), {"--", path("plain.pdf"), path(file)});
        run("qpdf", args);
        // No password is given, even for the files that need one. The permissions can still be
        // reported, because the encryption dictionary that holds them is not itself encrypted.
        const auto info = pdf_worker_inspect(bytes(file), kRealWorker);
        ASSERT_TRUE(info.has_value()) << pdf_error_message(info.error());
        EXPECT_EQ(info->encrypted, true);
        EXPECT_EQ(info->can_print, c.can_print);
        EXPECT_EQ(info->can_copy, c.can_copy);
        const auto opened = pdf_worker_open(bytes(file), std::nullopt, kRealWorker);
        if (const auto* kind = std::get_if<Kind>(&c.opened)) {
            ASSERT_FALSE(opened.has_value());
            EXPECT_EQ(opened.error().kind, *kind) << pdf_error_message(opened.error());
        } else {
            ASSERT_TRUE(opened.has_value()) << pdf_error_message(opened.error());
            EXPECT_EQ(opened->policy, std::get<TextPolicy>(c.opened));
        }
    }
    // Without encryption there are no permissions to report, so both stay empty instead of true.
    // Code that reads them must treat empty as "not forbidden" and not as false.
    const auto plain = pdf_worker_inspect(bytes("plain.pdf"), kRealWorker);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->encrypted, false);
    EXPECT_EQ(plain->can_print, std::nullopt);
    EXPECT_EQ(plain->can_copy, std::nullopt);
}

// A page is as large as its MediaBox says, on the page or inherited: a box
// that gives no finite size above zero is no readable page, where Poppler
// would report a US-letter page in its place.
TEST(PageBoxes, ABoxThatGivesNoSizeIsNotReadable) {
    // Together with the leading 1 this writes 10 to the power of 400 as plain digits. That is far
    // above the largest double, about 1.8e308, so the number is well formed and still has no
    // finite value.
    const std::string big(400, '0');
    // An empty size means that the file must be refused. Sizes are differences of the corners: [10
    // 20 210.5 320] is 210.5 - 10 = 200.5 wide and 320 - 20 = 300 high.
    const std::pair<std::string, std::optional<std::pair<double, double>>> cases[] = {
        {"[0 0 0 0]", std::nullopt},
        {"[0 0 -612 -792]", std::nullopt},
        {"[0 0 612 -792]", std::nullopt},
        {"[0 0 1e400 792]", std::nullopt},
        {"[0 0 1" + big + " 792]", std::nullopt},
        {"[0 0 abc 792]", std::nullopt},
        {"[0 0 612]", std::nullopt},
        {"(letter)", std::nullopt},
        {"[0 0 200 300]", std::pair<double, double>{200, 300}},
        {"[10 20 210.5 320]", std::pair<double, double>{200.5, 300}},
    };
    // A failed ASSERT inside a lambda leaves only the lambda, so the loop below still tries the
    // other boxes and the second form of the same box.
    const auto check = [](const std::string& pdf,
                          const std::optional<std::pair<double, double>>& size) {
        auto opened =
            pdf_worker_open(std::make_shared<const std::string>(pdf), std::nullopt, kRealWorker);
        if (!size) {
            ASSERT_FALSE(opened.has_value()) << opened->pages[0].first;
            EXPECT_EQ(pdf_error_message(opened.error()), "This file is not a readable PDF.");
            return;
        }
        ASSERT_TRUE(opened.has_value()) << pdf_error_message(opened.error());
        EXPECT_EQ(opened->pages, (std::vector<std::pair<double, double>>{*size}));
        EXPECT_TRUE(pdf_worker_render_page(*opened, 0, 72).has_value());
    };
    for (const auto& [box, size] : cases) {
        SCOPED_TRACE(box);
        // The box stands on the page object itself here. Both forms go through the same check, so
        // an inherited box cannot be judged more mildly than one on the page.
        check(testing::one_page_pdf(box, "0 0 1 rg 10 10 50 50 re f"), size);
        // The same box given by the page tree.
        check(testing::hand_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                 "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox " + box + " >>",
                                 "<< /Type /Page /Parent 2 0 R >>"}),
              size);
    }
}

// The page tree decides the page count; inspecting a file and opening it
// give one answer.
TEST(PageTree, ATreeIsReadTheSameWayWhenInspectedAndOpened) {
    // The objects are referred to by their place in the list given to hand_pdf: the catalog is 1
    // and the page tree is 2. Putting an object in front would break the references.
    const auto catalog = std::string("<< /Type /Catalog /Pages 2 0 R >>");
    // A tree that lists itself has a count and no page.
    const auto looped = std::make_shared<const std::string>(
        testing::hand_pdf({catalog, "<< /Type /Pages /Kids [2 0 R] /Count 1 >>"}));
    const auto inspected = pdf_worker_inspect(looped, kRealWorker);
    ASSERT_FALSE(inspected.has_value()) << inspected->page_count.value_or(0);
    EXPECT_EQ(inspected.error().kind, Kind::corrupt);
    const auto opened = pdf_worker_open(looped, std::nullopt, kRealWorker);
    ASSERT_FALSE(opened.has_value());
    // Compares the whole failure, message included, and not only its kind, so the user reads the
    // same words whichever of the two calls finds the problem.
    EXPECT_EQ(opened.error(), inspected.error());

    // A well-formed tree without a page is a document of no page; it has
    // nothing to render, so opening it is refused.
    const auto empty = std::make_shared<const std::string>(
        testing::hand_pdf({catalog, "<< /Type /Pages /Kids [] /Count 0 >>"}));
    const auto none = pdf_worker_inspect(empty, kRealWorker);
    ASSERT_TRUE(none.has_value()) << pdf_error_message(none.error());
    EXPECT_EQ(none->page_count, 0u);
    EXPECT_EQ(pdf_worker_open(empty, std::nullopt, kRealWorker).error().kind, Kind::corrupt);
}

// More objects than the reader takes, in few bytes: a cross-reference
// stream lists them all as kept in an object stream.
TEST(TrailerLimits, ADocumentOfMoreThanAMillionObjectsIsTooLarge) {
    // The last count that is accepted and the first that is not, to pin the limit to the exact
    // object.
    for (const std::uint32_t objects : {1'000'000u, 1'000'001u}) {
        SCOPED_TRACE(objects);
        std::string pdf = "%PDF-1.5\n";
        // Each offset is the length of the text so far, taken just before its object is appended.
        // The catalog, for example, starts at 9, right after the header line. Text put in later
        // ahead of an object would make the cross-reference rows point to the wrong place.
        const std::size_t catalog = pdf.size();
        pdf += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
        const std::size_t pages = pdf.size();
        pdf += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
        const std::size_t xref = pdf.size();
        // A type byte and three bytes of offset (or of object stream) each:
        // the free head, the catalog, the tree, this stream, and the rest
        // said to be in object stream 3.
        const auto row = [](char type, std::size_t value) {
            // The number goes high byte first, as cross-reference streams have it: row(1, 9) gives
            // the bytes 1, 0, 0, 9. The braces build the string from a list of characters, so zero
            // bytes are kept. Three bytes reach 16,777,215, well above any offset or object number
            // used here.
            return std::string{type, static_cast<char>(value >> 16),
                               static_cast<char>((value >> 8) & 0xFF),
                               static_cast<char>(value & 0xFF)};
        };
        std::string rows = row(0, 0) + row(1, catalog) + row(1, pages) + row(1, xref);
        // Objects 4 up to the count, added to the four rows above, make one row more than there
        // are objects, because object 0 is the free head. For 1,000,000 that is 4 + 999,997 =
        // 1,000,001 rows, which matches the /Size written below.
        for (std::uint32_t n = 4; n <= objects; ++n) rows += row(2, 3);
        pdf += "3 0 obj\n" +
               testing::flate_stream(
                   rows, fmt::format("/Type /XRef /Size {} /W [1 3 0] /Root 1 0 R", objects + 1)) +
               "\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        const auto info = pdf_worker_inspect(std::make_shared<const std::string>(pdf), kRealWorker);
        if (objects == 1'000'000u) {
            ASSERT_TRUE(info.has_value()) << pdf_error_message(info.error());
            EXPECT_EQ(info->page_count, 0u);
        } else {
            ASSERT_FALSE(info.has_value());
            EXPECT_EQ(info.error().kind, Kind::tooLarge);
        }
    }
}

// The worker's address-space bound as its process has it, from
// /proc/<pid>/limits; 0 when unlimited or unreadable.
std::uint64_t address_space_bound(int pid) {
    const std::string limits = testing::read_all(fmt::format("/proc/{}/limits", pid));
    const std::size_t at = limits.find("Max address space");
    if (at == std::string::npos) return 0;
    // The kernel pads the name to 25 columns and a space, then the soft limit to 20 columns and a
    // space, so the value starts 26 characters after the name. An unlimited bound is written as a
    // word without digits and gives 0, where std::stoull would throw.
    const std::string soft = limits.substr(at + 26, 21);
    return soft.find_first_of("0123456789") == std::string::npos ? 0 : std::stoull(soft);
}

// The largest address space the process has had (VmPeak), while it lives.
std::uint64_t peak_address_space(int pid) {
    const std::string status = testing::read_all(fmt::format("/proc/{}/status", pid));
    const std::size_t at = status.find("VmPeak:");
    // The value follows the seven characters of the label, padded with white space that
    // std::stoull skips, and is given in units of 1,024 bytes. A process that has ended has no
    // such line and gives 0.
    return at == std::string::npos ? 0 : std::stoull(status.substr(at + 7)) * 1024;
}

// A page of ten kilobytes that saves the graphics state five million times
// would take tens of gigabytes; the worker meets its bound instead, and the
// user hears that the PDF needs more memory than allowed, in their language.
TEST(WorkerBounds, APageThatNeedsEndlessMemoryMeetsTheBound) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's reserved address space leaves the worker unbounded there";
#endif
    std::string saves;
    saves.reserve(10'000'000);
    // Each "q" pushes a copy of the graphics state and nothing ever pops one, so the renderer's
    // stack only grows. The ten million bytes repeat one pattern and compress to less than the 64
    // KiB checked below.
    for (int i = 0; i < 5'000'000; ++i) saves += "q\n";
    const auto bomb =
        std::make_shared<const std::string>(testing::one_page_pdf("[0 0 612 792]", saves));
    ASSERT_LT(bomb->size(), 64u * 1024);
    i18n::ScopedInterfaceLanguage german("de-DE");
    // Opening has to succeed although the page cannot be drawn: the cost lies in running the
    // page's content, which rendering does.
    auto pdf = pdf_worker_open(bomb, std::nullopt, kRealWorker);
    ASSERT_TRUE(pdf.has_value()) << pdf_error_message(pdf.error());
    const int pid = pdf_worker_pid(*pdf->worker);
    EXPECT_EQ(address_space_bound(pid), kWorkerAddressSpace);
    ASSERT_LE(kWorkerAddressSpace, std::uint64_t(2) << 30);
    std::atomic<bool> done{false};
    std::uint64_t peak = 0;
    // The render call blocks this thread, so a second one samples the worker every 10 ms. Keeping
    // the maximum matters because a worker that has ended reads as 0. The plain variable peak is
    // written only by this thread and read only after the join; done is atomic because both
    // threads use it at once.
    std::thread watch([&] {
        while (!done) {
            peak = std::max(peak, peak_address_space(pid));
            std::this_thread::sleep_for(10ms);
        }
    });
    const auto page = pdf_worker_render_page(*pdf, 0, 150);
    // The flag has to be set before the join, which would otherwise wait for ever. The join has to
    // come before the first ASSERT, because leaving the test with a joinable thread would
    // terminate the whole process.
    done = true;
    watch.join();
    ASSERT_FALSE(page.has_value());
    EXPECT_EQ(pdf_error_message(page.error()),
              i18n::native_text("de-DE", i18n::kPdfNeedsMoreMemory));
    // The lower limit of 512 MiB shows that the worker really ran into its bound and did not give
    // up early for another reason; the upper one shows that the bound held.
    EXPECT_GT(peak, std::uint64_t(512) << 20);
    EXPECT_LE(peak, kWorkerAddressSpace);
}

// Twenty pages under the bound, each at its own size and colour.
TEST(WorkerBounds, ATwentyPageDocumentRendersUnderTheBound) {
    std::vector<PdfPageInput> pages;
    // Page i is 400 + 10 * i wide with a colour value of 12 * i. The last page has 590 and 228, so
    // the colour still fits in a byte and no two pages are alike.
    for (std::uint32_t i = 0; i < 20; ++i) {
        PdfPageInput page =
            testing::rgba_page(400 + i * 10, 500, static_cast<std::uint8_t>(i * 12));
        page.dpi = 72;
        pages.push_back(std::move(page));
    }
    const auto written = testing::write_document({}, {}, std::move(pages));
    ASSERT_TRUE(written.result.has_value());
    auto pdf = pdf_worker_open(std::make_shared<const std::string>(written.bytes), std::nullopt,
                               kRealWorker);
    ASSERT_TRUE(pdf.has_value()) << pdf_error_message(pdf.error());
    ASSERT_EQ(pdf->info.page_count, 20u);
    for (std::uint32_t i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pdf->pages[i], (std::pair<double, double>{400.0 + i * 10, 500}));
        // 144 dpi is twice 72, so each side doubles: page 3 is 430 points wide and gives 860
        // pixels. A page delivered in place of another would show in both its width and its
        // colour.
        const auto page = pdf_worker_render_page(*pdf, i, 144);
        ASSERT_TRUE(page.has_value()) << pdf_error_message(page.error());
        EXPECT_EQ(page->width, 800u + i * 20);
        EXPECT_EQ(page->height, 1000u);
        const std::size_t middle = (std::size_t(500) * page->width + page->width / 2) * 4;
        EXPECT_NEAR(page->pixels[middle], i * 12, 2);
    }
}

TEST_F(Fixtures, DamagedAndForeignFilesAreNotReadable) {
    // The three inputs fail for different reasons: a PDF without its last two thirds, text without
    // a "%PDF-" header, and no bytes at all. The user gets the same message for each.
    const std::string plain = testing::read_all(path("plain.pdf"));
    for (const std::string& data :
         {plain.substr(0, plain.size() / 3), std::string("just some text"), std::string()}) {
        auto pdf =
            pdf_worker_open(std::make_shared<const std::string>(data), std::nullopt, kRealWorker);
        ASSERT_FALSE(pdf.has_value());
        EXPECT_EQ(pdf_error_message(pdf.error()), "This file is not a readable PDF.");
    }
    // One byte above the cap and without a PDF header. The answer is tooLarge and not corrupt, so
    // the size is judged before the content.
    auto huge = std::make_shared<const std::string>(kMaxPdfBytes + 1, ' ');
    EXPECT_EQ(pdf_worker_open(huge, std::nullopt, kRealWorker).error().kind, Kind::tooLarge);
}

// A cut-off file gets one verdict: what opening says, inspecting says too,
// and a file that opens is inspected with the same page count.
TEST_F(Fixtures, InspectingACutOffFileAgreesWithOpeningIt) {
    const std::string whole = testing::read_all(path("linearized.pdf"));
    // The test does not fix which cuts can still be opened, only that both calls agree on each.
    // The counter makes sure that at least one cut was refused; without it, a run in which every
    // cut opened would leave the failure branch untested.
    std::size_t refused = 0;
    for (std::size_t tenth = 1; tenth < 10; ++tenth) {
        const std::size_t size = whole.size() * tenth / 10;
        SCOPED_TRACE(fmt::format("the first {} of {} bytes", size, whole.size()));
        const auto data = std::make_shared<const std::string>(whole.substr(0, size));
        const auto inspected = pdf_worker_inspect(data, kRealWorker);
        const auto opened = pdf_worker_open(data, std::nullopt, kRealWorker);
        if (!opened) {
            ++refused;
            ASSERT_FALSE(inspected.has_value()) << "pages: " << inspected->page_count.value_or(0);
            EXPECT_EQ(inspected.error(), opened.error());
        } else {
            ASSERT_TRUE(inspected.has_value()) << pdf_error_message(inspected.error());
            EXPECT_EQ(inspected->page_count, opened->info.page_count);
        }
    }
    EXPECT_GT(refused, 0u);
}

// One worker is taken through a fixed series of requests, and each step depends on the open and
// the staged document that the steps before left behind. Moving or adding a request changes what
// the later ones must answer.
TEST_F(Fixtures, InspectStagesOneDocumentForOpenStaged) {
    auto worker = spawn_pdf_render_worker(kRealWorker);
    ASSERT_TRUE(worker.has_value());
    PdfWorkerClient& client = **worker;
    const auto reply_text = [](const auto& answer) {
        return answer ? encode_reply(answer->reply) : answer.error().message;
    };
    // A refusal by the worker is an ordinary reply, so the call itself has a value and the client
    // stays usable. Only trouble with the stream or the process makes the call return an error.
    auto none = pdf_worker_call(client, RenderRequest{0, 72}, nullptr, 30);
    ASSERT_TRUE(none.has_value());
    ASSERT_TRUE(std::holds_alternative<ErrorReply>(none->reply)) << reply_text(none);
    EXPECT_EQ(std::get<ErrorReply>(none->reply).error,
              PdfFailure::failed("No PDF is open in the worker."));
    const auto plain = bytes("plain.pdf");
    auto inspected = pdf_worker_call(client, InspectRequest{plain->size()}, plain, 30);
    ASSERT_TRUE(inspected.has_value());
    ASSERT_TRUE(std::holds_alternative<InspectedReply>(inspected->reply))
        << encode_reply(inspected->reply);
    const PdfInfo& info = std::get<InspectedReply>(inspected->reply).info;
    // Comparing the whole structure also proves the absences: for a file without encryption the
    // three middle fields must be empty and not false.
    EXPECT_EQ(info,
              (PdfInfo{2, false, std::nullopt, std::nullopt, std::nullopt, "Worker fixture"}));
    auto opened = pdf_worker_call(client, OpenStagedRequest{}, nullptr, 30);
    ASSERT_TRUE(opened.has_value());
    EXPECT_TRUE(std::holds_alternative<OpenedReply>(opened->reply)) << encode_reply(opened->reply);
    // Any page number gets an empty text layer while a document is open.
    auto text = pdf_worker_call(client, TextRequest{99, 1, 1}, nullptr, 30);
    ASSERT_TRUE(text.has_value());
    ASSERT_TRUE(std::holds_alternative<TextReply>(text->reply)) << reply_text(text);
    EXPECT_FALSE(std::get<TextReply>(text->reply).layer.has_value());
    // Inspecting another file keeps the open one renderable; openStaged then
    // switches to the inspected one.
    const auto rotated = bytes("rotated.pdf");
    ASSERT_TRUE(pdf_worker_call(client, InspectRequest{rotated->size()}, rotated, 30).has_value());
    auto still = pdf_worker_call(client, RenderRequest{1, 72}, nullptr, 30);
    ASSERT_TRUE(still.has_value());
    ASSERT_TRUE(std::holds_alternative<RenderedReply>(still->reply)) << reply_text(still);
    EXPECT_EQ(std::get<RenderedReply>(still->reply).width, 300u);
    ASSERT_TRUE(pdf_worker_call(client, OpenStagedRequest{}, nullptr, 30).has_value());
    auto switched = pdf_worker_call(client, RenderRequest{1, 72}, nullptr, 30);
    ASSERT_TRUE(switched.has_value());
    ASSERT_TRUE(std::holds_alternative<RenderedReply>(switched->reply)) << reply_text(switched);
    EXPECT_EQ(std::get<RenderedReply>(switched->reply).width, 200u);
    // The second openStaged closes the open document and finds nothing staged.
    auto again = pdf_worker_call(client, OpenStagedRequest{}, nullptr, 30);
    ASSERT_TRUE(again.has_value());
    ASSERT_TRUE(std::holds_alternative<ErrorReply>(again->reply)) << reply_text(again);
    EXPECT_EQ(std::get<ErrorReply>(again->reply).error,
              PdfFailure::failed("No inspected PDF is staged in the worker."));
    // A zero-byte inspection stages nothing.
    auto empty = pdf_worker_call(client, InspectRequest{0}, nullptr, 30);
    ASSERT_TRUE(empty.has_value());
    ASSERT_TRUE(std::holds_alternative<ErrorReply>(empty->reply)) << reply_text(empty);
    EXPECT_EQ(std::get<ErrorReply>(empty->reply).error.kind, Kind::corrupt);
    // Takes over the handle, so the reference named client refers to nothing usable after this
    // line.
    close_pdf_worker(std::move(*worker));
}

// The worker's own end of the stream, driven through its pipes.
struct RawWorker {
    platform::Child child;
    static RawWorker start() {
        platform::SpawnOptions spawn;
        spawn.program = QUILLEX_FAKE_PDF_WORKER;
        spawn.stdin_mode = platform::StdioMode::pipe;
        spawn.stdout_mode = platform::StdioMode::pipe;
        auto child = platform::spawn(spawn);
        EXPECT_TRUE(child.has_value());
        return {std::move(*child)};
    }
    // A worker that refuses a frame may end before it has all the bytes, so
    // a failed write is no error here; the exit code and output tell.
    void send(std::string_view bytes) {
        (void)platform::write_all(child.stdin_pipe().get(), bytes);
    }
    std::string output_then_exit(int& code) {
        // Closing the pipe is the worker's end of input. Without it the worker would wait for a
        // further request and the read loop below would never finish.
        child.stdin_pipe() = platform::UniqueFd();
        std::string out;
        char buffer[4096];
        ssize_t got = 0;
        // Reads to the end before waiting for the exit, because a worker blocked on a full output
        // pipe could not end.
        while ((got = ::read(child.stdout_pipe().get(), buffer, sizeof buffer)) > 0)
            out.append(buffer, static_cast<std::size_t>(got));
        auto exit = child.wait_for(30s);
        // A time-out or an end by a signal gives -1, which no case expects, so neither can pass
        // for a normal exit.
        code = exit && exit->kind == platform::ChildExit::Kind::exited ? exit->code : -1;
        return out;
    }
};

TEST(WorkerStream, EndsCleanlyOnlyAtAFrameBoundary) {
    // Writing to a worker that has ended must fail with EPIPE, not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string identity(kWorkerIdentity);
    // Trailing spaces are allowed after a JSON value, so this body is exactly as long as the cap
    // and still a valid request. Its counterpart among the cases is one byte longer and ends the
    // worker with 2.
    const std::string padded_text = [] {
        std::string body = R"({"op":"text","page":0,"width":1,"height":1})";
        body.resize(kMaxRequestBody, ' ');
        return frame_prefix(body.size()) + body;
    }();
    struct Case {
        std::string input;
        int code;
        std::string reply;  // after the identity line
    };
    const std::string no_open =
        frame(ErrorReply{PdfFailure::failed("No PDF is open in the worker.")});
    // The two-byte input ends inside a frame prefix; its explicit length keeps the zero byte, at
    // which a plain literal would end. The last case claims a PDF one byte above the cap and sends
    // none of it, so the number alone must lead to the refusal.
    const Case cases[] = {
        {"", 0, ""},
        {std::string("\x05\x00", 2), 2, ""},
        {padded_text, 0, no_open},
        {frame_prefix(kMaxRequestBody + 1) + std::string(kMaxRequestBody + 1, ' '), 2, ""},
        {frame_prefix(2) + "{}", 2, ""},
        {frame_prefix(2) + "{", 2, ""},
        {[] {
             const std::string body = encode_request(InspectRequest{kMaxPdfBytes + 1});
             return frame_prefix(body.size()) + body;
         }(),
         2, ""},
    };
    for (const Case& c : cases) {
        RawWorker worker = RawWorker::start();
        worker.send(c.input);
        int code = -1;
        const std::string out = worker.output_then_exit(code);
        EXPECT_EQ(code, c.code) << hex(c.input.substr(0, 8));
        // The identity line is expected in every case, even for empty input or a broken frame, so
        // the worker writes it before it judges any request.
        EXPECT_EQ(out, identity + c.reply) << hex(c.input.substr(0, 8));
    }
}

TEST(WorkerClient, IdentityLineIsFoundAfterOtherOutput) {
    const std::string reply = frame(TextReply{});
    // The client skips up to 65,536 bytes of other output in its search for the identity line. The
    // last pair is one byte more and must fail.
    for (const auto& [noise, ok] :
         {std::pair{std::size_t(0), true}, std::pair{std::size_t(65'536), true},
          std::pair{std::size_t(65'537), false}}) {
        auto worker =
            spawn_pdf_render_worker(scripted({reply}, std::string(kWorkerIdentity), noise));
        ASSERT_TRUE(worker.has_value());
        auto answer = pdf_worker_call(**worker, TextRequest{0, 1, 1}, nullptr, 30);
        EXPECT_EQ(answer.has_value(), ok) << noise;
        if (!ok) {
            EXPECT_EQ(answer.error(), PdfFailure::failed("The PDF worker did not start (the worker "
                                                         "did not identify itself)."));
        }
    }
}

TEST(WorkerClient, TransportFailuresFailTheClientForGood) {
    struct Case {
        WorkerProgram program;
        std::string message;
    };
    // Only the prefix, with no body behind it: the length has to be refused as soon as it is read,
    // before the client sets out to receive that much.
    std::string big_prefix = frame_prefix(kMaxReplyBody + 1);
    // The first two rows differ only in the identity line: an end before it means the worker did
    // not start, an end after it means it stopped. Elsewhere the stream falls short of what was
    // announced, as with 2 of 10 body bytes, or 5 of the 2 * 2 * 4 = 16 bytes of a page.
    const Case cases[] = {
        {scripted({"EXIT"}, ""), "The PDF worker did not start (unexpected end of file)."},
        {scripted({"EXIT"}), "The PDF worker stopped."},
        {scripted({big_prefix}), "The PDF worker stopped (frame above the size cap)."},
        {scripted({frame_prefix(10) + "{}"}),
         "The PDF worker stopped (failed to fill whole buffer)."},
        {scripted({std::string("\x01\x00", 2)}),
         "The PDF worker stopped (unexpected end of file)."},
        {scripted({raw_frame(R"({"reply":"text","layer":null,"extra":1})")}),
         "The PDF worker sent an invalid reply."},
        {scripted({frame(RenderedReply{32768, 1954, 72})}),
         "The PDF worker sent a page above the size caps."},
        {scripted({frame(RenderedReply{2, 2, 72}) + "short"}),
         "The PDF worker stopped (failed to fill whole buffer)."},
    };
    for (const Case& c : cases) {
        auto worker = spawn_pdf_render_worker(c.program);
        ASSERT_TRUE(worker.has_value());
        const int pid = pdf_worker_pid(**worker);
        auto answer = pdf_worker_call(**worker, TextRequest{0, 1, 1}, nullptr, 30);
        ASSERT_FALSE(answer.has_value()) << c.message;
        EXPECT_EQ(answer.error().message, c.message);
        // By the time the call returns, the client has ended and also collected its worker, so a
        // failed client leaves no process behind.
        EXPECT_TRUE(process_gone(pid)) << c.message;
        // Failed for good: the stored failure comes back at once.
        EXPECT_EQ(pdf_worker_call(**worker, TextRequest{0, 1, 1}, nullptr, 30).error().message,
                  c.message);
    }
}

TEST(WorkerClient, HungWorkerIsEndedAtItsTimeOut) {
    auto worker = spawn_pdf_render_worker(scripted({"HANG"}));
    ASSERT_TRUE(worker.has_value());
    const int pid = pdf_worker_pid(**worker);
    // Taken before the call, so the measured time can only be longer than the wait itself and the
    // check for at least one second cannot fail by rounding.
    const auto started = std::chrono::steady_clock::now();
    auto answer = pdf_worker_call(**worker, TextRequest{0, 1, 1}, nullptr, 1);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().message, "The PDF worker did not answer in time.");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_TRUE(process_gone(pid));
    EXPECT_EQ(pdf_worker_call(**worker, TextRequest{0, 1, 1}, nullptr, 1).error().message,
              "The PDF worker did not answer in time.");
    // A time-out whose deadline would overflow waits without one.
    auto patient = spawn_pdf_render_worker(scripted({frame(TextReply{})}));
    ASSERT_TRUE(patient.has_value());
    EXPECT_TRUE(pdf_worker_call(**patient, TextRequest{0, 1, 1}, nullptr,
                                std::numeric_limits<std::uint64_t>::max())
                    .has_value());
}

TEST(WorkerClient, OpenedRepliesAreCheckedAndTextFollowsThePolicy) {
    OpenedReply opened;
    opened.pages = {{612, 792}};
    // Pixels take four bytes each: 2 * 2 * 4 = 16 for this page and 2 * 3 * 4 = 24 for the next.
    // The different heights show which scripted reply a render received.
    const std::string rendered = frame(RenderedReply{2, 2, 72}) + std::string(16, '\x7f');
    const std::string other = frame(RenderedReply{2, 3, 72}) + std::string(24, '\x10');
    // The scripted worker answers from its list and does not depend on the document, so a bare
    // header is enough of a file here.
    const auto open_with = [](std::vector<std::string> script) {
        return pdf_worker_open(std::make_shared<const std::string>("%PDF-"), std::nullopt,
                               scripted(std::move(script)));
    };
    // canCopy false: pages come without a text request, so the next render
    // gets the next scripted reply.
    OpenedReply no_copy = opened;
    no_copy.info.can_copy = false;
    auto pdf = open_with({frame(no_copy), rendered, other, "EXIT"});
    ASSERT_TRUE(pdf.has_value());
    EXPECT_EQ(pdf->policy, TextPolicy::noText);
    ASSERT_TRUE(pdf_worker_render_page(*pdf, 0, 72).has_value());
    auto second = pdf_worker_render_page(*pdf, 0, 72);
    ASSERT_TRUE(second.has_value()) << second.error().message;
    EXPECT_EQ(second->height, 3u);

    // A text layer that fails the check is dropped; the page stays.
    TextReply bad_layer;
    // The boxes of the two layers differ in one number, -1 against 1, so the negative value is the
    // only reason for dropping this one.
    bad_layer.layer = PageLayer{{{"a", 0, 0, -1, 1}}, {}};
    TextReply good_layer;
    good_layer.layer = PageLayer{{{"a", 0, 0, 1, 1}}, {}};
    // With the full policy each render uses up two replies, the page and then its text layer. The
    // list must keep that order, or a later request would receive a reply of the wrong kind.
    pdf = open_with({frame(opened), rendered, frame(bad_layer), rendered, frame(good_layer)});
    ASSERT_TRUE(pdf.has_value());
    auto page = pdf_worker_render_page(*pdf, 0, 72);
    ASSERT_TRUE(page.has_value());
    EXPECT_FALSE(page->layer.has_value());
    page = pdf_worker_render_page(*pdf, 0, 72);
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->layer, good_layer.layer);

    struct Refusal {
        PdfWorkerReply reply;
        PdfFailure failure;
    };
    OpenedReply no_print = opened;
    no_print.info.can_print = false;
    // The permissions in this reply forbid nothing, yet the policy visibleOnly alone is enough for
    // the client to refuse the document.
    OpenedReply visible = opened;
    visible.policy = TextPolicy::visibleOnly;
    OpenedReply zero = opened;
    // One page without a width spoils the whole document, even though the page before it is fine.
    zero.pages = {{612, 792}, {0, 10}};
    OpenedReply empty = opened;
    empty.pages.clear();
    OpenedReply nan_height = opened;
    nan_height.pages = {{612, -1}};
    const Refusal refusals[] = {
        {no_print, {Kind::restricted, {}}},
        {visible, {Kind::restricted, {}}},
        {zero, {Kind::corrupt, {}}},
        {empty, {Kind::corrupt, {}}},
        {nan_height, {Kind::corrupt, {}}},
        {ErrorReply{{Kind::needsPassword, {}}}, {Kind::needsPassword, {}}},
        {TextReply{}, PdfFailure::failed("The PDF worker sent an unexpected reply.")},
    };
    // Each reply is a well-formed frame, so what fails here is the meaning and not the stream. An
    // ErrorReply passes through unchanged, while a TextReply in answer to an open request is
    // reported as unexpected.
    for (const Refusal& r : refusals) {
        const auto result = open_with({frame(r.reply)});
        ASSERT_FALSE(result.has_value()) << encode_reply(r.reply);
        EXPECT_EQ(result.error(), r.failure) << encode_reply(r.reply);
    }
}

}  // namespace
}  // namespace quillex::pdf
