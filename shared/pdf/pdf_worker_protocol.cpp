/*
 * Turns the requests and replies exchanged with the PDF worker into JSON objects and back, and
 * makes the length prefix that precedes a body. A string member, `op` in requests and `reply` in
 * replies, names the kind, and the variant's alternative decides what else is written. Decoding is
 * strict: an unknown or repeated member, a missing required one or a wrong type gives nothing
 * instead of a partly filled message. Encoder and decoder must therefore change together. The
 * functions keep no state between calls.
 */
#include "shared/pdf/pdf_worker_protocol.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <set>

#include "shared/json/number_pair.hpp"
#include "shared/text/text.hpp"

namespace quillex::pdf {
namespace {

using Object = json::Object;

// The index is the numeric value of PdfFailure::Kind, as reading and writing cast between the two,
// so the order must follow the enum. The first five names stand alone; the last two carry a
// message, which is what the bound 5 in read_pdf_failure relies on.
constexpr std::array<std::string_view, 7> kFailureNames = {
    "needsPassword", "wrongPassword", "restricted", "corrupt", "tooLarge", "unsupported", "failed"};
// Indexed by the value of TextPolicy in the same way.
constexpr std::array<std::string_view, 3> kPolicyNames = {"full", "noText", "visibleOnly"};

// Finds members that do not belong, not ones that are missing: callers check for those themselves.
// {"op":"inspect"} passes here and is refused later for want of `bytes`.
bool only_members(const Object& object, std::initializer_list<std::string_view> allowed) {
    for (const auto& [key, value] : object) {
        bool known = false;
        for (std::string_view name : allowed) known |= key == name;
        if (!known) return false;
    }
    return true;
}

// Takes a null pointer for an absent member, so callers can pass a lookup's result directly. Other
// kinds of number are refused, not converted, and so is a value above `max`: with 4,294,967,295 as
// the limit, 4,294,967,296 gives nothing.
std::optional<std::uint64_t> read_u64(const json::Value* v, std::uint64_t max) {
    if (!v || v->kind() != json::Kind::unsigned_integer) return std::nullopt;
    const auto n = v->as_u64();
    if (!n || *n > max) return std::nullopt;
    return n;
}

// Absent and null both mean "not given"; nothing when the type is wrong.
template <class T, class Read>
bool read_optional(const Object& object, std::string_view key, std::optional<T>& out, Read read) {
    const auto it = object.find(key);
    // `out` is left as it was, so it should come in empty for "not given" to show.
    if (it == object.end() || it->second.is_null()) return true;
    auto value = read(it->second);
    if (!value) return false;
    out = std::move(*value);
    return true;
}

// Gives nothing for another type instead of converting it, the form read_optional expects of its
// reader.
std::optional<bool> as_bool(const json::Value& v) {
    if (!v.is_bool()) return std::nullopt;
    return v.as_bool();
}
std::optional<std::string> as_string(const json::Value& v) {
    if (!v.is_string()) return std::nullopt;
    return v.as_string();
}

// An unknown value is written as null, which keeps it apart from false; read_optional turns it
// back into an empty optional.
void write_optional_bool(json::Writer& w, std::string_view key, const std::optional<bool>& v) {
    w.key(key);
    v ? w.value(*v) : w.value(nullptr);
}

// The keys must match the list in read_pdf_info, which refuses the whole object over a key it does
// not know.
void write_info(json::Writer& w, const PdfInfo& info) {
    w.begin_object();
    w.key("pageCount");
    info.page_count ? w.value(std::uint64_t(*info.page_count)) : w.value(nullptr);
    write_optional_bool(w, "encrypted", info.encrypted);
    write_optional_bool(w, "needsPassword", info.needs_password);
    write_optional_bool(w, "canPrint", info.can_print);
    write_optional_bool(w, "canCopy", info.can_copy);
    w.key("title");
    info.title ? w.value(*info.title) : w.value(nullptr);
    w.end_object();
}

// A kind without a message becomes a plain string such as "corrupt"; the two with one become an
// object with a single member, such as {"failed":"text"}.
void write_failure(json::Writer& w, const PdfFailure& failure) {
    const std::string_view name = kFailureNames[static_cast<std::size_t>(failure.kind)];
    if (failure.kind == PdfFailure::Kind::unsupported || failure.kind == PdfFailure::Kind::failed) {
        w.begin_object();
        w.field(name, failure.message);
        w.end_object();
    } else {
        w.value(name);
    }
}

void write_optional_string(json::Writer& w, std::string_view key,
                           const std::optional<std::string>& v) {
    w.key(key);
    v ? w.value(*v) : w.value(nullptr);
}

std::optional<json::Value> parse_object(std::string_view body) {
    json::ParseOptions options;
    // Otherwise a body like {"op":"open","op":"render"} would depend on which of the two the
    // parser keeps.
    options.reject_duplicate_keys = true;
    auto value = json::parse(body, options);
    if (!value || !value->is_object()) return std::nullopt;
    return std::move(*value);
}

// A missing tag and one that is not a string are the same to the callers: both make the message
// invalid.
std::optional<std::string> tag_of(const Object& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->second.is_string()) return std::nullopt;
    return it->second.as_string();
}

}  // namespace

// A long password is shortened to the limit and is no error here.
std::string pdf_library_password(std::string password) {
    return text::cut_at_character(std::move(password), kMaxPdfPasswordBytes);
}

std::string pdf_error_message(const PdfFailure& failure) {
    switch (failure.kind) {
        case PdfFailure::Kind::needsPassword:
            return "This PDF needs a password.";
        case PdfFailure::Kind::wrongPassword:
            return "The password does not open this PDF.";
        case PdfFailure::Kind::restricted:
            return "This PDF's permissions forbid printing, so quillex does not render its pages.";
        case PdfFailure::Kind::corrupt:
            return "This file is not a readable PDF.";
        case PdfFailure::Kind::tooLarge:
            return "This PDF is too large.";
        // The kinds left are unsupported and failed, which bring their own text.
        default:
            return failure.message;
    }
}

// The sides are checked before the product, so the multiplication cannot overflow. The area counts
// besides the sides: 8000 x 8000 is exactly 64,000,000 and passes, 8001 x 8000 is 64,008,000 and
// does not. read_answer sizes its pixel buffer on the strength of this.
bool rendered_size_ok(std::uint64_t width, std::uint64_t height, double dpi) {
    return width >= 1 && width <= 32768 && height >= 1 && height <= 16383 &&
           width * height <= 64'000'000 && std::isfinite(dpi) && dpi > 0;
}

// Every member may be absent, so {} is valid and gives an info in which nothing is known. A member
// of the wrong type refuses the whole object.
std::optional<PdfInfo> read_pdf_info(const json::Value& value) {
    if (!value.is_object()) return std::nullopt;
    const Object& o = value.as_object();
    if (!only_members(o,
                      {"pageCount", "encrypted", "needsPassword", "canPrint", "canCopy", "title"}))
        return std::nullopt;
    PdfInfo info;
    // Read in 64 bits and narrowed below, once the limit in the reader has shown that it fits 32.
    std::optional<std::uint64_t> count;
    const bool ok =
        read_optional(o, "pageCount", count,
                      [](const json::Value& v) { return read_u64(&v, 4'294'967'295u); }) &&
        read_optional(o, "encrypted", info.encrypted, as_bool) &&
        read_optional(o, "needsPassword", info.needs_password, as_bool) &&
        read_optional(o, "canPrint", info.can_print, as_bool) &&
        read_optional(o, "canCopy", info.can_copy, as_bool) &&
        read_optional(o, "title", info.title, as_string);
    if (!ok) return std::nullopt;
    if (count) info.page_count = static_cast<std::uint32_t>(*count);
    return info;
}

// Accepts three forms: a name, a position, or an object whose single member is the name. For
// corrupt these are "corrupt", 3 and {"corrupt":null}.
std::optional<PdfFailure> read_pdf_failure(const json::Value& value) {
    if (value.is_string()) {
        // Stops before the two kinds with a message, so a bare "failed" is refused: its text would
        // be missing.
        for (std::size_t i = 0; i < 5; ++i)
            if (kFailureNames[i] == value.as_string())
                return PdfFailure{static_cast<PdfFailure::Kind>(i), {}};
        return std::nullopt;
    }
    // A kind may also be given by its position; the two that carry a text
    // cannot be, as a position has no data.
    if (value.kind() == json::Kind::unsigned_integer) {
        const auto position = value.as_u64();
        if (!position || *position >= 5) return std::nullopt;
        return PdfFailure{static_cast<PdfFailure::Kind>(*position), {}};
    }
    // Exactly one member is required, which also makes it valid to dereference begin() below.
    if (!value.is_object() || value.as_object().size() != 1) return std::nullopt;
    const auto& [name, member] = *value.as_object().begin();
    for (std::size_t i = 0; i < kFailureNames.size(); ++i) {
        if (kFailureNames[i] != name) continue;
        // These kinds need their message, and it must be a string: {"failed":null} is refused.
        if (i >= 5) {
            if (!member.is_string()) return std::nullopt;
            return PdfFailure{static_cast<PdfFailure::Kind>(i), member.as_string()};
        }
        // For a kind without a message both null and an empty object stand for "no data".
        const bool no_data = member.is_null() || (member.is_object() && member.as_object().empty());
        if (!no_data) return std::nullopt;
        return PdfFailure{static_cast<PdfFailure::Kind>(i), {}};
    }
    return std::nullopt;
}

// Gives the body alone. The writer thread adds the prefix and sends the payload that `bytes`
// announces.
std::string encode_request(const PdfWorkerRequest& request) {
    json::Writer w;
    w.begin_object();
    // The branch is chosen at compile time by the request's type. The last one has no test of its
    // own and stands for TextRequest, so a new kind of request needs a branch before it.
    std::visit(
        [&](const auto& r) {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, InspectRequest>) {
                w.field("op", "inspect").field("bytes", r.bytes);
            } else if constexpr (std::is_same_v<T, OpenRequest>) {
                w.field("op", "open").field("bytes", r.bytes);
                write_optional_string(w, "password", r.password);
            } else if constexpr (std::is_same_v<T, OpenStagedRequest>) {
                w.field("op", "openStaged");
                write_optional_string(w, "password", r.password);
            } else if constexpr (std::is_same_v<T, RenderRequest>) {
                w.field("op", "render").field("page", r.page).field("dpi", r.dpi);
            } else {
                w.field("op", "text")
                    .field("page", r.page)
                    .field("width", r.width)
                    .field("height", r.height);
            }
        },
        request);
    w.end_object();
    return w.take();
}

// Writes the JSON part only: the pixels of a rendered reply are no part of the body.
std::string encode_reply(const PdfWorkerReply& reply) {
    json::Writer w;
    w.begin_object();
    std::visit(
        [&](const auto& r) {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, InspectedReply>) {
                w.field("reply", "inspected").key("info");
                write_info(w, r.info);
            } else if constexpr (std::is_same_v<T, OpenedReply>) {
                w.field("reply", "opened").key("info");
                write_info(w, r.info);
                w.field("policy", kPolicyNames[static_cast<std::size_t>(r.policy)]);
                w.key("pages").begin_array();
                // The one pair form of the app's documents: [612.0,792.0].
                for (const auto& [width, height] : r.pages)
                    w.value(json::number_pair(width, height));
                w.end_array();
            } else if constexpr (std::is_same_v<T, RenderedReply>) {
                // The width and height also tell the client how many raw bytes follow, four for
                // each pixel, so they must agree with what is sent after the body.
                w.field("reply", "rendered")
                    .field("width", r.width)
                    .field("height", r.height)
                    .field("dpi", r.dpi);
            } else if constexpr (std::is_same_v<T, TextReply>) {
                w.field("reply", "text").key("layer");
                // A page without text is written with a null layer, which decode_reply reads as an
                // empty optional.
                if (r.layer)
                    write_page_layer(w, *r.layer);
                else
                    w.value(nullptr);
            } else {
                // The last branch stands for ErrorReply and, like the one in encode_request, has
                // no test of its own.
                w.field("reply", "error").key("error");
                write_failure(w, r.error);
            }
        },
        reply);
    w.end_object();
    return w.take();
}

// The tag decides which members are allowed, so a member that fits one kind is refused in another.
// An unknown tag gives nothing.
std::optional<PdfWorkerRequest> decode_request(std::string_view body) {
    const auto value = parse_object(body);
    if (!value) return std::nullopt;
    const Object& o = value->as_object();
    const auto op = tag_of(o, "op");
    if (!op) return std::nullopt;
    // An absent member becomes a null pointer, so read_u64 treats it like a wrong type and one
    // test in the caller covers both.
    const auto u32 = [&](std::string_view key) {
        const auto it = o.find(key);
        return read_u64(it == o.end() ? nullptr : &it->second, 4'294'967'295u);
    };
    const auto u64 = [&](std::string_view key) {
        const auto it = o.find(key);
        return read_u64(it == o.end() ? nullptr : &it->second,
                        std::numeric_limits<std::uint64_t>::max());
    };
    if (*op == "inspect") {
        const auto bytes = u64("bytes");
        if (!only_members(o, {"op", "bytes"}) || !bytes) return std::nullopt;
        return InspectRequest{*bytes};
    }
    if (*op == "open" || *op == "openStaged") {
        const bool staged = *op == "openStaged";
        // A staged open carries no `bytes`, and giving it is refused as an unknown member.
        if (staged ? !only_members(o, {"op", "password"})
                   : !only_members(o, {"op", "bytes", "password"}))
            return std::nullopt;
        std::optional<std::string> password;
        if (!read_optional(o, "password", password, as_string)) return std::nullopt;
        if (staged) return OpenStagedRequest{std::move(password)};
        const auto bytes = u64("bytes");
        if (!bytes) return std::nullopt;
        return OpenRequest{*bytes, std::move(password)};
    }
    if (*op == "render") {
        const auto page = u32("page");
        const auto dpi = o.find("dpi");
        // The end test must come before the type test, which dereferences the iterator. Any JSON
        // number will do for the resolution; its range is not judged here.
        if (!only_members(o, {"op", "page", "dpi"}) || !page || dpi == o.end() ||
            !dpi->second.is_number())
            return std::nullopt;
        return RenderRequest{static_cast<std::uint32_t>(*page), dpi->second.as_double()};
    }
    if (*op == "text") {
        const auto page = u32("page"), width = u32("width"), height = u32("height");
        if (!only_members(o, {"op", "page", "width", "height"}) || !page || !width || !height)
            return std::nullopt;
        // The casts lose nothing, as u32 has already refused values above 32 bits.
        return TextRequest{static_cast<std::uint32_t>(*page), static_cast<std::uint32_t>(*width),
                           static_cast<std::uint32_t>(*height)};
    }
    return std::nullopt;
}

// When this gives nothing, read_answer ends the connection, so one malformed reply costs the
// client its worker.
std::optional<PdfWorkerReply> decode_reply(std::string_view body) {
    const auto value = parse_object(body);
    if (!value) return std::nullopt;
    const Object& o = value->as_object();
    const auto tag = tag_of(o, "reply");
    if (!tag) return std::nullopt;
    // The pointer leads into `value` and holds only as long as that object lives, so results are
    // copied or moved into the reply.
    const auto member = [&](std::string_view key) -> const json::Value* {
        const auto it = o.find(key);
        return it == o.end() ? nullptr : &it->second;
    };
    if (*tag == "inspected") {
        const json::Value* info = member("info");
        if (!only_members(o, {"reply", "info"}) || !info) return std::nullopt;
        auto read = read_pdf_info(*info);
        if (!read) return std::nullopt;
        return InspectedReply{std::move(*read)};
    }
    if (*tag == "opened") {
        const json::Value* info = member("info");
        const json::Value* policy = member("policy");
        const json::Value* pages = member("pages");
        if (!only_members(o, {"reply", "info", "policy", "pages"}) || !info || !policy || !pages ||
            !policy->is_string() || !pages->is_array())
            return std::nullopt;
        OpenedReply reply;
        auto read = read_pdf_info(*info);
        if (!read) return std::nullopt;
        reply.info = std::move(*read);
        bool known = false;
        // The name's position becomes the policy. An unknown name refuses the reply instead of
        // falling back to a default, which could grant more than the worker meant.
        for (std::size_t i = 0; i < kPolicyNames.size(); ++i)
            if (kPolicyNames[i] == policy->as_string()) {
                reply.policy = static_cast<TextPolicy>(i);
                known = true;
            }
        if (!known) return std::nullopt;
        // A page must be an array of exactly two numbers: [612.0,792.0] becomes 612 wide and 792
        // high. Zero or negative sides pass here and are refused in expect_opened_reply, as is an
        // empty list.
        for (const json::Value& page : pages->as_array()) {
            if (!page.is_array() || page.as_array().size() != 2 ||
                !page.as_array()[0].is_number() || !page.as_array()[1].is_number())
                return std::nullopt;
            reply.pages.emplace_back(page.as_array()[0].as_double(),
                                     page.as_array()[1].as_double());
        }
        return reply;
    }
    if (*tag == "rendered") {
        // Only the 32-bit range is checked here. The caps on a page's size are applied by
        // read_answer, before it allocates the pixels.
        const auto width = read_u64(member("width"), 4'294'967'295u);
        const auto height = read_u64(member("height"), 4'294'967'295u);
        const json::Value* dpi = member("dpi");
        if (!only_members(o, {"reply", "width", "height", "dpi"}) || !width || !height || !dpi ||
            !dpi->is_number())
            return std::nullopt;
        return RenderedReply{static_cast<std::uint32_t>(*width),
                             static_cast<std::uint32_t>(*height), dpi->as_double()};
    }
    if (*tag == "text") {
        if (!only_members(o, {"reply", "layer"})) return std::nullopt;
        TextReply reply;
        const json::Value* layer = member("layer");
        // An absent layer and a null one both mean that there is none, while a layer that cannot
        // be read refuses the whole reply.
        if (layer && !layer->is_null()) {
            auto read = page_layer_from_content(*layer);
            if (!read) return std::nullopt;
            reply.layer = std::move(*read);
        }
        return reply;
    }
    if (*tag == "error") {
        const json::Value* error = member("error");
        if (!only_members(o, {"reply", "error"}) || !error) return std::nullopt;
        // The failure is read in any of its three forms, though write_failure never writes the
        // position.
        auto failure = read_pdf_failure(*error);
        if (!failure) return std::nullopt;
        return ErrorReply{std::move(*failure)};
    }
    return std::nullopt;
}

// Writes four bytes, the lowest first: 300 is 0x12C and becomes 2C 01 00 00, which read_answer
// puts together again. Higher bits are dropped, so the length must be below 2^32.
std::string frame_prefix(std::size_t length) {
    std::string out(4, '\0');
    for (int k = 0; k < 4; ++k) out[k] = static_cast<char>((length >> (8 * k)) & 0xFF);
    return out;
}

}  // namespace quillex::pdf
