/*
 * Wraps the PCRE2 library: an expression is compiled once into a shared, read-only Code, and
 * searches run against it under fixed limits. Searches all go through search, which reports byte
 * offsets and turns engine failures into error text. The find functions call it and reduce such an
 * error to no match, so code that must tell the two apart has to call search itself.
 */
#include "shared/text_scan/regex.hpp"

// PCRE2 needs the width before its header is included; 8 maps the generic names to the functions
// for byte strings.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace quillex::text_scan {
namespace {
// Enough for every fixed pattern on the longest recognised text; a search
// of a hostile text stops here instead of backtracking for minutes.
constexpr std::uint32_t kMatchLimit = 5'000'000;
constexpr std::uint32_t kDepthLimit = 100'000;
}  // namespace

// Sole owner of both PCRE2 handles. Copies of a Regex share one Code, and the last to go frees
// them. Both free functions accept null, so a partly filled Code is destroyed correctly.
struct Regex::Code {
    pcre2_code* code = nullptr;
    pcre2_match_context* context = nullptr;
    ~Code() {
        pcre2_match_context_free(context);
        pcre2_code_free(code);
    }
};

std::expected<Regex, std::string> Regex::compile(std::string_view pattern, bool caseless) {
    int error = 0;
    PCRE2_SIZE error_offset = 0;
    // Without PCRE2_DOLLAR_ENDONLY, "$" would also match before a final newline.
    std::uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY;
    if (caseless) options |= PCRE2_CASELESS;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     options, &error, &error_offset, nullptr);
    if (code == nullptr) {
        PCRE2_UCHAR buffer[256];
        pcre2_get_error_message(error, buffer, sizeof buffer);
        return std::unexpected(std::string(reinterpret_cast<const char*>(buffer)));
    }
    // From here an early return also frees the compiled code.
    auto held = std::make_shared<Code>();
    held->code = code;
    // JIT is only a speed-up; the interpreter gives the same matches.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    held->context = pcre2_match_context_create(nullptr);
    if (held->context == nullptr) return std::unexpected(std::string("out of memory"));
    pcre2_set_match_limit(held->context, kMatchLimit);
    pcre2_set_depth_limit(held->context, kDepthLimit);
    return Regex(std::move(held));
}

std::optional<RegexMatch> Regex::find(std::string_view text, std::size_t offset) const {
    return find_group(text, 1, offset);
}

std::optional<RegexMatch> Regex::find_group(std::string_view text, std::uint32_t group,
                                            std::size_t offset) const {
    auto found = search(text, offset, group);
    return found ? *found : std::nullopt;
}

std::optional<std::uint32_t> Regex::group_number(std::string_view name) const {
    // The lookup takes a zero-terminated name, which a string_view does not promise.
    const std::string zero_ended(name);
    const int n = pcre2_substring_number_from_name(
        code_->code, reinterpret_cast<PCRE2_SPTR>(zero_ended.c_str()));
    if (n <= 0) return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

RegexSearch Regex::search(std::string_view text, std::size_t offset, std::uint32_t group) const {
    // An offset equal to the size is still searched, since an expression may match the empty end.
    if (offset > text.size()) return std::nullopt;
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(code_->code, nullptr), &pcre2_match_data_free);
    if (!data) return std::unexpected(std::string("out of memory"));
    const auto run = [&](std::uint32_t options) {
        // PCRE2 skips its own UTF-8 check here, so ill-formed text or an offset inside a character
        // is undefined behaviour.
        return pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                           offset, PCRE2_NO_UTF_CHECK | options, data.get(), code_->context);
    };
    int rc = run(0);
    // A long run of repeated groups (a table of numbers) outgrows the JIT's
    // small machine stack; the interpreter keeps its frames on the heap.
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) rc = run(PCRE2_NO_JIT);
    // This code is negative too, so it must be tested before the general error branch.
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    if (rc < 0) {
        PCRE2_UCHAR buffer[256];
        pcre2_get_error_message(rc, buffer, sizeof buffer);
        return std::unexpected(std::string(reinterpret_cast<const char*>(buffer)));
    }
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
    RegexMatch m{ov[0], ov[1], std::nullopt};
    const std::uint32_t pairs = pcre2_get_ovector_count(data.get());
    // rc is one more than the highest group that took part. For "(a)|(b)" on "a" it is 2, so group
    // 2 is not read; on "b" it is 3 and group 1 is unset.
    if (group > 0 && group<pairs&& static_cast<std::uint32_t>(rc)> group &&
        ov[2 * group] != PCRE2_UNSET)
        m.group1 = std::make_pair(ov[2 * group], ov[2 * group + 1]);
    return m;
}

}  // namespace quillex::text_scan
