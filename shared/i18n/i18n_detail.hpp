// Internals of the translation tables, visible to the module's own tests.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shared/i18n/i18n.hpp"

namespace quillex::i18n::detail {

// The JSON texts built into the program (generated from the .json files of
// this folder at build time).
std::string_view embedded_language_registry();
std::string_view embedded_native_catalog();

// Parse a registry or a catalogue text. The error is the message the program
// stops with: "invalid quillex language registry", "invalid quillex native
// language catalog" or "quillex native language catalog has the wrong number
// of entries".
std::expected<LanguageRegistry, std::string> parse_language_registry(std::string_view text);
std::expected<NativeCatalog, std::string> parse_native_catalog(std::string_view text);

}  // namespace quillex::i18n::detail
