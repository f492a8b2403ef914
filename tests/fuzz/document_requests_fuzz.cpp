// The requests the front end sends the document chooser and the review
// window, read by the readers the commands use: a route the chooser reads
// is written and read back as the same route; export options always come
// out in range and read back from their own text as the same options; page
// lists, numbers and texts read as the commands read them and round-trip.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/document_capture/document_chooser.hpp"
#include "shared/json/json.hpp"
#include "shared/json/record.hpp"
#include "shared/pdf/pdf_options.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using namespace quillex;

namespace {

// An argument read as the command reads it is written by the record writer
// as a text that reads back as the same value.
template <class T>
void read_argument(const json::Value& call, std::string_view key) {
    const json::Value* found = call.find(key);
    if (found == nullptr) return;
    T out{};
    if (!json::read_value(json::Input(*found), out)) return;
    json::Writer writer;
    json::write_value(writer, out);
    const std::string text = writer.take();
    auto value = json::parse(text);
    QUILLEX_FUZZ_CHECK(value.has_value(), text);
    T again{};
    QUILLEX_FUZZ_CHECK(json::read_value(json::Input(*value), again).has_value(), text);
    QUILLEX_FUZZ_CHECK(again == out, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto call = json::parse(fuzz::as_text(data, size));
    if (!call || !call->is_object()) return 0;

    if (const json::Value* route = call->find("route")) {
        if (auto read = document_capture::read_route(*route)) {
            json::Writer out;
            json::write_value(out, *read);
            const std::string text = out.take();
            auto value = json::parse(text);
            QUILLEX_FUZZ_CHECK(value.has_value(), text);
            auto again = document_capture::read_route(*value);
            QUILLEX_FUZZ_CHECK(again.has_value(), again ? text : again.error() + "\n  " + text);
            QUILLEX_FUZZ_CHECK(*again == *read, text);
        } else {
            QUILLEX_FUZZ_CHECK(!read.error().empty());
        }
    }

    if (const json::Value* options = call->find("options")) {
        const pdf::PdfOptions read = pdf::deserialize_pdf_options(*options);
        QUILLEX_FUZZ_CHECK(pdf::check_pdf_options(read).has_value());
        json::Writer out;
        pdf::write_pdf_options(out, read);
        const std::string text = out.take();
        auto value = json::parse(text);
        QUILLEX_FUZZ_CHECK(value.has_value(), text);
        QUILLEX_FUZZ_CHECK(pdf::deserialize_pdf_options(*value) == read, text);
    }

    read_argument<std::string>(*call, "id");
    read_argument<std::string>(*call, "kind");
    read_argument<std::vector<std::uint32_t>>(*call, "pages");
    read_argument<std::vector<std::uint32_t>>(*call, "order");
    read_argument<std::int32_t>(*call, "turns");
    read_argument<std::uint32_t>(*call, "index");
    read_argument<std::uint32_t>(*call, "first");
    read_argument<std::uint32_t>(*call, "last");
    read_argument<std::string>(*call, "password");
    return 0;
}
