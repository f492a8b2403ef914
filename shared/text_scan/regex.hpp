// A compiled PCRE2 expression in UTF mode with Unicode properties, searched
// with a match limit so that no text can make one search run away. Searches
// share the compiled code and use their own match data, so several threads
// may search with one expression at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillex::text_scan {

struct RegexMatch {
    std::size_t start = 0;
    std::size_t end = 0;
    // Capture group 1, when the expression has one and it took part.
    std::optional<std::pair<std::size_t, std::size_t>> group1;
};

// A search that may have failed: nothing found, a match, or the engine's
// message when it could not finish (its match or depth limit).
using RegexSearch = std::expected<std::optional<RegexMatch>, std::string>;

class Regex {
  public:
    // `pattern` in PCRE2 syntax; "$" matches only at the very end and "\b",
    // "\w" and "\S" follow Unicode properties. `caseless` adds (?i).
    static std::expected<Regex, std::string> compile(std::string_view pattern,
                                                     bool caseless = false);

    // The leftmost match at or after `offset`, with group `group` in
    // `group1`; the text before `offset` still counts for "\b". `text` must
    // be valid UTF-8 and `offset` on a character boundary. A text too deep
    // for the JIT's stack is searched again by the interpreter; a search
    // that still cannot finish is an error, never "no match".
    RegexSearch search(std::string_view text, std::size_t offset = 0,
                       std::uint32_t group = 1) const;
    // As search, for short texts (titles, names) where a search that cannot
    // finish may count as no match.
    std::optional<RegexMatch> find(std::string_view text, std::size_t offset = 0) const;
    std::optional<RegexMatch> find_group(std::string_view text, std::uint32_t group,
                                         std::size_t offset = 0) const;
    // The number of the group called `name` ("(?P<name>...)"), if there is one.
    std::optional<std::uint32_t> group_number(std::string_view name) const;
    bool matches(std::string_view text) const { return find(text).has_value(); }

  private:
    struct Code;
    explicit Regex(std::shared_ptr<const Code> code) : code_(std::move(code)) {}
    std::shared_ptr<const Code> code_;
};

}  // namespace quillex::text_scan
