// What the tool says for an upload failure: the app answers "uploader:"
// codes (with a detail for some), and a terminal shows the sentence the
// settings window shows for the same code, in English.
#pragma once

#include <string>
#include <string_view>

namespace quillex::cli_front {

// The sentence for "uploader:<code>" or "uploader:<code>:<detail>", the
// detail put in place of "{value}" (a sentence that ends in ": {value}"
// ends with a full stop instead when there is no detail); any other message, or an
// unknown code, unchanged.
std::string uploader_error_sentence(std::string_view message);

}  // namespace quillex::cli_front
