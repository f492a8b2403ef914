/*
 * Turns the extension's JSON messages into typed values and the bridge's replies into framed JSON.
 * Reading takes two passes: the first finds the `type` member, the second reads the object through
 * the record of that kind. The same records write a message back to text, so both directions share
 * one list of fields. The kinds are tied together by position: kind_names, the alternatives of
 * ExtensionMessage and the numbered branches in read_kind and message_value must keep the same
 * order. Replies go the other way only, from a Response through response_text to write_response.
 */
#include "bridge/protocol.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "quillex/platform/files.hpp"
#include "shared/cli_ipc/frame.hpp"
#include "shared/image/base64.hpp"

namespace quillex::bridge {

namespace {
// Indexed by the numeric value of ErrorCode, so the order must follow the enumerators. The
// compiler catches a thirteenth name but not two swapped ones, and a name left out would leave an
// empty string at the end.
constexpr std::array<std::string_view, 12> wire_names = {
    "version",     "origin",     "bad_message", "sequence", "too_large", "checksum",
    "app_missing", "app_failed", "timeout",     "aborted",  "busy",      "unsupported"};
// The same order as wire_names, entry for entry.
constexpr std::array<std::string_view, 12> enumerator_names = {
    "Version",    "Origin",    "BadMessage", "Sequence", "TooLarge", "Checksum",
    "AppMissing", "AppFailed", "Timeout",    "Aborted",  "Busy",     "Unsupported"};
}  // namespace

// There is no range check: `code` must be one of the enumerators, as a value cast from another
// number could index past the table.
std::string_view wire_name(ErrorCode code) { return wire_names[static_cast<std::size_t>(code)]; }
std::string_view enumerator_name(ErrorCode code) {
    return enumerator_names[static_cast<std::size_t>(code)];
}

// Built on first use and shared from then on; the For argument carries no data and only selects
// the overload. The names double as the keys of last-seen.json, so renaming one here makes the
// next update drop the entries stored under the old name.
const json::Enumeration<Browser>& json_enum(json::For<Browser>) {
    static const json::Enumeration<Browser> e("Browser", {{"chrome", Browser::chrome},
                                                          {"edge", Browser::edge},
                                                          {"chromium", Browser::chromium},
                                                          {"brave", Browser::brave},
                                                          {"vivaldi", Browser::vivaldi},
                                                          {"opera", Browser::opera},
                                                          {"arc", Browser::arc},
                                                          {"firefox", Browser::firefox},
                                                          {"other", Browser::other}});
    return e;
}
const json::Enumeration<TileMime>& json_enum(json::For<TileMime>) {
    static const json::Enumeration<TileMime> e(
        "TileMime", {{"image/png", TileMime::png}, {"image/jpeg", TileMime::jpeg}});
    return e;
}
namespace {

// Like the records below, this one serves read_kind for reading and message_value for writing, so
// a field added here takes effect in both. The `type` member is not listed, because it belongs to
// the message as a whole and is handled by those two.
const json::Record<Hello>& hello_record() {
    static const auto r = json::Record<Hello>("Hello")
                              .field("v", &Hello::v)
                              .field("ext", &Hello::ext)
                              .field("browser", &Hello::browser)
                              .closed();
    return r;
}
const json::Record<Begin>& begin_record() {
    static const auto r = json::Record<Begin>("Begin")
                              .field("job", &Begin::job)
                              .field("seq", &Begin::seq)
                              .field("source", &Begin::source)
                              .field("engine", &Begin::engine)
                              .field("createdAt", &Begin::createdAt)
                              .field("output", &Begin::output)
                              .field("sections", &Begin::sections)
                              .closed();
    return r;
}
const json::Record<Section>& section_record() {
    static const auto r = json::Record<Section>("Section")
                              .field("job", &Section::job)
                              .field("seq", &Section::seq)
                              .field("index", &Section::index)
                              .field("title", &Section::title)
                              .field("url", &Section::url)
                              .field("dpr", &Section::dpr)
                              .field("zoom", &Section::zoom)
                              .field("viewport", &Section::viewport)
                              .field("doc", &Section::doc)
                              .field("viewportClip", &Section::viewportClip)
                              .field("docCrop", &Section::docCrop)
                              .closed();
    return r;
}
const json::Record<Tile>& tile_record() {
    static const auto r = json::Record<Tile>("Tile")
                              .field("job", &Tile::job)
                              .field("seq", &Tile::seq)
                              .field("section", &Tile::section)
                              .field("x", &Tile::x)
                              .field("y", &Tile::y)
                              .field("w", &Tile::w)
                              .field("h", &Tile::h)
                              .field("masked", &Tile::masked)
                              .field("mime", &Tile::mime)
                              .field("data", &Tile::data)
                              .closed();
    return r;
}
const json::Record<Source>& source_record() {
    static const auto r = json::Record<Source>("Source")
                              .field("job", &Source::job)
                              .field("seq", &Source::seq)
                              .field("section", &Source::section)
                              .field("mime", &Source::mime)
                              .field("role", &Source::role)
                              .field("total", &Source::total)
                              .field("offset", &Source::offset)
                              .field("last", &Source::last)
                              .field("sha256", &Source::sha256)
                              .field("data", &Source::data)
                              .closed();
    return r;
}
const json::Record<Layer>& layer_record() {
    static const auto r = json::Record<Layer>("Layer")
                              .field("job", &Layer::job)
                              .field("seq", &Layer::seq)
                              .field("section", &Layer::section)
                              .field("text", &Layer::text)
                              .field("links", &Layer::links)
                              .closed();
    return r;
}
const json::Record<Commit>& commit_record() {
    static const auto r = json::Record<Commit>("Commit")
                              .field("job", &Commit::job)
                              .field("seq", &Commit::seq)
                              .field("tiles", &Commit::tiles)
                              .closed();
    return r;
}
const json::Record<Abort>& abort_record() {
    static const auto r =
        json::Record<Abort>("Abort").field("job", &Abort::job).field("seq", &Abort::seq).closed();
    return r;
}

// A name's position is the index of its alternative in ExtensionMessage: `tile` is at 3, and
// branch 3 below uses tile_record. A new kind needs its place in the variant, here and in both
// chains of branches.
constexpr std::array<std::string_view, 8> kind_names = {"hello",  "begin", "section", "tile",
                                                        "source", "layer", "commit",  "abort"};

template <std::size_t I = 0>
json::Status read_kind(std::size_t kind, const json::Input& in, ExtensionMessage& out) {
    // Ends the recursion; without the bound, the alternative after the last one would be looked up
    // and the code would not compile.
    if constexpr (I < std::variant_size_v<ExtensionMessage>) {
        if (kind != I) return read_kind<I + 1>(kind, in, out);
        using T = std::variant_alternative_t<I, ExtensionMessage>;
        T value{};
        json::Status s;
        const json::Embedding embedding{"type", 1, kind_names[I]};
        // These must be `if constexpr`: `value` has a single type in each instantiation, and the
        // other records would not accept it.
        if constexpr (I == 0) s = hello_record().read_embedded(in, embedding, value);
        if constexpr (I == 1) s = begin_record().read_embedded(in, embedding, value);
        if constexpr (I == 2) s = section_record().read_embedded(in, embedding, value);
        if constexpr (I == 3) s = tile_record().read_embedded(in, embedding, value);
        if constexpr (I == 4) s = source_record().read_embedded(in, embedding, value);
        if constexpr (I == 5) s = layer_record().read_embedded(in, embedding, value);
        if constexpr (I == 6) s = commit_record().read_embedded(in, embedding, value);
        if constexpr (I == 7) s = abort_record().read_embedded(in, embedding, value);
        // `out` is assigned only after a complete read, so a failed one leaves no half-filled
        // message behind.
        if (s) out = std::move(value);
        return s;
    } else {
        // Not reached from read_message, which passes only positions it found in kind_names.
        return {};
    }
}

// Carries the result and the error state through the untyped pointer that the JSON reader hands to
// its callback.
struct ReadContext {
    ExtensionMessage message;
    bool field_fault = false;  // a fault inside the selected kind: no place
};

// Picks the kind first and reads the fields afterwards, so `type` may stand anywhere among the
// members, even after a tile's data.
json::Status read_message(ReadContext& context, const json::Input& in) {
    if (in.kind() != json::Kind::object)
        return std::unexpected(in.invalid_type("internally tagged enum ExtensionMessage"));
    std::optional<std::size_t> kind;
    // The scan runs on after `type` is found, which is how a second `type` is noticed and refused,
    // even if it repeats the same name.
    json::Status scanned = in.for_each_member([&](const json::Input::Member& m) -> json::Status {
        if (m.key != "type") return {};
        if (kind) return std::unexpected(m.key_error(json::duplicate_field("type")));
        if (m.value.kind() != json::Kind::string)
            return std::unexpected(m.value.invalid_type("variant identifier"));
        const std::string_view name = m.value.as_string();
        for (std::size_t i = 0; i < kind_names.size(); ++i)
            if (kind_names[i] == name) kind = i;
        // `kind` was empty on entry to this member, so being empty here means that no name
        // matched.
        if (!kind) return std::unexpected(m.value.error(json::unknown_variant(name, kind_names)));
        return {};
    });
    if (!scanned) return scanned;
    if (!kind) return std::unexpected(in.error_after(json::missing_field("type")));
    // Set before the read, since it is the read that may fail. Faults found earlier, such as a
    // missing or unknown `type`, return before this point and keep their line and column.
    context.field_fault = true;
    return read_kind(*kind, in.with_null_name(json::NullName::unit_value), context.message);
}

}  // namespace

// The pointer leads into `message` itself: it is valid only while that message lives and is not
// reassigned. A hello belongs to no job and gives null.
const std::string* message_job(const ExtensionMessage& message) {
    return std::visit(
        [](const auto& m) -> const std::string* {
            if constexpr (std::is_same_v<std::decay_t<decltype(m)>, Hello>)
                return nullptr;
            else
                return &m.job;
        },
        message);
}

// A hello has no sequence number and gives 0, so the value alone does not tell a hello from a
// message that carries 0; message_job does.
std::uint64_t message_seq(const ExtensionMessage& message) {
    return std::visit(
        [](const auto& m) -> std::uint64_t {
            if constexpr (std::is_same_v<std::decay_t<decltype(m)>, Hello>)
                return 0;
            else
                return m.seq;
        },
        message);
}

// Every failure comes back as BadMessage with the reader's own text.
BridgeResult<ExtensionMessage> read_extension_message(std::string_view frame) {
    ReadContext context;
    json::Status s = json::detail::read_text(
        frame, &context,
        [](void* c, const json::Input& in) {
            // The lambda captures nothing and gets its state through the pointer, so `context` has
            // to outlive the call; it does, as a local of this function.
            return read_message(*static_cast<ReadContext*>(c), in);
        },
        127);
    if (!s) {
        json::Error error = std::move(s.error());
        if (context.field_fault) {
            // Once a kind was selected, the error is reported without its place in the text.
            error.line.reset();
            error.column.reset();
        }
        return fail(ErrorCode::BadMessage, error.to_string());
    }
    // The explicit move is needed because a member of a local is not moved on return by itself;
    // without it, the base64 text of a tile would be copied.
    return std::move(context.message);
}

namespace {

template <std::size_t I = 0>
json::Value message_value(const ExtensionMessage& message) {
    if constexpr (I < std::variant_size_v<ExtensionMessage>) {
        if (message.index() != I) return message_value<I + 1>(message);
        const auto& value = std::get<I>(message);
        json::Value fields;
        if constexpr (I == 0) fields = hello_record().make_value(value);
        if constexpr (I == 1) fields = begin_record().make_value(value);
        if constexpr (I == 2) fields = section_record().make_value(value);
        if constexpr (I == 3) fields = tile_record().make_value(value);
        if constexpr (I == 4) fields = source_record().make_value(value);
        if constexpr (I == 5) fields = layer_record().make_value(value);
        if constexpr (I == 6) fields = commit_record().make_value(value);
        if constexpr (I == 7) fields = abort_record().make_value(value);
        // Added after the fields, since the records do not know it. Its place in the text does not
        // depend on that, as the keys of a Value come out sorted: an abort is written as `job`,
        // `seq`, `type`.
        fields.as_object().insert_or_assign("type", json::Value(kind_names[I]));
        return fields;
    } else {
        return {};
    }
}

}  // namespace

std::string extension_message_text(const ExtensionMessage& message) {
    return json::write_compact(message_value(message));
}

// The length is tested first so that a cut-off text gets its own message: 7 characters are refused
// here, 8 go on to the decoder. An empty text passes this test, as 0 is a multiple of 4.
BridgeResult<std::vector<std::uint8_t>> decode_base64_data(std::string_view text) {
    if (text.size() % 4 != 0)
        return fail(ErrorCode::BadMessage, "Base64 data has a length that is not a multiple of 4.");
    auto bytes = image::base64_decode(text);
    if (!bytes) return fail(ErrorCode::BadMessage, "Data is not valid canonical base64.");
    return std::move(*bytes);
}

std::expected<std::string, std::string> response_text(const Response& response) {
    json::Writer w;
    w.begin_object();
    // The last branch takes whatever is not one of the three types named before it. A new kind of
    // reply needs its own branch ahead of it, or it is either written as an error or fails to
    // compile for want of the fields used there.
    std::visit(
        [&w](const auto& r) {
            using T = std::decay_t<decltype(r)>;
            // The limits travel with the greeting, so the extension can learn them from the host
            // before it sends a job.
            if constexpr (std::is_same_v<T, HelloReply>) {
                w.field("type", "hello")
                    .field("v", protocol_version)
                    .field("host", host_version)
                    .field("app", r.app_found ? "found" : "missing")
                    .field("maxMessageBytes", std::uint64_t{max_message_bytes})
                    .field("maxJobBytes", max_job_bytes);
            } else if constexpr (std::is_same_v<T, AckReply>) {
                w.field("type", "ack").field("job", r.job).field("seq", r.seq);
            } else if constexpr (std::is_same_v<T, AcceptedReply>) {
                w.field("type", "accepted").field("job", r.job).field("documentId", r.documentId);
            } else {
                // The `job` key is present even when the error belongs to no job; its value is
                // null then.
                w.field("type", "error").key("job");
                if (r.job)
                    w.value(*r.job);
                else
                    w.value(nullptr);
                w.field("code", wire_name(r.code)).field("message", r.message);
            }
        },
        response);
    w.end_object();
    std::string text = w.take();
    // Measures the JSON text alone, before write_response frames it. A text of exactly the limit
    // still passes.
    if (text.size() > max_reply_bytes) return std::unexpected("Reply exceeds 64 KiB.");
    return text;
}

// A reply that is too long is refused before anything is written, so the stream stays intact and
// the caller can still send another one.
std::expected<void, std::string> write_response(int fd, const Response& response) {
    auto text = response_text(response);
    if (!text) return std::unexpected(text.error());
    // Length and text in one write, so the browser never sees half a frame.
    if (auto written = platform::write_all(fd, cli_ipc::encode_frame(*text)); !written)
        return std::unexpected(written.error().text());
    return {};
}

}  // namespace quillex::bridge
