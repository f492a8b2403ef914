// The settings-saving status word, the check that a listed file name is a
// bare name leading to a given file, and the browser-registration thread body.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace quillex::shell {

// "tamam": what a settings save reports when it has no warning.
std::string ok_status_text();

// True when `name` is a single valid UTF-8 path component and `directory`
// joined with it is `target`, compared component by component ("/" and "\"
// are the same separator).
bool bare_name_joins_to(const std::filesystem::path& directory, const std::filesystem::path& target,
                        std::string_view name);

// One registration at a time, each with the flag as it is when it runs, so
// a thread that waited applies the latest value.
void browser_registration_thread_main(std::mutex& registration_lock,
                                      const std::atomic<bool>& integration_enabled,
                                      const std::function<void(bool)>& register_browsers);

}  // namespace quillex::shell
