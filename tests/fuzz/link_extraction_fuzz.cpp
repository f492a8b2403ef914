// Taking the link out of an upload response. The input's first line picks
// the mapping ("j<path>" a JSON path, "r<pattern>\t<group>" a pattern,
// anything else the whole body); the rest is the response body.
// - the extracted link is already trimmed: taking it as a body gives it back;
// - a JSON response written again by our writer gives the same link;
// - a link that passes the secret rule never carries the secret value in
//   its path, query or fragment, plain or percent-decoded.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/upload_profiles/link_rules.hpp"
#include "shared/json/json.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using namespace quillex;
using namespace quillex::upload_profiles;

namespace {

constexpr std::string_view kSecret = "fuzz-secret-value-0123";

UploadDestination destination_with_secret() {
    CustomHttp http;
    http.query.push_back(Field{"api_key", std::string(kSecret), true, std::nullopt});
    UploadDestination d;
    d.id = "00000000-0000-4000-8000-000000000000";
    d.name = "fuzz";
    d.endpoint = "https://upload.example/api";
    d.kind = http;
    return d;
}

// What follows the authority of the link: its path, query and fragment. As
// the URL parser reads a special scheme, any run of slashes and backslashes
// may follow the colon ("https:/host" names the host too), and a backslash
// ends the authority as a slash does.
std::string_view after_authority(std::string_view link) {
    const std::size_t colon = link.find(':');
    if (colon == std::string_view::npos) return link;
    std::size_t at = colon + 1;
    while (at < link.size() &&
           std::string_view("/\\\t\n\r").find(link[at]) != std::string_view::npos)
        ++at;
    const std::size_t end = link.find_first_of("/\\?#", at);
    return end == std::string_view::npos ? std::string_view() : link.substr(end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::as_text(data, size);
    const std::size_t newline = input.find('\n');
    const std::string_view spec = input.substr(0, newline);
    const std::string_view body =
        newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

    ResponseMapping mapping;
    if (spec.starts_with('j')) {
        mapping.type = ResponseMapping::Type::json;
        mapping.path = std::string(spec.substr(1));
    } else if (spec.starts_with('r')) {
        mapping.type = ResponseMapping::Type::regex;
        const std::string_view rest = spec.substr(1);
        const std::size_t tab = rest.find('\t');
        mapping.pattern = std::string(rest.substr(0, tab));
        if (tab != std::string_view::npos) mapping.group = std::string(rest.substr(tab + 1));
    }

    auto link = extract_link(mapping, body);
    if (!link) return 0;
    auto as_body = extract_link(ResponseMapping{}, *link);
    QUILLEX_FUZZ_CHECK(as_body && *as_body == *link, *link);

    if (mapping.type == ResponseMapping::Type::json) {
        auto document = json::parse(body);
        QUILLEX_FUZZ_CHECK(document.has_value());
        const std::string rewritten = json::write_compact(*document);
        auto again = extract_link(mapping, rewritten);
        QUILLEX_FUZZ_CHECK(again && *again == *link, rewritten);
    }

    auto checked = check_link(*link, destination_with_secret(), Secrets{});
    if (checked) {
        QUILLEX_FUZZ_CHECK(*checked == *link);
        const std::string_view rest = after_authority(*link);
        QUILLEX_FUZZ_CHECK(rest.find(kSecret) == std::string_view::npos, *link);
        QUILLEX_FUZZ_CHECK(detail::percent_decode(rest).find(kSecret) == std::string::npos, *link);
    }
    return 0;
}
