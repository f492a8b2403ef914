// File names from user templates: token expansion, the timestamp stem, and
// the sanitising that keeps every name valid on Linux and on Windows (files
// move between systems, so the Windows rules hold everywhere).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quillex/platform/clock.hpp"

namespace quillex::file_names {

// Wall-clock fields of the local time zone; names use the fields down to
// `nanosecond` (the whole fraction of the second).
using LocalDateTime = platform::LocalTime;

struct FileNameRequest {
    std::string name_template;  // only the first 512 characters count
    std::string fallback;       // stem used when the template gives nothing usable
    std::string extension;      // without the dot; always appended
    std::string type;           // what {type} stands for
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The file name (stem "." extension) of `request` at `local_time` with the
// counter value `counter`. Never fails: an unusable template falls back to
// the request's fallback and then to the timestamp stem.
std::string expand_name_template(const FileNameRequest& request, const LocalDateTime& local_time,
                                 std::uint64_t counter);

// "Quillex-" ["Edit-"] YYYYmmdd-HHMMSS-nnnnnnnnn.
std::string timestamp_file_stem(const LocalDateTime& local_time, bool edit);

// Characters no file name keeps: controls, the Windows-reserved ones and
// the direction marks.
bool is_removed_from_file_name(char32_t cp);

// `text` as a stem that Windows and Linux accept, or nothing when no
// usable character remains. The stem has at most `max_bytes` bytes (and
// never more than 240), cut at a character boundary: a caller that puts a
// prefix or suffix around it passes what is left of the system's 255-byte
// name limit.
inline constexpr std::size_t max_file_name_bytes = 255;
std::optional<std::string> sanitize_file_name(std::string_view text,
                                              std::size_t max_bytes = max_file_name_bytes);

// The longest start of `stem` of at most `max_bytes` bytes that ends at a
// character boundary, less trailing dots and white space; `stem` itself
// when it fits. Every name built around another name (a numbered copy, a
// page file) cuts the name it takes with this, so that the whole stays
// within max_file_name_bytes.
std::string_view cut_file_stem(std::string_view stem, std::size_t max_bytes);

// A name typed by the user, as stem "." extension: a trailing copy of the
// extension is dropped (ASCII case ignored) and the rest sanitised.
std::optional<std::string> trim_file_stem(std::string_view name, std::string_view extension);

}  // namespace quillex::file_names
