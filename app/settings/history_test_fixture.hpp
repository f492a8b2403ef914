// A history over a fresh data folder with recorded events and diagnostics,
// a settable clock and predictable ids, for the history tests.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/settings/history.hpp"
#include "app/settings/history_file.hpp"
#include "quillex/platform/diagnostics.hpp"
#include "shared/file_names/testing_folder.hpp"

namespace quillex::settings::testing {

namespace fs = std::filesystem;
using file_names::testing::read_text;
using file_names::testing::write_text;

// The sink lambda captures nothing and so cannot reach a fixture; it writes to this one list,
// shared by the whole process. Lines outlive the fixture that recorded them, until the next
// constructor clears them.
inline std::vector<std::string>& diagnostic_lines() {
    static std::vector<std::string> lines;
    return lines;
}

struct Event {
    std::string name;
    json::Value payload;
};

class HistoryFixture : public ::testing::Test {
  protected:
    HistoryFixture() {
        diagnostic_lines().clear();
        platform::set_diagnostic_sink(
            [](std::string_view line) { diagnostic_lines().emplace_back(line); });
        fs::create_directories(data());
    }
    ~HistoryFixture() override { platform::set_diagnostic_sink(nullptr); }

    fs::path data() const { return folder_ / "data"; }
    fs::path history_path() const { return data() / kHistoryFileName; }

    HistoryServices services() {
        HistoryServices s;
        // The callbacks capture `this` and read the members on each call, so a test may change
        // `now`, `settings` or an error after the history is built. They must not be called once
        // the fixture is gone.
        s.data_folder = [this]() -> std::expected<fs::path, std::string> {
            if (data_folder_error) return std::unexpected(*data_folder_error);
            return data();
        };
        s.settings = [this] { return settings; };
        s.emit = [this](std::string_view name, const json::Value& payload) -> EmitResult {
            // Recorded before the error check, so an event whose emit fails still shows up in
            // `events`.
            events.push_back({std::string(name), payload});
            if (emit_error) return std::unexpected(*emit_error);
            return {};
        };
        s.now = [this] { return now; };
        s.random_bytes = [this](std::span<std::uint8_t> out) {
            // The seed carries on between calls, so successive ids differ. The first 16 bytes are
            // 01 to 10 in hex, which `uuid_v4` turns into 01020304-0506-4708-890a-0b0c0d0e0f10.
            for (auto& b : out) b = static_cast<std::uint8_t>(++random_seed_);
        };
        s.check_image_within_limits = [](std::span<const std::uint8_t>) {
            return std::optional<std::string>();
        };
        return s;
    }

    // A history that loaded `file_text` (no file when empty).
    History& make_history(std::string_view file_text = {}) {
        // Empty text leaves an existing file alone, so `write_history` followed by
        // `make_history()` loads the written entries.
        if (!file_text.empty()) write_text(history_path(), file_text);
        // A second call destroys the earlier history, and references to it dangle. An override has
        // to be set before this point.
        history_.emplace(services_override ? *services_override : services());
        history_->load_history();
        return *history_;
    }

    std::vector<std::string> event_names() const {
        std::vector<std::string> names;
        for (const auto& e : events) names.push_back(e.name);
        return names;
    }

    static HistoryEntry entry(std::string id, std::string kind = "save",
                              std::string location = "/tmp/x.png",
                              std::string created_at = "2026-03-01T00:00:00+00:00") {
        // Positional initialisation: `created_at` comes second here although it is the last
        // parameter.
        return HistoryEntry{
            std::move(id), std::move(created_at), std::move(kind), std::move(location), {}, {},
            false};
    }

    // Services whose library records the ids it is asked to forget.
    HistoryServices services_recording_forgotten(std::vector<std::string>& forgotten) {
        HistoryServices s = services();
        s.library_forget = [&forgotten](const fs::path&, std::span<const std::string_view> ids) {
            // Copies the views into strings owned by the caller and replaces the ids of any
            // earlier call. `forgotten` must outlive the returned services.
            forgotten.assign(ids.begin(), ids.end());
            return std::optional<std::string>();
        };
        return s;
    }

    // Writes `entries` as the history file.
    void write_history(const std::vector<HistoryEntry>& entries) {
        write_text(history_path(), *serialize_history(entries));
    }
    std::vector<HistoryEntry> file_entries() const {
        return *parse_history_text(read_text(history_path()));
    }

    // Declared first and therefore destroyed last, after `history_`.
    file_names::testing::TestFolder folder_;
    HistorySettings settings;
    // 09:00 UTC on 7 March 2026, six days and nine hours after the default `created_at` of
    // `entry`.
    TimePoint now = std::chrono::sys_days{std::chrono::year{2026} / 3 / 7} + std::chrono::hours{9};
    std::vector<Event> events;
    std::optional<std::string> emit_error;
    std::optional<std::string> data_folder_error;
    std::optional<HistoryServices> services_override;
    std::optional<History> history_;
    int random_seed_ = 0;
};

}  // namespace quillex::settings::testing
