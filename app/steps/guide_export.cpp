/*
 * Writes a step guide out as a folder of numbered PNGs with or without a Markdown file, as one
 * HTML page with the pictures inlined, or as PDF pages with captions under the pictures. The
 * folder and the HTML page are built under a temporary name in the target folder and renamed at
 * the end, so the final name never shows a half-made export; a failure removes the temporary. The
 * PDF goes straight into the caller's descriptor instead. Pictures and captions are matched by
 * index. The writers do not call validate_export_labels themselves, so it belongs before them.
 */
#include "app/steps/guide_export.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include "app/uploads/share_page.hpp"
#include "quillex/platform/files.hpp"
#include "shared/file_names/name_template.hpp"
#include "shared/image/base64.hpp"
#include "shared/image/image.hpp"
#include "shared/pdf/pdf_options.hpp"
#include "shared/text/text.hpp"

namespace quillex::steps {

namespace fs = std::filesystem;

namespace {

// Size of both the write buffer and one read of a picture, so an HTML export needs the same small
// amount of memory however large its pictures are.
constexpr std::size_t io_chunk = 8192;
// Last number tried after a taken name: "name", "name-1" and so on up to "name-10000", after which
// the export gives up.
constexpr int max_name_suffix = 10'000;

// Goes into the page itself, so the HTML needs no second file. It holds braces, so it may be
// passed to fmt::format as an argument but not as part of the format string, where they would be
// read as fields.
constexpr std::string_view page_style =
    R"(body{margin:0;background:#f6f6f4;color:#1d1d1b;font:16px/1.5 system-ui,-apple-system,"Segoe UI",sans-serif}main{max-width:1080px;margin:0 auto;padding:32px 20px 48px}h1{font-size:28px;margin:0 0 24px}section{margin:0 0 40px}h2{font-size:18px;margin:0 0 12px}img{display:block;max-width:100%;height:auto;border:1px solid #d8d8d3;border-radius:6px}p{margin:12px 0 0;white-space:normal}@media (prefers-color-scheme:dark){body{background:#1c1c1b;color:#ededea}img{border-color:#3a3a37}})";

// Takes its wording from IoError, so a failed system call here reads the same as a failure
// reported by the platform functions.
std::string errno_text(int err) { return platform::IoError::from_errno(err).text(); }

// `k` counts from 1. Three digits are a minimum width, not a limit: 7 gives "step-007.png" and
// 1000 gives "step-1000.png". The copied files and the Markdown links both get their names here
// and so cannot drift apart.
std::string picture_name(std::size_t k) { return fmt::format("step-{:03}.png", k); }

// The output writes through one buffer of io_chunk bytes.
class BufferedFile {
  public:
    // Borrows the descriptor and does not close it. There is no flush on destruction: whoever
    // fills the buffer must call flush() at the end, or the last bytes, up to one less than
    // io_chunk, are lost.
    explicit BufferedFile(int fd) : fd_(fd) { buffer_.reserve(io_chunk); }
    std::expected<void, std::string> put(std::string_view bytes) {
        while (!bytes.empty()) {
            const std::size_t room = io_chunk - buffer_.size();
            const std::size_t n = std::min(room, bytes.size());
            buffer_.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
            // Flushing as soon as the buffer is full means there is room for at least one byte at
            // the start of each round, so the loop always moves forward.
            if (buffer_.size() == io_chunk) {
                if (auto f = flush(); !f) return f;
            }
        }
        return {};
    }
    std::expected<void, std::string> flush() {
        if (auto w = platform::write_all(fd_, buffer_); !w)
            return std::unexpected(w.error().text());
        // Reached only after a full write. After a failed one the buffer keeps its bytes although
        // some may already be in the file, so callers give up on the output rather than flush
        // again.
        buffer_.clear();
        return {};
    }

  private:
    int fd_;
    std::string buffer_;
};

// Streams a picture through base64 in io_chunk reads, carrying the bytes
// that do not fill a group of three into the next read.
std::expected<void, std::string> put_base64_file(BufferedFile& out, const fs::path& picture) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, so the
    // page holds the named file itself and not whatever a link leads to.
    auto opened = platform::open_regular_file(picture, O_NOFOLLOW);
    if (!opened) return std::unexpected(opened.error().text());
    platform::UniqueFd fd = std::move(opened->fd);
    std::vector<std::uint8_t> pending;
    std::uint8_t chunk[io_chunk];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0) {
            // A signal that arrives before data was read is no failure; the same read is tried
            // again.
            if (errno == EINTR) continue;
            return std::unexpected(errno_text(errno));
        }
        if (n == 0) break;
        pending.insert(pending.end(), chunk, chunk + n);
        // Base64 turns three bytes into four characters and pads a shorter end, and padding in the
        // middle would spoil the data. So only whole groups are encoded here: a first read of 8192
        // bytes encodes 8190 and carries 2, a second full one makes 8194, encodes 8193 and carries
        // 1.
        const std::size_t whole = pending.size() - pending.size() % 3;
        if (auto p = out.put(image::base64_encode(std::span(pending.data(), whole))); !p) return p;
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(whole));
    }
    // The zero to two bytes left over are encoded last, the one place where padding may appear. An
    // empty file yields an empty string.
    return out.put(image::base64_encode(pending));
}

// The caption with each carriage return and line feed pair as a line feed.
std::string caption_lines(std::string_view caption) {
    std::string text;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        // Drops the carriage return only when a line feed follows; the line feed is added in the
        // next round. "a\r\nb" becomes "a\nb", while a lone carriage return stays.
        if (caption[i] == '\r' && i + 1 < caption.size() && caption[i + 1] == '\n') continue;
        text += caption[i];
    }
    return text;
}

// Escapes line by line and adds the break tags afterwards, as escaping the joined text would turn
// the tags into visible text. "a < b\r\nc" gives "<p>a &lt; b<br>c</p>".
std::string caption_paragraph(std::string_view caption) {
    const std::string text = caption_lines(caption);
    std::string joined;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        // On the last line `end` is npos, so the length is larger than what remains and substr
        // cuts it to the rest of the text.
        joined += uploads::share_html_escape(std::string_view(text).substr(start, end - start));
        if (end == std::string::npos) break;
        joined += "<br>";
        start = end + 1;
    }
    return "<p>" + joined + "</p>\n";
}

// Leaves the tail of the page in `out`, so the caller has to flush. A failure returns at once with
// the page half written, which is harmless only because the caller writes to a temporary file.
std::expected<void, std::string> write_html_body(BufferedFile& out,
                                                 const std::vector<fs::path>& pictures,
                                                 const std::vector<std::string>& captions,
                                                 const ExportLabels& labels) {
    const std::string title = uploads::share_html_escape(labels.title);
    std::string head = "<!doctype html>\n";
    head += fmt::format("<html lang=\"{}\">\n", uploads::share_html_escape(labels.lang));
    head += "<head>\n<meta charset=\"utf-8\">\n";
    head += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    head += fmt::format("<title>{}</title>\n<style>{}</style>\n", title, page_style);
    head += fmt::format("</head>\n<body>\n<main>\n<h1>{}</h1>\n", title);
    if (auto p = out.put(head); !p) return p;
    // A section needs both a picture and a caption entry, so the shorter list decides: three
    // pictures with two captions give two sections.
    const std::size_t count = std::min(pictures.size(), captions.size());
    for (std::size_t i = 0; i < count; ++i) {
        // The number is filled in first and the result escaped, so markup characters in the
        // template end up as text in both the heading and the alt attribute.
        const std::string label = uploads::share_html_escape(step_export_label(labels.step, i + 1));
        if (auto p = out.put(
                fmt::format("<section>\n<h2>{}</h2>\n<img alt=\"{}\" src=\"data:image/png;base64,",
                            label, label));
            !p)
            return p;
        // The picture is streamed between the opening and the closing of the src attribute;
        // nothing else may be put into the buffer until the next line closes the quote.
        if (auto p = put_base64_file(out, pictures[i]); !p) return p;
        if (auto p = out.put("\">\n"); !p) return p;
        if (!captions[i].empty()) {
            if (auto p = out.put(caption_paragraph(captions[i])); !p) return p;
        }
        if (auto p = out.put("</section>\n"); !p) return p;
    }
    return out.put("</main>\n</body>\n</html>\n");
}

// Captions go in unescaped, so Markdown typed into a caption takes effect. The loop runs over the
// captions while the files are copied by the number of pictures, so the two lists must be equally
// long for links and files to match.
std::string markdown_text(const std::vector<std::string>& captions, const ExportLabels& labels) {
    std::string md = "# " + labels.title + "\n";
    for (std::size_t k = 1; k <= captions.size(); ++k) {
        const std::string label = step_export_label(labels.step, k);
        md += fmt::format("\n## {}\n\n![{}](images/{})\n", label, label, picture_name(k));
        if (!captions[k - 1].empty()) md += "\n" + captions[k - 1] + "\n";
    }
    return md;
}

// Moves the finished working folder to the first free candidate name.
std::expected<fs::path, std::string> move_to_free_name(const fs::path& working,
                                                       const fs::path& target,
                                                       const std::string& name) {
    for (int n = 0; n <= max_name_suffix; ++n) {
        const fs::path candidate = target / (n == 0 ? name : fmt::format("{}-{}", name, n));
        std::error_code ec;
        // symlink_status looks at the entry itself, so a dangling link also counts as taken. This
        // check merely skips names early; the rename below is what refuses to replace something.
        if (fs::exists(fs::symlink_status(candidate, ec))) continue;
        auto moved = platform::rename_no_replace(working, candidate, false);
        if (moved) {
            platform::sync_folder(target);
            return candidate;
        }
        // Another program may have taken the name between the check and the rename. That is no
        // reason to stop, so the next number is tried; other errors would come back for each name
        // and end the search.
        if (moved.error().code == EEXIST || moved.error().code == ENOTEMPTY) continue;
        return std::unexpected(moved.error().text());
    }
    return std::unexpected(std::string("no free output name"));
}

}  // namespace

std::expected<void, std::string> validate_export_labels(const ExportLabels& labels) {
    // Counts Unicode scalars, not bytes: 200 two-byte letters pass although they take 400 bytes.
    const auto fits = [](std::string_view t) { return text::scalar_count(t) <= 200; };
    const bool lang_ok = !labels.lang.empty() && std::ranges::all_of(labels.lang, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-';
    });
    // The placeholder counts towards the limit as its three characters, so "{n}" with 198 letters
    // makes 201 and is refused.
    if (labels.step.find("{n}") == std::string::npos || !fits(labels.step) || !fits(labels.title) ||
        !fits(labels.lang) || !lang_ok)
        return std::unexpected(std::string(invalid_labels_error));
    return {};
}

// Copies the text between placeholders and resumes after each one, so inserted digits are not
// searched again. "{n}/{n}" with 3 gives "3/3"; an unclosed "Step {n" comes back unchanged.
std::string step_export_label(std::string_view step_template, std::uint64_t n) {
    std::string out;
    const std::string number = fmt::format("{}", n);
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = step_template.find("{n}", start);
        // Without a further placeholder `at` is npos, and substr cuts the oversized length to the
        // rest of the template.
        out += step_template.substr(start, at - start);
        if (at == std::string_view::npos) break;
        out += number;
        start = at + 3;
    }
    return out;
}

std::expected<fs::path, std::string> step_export_output_path(
    bool pictures_only, const std::vector<fs::path>& pictures,
    const std::vector<std::string>& captions, const fs::path& target, std::string_view tag,
    const ExportLabels& labels) {
    // The working folder's name is the longest made from the title.
    const std::string working_prefix = ".", working_infix = ".partial-";
    // Bytes the working name needs besides the title: 1 for the dot, 9 for the infix and the tag.
    // With a 32-byte tag that is 42, leaving 213 of a 255-byte limit. The ".md" ending and the
    // longest suffix, "-10000", need less than that, so the final names fit as well.
    const std::size_t around = working_prefix.size() + working_infix.size() + tag.size();
    // The min keeps the unsigned subtraction from wrapping round when the tag alone is longer than
    // a file name may be.
    const std::size_t room =
        file_names::max_file_name_bytes - std::min(around, file_names::max_file_name_bytes);
    const std::string name =
        file_names::sanitize_file_name(labels.title, room).value_or("step-guide");
    // Lies inside the target folder so that the final rename stays within one file system. The
    // path depends on title and tag alone, so exports running at the same time in one target need
    // different tags.
    const fs::path working = target / (working_prefix + name + working_infix + std::string(tag));
    // The steps run in a lambda so that their early returns all meet at the one cleanup below.
    auto result = [&]() -> std::expected<fs::path, std::string> {
        // The folders are the user's, as the files in them: their umask decides.
        if (::mkdir(working.c_str(), 0777) != 0) return std::unexpected(errno_text(errno));
        const fs::path picture_folder = pictures_only ? working : working / "images";
        if (!pictures_only && ::mkdir(picture_folder.c_str(), 0777) != 0)
            return std::unexpected(errno_text(errno));
        for (std::size_t k = 1; k <= pictures.size(); ++k) {
            if (auto copied = platform::copy_to_new_file(
                    pictures[k - 1], picture_folder / picture_name(k), platform::user_file_mode());
                !copied)
                return std::unexpected(copied.error().text());
        }
        // Uses the plain name even when the folder gets a number, as the file is written before
        // the free name is known: the result may be "Kurulum-2/Kurulum.md".
        const std::string md_name = name + ".md";
        if (!pictures_only) {
            const std::string md = markdown_text(captions, labels);
            const std::array<std::string_view, 1> parts{md};
            auto written = platform::write_file_atomic(
                working / md_name, parts, {.replace = false, .durable = true, .user_file = true});
            if (!written) return std::unexpected(written.error().error.text());
        }
        // Comes last: until this rename the export exists only under its dotted working name.
        auto moved = move_to_free_name(working, target, name);
        if (!moved) return moved;
        return pictures_only ? *moved : *moved / md_name;
    }();
    if (!result) {
        // The cleanup has its own error code, which is dropped, so the caller sees the reason the
        // export failed and not a problem in tidying up.
        std::error_code ec;
        fs::remove_all(working, ec);
    }
    return result;
}

std::expected<fs::path, std::string> write_html_export(const std::vector<fs::path>& pictures,
                                                       const std::vector<std::string>& captions,
                                                       const fs::path& export_path,
                                                       const ExportLabels& labels,
                                                       bool replace_existing) {
    // A path such as "out/" names a folder and leaves no file name to write to.
    if (export_path.filename().empty())
        return std::unexpected(std::string(invalid_export_path_error));
    // A bare "guide.html" has an empty parent path, which stands for the current folder.
    const fs::path folder =
        export_path.parent_path().empty() ? fs::path(".") : export_path.parent_path();
    // Created beside the target, since a rename cannot cross file systems.
    auto temp = platform::create_temp_file(folder, ".quillex-");
    if (!temp) return std::unexpected(temp.error().text());
    platform::UniqueFd fd(temp->fd);
    auto result = [&]() -> std::expected<fs::path, std::string> {
        BufferedFile out(fd.get());
        if (auto w = write_html_body(out, pictures, captions, labels); !w)
            return std::unexpected(w.error());
        // The order matters: flush moves the last bytes from memory to the file, fsync brings the
        // file to the disk, and only then does the rename give it its final name.
        if (auto f = out.flush(); !f) return std::unexpected(f.error());
        if (::fsync(fd.get()) != 0) return std::unexpected(errno_text(errno));
        // A page in a user folder is readable like the user's other files.
        (void)::fchmod(fd.get(), platform::user_file_mode());
        // Without leave to replace, an existing page makes the move fail; unlike a folder export,
        // no other name is tried.
        auto moved = replace_existing ? platform::replace_file(temp->path, export_path)
                                      : platform::rename_no_replace(temp->path, export_path);
        if (!moved) return std::unexpected(moved.error().text());
        return export_path;
    }();
    if (!result) {
        std::error_code ec;
        fs::remove(temp->path, ec);
    }
    return result;
}

// Picture files count from 0 but page numbers from 1: the second step reads "1.png" and is number
// 2.
std::vector<StepPdfPage> pdf_page_list(const std::vector<GuideStep>& steps,
                                       const fs::path& work_folder) {
    std::vector<StepPdfPage> pages;
    for (std::size_t i = 0; i < steps.size(); ++i)
        pages.push_back({work_folder / fmt::format("{}.png", i), steps[i].caption,
                         static_cast<std::uint32_t>(i + 1)});
    return pages;
}

namespace {

// The same colour as the text of the HTML page, #1d1d1b, fully opaque.
constexpr image_edit::Colour caption_ink{29, 29, 27, 255};
// Upper bounds on what is read into memory at once: 64 MiB for the font file, 2 GiB for an encoded
// picture.
constexpr std::uint64_t max_font_bytes = std::uint64_t(64) << 20;
constexpr std::uint64_t max_picture_bytes = std::uint64_t(1) << 31;

// The width of one line as drawn: the right edge of its ink.
float drawn_width(const image_edit::Font& font, std::string_view line, float size) {
    const image_edit::TextLayout layout = image_edit::layout_text(font, line, size);
    return layout.glyphs.empty() ? 0.0f : layout.max_x;
}

// The caption's lines: its own line breaks, each wrapped between words to
// `width` pixels; a word wider than a line is broken between characters.
std::vector<std::string> wrap_caption(const image_edit::Font& font, std::string_view caption,
                                      float size, float width) {
    std::vector<std::string> lines;
    // Lays the line out anew at each call, so the width tested is the width later drawn with the
    // same font and size.
    const auto fits = [&](std::string_view line) { return drawn_width(font, line, size) <= width; };
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = caption.find('\n', start);
        const std::string_view paragraph = caption.substr(start, end - start);
        std::string line;
        std::size_t pos = 0;
        while (pos < paragraph.size()) {
            std::string word;
            while (pos < paragraph.size()) {
                std::size_t next = pos;
                // Leading white space is skipped, and the first white space after a word ends it
                // without being consumed. Runs of spaces thus shrink to the single space added
                // when words are joined.
                if (text::is_white_space(text::next_code_point(paragraph, next))) {
                    if (!word.empty()) break;
                } else {
                    word.append(paragraph.substr(pos, next - pos));
                }
                pos = next;
            }
            // Only white space was left in the paragraph, so there is no word to place.
            if (word.empty()) break;
            if (std::string joined = line.empty() ? word : line + " " + word; fits(joined)) {
                line = std::move(joined);
                continue;
            }
            if (!line.empty()) lines.push_back(std::exchange(line, {}));
            if (fits(word)) {
                line = std::move(word);
                continue;
            }
            // The word is wider than a whole line. It is cut at code points so that no UTF-8
            // sequence is split. A character is placed on an empty line even if it does not fit,
            // which keeps the loop moving, and the rest of the word stays in `line` for the next
            // word to join.
            for (std::size_t at = 0; at < word.size();) {
                std::size_t next = at;
                text::next_code_point(word, next);
                const std::string_view one = std::string_view(word).substr(at, next - at);
                if (!line.empty() && !fits(line + std::string(one)))
                    lines.push_back(std::exchange(line, {}));
                line.append(one);
                at = next;
            }
        }
        // Also runs for an empty paragraph, so a blank line inside the caption keeps its height;
        // those at the end are removed after the loop.
        lines.push_back(std::move(line));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

}  // namespace

// A missing, unreadable or unusable font gives no value rather than an error, because a PDF can be
// written without one.
std::optional<image_edit::Font> caption_font() {
    const auto path = image_edit::default_sans_serif_font();
    if (!path) return std::nullopt;
    auto bytes = platform::read_file(*path, max_font_bytes);
    if (!bytes) return std::nullopt;
    auto font = image_edit::Font::parse(std::move(*bytes));
    if (!font) return std::nullopt;
    return std::move(*font);
}

std::expected<pdf::PdfPageInput, pdf::PdfWriteError> step_pdf_page_input(
    const StepPdfPage& page, const image_edit::Font* font, std::uint32_t page_index) {
    pdf::PdfPageInput input;
    if (page.caption.empty()) {
        // Hands over the path alone: with nothing to draw, the picture need not be decoded or
        // composed here.
        input.image = page.image;
        return input;
    }
    input.title = page.caption;
    const auto bad_page = [page_index](std::string message) {
        return std::unexpected(
            pdf::PdfWriteError{pdf::PdfWriteError::Kind::BadPage, std::move(message), page_index});
    };
    auto bytes = platform::read_file_no_follow(page.image, max_picture_bytes);
    if (!bytes) return bad_page(bytes.error().text());
    auto decoded = image::decode_checked(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
    if (!decoded) return bad_page(decoded.error().message);
    const image::Image& picture = decoded->image;
    const std::string caption = caption_lines(page.caption);

    // A 40-pixel picture gets a 400-pixel page so that its caption has room. The text size follows
    // the width: 600 pixels give the minimum of 14 with a line step of 18, 1920 give 32 with a
    // step of 42.
    const std::uint32_t width = std::max(picture.width, caption_min_width);
    // About ten points on an A4-wide page, whatever the picture's resolution.
    const float size = std::max(14.0f, static_cast<float>(width) / 60.0f);
    const auto pad = static_cast<std::uint32_t>(std::lround(size));
    const auto step = static_cast<std::uint32_t>(std::lround(size * 1.3f));
    std::vector<std::string> lines;
    if (font != nullptr)
        lines = wrap_caption(*font, caption, size, static_cast<float>(width - 2 * pad));
    // Padding above and below plus one step for each line: two lines at 1920 pixels take 2 * 32 +
    // 2 * 42 = 148 rows. No font, or a caption of white space alone, gives no lines and no band.
    const std::uint32_t band =
        lines.empty() ? 0 : 2 * pad + static_cast<std::uint32_t>(lines.size()) * step;
    // Tested by subtraction, before the heights are added, because the 32-bit sum would wrap round
    // to a small page.
    if (picture.height > std::numeric_limits<std::uint32_t>::max() - band)
        return bad_page("The caption does not fit on its page.");

    image::Image composed;
    composed.width = width;
    composed.height = picture.height + band;
    composed.stride = std::size_t(width) * 4;
    // 255 in all four channels is opaque white, which colours the band and the margins beside a
    // narrow picture.
    composed.pixels.assign(composed.stride * composed.height, 255);
    // Byte offset that centres the picture: 40 pixels on a 400-pixel page start at pixel 180, byte
    // 720.
    const std::size_t left = std::size_t(width - picture.width) / 2 * 4;
    for (std::uint32_t y = 0; y < picture.height; ++y)
        std::copy_n(picture.row(y), std::size_t(picture.width) * 4, composed.row(y) + left);
    pdf::PageLayer layer;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const double top = picture.height + pad + static_cast<double>(i) * step;
        const image_edit::TextLayout drawn = image_edit::layout_text(*font, lines[i], size);
        image_edit::draw_glyph_run(composed, drawn, static_cast<float>(pad),
                                   static_cast<float>(top), caption_ink);
        // A blank line adds nothing to the text layer, yet its index still counts in `top`, so the
        // lines after it keep their places.
        if (drawn.glyphs.empty() || text::is_blank(lines[i])) continue;
        layer.text.push_back({lines[i], static_cast<double>(pad), top,
                              std::max<double>(drawn.max_x, 1.0), static_cast<double>(step)});
    }
    // Without a font the caption is not lost: it stays searchable.
    if (font == nullptr)
        layer.text.push_back({caption, 0, 0, static_cast<double>(composed.width),
                              static_cast<double>(composed.height)});
    input.layer = std::move(layer);
    // Height and width are copied out while only the pixels are moved, so the buffer is not
    // duplicated for a large page.
    input.image = pdf::RgbaPixels{composed.width, composed.height, std::move(composed.pixels)};
    return input;
}

std::expected<void, pdf::PdfWriteError> write_step_pages_pdf(const pdf::PdfOptions& options,
                                                             const std::vector<StepPdfPage>& pages,
                                                             int fd, std::string_view title,
                                                             pdf::PdfDateTime created) {
    pdf::PdfDocumentInfo info;
    if (!title.empty()) info.title = std::string(title);
    info.created = created;
    // Loaded once for the whole document and only when some step has a caption. It must outlive
    // the write below, as the page callback passes a pointer to it.
    std::optional<image_edit::Font> font;
    if (std::ranges::any_of(pages, [](const StepPdfPage& p) { return !p.caption.empty(); }))
        font = caption_font();
    // The options are checked before any page (or its picture) is read.
    auto finished = pdf::write_pages_pdf(
        options, info, pages.size(),
        [&](std::size_t i) {
            return step_pdf_page_input(pages[i], font ? &*font : nullptr,
                                       static_cast<std::uint32_t>(i));
        },
        fd);
    if (!finished) return std::unexpected(finished.error());
    return {};
}

}  // namespace quillex::steps
