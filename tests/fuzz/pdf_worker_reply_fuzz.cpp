// The PDF render worker's frame bodies: a reply (and a request, which the
// worker reads the same way) that the strict reader accepts is encoded
// again and decodes to the same body text.
#include <cstddef>
#include <cstdint>

#include "shared/pdf/pdf_worker_protocol.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using namespace quillex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto body = fuzz::as_text(data, size);
    if (auto reply = pdf::decode_reply(body)) {
        const std::string written = pdf::encode_reply(*reply);
        auto again = pdf::decode_reply(written);
        QUILLEX_FUZZ_CHECK(again.has_value(), written);
        QUILLEX_FUZZ_CHECK(again->index() == reply->index(), written);
        QUILLEX_FUZZ_CHECK(pdf::encode_reply(*again) == written, written);
    }
    if (auto request = pdf::decode_request(body)) {
        const std::string written = pdf::encode_request(*request);
        auto again = pdf::decode_request(written);
        QUILLEX_FUZZ_CHECK(again.has_value(), written);
        QUILLEX_FUZZ_CHECK(again->index() == request->index(), written);
        QUILLEX_FUZZ_CHECK(pdf::encode_request(*again) == written, written);
    }
    return 0;
}
