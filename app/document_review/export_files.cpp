/*
 * Turns a document's title, address and pages into output names, image files and history entries.
 * Names flow from clean_name_part through export_name_context into numbered_output_names, then
 * output_name_request hands each one to reserve_output_file. run_image_export drives the image
 * path: it groups the selected pages, loads, joins and encodes each group, writes it to a
 * temporary file and lets reserve_output_file give it its final name. Pages are loaded one group
 * at a time, so memory use follows the largest group and not the whole selection.
 */
#include "app/document_review/export_files.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "app/document/document_spool.hpp"
#include "app/settings/history.hpp"
#include "quillex/platform/files.hpp"
#include "shared/file_names/output_file.hpp"
#include "shared/image_edit/image_io.hpp"
#include "shared/pdf/pdf_text.hpp"
#include "shared/text/text.hpp"

namespace quillex::document_review {

namespace fs = std::filesystem;

namespace {

// Braces go as well because the cleaned text is put into a template whose placeholders are written
// in braces.
bool dropped_from_names(char32_t c) {
    return c == '{' || c == '}' || file_names::is_removed_from_file_name(c);
}

// The size test must come first: without it the subtraction would wrap around for a text shorter
// than the tail.
bool ends_with_ascii_nocase(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() &&
           text::lower_ascii(text.substr(text.size() - tail.size())) == text::lower_ascii(tail);
}

// The search resumes after the inserted text, so a replacement that contains `from` is not
// expanded again. `from` must not be empty, since an empty search string matches everywhere and
// the loop would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

ReviewError io_error(const platform::IoError& error) { return {"io", error.text()}; }

// The error code overload keeps a failed removal from throwing, so callers on a failure path can
// still return their own error.
void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

}  // namespace

std::string clean_name_part(std::string_view text, std::size_t limit) {
    std::string kept;
    std::size_t count = 0;
    // next_code_point moves `pos` forward, so the loop has no step of its own and a `continue`
    // still makes progress.
    for (std::size_t pos = 0; pos < text.size() && count < limit;) {
        char32_t c = text::next_code_point(text, pos);
        if (text::is_white_space(c)) c = ' ';
        if (dropped_from_names(c)) continue;
        // Dropped characters do not use up the limit, but a space that is about to be joined to
        // the one before does: "a", two spaces and "b" with limit 3 gives "a".
        ++count;
        if (c == ' ' && kept.ends_with(' ')) continue;
        text::append_utf8(kept, c);
    }
    // Dots go before spaces, in one pass each, so dots shielded by an outer space stay: "..Dots..
    // " loses its front dots and its last space and ends as "Dots..".
    std::string_view out = kept;
    while (!out.empty() && out.front() == '.') out.remove_prefix(1);
    while (!out.empty() && out.back() == '.') out.remove_suffix(1);
    while (!out.empty() && out.front() == ' ') out.remove_prefix(1);
    while (!out.empty() && out.back() == ' ') out.remove_suffix(1);
    return std::string(out);
}

std::optional<std::string> export_domain(const std::optional<std::string>& url) {
    if (!url) return std::nullopt;
    const std::string lower = text::lower_ascii(url->substr(0, 8));
    if (!lower.starts_with("http://") && !lower.starts_with("https://")) return std::nullopt;
    const std::string host = pdf::url_domain(*url);
    if (host.empty()) return std::nullopt;
    return clean_name_part(host, 100);
}

ExportNameContext export_name_context(std::string_view name_template,
                                      const DocumentManifest& manifest, std::string_view extension,
                                      std::span<const std::uint32_t> selection,
                                      const file_names::LocalDateTime& now) {
    std::string title;
    if (manifest.title) {
        std::string_view t = *manifest.title;
        const std::string ending = fmt::format(".{}", extension);
        // Only one ending is cut, and only when something is left before it: "Invoice.pdf.pdf"
        // becomes "Invoice.pdf", while ".pdf" stays whole here and loses its dot in
        // clean_name_part.
        if (t.size() > ending.size() && ends_with_ascii_nocase(t, ending))
            t.remove_suffix(ending.size());
        title = clean_name_part(t, 120);
    }
    ExportNameContext context;
    // The title goes in first. It can't smuggle in a "{domain}" for the next replacement because
    // clean_name_part has removed its braces.
    context.name_template = replace_all(std::string(name_template), "{title}", title);
    // Without a web address the placeholder just vanishes, so "[{domain}]" becomes "[]".
    context.name_template = replace_all(std::move(context.name_template), "{domain}",
                                        export_domain(manifest.url).value_or(""));
    context.default_stem = file_names::timestamp_file_stem(now, false);
    context.extension = std::string(extension);
    context.time = now;
    // The size stays unset for an empty selection or a first index past the last page.
    if (!selection.empty() && selection.front() < manifest.pages.size()) {
        const document::PageEntry& first = manifest.pages[selection.front()];
        context.size = std::pair(first.width, first.height);
    }
    return context;
}

// A single name is passed on even when blank, as output_name_request sends the default stem along
// as the fallback. With several outputs the number would make a blank name non-blank, so the
// default stem is put in here. Three digits are a minimum: output 1234 ends in "-1234". Zero
// outputs give an empty list.
std::vector<std::string> numbered_output_names(const ExportNameContext& context, std::size_t n) {
    if (n == 1) return {context.name_template};
    const std::string stem =
        text::is_blank(context.name_template) ? context.default_stem : context.name_template;
    std::vector<std::string> names;
    for (std::size_t i = 1; i <= n; ++i) names.push_back(fmt::format("{}-{:03}", stem, i));
    return names;
}

file_names::FileNameRequest output_name_request(const ExportNameContext& context,
                                                std::string name) {
    file_names::FileNameRequest request;
    request.name_template = std::move(name);
    request.fallback = context.default_stem;
    request.extension = context.extension;
    request.type = context.type;
    if (context.size) std::tie(request.width, request.height) = *context.size;
    return request;
}

std::string_view export_warning_code(pdf::PdfWarning warning) {
    return pdf::pdf_warning_name(warning);
}

// The count in each pair is left out: a warning counted seven times still gives one name.
std::vector<std::string> export_warning_texts(
    const std::vector<std::pair<std::uint32_t, pdf::PdfWarning>>& warnings) {
    std::vector<std::string> names;
    for (const auto& [count, kind] : warnings) names.emplace_back(export_warning_code(kind));
    return names;
}

// The id becomes part of a path, so separators and dots are refused: "../x" gives nothing and
// can't lead out of the thumbnail folder.
std::optional<fs::path> document_thumbnail_path(const fs::path& data_folder,
                                                std::string_view history_id) {
    if (history_id.empty() || history_id.size() > 64) return std::nullopt;
    // The cast matters because isxdigit is undefined for negative values, which a plain char may
    // hold.
    for (char c : history_id)
        if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == '-')) return std::nullopt;
    return data_folder / "document-thumbnails" / fmt::format("{}.png", history_id);
}

std::optional<std::string> history_add_saved_document(
    settings::History& history, const fs::path& data_folder, const fs::path& path,
    const std::optional<image::Image>& thumbnail) {
    // A path may hold bytes that are not valid UTF-8, so the history gets a converted copy while
    // the thumbnail step below keeps the real path.
    auto id = history.history_add_entry("save", text::to_valid_utf8(path.string()), std::nullopt,
                                        nullptr);
    if (!id) {
        history.history_report_error(id.error());
        return std::nullopt;
    }
    if (thumbnail) save_document_thumbnail(data_folder, *id, path, *thumbnail);
    return std::move(*id);
}

void save_document_thumbnail(const fs::path& data_folder, std::string_view history_id,
                             const fs::path& path, const image::Image& thumbnail) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    // Only the last extension counts, so "x.pdf.bak" is no PDF. A dot at position 0 marks a hidden
    // file without an extension, which rules out ".pdf". The length of 4 is the dot plus three
    // letters.
    const bool pdf = dot != std::string::npos && dot != 0 && name.size() - dot == 4 &&
                     text::lower_ascii(name.substr(dot + 1)) == "pdf";
    const auto target = document_thumbnail_path(data_folder, history_id);
    if (!pdf || data_folder.empty() || !target) return;
    // Mode 0700 gives access to the owner alone.
    if (!platform::create_folders(target->parent_path(), 0700)) return;
    const image::Image small = document::thumbnail_fit_240(thumbnail);
    if (auto png = encode_image_bytes(small, image::ImageFormat::png, 90)) {
        // The part is a view into `png`, which has to outlive the write.
        const std::string_view parts[] = {
            std::string_view(reinterpret_cast<const char*>(png->data()), png->size())};
        (void)platform::write_file_atomic(*target, parts, platform::AtomicWrite{});
    }
}

image::ImageFormat image_export_format(std::string_view setting) {
    return image::image_format_from_word(setting);
}

std::expected<std::vector<std::uint8_t>, std::string> encode_image_bytes(const image::Image& image,
                                                                         image::ImageFormat format,
                                                                         std::uint8_t quality) {
    return image_edit::cli_encode_image_bytes(image, format, quality);
}

std::vector<std::vector<std::uint32_t>> long_image_groups(
    const DocumentManifest& manifest, std::span<const std::uint32_t> selection) {
    std::vector<std::vector<std::uint32_t>> groups;
    // The running size of the last group. 64-bit sums keep the height and the pixel product from
    // wrapping at 32 bits.
    std::uint64_t height = 0, width = 0;
    for (const std::uint32_t index : selection) {
        // An index past the last page counts as 0 by 0 but stays in its group, so the failure
        // shows when the page is loaded.
        const std::uint64_t w = index < manifest.pages.size() ? manifest.pages[index].width : 0;
        const std::uint64_t h = index < manifest.pages.size() ? manifest.pages[index].height : 0;
        const std::uint64_t next_height = height + h;
        const std::uint64_t next_width = std::max(width, w);
        // The product uses the widest page, since narrower ones are padded to it. Heights 8,000
        // and 8,383 give 16,383 and stay together; 10,000 and 7,000 give 17,000 and split. Two
        // pages of 4,000 by 8,000 make exactly 64,000,000 pixels and still fit. A group is not
        // split while empty, so an oversized page gets one of its own.
        if (!groups.empty() && !groups.back().empty() &&
            (next_height >= 16'384 || next_width * next_height > document::max_page_pixels)) {
            groups.push_back({index});
            height = h;
            width = w;
        } else {
            if (groups.empty()) groups.emplace_back();
            groups.back().push_back(index);
            height = next_height;
            width = next_width;
        }
    }
    return groups;
}

image::Image join_pages_vertically(std::span<const image::Image> pages) {
    // Starting at width 1, with the height raised to at least 1 below, gives one white pixel when
    // there are no pages.
    std::uint32_t width = 1, height = 0;
    for (const image::Image& page : pages) {
        width = std::max(width, page.width);
        height += page.height;
    }
    image::Image out;
    out.width = width;
    out.height = std::max<std::uint32_t>(height, 1);
    out.stride = std::size_t(width) * 4;
    // Filling with 255 makes the canvas white and opaque at once. The loops below write only the
    // three colour bytes, so alpha stays 255.
    out.pixels.assign(out.stride * out.height, 255);
    std::uint32_t top = 0;
    for (const image::Image& page : pages) {
        // Integer division puts the odd spare column on the right: a 100 pixel page on a 201 pixel
        // canvas starts at column 50.
        const std::uint32_t left = (width - page.width) / 2;
        for (std::uint32_t y = 0; y < page.height; ++y) {
            const std::uint8_t* src = page.row(y);
            std::uint8_t* dst = out.row(top + y) + std::size_t(left) * 4;
            for (std::uint32_t x = 0; x < page.width; ++x, src += 4, dst += 4) {
                const unsigned alpha = src[3];
                if (alpha == 0) continue;
                if (alpha == 255) {
                    std::copy(src, src + 3, dst);
                    continue;
                }
                // Blends over white and cuts off the fraction: a colour of 100 at alpha 128 gives
                // 127 + 50.2, stored as 177.
                const double a = alpha / 255.0;
                for (int c = 0; c < 3; ++c)
                    dst[c] = std::uint8_t(255.0 * (1.0 - a) + double(src[c]) * a);
            }
        }
        top += page.height;
    }
    return out;
}

// Stops at the first error or cancel. Files finished by then keep their final names, but their
// paths are not returned or recorded.
std::expected<ExportOutcome, ReviewError> run_image_export(
    const ExportJob& job, const CachedManifest& manifest, std::span<const std::uint32_t> selection,
    bool long_image, image::ImageFormat format, std::uint8_t quality,
    const ExportNameContext& names) {
    std::vector<std::vector<std::uint32_t>> groups;
    if (long_image)
        groups = long_image_groups(manifest->manifest, selection);
    else
        for (const std::uint32_t index : selection) groups.push_back({index});
    // Numbering follows the files and not the pages, so five pages in one long image give a single
    // unnumbered name.
    const std::vector<std::string> output_names = numbered_output_names(names, groups.size());
    ExportNameContext context = names;
    // The extension follows the format actually encoded, whatever the caller put in `names`.
    context.extension = std::string(image_format_extension(format));
    ExportOutcome outcome;
    std::uint32_t done = 0;
    const auto total = std::uint32_t(selection.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // The temporary file sits in the output folder, so giving it its final name needs no move
        // between file systems.
        auto temp = platform::create_temp_file(job.output_folder, ".quillex-export-");
        if (!temp) return std::unexpected(io_error(temp.error()));
        // Each failure exit below must call this before returning, or the temporary file would
        // stay in the output folder.
        auto drop = [&] {
            if (temp->fd >= 0) ::close(temp->fd);
            remove_quietly(temp->path);
        };
        std::vector<image::Image> images;
        for (const std::uint32_t index : groups[g]) {
            // Progress counts the pages already loaded, so three pages report 0, 1 and 2. It runs
            // before the cancel check, so a cancel set by the callback takes effect before the
            // page is loaded.
            if (job.progress) job.progress(done, total);
            if (job.cancel && job.cancel->load()) {
                drop();
                return std::unexpected(review_cancelled("cancelled"));
            }
            auto page = document_load_page_image(manifest, index);
            if (!page) {
                drop();
                return std::unexpected(review_error(page.error()));
            }
            images.push_back(std::move(*page));
            ++done;
        }
        // A lone page skips the join, so its own alpha reaches the encoder instead of being
        // blended over white.
        const image::Image joined =
            images.size() == 1 ? std::move(images.front()) : join_pages_vertically(images);
        images.clear();
        auto bytes = encode_image_bytes(joined, format, quality);
        if (!bytes) {
            drop();
            return std::unexpected(ReviewError{"failure", bytes.error()});
        }
        auto written = platform::write_all(temp->fd, std::span<const std::uint8_t>(*bytes));
        // The data is flushed before the file gets its final name, so a write error that only
        // shows at this point still fails the export.
        if (written && ::fsync(temp->fd) != 0)
            written = std::unexpected(platform::IoError::from_errno(errno));
        const int closed = ::close(temp->fd);
        // Marks the descriptor as closed, since `drop` would otherwise close the number a second
        // time, when it may already belong to another file.
        temp->fd = -1;
        // An earlier write or flush error wins over one from close.
        if (written && closed != 0) written = std::unexpected(platform::IoError::from_errno(errno));
        if (!written) {
            drop();
            return std::unexpected(io_error(written.error()));
        }
        auto final_path = file_names::reserve_output_file(
            job.data_folder, file_names::StagedFile{temp->path}, job.output_folder, context.time,
            output_name_request(context, output_names[g]), std::nullopt);
        if (!final_path) {
            drop();
            return std::unexpected(io_error(final_path.error()));
        }
        outcome.paths.push_back(std::move(*final_path));
    }
    // Recording waits until every group has succeeded, so a cancelled or failed export adds
    // nothing to the history.
    if (job.record)
        for (const fs::path& path : outcome.paths) job.record(path, std::nullopt);
    return outcome;
}

}  // namespace quillex::document_review
