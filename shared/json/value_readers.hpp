// Readers of single JSON values with the reader's messages: strict flags,
// texts, unsigned integers and enumerations taken from a parsed Value. The
// settings record and the records embedded in it (recording profiles,
// background presets, upload destinations) read their fields with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shared/json/json.hpp"

namespace quillex::json::values {

template <class T>
using Result = std::expected<T, std::string>;

inline Result<bool> read_flag(const json::Value& v) {
    if (v.is_bool()) return v.as_bool();
    return std::unexpected(json::invalid_type(v, "a boolean"));
}

inline Result<std::string> read_text(const json::Value& v) {
    if (v.is_string()) return v.as_string();
    return std::unexpected(json::invalid_type(v, "a string"));
}

// null is absent; otherwise a string.
inline Result<std::optional<std::string>> read_optional_text(const json::Value& v) {
    if (v.is_null()) return std::optional<std::string>{};
    auto text = read_text(v);
    if (!text) return std::unexpected(text.error());
    return std::optional<std::string>(std::move(*text));
}

// A JSON integer within T's range. Out-of-range and negative integers are a
// wrong value, anything else a wrong type; `name` is "u8", "u16", "u32", "u64".
template <class T>
Result<T> read_unsigned(const json::Value& v, std::string_view name) {
    if (v.kind() == json::Kind::unsigned_integer) {
        const std::uint64_t n = *v.as_u64();
        if (n <= std::numeric_limits<T>::max()) return static_cast<T>(n);
        return std::unexpected(json::invalid_value(v, name));
    }
    if (v.kind() == json::Kind::negative_integer)
        return std::unexpected(json::invalid_value(v, name));
    return std::unexpected(json::invalid_type(v, name));
}

inline Result<std::uint32_t> read_u32(const json::Value& v) {
    return read_unsigned<std::uint32_t>(v, "u32");
}

// null is absent; otherwise a u32.
inline Result<std::optional<std::uint32_t>> read_optional_u32(const json::Value& v) {
    if (v.is_null()) return std::optional<std::uint32_t>{};
    auto n = read_u32(v);
    if (!n) return std::unexpected(n.error());
    return std::optional<std::uint32_t>(*n);
}

// An enumeration given as its name in a string, or as an object whose only
// key is the name and whose value is null. Gives the index into `names`
// (declaration order). With a fallback, an unknown name gives the fallback;
// without one it is the unknown-variant error.
inline Result<std::size_t> read_variant(const json::Value& v,
                                        std::span<const std::string_view> names,
                                        std::optional<std::size_t> fallback = std::nullopt) {
    const std::string* name = nullptr;
    const json::Value* payload = nullptr;
    if (v.is_string()) {
        name = &v.as_string();
    } else if (v.is_object()) {
        const json::Object& o = v.as_object();
        if (o.size() != 1)
            return std::unexpected(json::invalid_value("map", "map with a single key"));
        name = &o.begin()->first;
        payload = &o.begin()->second;
    } else {
        return std::unexpected(json::invalid_type(v, "string or map"));
    }
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == *name) index = i;
    if (!index) {
        if (!fallback) return std::unexpected(json::unknown_variant(*name, names));
        index = fallback;
    }
    if (payload && !payload->is_null())
        return std::unexpected(json::invalid_type(*payload, "unit"));
    return *index;
}

// The same, where the value was buffered inside a tagged record: there an
// enumeration may also come as its index in `names`.
inline Result<std::size_t> read_variant_or_index(const json::Value& v,
                                                 std::span<const std::string_view> names) {
    if (v.kind() != json::Kind::unsigned_integer) return read_variant(v, names);
    const std::uint64_t index = *v.as_u64();
    if (index < names.size()) return static_cast<std::size_t>(index);
    return std::unexpected(
        json::invalid_value(v, "variant index 0 <= i < " + std::to_string(names.size())));
}

// The same, for an enumeration type E whose values are the indexes.
template <class E>
Result<E> read_enum(const json::Value& v, std::span<const std::string_view> names,
                    std::optional<E> fallback = std::nullopt) {
    std::optional<std::size_t> fb;
    if (fallback) fb = static_cast<std::size_t>(*fallback);
    auto index = read_variant(v, names, fb);
    if (!index) return std::unexpected(index.error());
    return static_cast<E>(*index);
}

// Reads `object[key]` into `field` when the key is present. Does nothing once
// `error` holds a message, and keeps the first failure there, so a record's
// fields can be read in a row and checked once.
template <class T, class Read>
void read_present(const json::Value& object, std::string_view key, T& field, Read read,
                  std::string& error) {
    if (!error.empty()) return;
    const json::Value* v = object.find(key);
    if (!v) return;
    auto r = read(*v);
    if (r)
        field = std::move(*r);
    else
        error = r.error();
}

template <class E>
std::string_view enum_name(E value, std::span<const std::string_view> names) {
    return names[static_cast<std::size_t>(value)];
}

}  // namespace quillex::json::values
