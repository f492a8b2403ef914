// How a window command's argument record is declared once: a table of
// (key, member) pairs, from which the dispatcher decodes the call before the
// body runs and the TypeScript generator writes the front end's types.
//
//   struct OpenLocationArgs { std::string location; };
//   constexpr auto arg_fields(For<OpenLocationArgs>) {
//       return fields(arg("location", &OpenLocationArgs::location));
//   }
//
// A std::optional member is an optional argument (absent or null: empty);
// any other member is required. Fields are read in table order, the first
// failure ending the call with command_args' texts. Nothing here is linked
// by the generator except what it calls: decoding is instantiated only in the
// dispatcher, the type names only in the generator.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/shell/command_args.hpp"
#include "app/shell/command_ts.hpp"

namespace quillex::shell {

template <class T>
struct For {};

// A command without arguments: whatever the call carries is not read.
struct NoArgs {};
// A command whose body reads the call itself: a raw byte body.
struct RawBody {};

// Answer shapes that are not a record.
struct Unit {};   // null
struct Bytes {};  // raw bytes
// The answer of a command that always refuses on this desktop (or in this
// build): it never answers a value.
struct Never {};
// A record answered with its keys in ascending order (its value form), where
// the front end has always had them so but the record's own table keeps the
// order of a file it is also written to.
template <class T>
struct SortedKeys {
    T value;
};
template <class T>
inline constexpr bool is_sorted_keys = false;
template <class T>
inline constexpr bool is_sorted_keys<SortedKeys<T>> = true;

// Null once done, or the failure's text.
inline Reply<Unit> done_or_refused(const std::expected<void, std::string>& done) {
    if (!done) return refusal(done.error());
    return Unit{};
}

// A one-way channel argument ("__CHANNEL__:<id>"); the body opens it.
struct ChannelArg {
    json::Value value;
};

// Field readers: the default reads the member's type; the others are
// command_args' readers of values whose texts are their own.
struct ReadDefault {};
struct ReadSaveTarget {
    static constexpr std::string_view ts = "unknown";
    static auto read(const Call& call, std::string_view key) { return arg_save_target(call, key); }
};
struct ReadInlineCopy {
    static constexpr std::string_view ts = "{ sourceDataUrl: string; annotations: unknown[] }";
    static auto read(const Call& call, std::string_view key) { return arg_inline_copy(call, key); }
};
struct ReadU32Pair {
    static constexpr std::string_view ts = "[number, number]";
    static auto read(const Call& call, std::string_view key) {
        return arg_optional_u32_pair(call, key);
    }
};
struct ReadUploadProfile {
    static constexpr std::string_view ts = "unknown";
    static auto read(const Call& call, std::string_view key) {
        return arg_upload_profile(call, key);
    }
};

template <class R, class T, class Reader = ReadDefault>
struct ArgField {
    using Record = R;
    using Type = T;
    using ReaderType = Reader;
    std::string_view key;
    T R::*member;
    // The TypeScript type when the member's own type does not say it
    // (a record of another subsystem); empty: derived from the member type.
    std::string_view ts = {};
};

template <class R, class T>
constexpr ArgField<R, T> arg(std::string_view key, T R::*member, std::string_view ts = {}) {
    return {key, member, ts};
}
template <class Reader, class R, class T>
constexpr ArgField<R, T, Reader> arg_read(std::string_view key, T R::*member) {
    return {key, member, Reader::ts};
}

// A field the body reads from the call itself (in an order or a manner of its
// own): declared for the front end's types only, never decoded.
template <class R, class T>
struct BodyField {
    using Record = R;
    using Type = T;
    std::string_view key;
    std::string_view ts = {};
};
template <class T, class R>
constexpr BodyField<R, T> read_by_body(std::string_view key, std::string_view ts = {}) {
    return {key, ts};
}

template <class... F>
constexpr auto fields(F... f) {
    return std::tuple<F...>(f...);
}

constexpr auto arg_fields(For<NoArgs>) { return std::tuple<>(); }

template <class T>
inline constexpr bool is_optional_arg = false;
template <class T>
inline constexpr bool is_optional_arg<std::optional<T>> = true;

// Decoding --------------------------------------------------------------------

// `Out` is the record or one that extends it with more fields.
template <class Out, class R, class T, class Reader>
ArgResult<void> decode_field(const Call& call, const ArgField<R, T, Reader>& field, Out& out) {
    T& target = out.*field.member;
    if constexpr (!std::is_same_v<Reader, ReadDefault>) {
        auto read = Reader::read(call, field.key);
        if (!read) return std::unexpected(std::move(read.error()));
        target = std::move(*read);
    } else if constexpr (std::is_same_v<T, ChannelArg>) {
        auto found = lookup_required(call, field.key);
        if (!found) return std::unexpected(std::move(found.error()));
        target.value = **found;
    } else if constexpr (is_optional_arg<T>) {
        auto read = arg_optional<typename T::value_type>(call, field.key);
        if (!read) return std::unexpected(std::move(read.error()));
        target = std::move(*read);
    } else {
        auto read = arg_required<T>(call, field.key);
        if (!read) return std::unexpected(std::move(read.error()));
        target = std::move(*read);
    }
    return {};
}

// The record of a call, or the text of its first argument that cannot be read.
template <class R>
ArgResult<R> decode_args(const Call& call) {
    R out{};
    ArgResult<void> status;
    std::apply(
        [&](const auto&... field) {
            // Stops at the first failure, as reading by hand did.
            ((status = status ? decode_field(call, field, out) : status), ...);
        },
        arg_fields(For<R>{}));
    if (!status) return std::unexpected(std::move(status.error()));
    return out;
}

// TypeScript names ------------------------------------------------------------

template <class T>
inline constexpr bool is_vector_arg = false;
template <class T, class A>
inline constexpr bool is_vector_arg<std::vector<T, A>> = true;

// A type the JSON records describe (a value, a list of them, a record or an
// enumeration with its table).
template <class T>
constexpr bool has_json_shape() {
    if constexpr (std::is_same_v<T, bool> || std::is_arithmetic_v<T> ||
                  std::is_same_v<T, std::string> || std::is_same_v<T, json::Value> ||
                  std::is_same_v<T, json::FloatForm>) {
        return true;
    } else if constexpr (is_optional_arg<T> || is_vector_arg<T>) {
        return has_json_shape<typename T::value_type>();
    } else if constexpr (json::detail::is_string_map<T>) {
        return has_json_shape<typename T::mapped_type>();
    } else if constexpr (json::detail::json_tuple<T>) {
        return []<class... E>(std::type_identity<std::tuple<E...>>) {
            return (has_json_shape<E>() && ...);
        }(std::type_identity<T>{});
    } else if constexpr (json::detail::json_variant<T>) {
        return requires { json_union(json::For<T>{}); };
    } else if constexpr (std::is_enum_v<T>) {
        return requires { json_enum(json::For<T>{}); };
    } else {
        return requires { json_record(json::For<T>{}); };
    }
}

// The TypeScript type of a value as the command reads it, or as its answer
// is written.
template <class T>
std::string ts_type(Direction direction = Direction::read) {
    if constexpr (is_optional_arg<T>) {
        return ts_type<typename T::value_type>(direction);
    } else if constexpr (is_sorted_keys<T>) {
        return ts_type<decltype(T::value)>(direction);
    } else if constexpr (has_json_shape<T>()) {
        return ts_of_shape(json::shape_of<T>(), direction);
    } else if constexpr (is_vector_arg<T>) {
        return ts_type<typename T::value_type>(direction) + "[]";
    } else if constexpr (std::is_same_v<T, ChannelArg>) {
        return "{ readonly id: number }";
    } else if constexpr (std::is_same_v<T, Unit>) {
        return "null";
    } else if constexpr (std::is_same_v<T, Never>) {
        return "never";
    } else if constexpr (std::is_same_v<T, Bytes>) {
        return "ArrayBuffer";
    } else {
        return "unknown";
    }
}

// One field as the generator writes it.
struct FieldText {
    std::string_view key;
    std::string type;
    bool optional;
};

template <class R>
std::vector<FieldText> describe_args() {
    std::vector<FieldText> out;
    std::apply(
        [&](const auto&... field) {
            (out.push_back(FieldText{
                 field.key,
                 field.ts.empty() ? ts_type<typename std::remove_cvref_t<decltype(field)>::Type>()
                                  : std::string(field.ts),
                 is_optional_arg<typename std::remove_cvref_t<decltype(field)>::Type>}),
             ...);
        },
        arg_fields(For<R>{}));
    return out;
}

}  // namespace quillex::shell
