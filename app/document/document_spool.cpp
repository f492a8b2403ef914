/*
 * Creates a document's folder under a random id, stores pages in it as numbered files and writes
 * the manifest that lists them. Control runs from create_document_spool through the page pushes to
 * spool_finish, and the DocumentSpool passed along carries the manifest, the byte total, the next
 * page number and the ownership of the folder. A push checks the page, writes its encoded files
 * and only then changes the total, the number and the page list, so a refused page leaves these
 * three as they were. No lock guards a spool; the mutex here covers the id source alone.
 */
#include "app/document/document_spool.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <system_error>

#include "app/document/document_sections.hpp"
#include "app/settings/history_time.hpp"
#include "quillex/platform/system.hpp"
#include "shared/json/json.hpp"

namespace quillex::document {

namespace fs = std::filesystem;
using Kind = DocumentError::Kind;

namespace {

std::unexpected<DocumentError> fail(Kind kind, std::string message) {
    return std::unexpected(DocumentError{kind, std::move(message)});
}

std::mutex& id_source_mutex() {
    static std::mutex m;
    return m;
}
IdSource& id_source() {
    static IdSource source;
    return source;
}

// The clock is cut to milliseconds before the day is split off, so the rest is under 24 hours and
// the fraction has three digits; 45 ms prints as .045. The time is UTC.
std::string created_now() {
    using namespace std::chrono;
    const auto now = time_point_cast<milliseconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day ymd{day};
    const hh_mm_ss<milliseconds> t{now - day};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", int(ymd.year()),
                       unsigned(ymd.month()), unsigned(ymd.day()), t.hours().count(),
                       t.minutes().count(), t.seconds().count(), t.subseconds().count());
}

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

DocResult<std::uint64_t> write_new_file(const fs::path& path, std::string_view bytes) {
    auto fd = platform::open_no_follow(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (!fd) return std::unexpected(doc_error_from_io(fd.error()));
    auto written = platform::write_all(*fd, bytes);
    // The file is closed before either result is looked at, so a failed write does not leak the
    // descriptor. A close can itself report a write that failed late, so its result counts too.
    const int closed = ::close(*fd);
    if (!written) return std::unexpected(doc_error_from_io(written.error()));
    if (closed != 0)
        return std::unexpected(doc_error_from_io(platform::IoError::from_errno(errno)));
    return bytes.size();
}

DocResult<std::vector<std::uint8_t>> encode_page_png(const image::Image& image) {
    image::PngOptions options;
    options.level = 1;
    options.filter = image::PngFilter::Adaptive;
    auto png = image::encode_png(image::view_of(image), options);
    if (!png) {
        const Kind kind =
            png.error().kind == image::ErrorKind::TooLarge ? Kind::TooLarge : Kind::Malformed;
        return fail(kind, png.error().message);
    }
    return std::move(*png);
}

}  // namespace

EncodedPage encode_page(const image::Image& image) {
    EncodedPage page;
    page.width = image.width;
    page.height = image.height;
    // The thumbnail is made on a thread of its own while the page itself is
    // encoded.
    const auto encode_thumb = [&] { return encode_page_png(thumbnail_fit_240(image)); };
    std::future<DocResult<std::vector<std::uint8_t>>> thumb;
    try {
        // The task holds image by reference and cannot outlive it: a future from std::async waits
        // in its destructor, so the task has ended before this function is left, even by an
        // exception.
        thumb = std::async(std::launch::async, encode_thumb);
    } catch (const std::system_error&) {
        // Without a thread the thumbnail follows the page.
    }
    page.image = encode_page_png(image);
    page.thumbnail = thumb.valid() ? thumb.get() : encode_thumb();
    return page;
}

namespace {

std::string_view as_chars(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The layer as its file holds it: empty for no layer or an empty one.
DocResult<std::string> page_layer_json(const std::optional<pdf::PageLayer>& layer) {
    if (!layer || (layer->text.empty() && layer->links.empty())) return std::string();
    if (auto ok = check_layer(*layer); !ok) return std::unexpected(ok.error());
    json::Writer w(json::Style::compact);
    pdf::write_page_layer(w, *layer);
    std::string text = w.take();
    if (text.size() > max_layer_bytes)
        return fail(Kind::TooLarge, "A page layer is at most 16 MiB.");
    return text;
}

// Writes the page's files in their order: the image, the thumbnail, the
// layer. An encoding error counts where its file would have been written.
DocResult<WrittenPage> write_encoded_page_files(const fs::path& folder, std::uint32_t number,
                                                const EncodedPage& encoded,
                                                const std::string& layer_json) {
    WrittenPage page;
    page.image_name = page_file_name(number);
    const std::string stem = page.image_name.substr(0, page.image_name.size() - 4);
    // Each step stores one file and records it once it is written. The path is resolved before the
    // bytes are looked at, so a refused path is reported ahead of an encoding error.
    auto step = [&](std::string_view name, const DocResult<std::string_view>& bytes) {
        auto path = document_resolve_file(folder, name);
        if (!path) return DocResult<void>(std::unexpected(path.error()));
        if (!bytes) return DocResult<void>(std::unexpected(bytes.error()));
        auto size = write_new_file(*path, *bytes);
        if (!size) return DocResult<void>(std::unexpected(size.error()));
        page.files.push_back(*path);
        page.bytes += *size;
        return DocResult<void>();
    };
    const auto chars = [](const DocResult<std::vector<std::uint8_t>>& png) {
        return png ? DocResult<std::string_view>(as_chars(*png))
                   : DocResult<std::string_view>(std::unexpected(png.error()));
    };
    auto done = step(page.image_name, chars(encoded.image));
    if (done) done = step(stem + ".thumb.png", chars(encoded.thumbnail));
    if (done && !layer_json.empty()) {
        page.layer_name = stem + ".layer.json";
        done = step(*page.layer_name, std::string_view(layer_json));
    }
    if (!done) {
        // The list holds only files that this call created, so a file that was there before and
        // made a step fail is not removed.
        for (const fs::path& p : page.files) remove_quietly(p);
        return std::unexpected(done.error());
    }
    return page;
}

// The checks of a push that come before a section may be begun for it.
DocResult<void> check_push(const DocumentSpool& spool, std::uint32_t width, std::uint32_t height,
                           std::optional<double> dpi) {
    if (spool.manifest().pages.size() >= max_pages)
        return fail(Kind::TooLarge, fmt::format("A document holds at most {} pages.", max_pages));
    if (auto ok = check_page_size(width, height); !ok) return ok;
    if (dpi && !(std::isfinite(*dpi) && *dpi > 0 && *dpi <= 2400))
        return fail(Kind::Invalid, "Page DPI must be positive and at most 2400.");
    return {};
}

}  // namespace

DocResult<WrittenPage> spool_write_page_files(const fs::path& folder, std::uint32_t number,
                                              const image::Image& image,
                                              const std::optional<pdf::PageLayer>& layer) {
    // The layer is checked before the image is encoded, so a refused layer costs no encoding. Page
    // limits and the byte total belong to a spool and are not checked here.
    auto layer_json = page_layer_json(layer);
    if (!layer_json) return std::unexpected(layer_json.error());
    return write_encoded_page_files(folder, number, encode_page(image), *layer_json);
}

// The source gives up the folder, so its destructor removes nothing and one object alone answers
// for it. create_document_spool relies on this when it returns its local spool.
DocumentSpool::DocumentSpool(DocumentSpool&& other) noexcept
    : folder_(std::move(other.folder_)),
      manifest_(std::move(other.manifest_)),
      total_bytes_(other.total_bytes_),
      next_page_number_(other.next_page_number_),
      finished_(other.finished_),
      owns_folder_(std::exchange(other.owns_folder_, false)) {}

DocumentSpool::~DocumentSpool() {
    // Covers the early returns after the folder is made as well as a spool dropped between pushes.
    // The error_code form is used because an exception must not leave a destructor.
    if (owns_folder_ && !finished_) {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
}

void set_document_id_source(IdSource source) {
    std::lock_guard lock(id_source_mutex());
    id_source() = std::move(source);
}

std::string new_document_id() {
    {
        std::lock_guard lock(id_source_mutex());
        // The source runs with the mutex held, so it must not call new_document_id or
        // set_document_id_source itself: locking a std::mutex twice on one thread is undefined.
        if (id_source()) return id_source()();
    }
    std::array<std::uint8_t, 16> bytes{};
    if (!platform::random_bytes(bytes)) return {};
    std::string id = settings::uuid_v4(bytes);
    std::erase(id, '-');
    return id;
}

DocResult<DocumentSpool> create_document_spool(const fs::path& documents_root,
                                               DocumentSource source, SpoolTexts texts) {
    const std::string id = new_document_id();
    if (auto ok = check_document_id(id); !ok) return std::unexpected(ok.error());
    auto folder = document_resolve_file(documents_root, id);
    if (!folder) return std::unexpected(folder.error());
    // mkdir fails on a name that exists, so a clashing id ends here, before any spool owns the
    // folder, and the other document is left alone.
    if (::mkdir(folder->c_str(), 0700) != 0)
        return std::unexpected(doc_error_from_io(platform::IoError::from_errno(errno)));
    DocumentSpool spool;
    spool.folder_ = *folder;
    // From here on a failing return destroys a spool that owns the folder, which removes it again.
    spool.owns_folder_ = true;
    if (!platform::is_directory_no_link(*folder))
        return fail(Kind::Io, "The document spool path is not a plain directory.");
    spool.manifest_.id = id;
    spool.manifest_.source = source;
    spool.manifest_.title = std::move(texts.title);
    spool.manifest_.url = std::move(texts.url);
    spool.manifest_.app = std::move(texts.app);
    spool.manifest_.created_at = created_now();
    if (auto written = write_document_manifest(*folder, spool.manifest_); !written)
        return std::unexpected(written.error());
    struct stat st {};
    const fs::path manifest = *folder / "manifest.json";
    spool.total_bytes_ = ::lstat(manifest.c_str(), &st) == 0 ? std::uint64_t(st.st_size) : 0;
    return spool;
}

DocResult<std::uint32_t> spool_push_page(DocumentSpool& spool, const image::Image& image,
                                         std::optional<double> dpi,
                                         const std::optional<pdf::PageLayer>& layer,
                                         bool continues) {
    // A refused page is not encoded.
    if (auto ok = check_push(spool, image.width, image.height, dpi); !ok)
        return std::unexpected(ok.error());
    // check_push runs again inside. The rules for layers and continuing slices are tested only
    // there, after the encoding.
    return spool_push_encoded_page(spool, encode_page(image), dpi, layer, continues);
}

DocResult<std::uint32_t> spool_push_encoded_page(DocumentSpool& spool, const EncodedPage& encoded,
                                                 std::optional<double> dpi,
                                                 const std::optional<pdf::PageLayer>& layer,
                                                 bool continues) {
    DocumentManifest& m = spool.manifest_;
    if (auto ok = check_push(spool, encoded.width, encoded.height, dpi); !ok)
        return std::unexpected(ok.error());
    // The first push opens section 0 by itself. If a later check refuses that page, the section
    // stays without a page and the next push uses it.
    if (m.sections.empty()) {
        Section first;
        first.first_page = std::uint32_t(m.pages.size());
        m.sections.push_back(std::move(first));
    }
    const std::uint32_t section = std::uint32_t(m.sections.size() - 1);
    // pages.empty() comes first because back() needs an element. The last test catches a section
    // that was begun but holds no page: with three pages stored and first_page 3, a continuing
    // slice is refused. Heights may differ.
    if (continues &&
        (m.pages.empty() || m.pages.back().section != section ||
         m.pages.back().width != encoded.width || m.sections.back().first_page == m.pages.size()))
        return fail(Kind::Invalid,
                    "A continuing slice must follow a page of the same section and width.");
    auto layer_json = page_layer_json(layer);
    if (!layer_json) return std::unexpected(layer_json.error());
    auto written =
        write_encoded_page_files(spool.folder_, spool.next_page_number_, encoded, *layer_json);
    if (!written) return std::unexpected(written.error());
    // The page's size is known only after its files are written, so going over the limit means
    // removing them again. Landing exactly on the limit is allowed.
    if (spool.total_bytes_ + written->bytes > max_document_bytes) {
        for (const fs::path& p : written->files) remove_quietly(p);
        return fail(Kind::TooLarge, "A document is at most 2 GiB.");
    }
    spool.total_bytes_ += written->bytes;
    // Files are created exclusively, so the number must move on after a stored page or the next
    // push would fail on the existing name.
    ++spool.next_page_number_;
    PageEntry entry;
    entry.file = written->image_name;
    entry.width = encoded.width;
    entry.height = encoded.height;
    entry.dpi = dpi;
    entry.layer = written->layer_name;
    entry.section = section;
    entry.continues = continues;
    m.pages.push_back(std::move(entry));
    return std::uint32_t(m.pages.size() - 1);
}

DocResult<DocumentManifest> spool_finish(DocumentSpool spool) {
    const DocumentManifest& m = spool.manifest_;
    // Only the last section is tested. With 2 pages, a last section that begins at index 2 has
    // none and is refused; a document without sections passes.
    if (!m.sections.empty() && m.sections.back().first_page >= m.pages.size())
        return fail(Kind::Invalid, "Every section needs at least one page.");
    if (auto written = write_document_manifest(spool.folder_, m); !written)
        return std::unexpected(written.error());
    // Set only after the manifest is written. The by-value parameter is destroyed when the call
    // ends, and its destructor would otherwise delete the finished document.
    spool.finished_ = true;
    return m;
}

std::string page_file_name(std::uint32_t number) { return fmt::format("p{:04}.png", number); }

std::optional<std::uint32_t> parse_page_file_number(std::string_view name) {
    if (!name.starts_with('p')) return std::nullopt;
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string_view digits = name.substr(1, dot - 1);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
        // Tested after each digit, so value is below 2^32 before the next step and the 64-bit
        // product cannot wrap, however long the name is.
        if (value > 0xFFFF'FFFFull) return std::nullopt;
    }
    return std::uint32_t(value);
}

namespace {

// sums[i] += row[i], sixteen bytes at a time.
void add_row(std::uint32_t* sums, const std::uint8_t* row, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // Interleaving with zero widens without sign: 16 bytes become two groups of eight 16-bit
    // values, then four groups of four 32-bit values, still in order. The unaligned loads accept
    // any address.
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        const __m128i low = _mm_unpacklo_epi8(bytes, zero);
        const __m128i high = _mm_unpackhi_epi8(bytes, zero);
        const __m128i parts[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                                  _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)};
        for (int k = 0; k < 4; ++k) {
            auto* at = reinterpret_cast<__m128i*>(sums + i + 4 * std::size_t(k));
            _mm_storeu_si128(at, _mm_add_epi32(_mm_loadu_si128(at), parts[k]));
        }
    }
#endif
    // Takes what is left of the row, or all of it without SSE2. A row of 1001 pixels has 4004
    // bytes: 250 vectors and 4 bytes here.
    for (; i < n; ++i) sums[i] += row[i];
}

}  // namespace

image::Image thumbnail_fit_240(const image::Image& src) {
    const std::uint32_t longer = std::max(src.width, src.height);
    if (longer <= 240) return src;
    const double factor = 240.0 / double(longer);
    const auto clamp = [](double v) {
        return std::uint32_t(std::clamp<long long>(std::llround(v), 1, 240));
    };
    image::Image out;
    // The longer side becomes 240. The shorter one may round to nothing and is held at 1: 5000 x
    // 10 has the factor 0.048, so a height of 0.48 becomes 1.
    out.width = clamp(src.width * factor);
    out.height = clamp(src.height * factor);
    out.stride = std::size_t(out.width) * 4;
    out.pixels.resize(out.stride * out.height);
    // Each target pixel averages the source block it covers. The rows of a
    // block are first added up column by column (a loop the compiler runs
    // on whole vectors), then each block's columns.
    const std::size_t row_bytes = std::size_t(src.width) * 4;
    // One sum for each channel of each source column. 32 bits hold 255 times 16,843,009 rows.
    std::vector<std::uint32_t> columns(row_bytes);
    for (std::uint32_t ty = 0; ty < out.height; ++ty) {
        const std::uint64_t y0 = std::uint64_t(ty) * src.height / out.height;
        const std::uint64_t y1 = std::max(y0 + 1, std::uint64_t(ty + 1) * src.height / out.height);
        std::fill(columns.begin(), columns.end(), 0u);
        std::uint32_t* const sums = columns.data();
        for (std::uint64_t y = y0; y < y1; ++y) add_row(sums, src.row(std::uint32_t(y)), row_bytes);
        std::uint8_t* px = out.row(ty);
        for (std::uint32_t tx = 0; tx < out.width; ++tx, px += 4) {
            // A block ends where the next begins, so no column is skipped or counted twice. With
            // 1001 columns onto 240, target column 0 takes source columns 0 to 3 and column 5
            // takes 20 to 24.
            const std::uint64_t x0 = std::uint64_t(tx) * src.width / out.width;
            const std::uint64_t x1 =
                std::max(x0 + 1, std::uint64_t(tx + 1) * src.width / out.width);
            std::uint64_t sum[4] = {0, 0, 0, 0};
            for (std::uint64_t x = x0; x < x1; ++x)
                for (int c = 0; c < 4; ++c) sum[c] += sums[x * 4 + c];
            const std::uint64_t n = (y1 - y0) * (x1 - x0);
            // Adding n / 2 rounds to the nearest value, halves upward: a sum of 7 over 2 pixels
            // gives (7 + 1) / 2 = 4, where plain division gives 3.
            for (int c = 0; c < 4; ++c) px[c] = std::uint8_t((sum[c] + n / 2) / n);
        }
    }
    return out;
}

DocResult<std::uint64_t> write_page_png(const fs::path& path, const image::Image& image) {
    auto png = encode_page_png(image);
    if (!png) return std::unexpected(png.error());
    return write_new_file(path, as_chars(*png));
}

}  // namespace quillex::document
