// Code modules that ship beside the programs (quillex-ocr-engines.so,
// quillex-web-host.so) and are loaded on demand, so that a program starts
// without the libraries they pull in.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quillex::platform {

// The address of `symbol` in the module `file_name`, taken from the running
// program's own folder; a test program of the build tree, which lives in
// another folder, takes the build's program folder. The module stays loaded
// for the life of the process. Safe from any thread. Fails with the loader's
// own reason (missing module, unresolved symbol, no entry point).
std::expected<void*, std::string> program_module_symbol(std::string_view file_name,
                                                        const char* symbol);

}  // namespace quillex::platform
