// The JSON reader under every record reader: what it reads, written in
// either form, reads back as the same value and writes the same text again.
//
// A number kept as its text (beyond a double's range or 64 bits) is written
// as it stood. A whole double of 9e15 or more that fits in 64 bits is written in its
// shortest form, which has no fraction and so reads back as an integer of
// the same value: numbers compare by value once either side is a double.
#include <cstddef>
#include <cstdint>

#include "shared/json/json.hpp"
#include "shared/text/text.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using namespace quillex;

namespace {

bool same_value(const json::Value& a, const json::Value& b) {
    if (a.is_number() && b.is_number())
        return a.is_integer() && b.is_integer() ? a == b : a.as_double() == b.as_double();
    if (a.kind() != b.kind()) return false;
    if (a.is_array()) {
        const json::Array &x = a.as_array(), &y = b.as_array();
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!same_value(x[i], y[i])) return false;
        return true;
    }
    if (a.is_object()) {
        const json::Object &x = a.as_object(), &y = b.as_object();
        if (x.size() != y.size()) return false;
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
            if (i->first != j->first || !same_value(i->second, j->second)) return false;
        return true;
    }
    return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    for (const int variant : {0, 1, 2}) {
        json::ParseOptions options;
        options.reject_duplicate_keys = variant == 1;
        options.keep_number_text = variant == 2;
        auto value = json::parse(text, options);
        if (!value) continue;
        for (const json::Style style : {json::Style::compact, json::Style::indented}) {
            const std::string written = json::write(*value, style);
            auto again = json::parse(written, options);
            QUILLEX_FUZZ_CHECK(again.has_value(), written);
            QUILLEX_FUZZ_CHECK(same_value(*again, *value), written);
            QUILLEX_FUZZ_CHECK(json::write(*again, style) == written, written);
        }
    }
    // The input's bytes as a key and a text: what is written is JSON that
    // reads back, with the bytes in their readable form.
    const std::string bytes(text);
    const std::string shown = text::to_valid_utf8(bytes);
    const std::string written = json::write_compact(json::Object{{bytes, json::Value(bytes)}});
    auto back = json::parse(written);
    QUILLEX_FUZZ_CHECK(back.has_value(), written);
    QUILLEX_FUZZ_CHECK(*back == json::Value(json::Object{{shown, json::Value(shown)}}), written);
    return 0;
}
