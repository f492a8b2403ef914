// The bridge's reader of the browser's standard input: frames cut from the
// bytes join back into those bytes, and every message it accepts, written
// again through the same tables, reads back as the same text. Canonical
// base64 data decodes and encodes to itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "bridge/protocol.hpp"
#include "shared/image/base64.hpp"
#include "tests/fuzz/frame_input.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using namespace quillex;

namespace {

std::string framed(const std::string& body) {
    std::string out;
    const auto n = static_cast<std::uint32_t>(body.size());
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((n >> shift) & 0xff));
    return out + body;
}

void check_message(const std::string& body) {
    auto message = bridge::read_extension_message(body);
    if (!message) return;
    const std::string written = bridge::extension_message_text(*message);
    auto again = bridge::read_extension_message(written);
    QUILLEX_FUZZ_CHECK(again.has_value(),
                       again ? written : again.error().message + "\n  " + written);
    QUILLEX_FUZZ_CHECK(again->index() == message->index(), written);
    QUILLEX_FUZZ_CHECK(bridge::extension_message_text(*again) == written, written);
    const std::string* data = nullptr;
    if (const auto* tile = std::get_if<bridge::Tile>(&*message)) data = &tile->data;
    if (const auto* source = std::get_if<bridge::Source>(&*message)) data = &source->data;
    if (data == nullptr) return;
    if (auto bytes = bridge::decode_base64_data(*data))
        QUILLEX_FUZZ_CHECK(image::base64_encode(*bytes) == *data, *data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string joined;
    bool clean_end = false;
    fuzz::each_input_event(data, size, [&](const bridge::InputEvent& event) {
        if (event.kind == bridge::InputEvent::Kind::message) {
            joined += framed(event.body);
            QUILLEX_FUZZ_CHECK(input.compare(0, joined.size(), joined) == 0);
            check_message(event.body);
            return true;
        }
        clean_end = event.kind == bridge::InputEvent::Kind::end_of_input;
        return false;
    });
    // A clean end leaves at most a cut length prefix unread.
    if (clean_end) QUILLEX_FUZZ_CHECK(input.size() - joined.size() < 4);
    return 0;
}
