// What the browser bridge and the desktop app agree on about a document job:
// the one companion extension, the native-messaging host's name, and the
// field rules that both sides apply to a job folder's manifest.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quillex::document_contract {

// The companion extension's add-on identifier: the host manifest lists it
// and the bridge accepts no other caller.
inline constexpr std::string_view companion_extension_id = "companion@captures.quillex.com";
// The application identifier under which browsers find the bridge.
inline constexpr std::string_view native_host_name = "com.tevran.quillex";

struct ContractError {
    enum class Kind : std::uint8_t { too_large, invalid };
    Kind kind = Kind::invalid;
    std::string message;
    friend bool operator==(const ContractError&, const ContractError&) = default;
};
using ContractResult = std::expected<void, ContractError>;

// 36 bytes: lowercase hex digits with "-" at 8, 13, 18 and 23.
bool is_job_id(std::string_view id);
// "'{}' is not an RFC 3339 date-time."
ContractResult check_rfc3339(std::string_view text);
// 64 lowercase hex digits.
ContractResult check_sha256_hex(std::string_view text);
// x, y, w, h finite and not negative, w and h not 0, and inside the bounds
// with one pixel of slack for rounding.
ContractResult check_css_rect(std::string_view name, double x, double y, double w, double h,
                              double bound_w, double bound_h);
// An absolute http, https or mailto target of at most 2048 bytes without
// white space or control characters.
bool is_allowed_link_uri(std::string_view uri);
// A relative path inside the job folder of lowercase parts.
ContractResult check_file_reference(std::string_view reference);

}  // namespace quillex::document_contract
