#include "shared/pdf_worker/pdf_worker.hpp"

#include <Catalog.h>
#include <Error.h>
#include <ErrorCodes.h>
#include <GlobalParams.h>
#include <Object.h>
#include <PDFDoc.h>
#include <Page.h>
#include <SplashOutputDev.h>
#include <Stream.h>
#include <UTF.h>
#include <XRef.h>
#include <fmt/format.h>
#include <goo/gmem.h>
#include <splash/SplashBitmap.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "quillex/platform/files.hpp"
#include "quillex/platform/system.hpp"
#include "shared/pdf/channel.hpp"
#include "shared/pdf/pdf_text.hpp"
#include "shared/text/text.hpp"

namespace quillex::pdf {
namespace {

using Bytes = std::shared_ptr<const std::string>;
using Kind = PdfFailure::Kind;

PdfFailure failure(Kind kind, std::string message = {}) { return {kind, std::move(message)}; }

bool is_blank(unsigned char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

std::string clean_title(const std::string& raw) {
    std::string out;
    for (std::size_t pos = 0; pos < raw.size();) {
        char32_t c = text::next_code_point(raw, pos);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) c = U' ';
        std::string piece;
        text::append_utf8(piece, c);
        if (out.size() + piece.size() > 8192) break;
        out += piece;
    }
    return std::string(text::trim_unicode_space(out));
}

// A PDF text string (UTF-16 after its byte order mark, PDFDocEncoding
// otherwise) as UTF-8.
std::string utf8_of_text_string(const GooString& text) {
    Unicode* code_points = nullptr;
    const int count = TextStringToUCS4(text.toStr(), &code_points);
    std::string out;
    for (int i = 0; i < count; ++i) text::append_utf8(out, static_cast<char32_t>(code_points[i]));
    gfree(code_points);
    return out;
}

void silence_poppler() {
    // Poppler reports syntax trouble on standard error; the worker's output
    // is its replies only.
    setErrorCallback([](ErrorCategory, Goffset, const char*) {});
}

// Poppler's fonts and character tables, made once for the process.
void start_poppler() {
    static std::once_flag once;
    std::call_once(once, [] {
        silence_poppler();
        globalParams = std::make_unique<GlobalParams>();
    });
}

// A document as Poppler loaded it. `locked`: the password was refused,
// and only the file's trailer and its encryption entry can be read.
struct Loaded {
    std::unique_ptr<PDFDoc> doc;
    bool locked = false;
    // Set once Poppler has rebuilt the cross references of a damaged
    // file, which it may do while it loads or later, as it reads objects.
    std::shared_ptr<bool> rebuilt;
};

// The document refers to `bytes`, which must outlive it. Every password
// reaches Poppler here, whichever client sent it. Nothing when the bytes are
// no PDF that Poppler can read.
std::optional<Loaded> load_document(std::string_view bytes, const std::string& password) {
    start_poppler();
    const std::optional<GooString> usable(std::in_place, pdf_library_password(password));
    auto rebuilt = std::make_shared<bool>(false);
    auto* stream =
        new MemStream(bytes.data(), 0, static_cast<Goffset>(bytes.size()), Object(objNull));
    Loaded loaded;
    loaded.doc =
        std::make_unique<PDFDoc>(stream, usable, usable, nullptr, [rebuilt] { *rebuilt = true; });
    if (!loaded.doc->isOk()) {
        if (loaded.doc->getErrorCode() != errEncrypted) return std::nullopt;
        loaded.locked = true;
    }
    loaded.rebuilt = std::move(rebuilt);
    return loaded;
}

struct Permissions {
    std::optional<bool> can_print, can_copy;
};

// Printing and copying as the standard security handler's `P` and `R`
// grant them, whatever password opened the file: an empty owner password
// opens everything to Poppler, yet the file still says what it allows.
// Unknown unless the encryption entry is the standard handler's with both
// numbers.
Permissions encryption_permissions(PDFDoc& doc) {
    Permissions out;
    XRef* xref = doc.getXRef();
    if (!xref || !xref->getTrailerDict() || !xref->getTrailerDict()->isDict()) return out;
    const Object encrypt = xref->getTrailerDict()->dictLookup("Encrypt");
    if (!encrypt.isDict() || !encrypt.dictLookup("Filter").isName("Standard")) return out;
    const Object r = encrypt.dictLookup("R");
    const Object p = encrypt.dictLookup("P");
    if (!r.isInt() || !(p.isInt() || p.isInt64())) return out;
    // P is a 32-bit field; some writers store it unsigned.
    const auto bits = static_cast<std::uint32_t>(p.isInt() ? p.getInt() : p.getInt64());
    out.can_print = (bits & 4u) != 0 && (r.getInt() < 3 || (bits & 2048u) != 0);
    out.can_copy = (bits & 16u) != 0;
    return out;
}

// The objects the file keeps, as its cross references list them (in object
// streams too, which the byte scan cannot count), above `limit`.
bool more_objects_than(XRef& xref, int limit) {
    if (xref.getNumObjects() <= limit) return false;
    int kept = 0;
    for (int i = 0; i < xref.getNumObjects(); ++i) {
        const XRefEntryType type = xref.getEntry(i, false)->type;
        if ((type == xrefEntryUncompressed || type == xrefEntryCompressed) && ++kept > limit)
            return true;
    }
    return false;
}

bool has_encrypt_entry(PDFDoc& doc) {
    XRef* xref = doc.getXRef();
    return xref && xref->getTrailerDict() && xref->getTrailerDict()->isDict() &&
           !xref->getTrailerDict()->dictLookup("Encrypt").isNull();
}

// The page's MediaBox as the file writes it, on the page or inherited from
// its parents: Poppler puts a US-letter box in place of one that is missing
// or not four numbers, and normalises the corners, so the box it reports
// cannot tell a broken page from a letter page. False for a box whose width
// or height (upper corner less lower one) is not a finite number above zero;
// a page with no box at all keeps Poppler's letter size, as readers do.
bool media_box_usable(PDFDoc& doc, int page_number) {
    XRef* xref = doc.getXRef();
    const Ref* ref = doc.getCatalog()->getPageRef(page_number);
    if (!ref) return false;
    Object node = xref->fetch(*ref);
    std::set<int> seen;
    while (node.isDict()) {
        const Object box = node.dictLookup("MediaBox");
        if (!box.isNull()) {
            if (!box.isArray() || box.arrayGetLength() != 4) return false;
            double v[4];
            for (int i = 0; i < 4; ++i) {
                const Object n = box.arrayGet(i);
                if (!n.isNum()) return false;
                v[i] = n.getNum();
            }
            const double w = v[2] - v[0], h = v[3] - v[1];
            return std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0;
        }
        const Object& parent = node.dictLookupNF("Parent");
        if (!parent.isRef() || !seen.insert(parent.getRefNum()).second) break;
        node = xref->fetch(parent.getRef());
    }
    return true;
}

}  // namespace

std::expected<PdfInfo, PdfFailure> read_trailer_info(std::string_view bytes,
                                                     std::unique_ptr<PDFDoc>* keep);

namespace {

// Renderer thread -----------------------------------------------------------

// Poppler's RGB rendering of a page, turned into the reply's RGBA rows only
// as they are written, so the page is never held twice.
struct Rendered {
    std::unique_ptr<SplashBitmap> image;
    std::uint32_t width = 0, height = 0;
};
using RenderedPage = std::variant<Rendered, PdfFailure>;

struct RenderCommand {
    ChannelPtr<RenderedPage> reply;
    std::uint32_t page = 0, width = 0, height = 0;
};

struct RendererOpenError {
    enum class Kind { PasswordRequired, Unreadable, Other } kind = Kind::Other;
    std::string message;
};

struct OpenedDocument {
    std::vector<PdfPageBox> pages;
    // Permissions as the opened document's encryption states them.
    bool encrypted = false;
    Permissions permissions;
};
using OpenResult = std::variant<OpenedDocument, RendererOpenError>;

RenderedPage render_one(PDFDoc& doc, const RenderCommand& command, const PdfPageBox& box) {
    const auto failed = [&](std::string_view why) {
        return RenderedPage{PdfFailure::failed(
            fmt::format("Poppler could not render page {} ({}).", command.page + 1, why))};
    };
    const int number = static_cast<int>(command.page) + 1;
    if (!doc.getPage(number)) return failed("the page cannot be read");
    const bool turned = box.rotation % 180 != 0;
    const double seen_w = turned ? box.height : box.width;
    const double seen_h = turned ? box.width : box.height;
    // Splash renders RGB as it renders XRGB, to the same values, and a
    // quarter less memory to fill; the paper is opaque, so alpha is 255.
    SplashColor paper = {255, 255, 255};
    SplashOutputDev output(splashModeRGB8, 4, false, paper);
    output.setFontAntialias(true);
    output.setVectorAntialias(true);
    output.setFreeTypeHinting(false, false);
    output.startDoc(&doc);
    // Separate horizontal and vertical resolutions give exactly the size
    // asked for; rounding inside the renderer is absorbed when the rows are
    // written (rgba_rows).
    doc.displayPageSlice(&output, number, command.width * 72.0 / seen_w,
                         command.height * 72.0 / seen_h, 0, false, true, false, 0, 0,
                         static_cast<int>(command.width), static_cast<int>(command.height), nullptr,
                         nullptr, nullptr, nullptr, true);
    std::unique_ptr<SplashBitmap> image(output.takeBitmap());
    if (!image || !image->getDataPtr() || image->getMode() != splashModeRGB8)
        return failed("the renderer produced no image");
    return Rendered{std::move(image), command.width, command.height};
}

// Rows [first, last) of the page as RGBA, `width` * 4 bytes each, into `out`:
// the rendered pixels with alpha 255, and opaque white wherever the renderer
// delivered fewer rows or columns than asked for.
void rgba_rows(const Rendered& page, std::uint32_t first, std::uint32_t last, char* out) {
    const SplashBitmap& image = *page.image;
    const std::uint32_t rows = std::min<std::uint32_t>(std::max(image.getHeight(), 0), page.height);
    const std::uint32_t cols = std::min<std::uint32_t>(std::max(image.getWidth(), 0), page.width);
    const auto* data = reinterpret_cast<const char*>(image.getDataPtr());
    for (std::uint32_t y = first; y < last; ++y) {
        auto* dst = reinterpret_cast<std::uint8_t*>(out) + std::size_t(y - first) * page.width * 4;
        std::uint32_t x = 0;
        if (y < rows) {
            const auto* src = reinterpret_cast<const std::uint8_t*>(
                data + std::size_t(y) * static_cast<std::size_t>(image.getRowSize()));
            for (; x < cols; ++x, src += 3, dst += 4) {
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
                dst[3] = 255;
            }
        }
        std::memset(dst, 255, std::size_t(page.width - x) * 4);
    }
}

class Renderer {
  public:
    Renderer() = default;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;
    ~Renderer() {
        // Dropping the sender ends the thread after the command it serves.
        if (commands_) commands_->close();
        if (thread_.joinable()) thread_.join();
    }

    // `loaded` is the document as the inspection already parsed it, when
    // it opened without a password; the thread then need not parse again.
    static std::expected<std::unique_ptr<Renderer>, RendererOpenError> start(
        Bytes bytes, std::optional<std::string> password, OpenedDocument& opened,
        std::unique_ptr<PDFDoc> loaded = nullptr) {
        auto renderer = std::make_unique<Renderer>();
        renderer->commands_ = std::make_shared<Channel<RenderCommand>>();
        auto results = std::make_shared<Channel<OpenResult>>();
        try {
            renderer->thread_ = std::thread(run, std::move(bytes), password.value_or(""),
                                            std::move(loaded), results, renderer->commands_);
        } catch (const std::system_error& e) {
            return std::unexpected(RendererOpenError{
                RendererOpenError::Kind::Other,
                fmt::format("Could not start the PDF renderer thread ({}).", e.code().message())});
        }
        auto result = results->receive();
        if (!result) {
            return std::unexpected(
                RendererOpenError{RendererOpenError::Kind::Other, "The PDF renderer stopped."});
        }
        if (auto* error = std::get_if<RendererOpenError>(&*result)) return std::unexpected(*error);
        opened = std::get<OpenedDocument>(std::move(*result));
        return renderer;
    }

    // Nothing when the thread has gone.
    std::optional<RenderedPage> render(std::uint32_t page, std::uint32_t width,
                                       std::uint32_t height) {
        auto reply = std::make_shared<Channel<RenderedPage>>();
        if (!commands_->send({reply, page, width, height})) return std::nullopt;
        return reply->receive();
    }

  private:
    static void run(Bytes bytes, std::string password, std::unique_ptr<PDFDoc> loaded,
                    ChannelPtr<OpenResult> results, ChannelPtr<RenderCommand> commands) {
        platform::set_current_thread_name("pdf-render");
        const auto refuse = [&](RendererOpenError::Kind kind) {
            results->send(RendererOpenError{kind, {}});
            results->close();
        };
        std::unique_ptr<PDFDoc> doc = std::move(loaded);
        if (!doc) {
            auto fresh = load_document(*bytes, password);
            if (!fresh) return refuse(RendererOpenError::Kind::Unreadable);
            if (fresh->locked) return refuse(RendererOpenError::Kind::PasswordRequired);
            doc = std::move(fresh->doc);
        }
        OpenedDocument opened;
        opened.encrypted = doc->isEncrypted() || has_encrypt_entry(*doc);
        opened.permissions = encryption_permissions(*doc);
        const int count = std::max(doc->getNumPages(), 0);
        for (int i = 1; i <= count; ++i) {
            Page* page = doc->getPage(i);
            if (!page || !media_box_usable(*doc, i))
                return refuse(RendererOpenError::Kind::Unreadable);
            const PDFRectangle* box = page->getCropBox();
            const std::uint32_t rotation =
                static_cast<std::uint32_t>(((page->getRotate() % 360) + 360) % 360);
            opened.pages.push_back({0, 0, box->x2 - box->x1, box->y2 - box->y1, rotation});
        }
        const std::vector<PdfPageBox> boxes = opened.pages;
        results->send(std::move(opened));
        results->close();
        while (auto command = commands->receive()) {
            RenderedPage answer =
                command->page < boxes.size()
                    ? render_one(*doc, *command, boxes[command->page])
                    : RenderedPage{PdfFailure::failed(fmt::format(
                          "The PDF has no page {}.", std::uint64_t(command->page) + 1))};
            command->reply->send(std::move(answer));
            command->reply->close();
        }
    }

    ChannelPtr<RenderCommand> commands_;
    std::thread thread_;
};

// The worker's slots -------------------------------------------------------

struct StagedPdf {
    Bytes bytes;
    PdfInfo info;
    std::unique_ptr<PDFDoc> loaded;
};

struct OpenPdf {
    std::unique_ptr<Renderer> renderer;
    std::vector<PdfPageBox> pages;
    PdfInfo info;
    TextPolicy policy = TextPolicy::full;
};

std::expected<OpenPdf, PdfFailure> open_pdf_in_renderer(const Bytes& bytes, PdfInfo info,
                                                        std::optional<std::string> password,
                                                        std::unique_ptr<PDFDoc> loaded) {
    if (password && password->empty()) password.reset();
    if (info.can_print == false) return std::unexpected(failure(Kind::restricted));
    OpenedDocument opened;
    std::unique_ptr<Renderer> renderer;
    bool with_password = false;
    const auto map_error = [](const RendererOpenError& e, bool password_given) {
        switch (e.kind) {
            case RendererOpenError::Kind::PasswordRequired:
                return failure(password_given ? Kind::wrongPassword : Kind::needsPassword);
            case RendererOpenError::Kind::Unreadable:
                return failure(Kind::corrupt);
            default:
                return failure(Kind::unsupported, e.message);
        }
    };
    bool try_password = false;
    if (info.needs_password == true) {
        if (!password) return std::unexpected(failure(Kind::needsPassword));
        if (pdf_prescan_limits(*bytes)) {
            auto doc = load_document(*bytes, *password);
            if (doc && doc->locked) return std::unexpected(failure(Kind::wrongPassword));
        }
        try_password = true;
    } else {
        auto started = Renderer::start(bytes, std::nullopt, opened, std::move(loaded));
        if (started) {
            renderer = std::move(*started);
        } else if (started.error().kind == RendererOpenError::Kind::PasswordRequired) {
            if (!info.needs_password.has_value() && password)
                try_password = true;
            else
                return std::unexpected(failure(Kind::needsPassword));
        } else {
            return std::unexpected(map_error(started.error(), false));
        }
    }
    if (try_password) {
        auto started = Renderer::start(bytes, password, opened);
        if (!started) return std::unexpected(map_error(started.error(), true));
        renderer = std::move(*started);
        with_password = true;
        // Permissions the inspection could not read before the password
        // opened the document come from the opened document.
        if (!info.encrypted) info.encrypted = opened.encrypted;
        if (!info.can_print && opened.encrypted) info.can_print = opened.permissions.can_print;
        if (!info.can_copy && opened.encrypted) info.can_copy = opened.permissions.can_copy;
        if (info.can_print == false) return std::unexpected(failure(Kind::restricted));
    }
    if (opened.pages.empty()) return std::unexpected(failure(Kind::corrupt));
    info.page_count =
        static_cast<std::uint32_t>(std::min<std::size_t>(opened.pages.size(), 4'294'967'295u));
    TextPolicy policy = TextPolicy::full;
    if (info.can_copy == false) {
        policy = TextPolicy::noText;
    } else if ((!info.can_copy.has_value() || !info.can_print.has_value()) && with_password &&
               info.encrypted != false) {
        return std::unexpected(failure(Kind::restricted));
    }
    return OpenPdf{std::move(renderer), std::move(opened.pages), std::move(info), policy};
}

PdfWorkerReply pdf_opened_reply(std::expected<OpenPdf, PdfFailure> outcome,
                                std::optional<OpenPdf>& slot) {
    if (!outcome) return ErrorReply{outcome.error()};
    OpenedReply reply;
    reply.info = outcome->info;
    reply.policy = outcome->policy;
    for (const PdfPageBox& box : outcome->pages) {
        if (box.rotation % 180 != 0)
            reply.pages.emplace_back(box.height, box.width);
        else
            reply.pages.emplace_back(box.width, box.height);
    }
    slot.reset();
    slot = std::move(*outcome);
    return reply;
}

// Streams ------------------------------------------------------------------

class Input {
  public:
    explicit Input(int fd) : fd_(fd), buffer_(1 << 16) {}
    enum class Status { ok, end_at_start, end_inside, error };
    Status read_exact(char* out, std::size_t n) {
        std::size_t done = 0;
        while (done < n) {
            if (pos_ == len_) {
                // Large payloads go straight into their buffer.
                if (n - done >= buffer_.size()) {
                    const ssize_t got = ::read(fd_, out + done, n - done);
                    if (got < 0 && errno == EINTR) continue;
                    if (got < 0) return Status::error;
                    if (got == 0) return done == 0 ? Status::end_at_start : Status::end_inside;
                    done += static_cast<std::size_t>(got);
                    continue;
                }
                const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
                if (got < 0 && errno == EINTR) continue;
                if (got < 0) return Status::error;
                if (got == 0) return done == 0 ? Status::end_at_start : Status::end_inside;
                pos_ = 0;
                len_ = static_cast<std::size_t>(got);
            }
            const std::size_t take = std::min(n - done, len_ - pos_);
            std::memcpy(out + done, buffer_.data() + pos_, take);
            pos_ += take;
            done += take;
        }
        return Status::ok;
    }

  private:
    int fd_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0, len_ = 0;
};

class Output {
  public:
    explicit Output(int fd) : fd_(fd), buffer_(new char[kSize]) {}
    bool write(std::string_view bytes) {
        if (used_ + bytes.size() > kSize && !flush()) return false;
        if (bytes.size() > kSize) return platform::write_all(fd_, bytes).has_value();
        std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
        return true;
    }
    // A rendered page's RGBA rows, made in the buffer a band at a time.
    bool write_rows(const Rendered& page) {
        const std::size_t row_bytes = std::size_t(page.width) * 4;
        const std::uint32_t band =
            static_cast<std::uint32_t>(std::max<std::size_t>(kSize / row_bytes, 1));
        for (std::uint32_t y = 0; y < page.height;) {
            const std::uint32_t last = std::min(page.height, y + band);
            const std::size_t size = std::size_t(last - y) * row_bytes;
            if (used_ + size > kSize && !flush()) return false;
            if (size > kSize) {
                std::string rows(size, '\0');
                rgba_rows(page, y, last, rows.data());
                if (!platform::write_all(fd_, rows)) return false;
            } else {
                rgba_rows(page, y, last, buffer_.get() + used_);
                used_ += size;
            }
            y = last;
        }
        return true;
    }
    bool flush() {
        if (used_ == 0) return true;
        const bool ok =
            platform::write_all(fd_, std::string_view(buffer_.get(), used_)).has_value();
        used_ = 0;
        return ok;
    }

  private:
    static constexpr std::size_t kSize = 1'048'576;
    int fd_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
};

int request_loop(Input& in, Output& out, std::optional<StagedPdf>& staged,
                 std::optional<OpenPdf>& open) {
    while (true) {
        char prefix[4];
        const Input::Status status = in.read_exact(prefix, 4);
        if (status == Input::Status::end_at_start) return 0;
        if (status != Input::Status::ok) return 2;
        std::uint32_t length = 0;
        for (int k = 3; k >= 0; --k) length = (length << 8) | static_cast<unsigned char>(prefix[k]);
        if (length > kMaxRequestBody) return 2;  // frame above the size cap
        std::string body(length, '\0');
        if (length > 0 && in.read_exact(body.data(), length) != Input::Status::ok) return 2;
        auto request = decode_request(body);
        if (!request) return 2;

        Bytes payload;
        std::uint64_t payload_size = 0;
        if (auto* r = std::get_if<InspectRequest>(&*request)) payload_size = r->bytes;
        if (auto* r = std::get_if<OpenRequest>(&*request)) payload_size = r->bytes;
        if (std::holds_alternative<InspectRequest>(*request) ||
            std::holds_alternative<OpenRequest>(*request)) {
            if (payload_size > kMaxPdfBytes) return 2;
            auto bytes = std::make_shared<std::string>(payload_size, '\0');
            if (payload_size > 0 && in.read_exact(bytes->data(), payload_size) != Input::Status::ok)
                return 2;
            payload = std::move(bytes);
        }

        PdfWorkerReply reply = ErrorReply{};
        std::optional<Rendered> pixels;
        if (std::holds_alternative<InspectRequest>(*request)) {
            staged.reset();
            std::unique_ptr<PDFDoc> loaded;
            auto info = read_trailer_info(*payload, &loaded);
            if (info) {
                staged = StagedPdf{payload, *info, std::move(loaded)};
                reply = InspectedReply{*info};
            } else {
                reply = ErrorReply{info.error()};
            }
        } else if (auto* r = std::get_if<OpenRequest>(&*request)) {
            open.reset();
            staged.reset();
            std::unique_ptr<PDFDoc> loaded;
            auto info = read_trailer_info(*payload, &loaded);
            if (!info && info.error().kind != Kind::corrupt) {
                reply = ErrorReply{info.error()};
            } else {
                reply = pdf_opened_reply(open_pdf_in_renderer(payload, info.value_or(PdfInfo{}),
                                                              r->password, std::move(loaded)),
                                         open);
            }
        } else if (auto* r = std::get_if<OpenStagedRequest>(&*request)) {
            open.reset();
            if (!staged) {
                reply = ErrorReply{PdfFailure::failed("No inspected PDF is staged in the worker.")};
            } else {
                StagedPdf taken = std::move(*staged);
                staged.reset();
                reply = pdf_opened_reply(open_pdf_in_renderer(taken.bytes, taken.info, r->password,
                                                              std::move(taken.loaded)),
                                         open);
            }
        } else if (auto* r = std::get_if<RenderRequest>(&*request)) {
            if (!open) {
                reply = ErrorReply{PdfFailure::failed("No PDF is open in the worker.")};
            } else if (r->page >= open->pages.size()) {
                reply = ErrorReply{PdfFailure::failed(
                    fmt::format("The PDF has no page {}.", std::uint64_t(r->page) + 1))};
            } else if (auto size = fit_render_size(open->pages[r->page], r->dpi); !size) {
                reply = ErrorReply{size.error()};
            } else {
                auto rendered = open->renderer->render(r->page, size->width, size->height);
                if (!rendered) {
                    reply = ErrorReply{PdfFailure::failed("The PDF renderer stopped.")};
                } else if (auto* bad = std::get_if<PdfFailure>(&*rendered)) {
                    reply = ErrorReply{*bad};
                } else {
                    auto& image = std::get<Rendered>(*rendered);
                    if (image.width != size->width || image.height != size->height) {
                        reply = ErrorReply{PdfFailure::failed(
                            "The PDF renderer returned a page of the wrong size.")};
                    } else {
                        reply = RenderedReply{size->width, size->height, size->dpi};
                        pixels = std::move(image);
                    }
                }
            }
        } else {
            if (!open)
                reply = ErrorReply{PdfFailure::failed("No PDF is open in the worker.")};
            else
                reply = TextReply{};
        }

        const std::string encoded = encode_reply(reply);
        if (encoded.size() > 4'294'967'295u) return 2;  // frame too large
        if (!out.write(frame_prefix(encoded.size())) || !out.write(encoded)) return 2;
        if (pixels && !out.write_rows(*pixels)) return 2;
        if (!out.flush()) return 2;
    }
}

}  // namespace

bool pdf_token_boundary(std::optional<std::uint8_t> byte) {
    if (!byte) return true;
    constexpr std::string_view boundaries = "\t\n\f\r %()/<>[]{}";
    return boundaries.find(static_cast<char>(*byte)) != std::string_view::npos;
}

std::expected<void, PdfFailure> pdf_prescan_limits(std::string_view bytes) {
    const std::size_t n = bytes.size();
    if (n > kMaxPdfBytes) return std::unexpected(failure(Kind::tooLarge));
    if (n < 5) return std::unexpected(failure(Kind::corrupt));
    const std::size_t head = bytes.substr(0, std::min<std::size_t>(n, 1024)).find("%PDF-");
    if (head == std::string_view::npos) return std::unexpected(failure(Kind::corrupt));
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // The byte at `i`, none past either end.
    const auto byte_at = [&](std::size_t i) -> std::optional<std::uint8_t> {
        if (i >= n) return std::nullopt;
        return at(i);
    };
    const auto delimiter_after = [&](std::size_t end) { return pdf_token_boundary(byte_at(end)); };
    std::uint64_t object_streams = 0, streams = 0, objects = 0;
    for (std::size_t i = 0; i < n;) {
        if (at(i) == '/' && bytes.compare(i, 7, "/ObjStm") == 0 && delimiter_after(i + 7)) {
            ++object_streams;
            i += 7;
            continue;
        }
        if (at(i) == 's' && bytes.compare(i, 6, "stream") == 0 &&
            pdf_token_boundary(i == 0 ? std::nullopt : byte_at(i - 1)) && delimiter_after(i + 6)) {
            ++streams;
            i += 6;
            continue;
        }
        if (at(i) == 'o' && bytes.compare(i, 3, "obj") == 0 && delimiter_after(i + 3) && i > 0 &&
            is_blank(at(i - 1))) {
            std::size_t j = i;
            while (j > 0 && is_blank(at(j - 1))) --j;
            if (j > 0 && at(j - 1) >= '0' && at(j - 1) <= '9') {
                ++objects;
                i += 3;
                continue;
            }
        }
        ++i;
    }
    if (object_streams > 5000 || streams > 250'000 || objects > 1'000'000)
        return std::unexpected(failure(Kind::tooLarge));
    return {};
}

std::expected<PdfInfo, PdfFailure> pdf_read_trailer_info(std::string_view bytes) {
    return read_trailer_info(bytes, nullptr);
}

std::expected<PdfInfo, PdfFailure> read_trailer_info(std::string_view bytes,
                                                     std::unique_ptr<PDFDoc>* keep) {
    if (auto ok = pdf_prescan_limits(bytes); !ok) return std::unexpected(ok.error());
    auto loaded = load_document(bytes, "");
    if (!loaded) return std::unexpected(failure(Kind::corrupt));
    PDFDoc& doc = *loaded->doc;
    if (doc.getXRef() && more_objects_than(*doc.getXRef(), 1'000'000))
        return std::unexpected(failure(Kind::tooLarge));
    PdfInfo info;
    const Permissions permissions = encryption_permissions(doc);
    if (loaded->locked) {
        // The empty password was tried and refused; what the file allows
        // is still written in its encryption entry.
        info.encrypted = true;
        info.needs_password = true;
        info.can_print = permissions.can_print;
        info.can_copy = permissions.can_copy;
        return info;
    }
    if (doc.isEncrypted() || has_encrypt_entry(doc)) {
        info.encrypted = true;
        info.needs_password = false;
        info.can_print = permissions.can_print;
        info.can_copy = permissions.can_copy;
    } else {
        info.encrypted = false;
    }
    // Every page the tree lists must be one Poppler can read (a tree that
    // lists itself has a count and no page): the file is read the same way
    // here as when it is opened.
    const int count = std::max(doc.getNumPages(), 0);
    for (int i = 1; i <= count; ++i)
        if (!doc.getPage(i)) return std::unexpected(failure(Kind::corrupt));
    // A tree without a page is a document of no page, unless Poppler had to
    // rebuild a damaged file to find it (a cut-off file): that is no
    // readable PDF, as opening it says too.
    if (count == 0 && *loaded->rebuilt) return std::unexpected(failure(Kind::corrupt));
    info.page_count = static_cast<std::uint32_t>(count);
    if (std::unique_ptr<GooString> title = doc.getDocInfoStringEntry("Title")) {
        const std::string cleaned = clean_title(utf8_of_text_string(*title));
        if (!cleaned.empty()) info.title = cleaned;
    }
    if (keep) *keep = std::move(loaded->doc);
    return info;
}

std::expected<RenderSize, PdfFailure> fit_render_size(const PdfPageBox& box, double dpi) {
    const bool turned = box.rotation % 180 != 0;
    const double w = turned ? box.height : box.width;
    const double h = turned ? box.width : box.height;
    if (!std::isfinite(w) || !std::isfinite(h) || !(w > 0) || !(h > 0))
        return std::unexpected(failure(Kind::corrupt));
    const double requested = std::isfinite(dpi) ? std::clamp(dpi, 1.0, 600.0) : 150.0;
    const double limit =
        std::min({2'359'296.0 / w, 1'179'576.0 / h, 72.0 * std::sqrt(64'000'000.0 / (w * h))});
    const double effective = std::min(requested, limit);
    double fw = 0, fh = 0;
    if (requested > limit) {
        fw = std::floor(w * effective / 72 + 0.000001);
        fh = std::floor(h * effective / 72 + 0.000001);
    } else {
        fw = std::round(w * effective / 72);
        fh = std::round(h * effective / 72);
    }
    std::uint64_t width = static_cast<std::uint64_t>(std::clamp(fw, 1.0, 4'294'967'295.0));
    std::uint64_t height = static_cast<std::uint64_t>(std::clamp(fh, 1.0, 4'294'967'295.0));
    while (!(width <= 32768 && height <= 16383 && width * height <= 64'000'000)) {
        if (width >= std::max<std::uint64_t>(height, 2))
            --width;
        else
            --height;
    }
    return RenderSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                      effective};
}

namespace {

// Memory that runs out at the worker's bound ends the worker with its own
// exit, so the client can say so: Poppler allocates with operator new,
// whose failure comes here, and with malloc, whose failure (ENOMEM) it
// answers with abort().
[[noreturn]] void out_of_memory() { ::_exit(kWorkerOutOfMemoryExit); }

void on_abort(int) {
    if (errno == ENOMEM) out_of_memory();
    std::signal(SIGABRT, SIG_DFL);
    std::raise(SIGABRT);
}

}  // namespace

int run_pdf_render_worker(int in_fd, int out_fd) {
    // A peer that has gone makes writes fail, which ends the loop with 2.
    std::signal(SIGPIPE, SIG_IGN);
    std::set_new_handler(out_of_memory);
    std::signal(SIGABRT, on_abort);
    start_poppler();
    Output out(out_fd);
    if (!out.write(kWorkerIdentity) || !out.flush()) return 2;
    Input in(in_fd);
    std::optional<StagedPdf> staged;
    std::optional<OpenPdf> open;
    const int code = request_loop(in, out, staged, open);
    staged.reset();
    open.reset();
    out.flush();
    return code;
}

}  // namespace quillex::pdf
