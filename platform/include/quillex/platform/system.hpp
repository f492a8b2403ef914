// System facts and services: the user's interface languages, system fonts,
// cryptographic randomness and thread names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillex/platform/environment.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::platform {

// The user's interface languages, most preferred first, as tags such as
// "pt-BR" or "de": the entries of LANGUAGE (a colon list), then the messages
// locale (the first of LC_ALL, LC_MESSAGES and LANG that is set). Encodings
// (".UTF-8") and modifiers ("@euro") are dropped; "C", "POSIX" and malformed
// entries are skipped; each tag appears once.
std::vector<std::string> preferred_ui_languages(const EnvironmentLookup& environment);

// One locale name ("pt_BR.UTF-8@euro") as a tag ("pt-BR"); empty for "C",
// "POSIX" and names that are not a language.
std::string locale_to_language_tag(std::string_view locale);

// The font file fontconfig picks for `pattern` (a fontconfig name such as
// "sans-serif" or "monospace:bold").
IoResult<std::filesystem::path> match_font_file(std::string_view pattern);
// match_font_file("sans-serif"): DejaVu Sans on Debian.
IoResult<std::filesystem::path> sans_serif_font_file();

// Randomness, injected so tests can fix it.
class RandomSource {
  public:
    virtual ~RandomSource() = default;
    virtual IoResult<void> fill(std::span<std::uint8_t> out) = 0;
};

// The system's cryptographic generator (the kernel's, getrandom(2)).
RandomSource& system_random();

// Fills `out` from the system's cryptographic generator.
IoResult<void> random_bytes(std::span<std::uint8_t> out);

// `length` characters drawn evenly from A-Z, a-z and 0-9.
IoResult<std::string> random_alphanumeric(std::size_t length,
                                          RandomSource& source = system_random());

// Names the calling thread; Linux keeps the first 15 bytes.
IoResult<void> set_current_thread_name(std::string_view name);

// For a long-lived program whose threads allocate and free large buffers
// (page images, encoded files): blocks of 1 MiB and more come from the system
// and go back to it when freed. Without this the C library raises its
// threshold after the first such free, and every later buffer stays in the
// heap of the thread that freed it, so the program grows with each document
// or window opened and closed. Call it before other threads start.
void return_large_blocks_to_system();

}  // namespace quillex::platform
