/*
 * Builds new manifests for page edits and carries them out on disk. run_page_edit takes the
 * store's lock, loads the manifest and hands it with a fresh SpoolEdit to a body, which writes new
 * page files and queues old ones but leaves the manifest on disk alone. commit_spool_edit then
 * checks the size, replaces the manifest, marks the highest freed number and removes the queued
 * files; on failure discard_spool_edit takes back what was created. The SpoolEdit carries the next
 * number, the folder scan and both file lists from one step to the next, so one edit must use the
 * same object throughout.
 */
#include "app/document_review/page_edits.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>

#include "app/document/document_export.hpp"
#include "app/document/document_spool.hpp"
#include "quillex/platform/files.hpp"
#include "shared/text/text.hpp"

namespace quillex::document_review {

namespace fs = std::filesystem;
using document::Section;
using Kind = DocumentError::Kind;

namespace {

std::unexpected<DocumentError> fail(Kind kind, std::string message) {
    return std::unexpected(DocumentError{kind, std::move(message)});
}

// Stops at the largest value instead of wrapping, so an absurd total still compares as over the
// limit. The test subtracts first because a + b could itself overflow.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b
               ? std::numeric_limits<std::uint64_t>::max()
               : a + b;
}

std::unexpected<DocumentError> no_page(std::uint32_t index) {
    return fail(Kind::NotFound, fmt::format("The document has no page {}.", index));
}

// Gives 0 when there are no pages or no name carries a number, which makes 1 the first number
// handed out.
std::uint32_t highest_in_pages(std::span<const PageEntry> pages) {
    std::uint32_t highest = 0;
    for (const PageEntry& page : pages)
        highest = std::max(highest, document::parse_page_file_number(page.file).value_or(0));
    return highest;
}

// A queued file that is already gone counts as 0, so it frees no room in the size check.
std::uint64_t file_size_or_zero(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? std::uint64_t(st.st_size) : 0;
}

// A file that cannot be removed is left behind without an error: by then the edit has either
// failed already or been committed.
void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

void queue_if_resolved(SpoolEdit& edit, std::string_view name) {
    if (auto path = document::document_resolve_file(edit.folder, name))
        edit.to_remove.push_back(std::move(*path));
}

// Walks backwards so that the lowest page index is written last and stays. For sections 0, 0, 1
// the first section gets 1 and then 0, the second gets 2. Each page's section must already be a
// valid index into the new list.
void recompute_first_pages(DocumentManifest& manifest) {
    for (std::size_t k = manifest.pages.size(); k-- > 0;)
        manifest.sections[manifest.pages[k].section].first_page = std::uint32_t(k);
}

}  // namespace

DocResult<FolderScan> highest_page_number(const fs::path& folder) {
    const auto listing_failed = [](const std::error_code& ec) {
        return std::unexpected(
            document::doc_error_from_io(platform::IoError::from_errno(ec.value())));
    };
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return listing_failed(ec);
    FolderScan scan;
    // A failed increment sets `ec` and turns the iterator into the end iterator, so the loop just
    // stops; the check after it tells a broken listing from a complete one. Without it a partial
    // scan could report too low a number.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (text::is_valid_utf8(name))
            scan.highest =
                std::max(scan.highest, document::parse_page_file_number(name).value_or(0));
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode))
            scan.bytes = saturating_add(scan.bytes, std::uint64_t(st.st_size));
    }
    if (ec) return listing_failed(ec);
    return scan;
}

void queue_page_file_removal(SpoolEdit& edit, const PageEntry& page) {
    queue_if_resolved(edit, page.file);
    queue_if_resolved(edit, page_thumbnail_name(page.file));
    if (page.layer) queue_if_resolved(edit, *page.layer);
}

std::optional<std::uint32_t> mark_gone_page_number(const fs::path& folder,
                                                   std::span<const fs::path> to_remove,
                                                   std::span<const PageEntry> pages) {
    // Stays empty when no queued name carries a page number, as when nothing was queued, and then
    // no marker is needed.
    std::optional<std::uint32_t> removed;
    for (const fs::path& path : to_remove)
        if (auto n = document::parse_page_file_number(path.filename().string()))
            removed = std::max(removed.value_or(0), *n);
    // With pages 1 to 7, removing page 7 leaves 6 as the highest, so p0007.gone is written and the
    // next scan still gives out 8. Removing page 3 needs no marker, as page 7 keeps the numbers
    // above it taken.
    if (!removed || *removed <= highest_in_pages(pages)) return std::nullopt;
    const fs::path marker = folder / fmt::format("p{:04}.gone", *removed);
    // Non-blocking: a FIFO under the marker's name fails the open (no
    // reader) instead of holding the edit, and with it the documents lock.
    auto fd = platform::open_no_follow(marker, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK, 0600);
    if (!fd) return removed;
    // A failed close counts as no marker, so the caller keeps the number's files instead.
    const bool closed = ::close(*fd) == 0;
    return closed ? std::nullopt : removed;
}

DocResult<DocumentManifest> spool_write_page_image(SpoolEdit& edit,
                                                   const DocumentManifest& manifest,
                                                   std::size_t index, const image::Image& image,
                                                   const std::optional<pdf::PageLayer>& layer,
                                                   bool keep_continuation) {
    if (index >= manifest.pages.size()) return no_page(std::uint32_t(index));
    if (auto ok = document::check_page_size(image.width, image.height); !ok)
        return std::unexpected(ok.error());
    // The highest number is never given, so that "one above every number in
    // the folder" always exists.
    constexpr std::uint32_t last_number = std::numeric_limits<std::uint32_t>::max();
    const auto ran_out = [] {
        return fail(Kind::TooLarge, "The document ran out of page numbers.");
    };
    // Only the first write of an edit scans the folder; later ones count up from `next_number`.
    // The scan comes before any file is written, so `scan_bytes` is the size before the edit and
    // commit can add `bytes_written` to it.
    if (!edit.next_number) {
        auto scan = highest_page_number(edit.folder);
        if (!scan) return std::unexpected(scan.error());
        edit.scanned = true;
        edit.scan_highest = scan->highest;
        edit.scan_bytes = scan->bytes;
        const std::uint32_t highest = std::max(scan->highest, highest_in_pages(manifest.pages));
        // A highest number of 4294967294 is refused because the next would be the last one;
        // 4294967293 still allows 4294967294, after which the check below refuses the following
        // page.
        if (highest >= last_number - 1) return ran_out();
        edit.next_number = highest + 1;
    }
    const std::uint32_t number = *edit.next_number;
    if (number == last_number) return ran_out();
    auto written = document::spool_write_page_files(edit.folder, number, image, layer);
    if (!written) return std::unexpected(written.error());
    // Cannot wrap, as the last number was refused above.
    edit.next_number = number + 1;
    edit.created.insert(edit.created.end(), written->files.begin(), written->files.end());
    edit.bytes_written = saturating_add(edit.bytes_written, written->bytes);

    DocumentManifest next = manifest;
    PageEntry& page = next.pages[index];
    // Must run before the new names are set, or the files just written would be queued in place of
    // the old ones. A page rewritten twice in one edit queues its own intermediate files this way.
    queue_page_file_removal(edit, page);
    page.file = written->image_name;
    page.layer = written->layer_name;
    page.width = image.width;
    page.height = image.height;
    if (!keep_continuation) {
        page.continues = false;
        // The following page continued the old image of this one, so its link is cut as well.
        if (index + 1 < next.pages.size()) next.pages[index + 1].continues = false;
    }
    return next;
}

void discard_spool_edit(SpoolEdit& edit) {
    for (const fs::path& path : edit.created) remove_quietly(path);
    // Emptying the list makes a second discard of the same edit do nothing.
    edit.created.clear();
}

DocResult<void> commit_spool_edit(const DocumentManifest& manifest, SpoolEdit& edit) {
    // An edit that wrote no files skips the scan and the limit, so pages can still be deleted from
    // a folder that is already too large.
    if (edit.bytes_written > 0) {
        if (!edit.scanned) {
            auto scan = highest_page_number(edit.folder);
            if (!scan) {
                discard_spool_edit(edit);
                return std::unexpected(scan.error());
            }
            edit.scanned = true;
            edit.scan_highest = scan->highest;
            edit.scan_bytes = scan->bytes;
        }
        // Queued files count as already gone, although they are removed only later. This also
        // balances intermediate files of the same edit, which are in `bytes_written` too.
        std::uint64_t removed = 0;
        for (const fs::path& path : edit.to_remove)
            removed = saturating_add(removed, file_size_or_zero(path));
        const std::uint64_t grown = saturating_add(edit.scan_bytes, edit.bytes_written);
        // Keeps the unsigned difference from wrapping when the queued files add up to more than
        // the total.
        const std::uint64_t size = grown > removed ? grown - removed : 0;
        if (size > document::max_document_bytes) {
            discard_spool_edit(edit);
            return fail(Kind::TooLarge, "A document is at most 2 GiB.");
        }
    }
    if (auto written = document::write_document_manifest(edit.folder, manifest); !written) {
        discard_spool_edit(edit);
        return written;
    }
    // The manifest on disk now names these files. Leaving them in the list would let a later
    // discard delete pages of the saved document.
    edit.created.clear();
    // The marker goes in before the removals: in the other order a crash between the two would
    // free the highest number for reuse.
    const std::optional<std::uint32_t> keep =
        mark_gone_page_number(edit.folder, edit.to_remove, manifest.pages);
    for (const fs::path& path : edit.to_remove) {
        // A name without a page number parses to nothing, which never equals `keep`, so such files
        // are still removed.
        if (keep && document::parse_page_file_number(path.filename().string()) == keep) continue;
        remove_quietly(path);
    }
    return {};
}

DocResult<image::Image> turn_image(image::Image image, unsigned quarter_turns) {
    // The EXIF orientations that turn clockwise by one, two and three quarters.
    static constexpr int orientation[] = {1, 6, 3, 8};
    // The mask takes the turns modulo 4 and keeps the index inside the table; 0 picks orientation
    // 1, which leaves the image as it is.
    auto turned = image::apply_orientation(std::move(image), orientation[quarter_turns & 3]);
    if (!turned) return fail(Kind::TooLarge, turned.error().message);
    return std::move(*turned);
}

pdf::PageLayer turn_layer(const pdf::PageLayer& layer, double width, double height,
                          unsigned quarter_turns) {
    pdf::PageLayer out = layer;
    auto turn = [&](auto& box) {
        // Copies are needed because the assignments below overwrite the fields that later ones
        // still read. On a 200 x 100 page a quarter turn takes the box (10, 20, 30, 40) to x = 100
        // - (20 + 40) = 40, y = 10, w = 40, h = 30.
        const double x = box.x, y = box.y, w = box.w, h = box.h;
        switch (quarter_turns & 3) {
            case 1:
                box.x = height - (y + h), box.y = x, box.w = h, box.h = w;
                break;
            case 2:
                box.x = width - (x + w), box.y = height - (y + h);
                break;
            case 3:
                box.x = y, box.y = width - (x + w), box.w = h, box.h = w;
                break;
            default:
                break;
        }
    };
    for (auto& span : out.text) turn(span);
    for (auto& link : out.links) turn(link);
    return out;
}

EditOutcome delete_pages(SpoolEdit& edit, const DocumentManifest& manifest,
                         std::span<const std::uint32_t> pages) {
    // Every index is checked before anything is queued, so a bad one leaves the edit untouched.
    // Flags instead of a list make repeated indices count once.
    std::vector<bool> gone(manifest.pages.size(), false);
    for (const std::uint32_t index : pages) {
        if (index >= manifest.pages.size()) return no_page(index);
        gone[index] = true;
    }
    if (pages.empty()) return std::nullopt;

    DocumentManifest next = manifest;
    next.pages.clear();
    next.sections.clear();
    std::vector<std::optional<std::uint32_t>> section_index(manifest.sections.size());
    for (std::size_t k = 0; k < manifest.pages.size(); ++k) {
        const PageEntry& old = manifest.pages[k];
        if (gone[k]) {
            queue_page_file_removal(edit, old);
            continue;
        }
        PageEntry page = old;
        // A slice continues only the page directly before it: with page 1 of four deleted, page 2
        // starts afresh while page 3 still continues page 2.
        page.continues = old.continues && k > 0 && !gone[k - 1] && !next.pages.empty();
        // Maps an old section to its new index, given out when its first kept page comes by. A
        // slot still empty after the loop means that the section lost all its pages.
        std::optional<std::uint32_t>& slot = section_index[old.section];
        if (!slot) {
            slot = std::uint32_t(next.sections.size());
            next.sections.push_back(manifest.sections[old.section]);
        }
        page.section = *slot;
        next.pages.push_back(std::move(page));
    }
    // The sections come out in the order of their first kept page, which is
    // their old order as sections are contiguous.
    for (std::size_t s = 0; s < manifest.sections.size(); ++s) {
        const Section& section = manifest.sections[s];
        if (!section_index[s] && section.source) queue_if_resolved(edit, section.source->file);
    }
    // The copied sections still carry first pages counted in the old list.
    recompute_first_pages(next);
    return next;
}

EditOutcome rotate_pages(SpoolEdit& edit, const DocumentManifest& manifest,
                         std::span<const std::uint32_t> pages, std::int32_t turns) {
    // The conversion wraps modulo 2^32, a multiple of 4, so negative turns work: -1 becomes 3 and
    // -4 becomes 0.
    const unsigned q = std::uint32_t(turns) & 3u;
    if (pages.empty() || q == 0) return std::nullopt;
    DocumentManifest next = manifest;
    for (const std::uint32_t index : pages) {
        if (index >= next.pages.size()) return no_page(index);
        // A copy taken from `next`, not from `manifest`: `next` is replaced below, and an index
        // listed twice must turn the file that its first turn wrote.
        const PageEntry page = next.pages[index];
        auto path = document::document_resolve_file(edit.folder, page.file);
        if (!path) return std::unexpected(path.error());
        auto pixels = load_page_png(*path);
        if (!pixels) return std::unexpected(pixels.error());
        std::optional<pdf::PageLayer> layer;
        if (page.layer) {
            auto read = document::load_page_layer(edit.folder, *page.layer);
            if (!read) return std::unexpected(read.error());
            // The layer is turned within the page's size before the turn, which `page` still
            // holds.
            layer = turn_layer(*read, page.width, page.height, q);
        }
        auto turned = turn_image(std::move(*pixels), q);
        if (!turned) return std::unexpected(turned.error());
        auto written = spool_write_page_image(edit, next, index, *turned, layer, false);
        if (!written) return std::unexpected(written.error());
        next = std::move(*written);
    }
    return next;
}

EditOutcome reorder_pages(const DocumentManifest& manifest, std::span<const std::uint32_t> order) {
    // order[k] is the old index of the page that goes to position k.
    const std::size_t n = manifest.pages.size();
    std::vector<bool> seen(n, false);
    bool identity = true;
    if (order.size() != n) return fail(Kind::Invalid, "The new order must list every page once.");
    for (std::size_t k = 0; k < n; ++k) {
        if (order[k] >= n || seen[order[k]])
            return fail(Kind::Invalid, "The new order must list every page once.");
        seen[order[k]] = true;
        identity = identity && order[k] == k;
    }
    // An empty document also leaves here, so below there is at least one page and one section.
    if (identity) return std::nullopt;

    std::vector<std::uint32_t> s(n), slots;
    for (std::size_t k = 0; k < n; ++k) {
        // s[k] is the old section of the page now at position k; `slots` lists these sections in
        // the order they first appear.
        s[k] = manifest.pages[order[k]].section;
        if (std::find(slots.begin(), slots.end(), s[k]) == slots.end()) slots.push_back(s[k]);
    }
    const std::size_t L = slots.size();
    // Fewest pages moved out of their section, with sections contiguous in
    // their order of first appearance; on a tie a boundary falls as early
    // as it can.
    constexpr std::uint64_t unset = std::numeric_limits<std::uint64_t>::max();
    // cost[k][j] is the fewest misplaced pages among positions 0 to k when position k lies in slot
    // j. Each step stays in its slot or moves on by one, so no slot is skipped.
    std::vector<std::vector<std::uint64_t>> cost(n, std::vector<std::uint64_t>(L, unset));
    std::vector<std::vector<bool>> advanced(n, std::vector<bool>(L, false));
    cost[0][0] = s[0] == slots[0] ? 0 : 1;
    for (std::size_t k = 1; k < n; ++k) {
        // The range leaves at least one page for every slot: position k can be in slot k at most,
        // and must be far enough along for the rest to fit. With 4 pages and 2 slots, position 3
        // can only be in slot 1.
        const std::size_t lo = k > n - L ? k - (n - L) : 0;
        const std::size_t hi = std::min(k, L - 1);
        for (std::size_t j = lo; j <= hi; ++j) {
            const std::uint64_t stay = cost[k - 1][j];
            const std::uint64_t advance = j >= 1 ? cost[k - 1][j - 1] : unset;
            // The strict comparison makes a tie stay in the slot, which puts the boundary earlier.
            // For sections A B A B both ways cost 1 at the last page, and the result is A B B B.
            const bool take_advance = advance < stay;
            const std::uint64_t chosen = take_advance ? advance : stay;
            // Skips states that cannot be reached; adding 1 to `unset` would wrap to 0 and look
            // like the cheapest choice.
            if (chosen == unset) continue;
            cost[k][j] = chosen + (s[k] != slots[j] ? 1 : 0);
            advanced[k][j] = take_advance;
        }
    }
    std::vector<std::uint32_t> a(n, 0);
    std::size_t j = L - 1;
    // Reads the choices back from the last page, which must be in the last slot. Slot 0 is never
    // marked as advanced, so `j` cannot drop below 0.
    for (std::size_t k = n; k-- > 0;) {
        a[k] = std::uint32_t(j);
        if (k > 0 && advanced[k][j]) --j;
    }

    DocumentManifest next = manifest;
    next.sections.clear();
    for (const std::uint32_t slot : slots) next.sections.push_back(manifest.sections[slot]);
    next.pages.clear();
    for (std::size_t k = 0; k < n; ++k) {
        PageEntry page = manifest.pages[order[k]];
        page.section = a[k];
        // Both pages must have been neighbours in this order before and share their new section,
        // or the slice would continue a page it does not belong to.
        page.continues =
            k > 0 && page.continues && order[k] == order[k - 1] + 1 && a[k] == a[k - 1];
        next.pages.push_back(std::move(page));
    }
    recompute_first_pages(next);
    return next;
}

DocResult<bool> run_page_edit(DocumentStore& store, std::string_view id, const EditBody& body) {
    DocResult<bool> outcome = false;
    {
        std::lock_guard hold(store.lock);
        auto loaded = load_document_manifest(store.documents, id);
        if (!loaded) {
            outcome = std::unexpected(loaded.error());
        } else {
            SpoolEdit edit;
            edit.folder = loaded->folder;
            auto next = body(edit, loaded->manifest);
            if (!next) {
                discard_spool_edit(edit);
                outcome = std::unexpected(next.error());
            } else if (*next) {
                auto committed = commit_spool_edit(**next, edit);
                if (committed)
                    outcome = true;
                else
                    outcome = std::unexpected(committed.error());
            }
        }
    }
    invalidate_cached_manifest(store.cache, id);
    return outcome;
}

DocResult<void> save_document_page_from_editor(DocumentStore& store, std::string_view id,
                                               std::uint32_t index, std::string_view page_file,
                                               const image::Image& image) {
    // Everything is read from the manifest loaded under the documents lock:
    // an edit of the review window that came between would otherwise give
    // the page the layer of the page it replaced.
    auto edited =
        run_page_edit(store, id, [&](SpoolEdit& edit, const DocumentManifest& m) -> EditOutcome {
            if (index >= m.pages.size())
                return fail(Kind::NotFound, fmt::format("The document has no page {}.", index));
            const PageEntry& page = m.pages[index];
            // Pages moved since it was opened: the edit is not this page's.
            if (page.file != page_file)
                return fail(Kind::NotFound, "The page is no longer in the document.");
            // The layer's boxes are positions on a page of the old size, so they fit only an image
            // of the same size.
            const bool same_size = image.width == page.width && image.height == page.height;
            std::optional<pdf::PageLayer> layer;
            if (same_size && page.layer) {
                auto read = document::load_page_layer(edit.folder, *page.layer);
                if (!read) return std::unexpected(read.error());
                layer = std::move(*read);
            }
            // Even an unchanged layer is written again under the new number, because the old layer
            // file is queued for removal together with the old image.
            auto next = spool_write_page_image(edit, m, index, image, layer, same_size);
            if (!next) return std::unexpected(next.error());
            return std::move(*next);
        });
    if (!edited) return std::unexpected(edited.error());
    return {};
}

}  // namespace quillex::document_review
