/*
 * Turns an outcome into the response JSON and back, and makes and checks request names. Reading is
 * strict first: only when that fails does parse_cli_response read the text again leniently, and
 * then just to tell whether the fault lies in the data alone. The lenient result is never returned
 * as the answer. Both directions use the same table of code names, so a code is written and read
 * with one spelling.
 */
#include "shared/cli_ipc/protocol.hpp"

#include <array>
#include <set>
#include <utility>

#include "shared/json/record.hpp"

namespace quillex::cli_ipc {

namespace {

// The size is fixed by hand, so a new code needs both an entry and a larger count. A code without
// an entry would be written as "failure"; a count larger than the list would leave an entry whose
// empty name matches an empty string.
constexpr std::array<std::pair<CliErrorCode, std::string_view>, 10> code_names{{
    {CliErrorCode::failure, "failure"},
    {CliErrorCode::cancelled, "cancelled"},
    {CliErrorCode::permission_denied, "permission_denied"},
    {CliErrorCode::app_unavailable, "app_unavailable"},
    {CliErrorCode::invalid_arguments, "invalid_arguments"},
    {CliErrorCode::restricted, "restricted"},
    {CliErrorCode::password_required, "password_required"},
    {CliErrorCode::wrong_password, "wrong_password"},
    {CliErrorCode::unsupported, "unsupported"},
    {CliErrorCode::too_large, "too_large"},
}};

// Written out because std::isalnum depends on the locale and is undefined for negative char
// values.
bool is_ascii_alphanumeric(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string_view error_code_name(CliErrorCode code) {
    for (const auto& [c, name] : code_names) {
        if (c == code) return name;
    }
    return "failure";
}

std::optional<CliErrorCode> error_code_from_name(std::string_view name) {
    for (const auto& [c, n] : code_names) {
        if (n == name) return c;
    }
    return std::nullopt;
}

std::string write_cli_response(const CliOutcome& outcome) {
    json::Writer w;
    w.begin_object();
    if (outcome) {
        w.field("status", "success");
        w.field("data", *outcome);
    } else {
        w.field("status", "error");
        w.key("data").begin_object();
        w.field("error", outcome.error().message);
        // A plain failure is written without a code, and read_response takes a missing code as
        // failure, so the value survives the round trip.
        if (outcome.error().code != CliErrorCode::failure)
            w.field("code", error_code_name(outcome.error().code));
        w.end_object();
    }
    w.end_object();
    return w.take();
}

namespace {

// The answer read from a value whose repeated keys are already gone.
std::expected<CliOutcome, std::string> read_response(const json::Value& parsed) {
    // Both point into `parsed` and own nothing. Status is judged before data, which settles the
    // error text when both are wrong.
    const json::Value* status = nullptr;
    const json::Value* data = nullptr;
    if (parsed.is_array()) {
        // The answer may also come as the pair [status, data].
        const json::Array& pair = parsed.as_array();
        if (pair.size() != 2)
            return std::unexpected(
                json::invalid_length(pair.size(), "struct CliResponse with 2 elements"));
        status = &pair[0];
        data = &pair[1];
    } else if (parsed.is_object()) {
        status = parsed.find("status");
        data = parsed.find("data");
    } else {
        return std::unexpected(json::invalid_type(parsed, "struct CliResponse"));
    }
    if (status == nullptr) return std::unexpected(json::missing_field("status"));
    if (!status->is_string()) return std::unexpected(json::invalid_type(*status, "a string"));
    static constexpr std::array<std::string_view, 2> statuses{"success", "error"};
    if (status->as_string() != "success" && status->as_string() != "error")
        return std::unexpected(json::unknown_variant(status->as_string(), statuses));
    if (data == nullptr) return std::unexpected(json::missing_field("data"));
    // The data of a success may be any JSON value, null included, and is not examined here.
    if (status->as_string() == "success") return CliOutcome(*data);
    if (!data->is_object())
        return std::unexpected(json::invalid_type(*data, "struct CliErrorData"));
    const json::Value* message = data->find("error");
    if (message == nullptr) return std::unexpected(json::missing_field("error"));
    if (!message->is_string()) return std::unexpected(json::invalid_type(*message, "a string"));
    CliError error{message->as_string(), CliErrorCode::failure};
    // An absent or null code means failure, but one that is not a string or not in the table
    // refuses the whole answer instead of being read as a plain failure.
    if (const json::Value* code = data->find("code"); code != nullptr && !code->is_null()) {
        std::optional<CliErrorCode> known =
            code->is_string() ? error_code_from_name(code->as_string()) : std::nullopt;
        if (!known) return std::unexpected(json::invalid_value(*code, "a CLI error code"));
        error.code = *known;
    }
    // Two layers: the outer value says that the answer could be read, the inner error is what it
    // reports. A malformed answer fills the outer error instead.
    return CliOutcome(std::unexpected(std::move(error)));
}

// Whether an object in `in`, at any depth, gives a key twice.
bool repeats_a_key(const json::Input& in) {
    bool found = false;
    if (in.kind() == json::Kind::array) {
        for (std::size_t i = 0; i < in.size() && !found; ++i) found = repeats_a_key(in.element(i));
    } else if (in.kind() == json::Kind::object) {
        // One set for each object: a key used again in a nested or neighbouring object is no
        // repeat. {"a":{"a":1}} passes, {"a":1,"a":2} does not.
        std::set<std::string, std::less<>> keys;
        (void)in.for_each_member([&](const json::Input::Member& m) -> json::Status {
            // `found` is assigned anew for each member, so the walk has to end at the first hit.
            // The error returned below serves only to stop it, and its result is dropped.
            found = !keys.emplace(m.key).second || repeats_a_key(m.value);
            return found ? json::Status(std::unexpected(json::Error{})) : json::Status();
        });
    }
    return found;
}

// Whether the answer `in` gives no key twice outside its data.
bool repeats_only_in_data(const json::Input& in) {
    // In the pair form the second element is the data, so only the status is searched.
    if (in.kind() == json::Kind::array) return in.size() == 2 && !repeats_a_key(in.element(0));
    std::set<std::string, std::less<>> keys;
    bool outside = false;
    (void)in.for_each_member([&](const json::Input::Member& m) -> json::Status {
        // A second "data" key counts as outside, because the key test comes before the name test.
        // So {"status":"success","data":{"x":1,"x":2}} repeats only in its data, while an answer
        // with two "data" members does not.
        outside = !keys.emplace(m.key).second || (m.key != "data" && repeats_a_key(m.value));
        return outside ? json::Status(std::unexpected(json::Error{})) : json::Status();
    });
    return !outside;
}

}  // namespace

std::expected<CliOutcome, ResponseFault> parse_cli_response(std::string_view bytes) {
    // A repeated key is refused: an answer must not say two things at once.
    json::ParseOptions options;
    options.reject_duplicate_keys = true;
    auto parsed = json::parse(bytes, options);
    if (parsed) {
        auto read = read_response(*parsed);
        if (!read) return std::unexpected(ResponseFault{std::move(read.error())});
        return std::move(*read);
    }
    // The reader's text, either way.
    ResponseFault fault{parsed.error().to_string()};
    // Read with the last of repeated keys, a success whose data alone
    // repeats a key is a readable answer with data its reader refuses.
    auto lenient = json::parse(bytes);
    // Text that fails even without the duplicate rule is broken in some other way, and the strict
    // reader's fault stands as it is.
    if (!lenient) return std::unexpected(std::move(fault));
    auto read = read_response(*lenient);
    // Goes on only for a success: the first test drops an answer of the wrong shape, the second
    // one that reports an error.
    if (!read || !*read) return std::unexpected(std::move(fault));
    (void)json::detail::read_text(bytes, &fault.in_data, [](void* in_data, const json::Input& in) {
        *static_cast<bool*>(in_data) = repeats_only_in_data(in);
        return json::Status();
    });
    return std::unexpected(std::move(fault));
}

bool is_valid_cli_request_name(std::string_view name) {
    // With length and prefix settled, what follows has a fixed size. Names are joined to the cli
    // folder as a path, and a tail of letters and digits alone cannot hold a slash or a dot.
    if (name.size() != request_name_length || !name.starts_with(request_name_prefix)) return false;
    for (char c : name.substr(request_name_prefix.size())) {
        if (!is_ascii_alphanumeric(c)) return false;
    }
    return true;
}

platform::IoResult<std::string> new_request_name(platform::RandomSource& random) {
    // The tail's length comes from the same two constants that is_valid_cli_request_name uses, so
    // changing either keeps both in step.
    auto tail =
        platform::random_alphanumeric(request_name_length - request_name_prefix.size(), random);
    if (!tail) return std::unexpected(tail.error());
    return std::string(request_name_prefix) + *tail;
}

}  // namespace quillex::cli_ipc
