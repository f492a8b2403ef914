#include <gtest/gtest.h>

#include <filesystem>

#include "app/settings/settings_store.hpp"
#include "app/settings/settings_test_support.hpp"
#include "platform/testing/diagnostic_capture.hpp"
#include "platform/testing/scoped_temp_dir.hpp"
#include "quillex/platform/files.hpp"

namespace quillex::settings {
namespace {

namespace fs = std::filesystem;
using testing::parsed;
using testing::required_object;

constexpr std::int64_t kNow = 1700000000123456789;
constexpr const char* kBackupName = "settings.corrupt-1700000000123456789.json";

class SettingsFileTest : public ::testing::Test {
  protected:
    SettingsFiles files() {
        return {
            [this]() -> Result<fs::path> { return dir.path(); },
            [] { return std::chrono::system_clock::time_point(std::chrono::nanoseconds(kNow)); },
            language};
    }
    SettingsLoad load_text(std::string_view text) {
        dir.write("settings.json", text);
        return load_settings_file(files());
    }
    std::string file() const { return dir.read("settings.json"); }
    fs::path backup() const { return dir / kBackupName; }
    std::string backup_message(std::string_view error) const {
        return fmt::format("Could not read the settings; backup: {}: {}", backup().string(), error);
    }

    std::string language = "en";
    platform::testing::ScopedTempDir dir;
    platform::testing::DiagnosticCapture diagnostics;
};

TEST_F(SettingsFileTest, MissingFileGivesDefaultsAndWritesNothing) {
    const SettingsLoad load = load_settings_file(files());
    EXPECT_FALSE(load.warning);
    EXPECT_FALSE(load.settings.onboarded);
    EXPECT_EQ(serialize_settings(load.settings), serialize_settings(default_settings()));
    EXPECT_FALSE(fs::exists(dir / "settings.json"));
    EXPECT_TRUE(diagnostics.lines().empty());
}

TEST_F(SettingsFileTest, UnresolvableFolder) {
    SettingsFiles broken = files();
    broken.data_folder = []() -> Result<fs::path> {
        return std::unexpected(std::string("unknown path"));
    };
    const SettingsLoad load = load_settings_file(broken);
    EXPECT_EQ(load.warning, "Could not read the settings: unknown path");
    EXPECT_FALSE(load.settings.onboarded);
    EXPECT_TRUE(diagnostics.lines().empty());
}

TEST_F(SettingsFileTest, UnusableFilesAreBackedUpAndReplacedInMemory) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"{}", "The settings file format is not valid"},
        {"", "The settings file format is not valid"},
        {R"({"autoCopyLink": tr)", "The settings file format is not valid"},
        {"[]", "The settings file format is not valid"},
        {"3", "The settings file format is not valid"},
        {required_object() + " x", "The settings file format is not valid"},
        {required_object(R"("autoCopyLink":"yes")"), "The settings file format is not valid"},
        {required_object(R"("language":"xx")"), "Invalid language, format or JPEG quality"},
        {required_object(R"("shortcuts":{"region":["F1"],"fullscreenSave":["F1"]})"),
         "Repeated shortcut: F1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        diagnostics.clear();
        fs::remove(backup());
        const SettingsLoad load = load_text(c.text);
        EXPECT_EQ(load.warning, backup_message(c.error));
        EXPECT_TRUE(load.settings.onboarded);
        Settings expected = default_settings();
        expected.onboarded = true;
        EXPECT_EQ(serialize_settings(load.settings), serialize_settings(expected));
        EXPECT_EQ(dir.read(kBackupName), c.text);
        EXPECT_EQ(file(), c.text) << "the unusable file stays until the next save";
        EXPECT_EQ(diagnostics.lines(), std::vector<std::string>{*load.warning + "\n"});
    }
}

// The warning reaches every user: it is said in the language it is asked in.
TEST_F(SettingsFileTest, WarningsFollowTheLanguage) {
    struct Case {
        std::string language;
        std::string unreadable;
        std::string backed_up;
    };
    const Case cases[] = {
        {"en", "Could not read the settings: unknown path",
         "Could not read the settings; backup: {}: The settings file format is not valid"},
        {"tr", "Ayarlar okunamadı: unknown path",
         "Ayarlar okunamadı; yedek: {}: Ayar dosyası biçimi geçersiz"},
        {"de-DE", "Die Einstellungen konnten nicht gelesen werden: unknown path",
         "Die Einstellungen konnten nicht gelesen werden; Sicherung: {}: Das Format der "
         "Einstellungsdatei ist ungültig"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        language = c.language;
        SettingsFiles broken = files();
        broken.data_folder = []() -> Result<fs::path> {
            return std::unexpected(std::string("unknown path"));
        };
        EXPECT_EQ(load_settings_file(broken).warning, c.unreadable);
        fs::remove(backup());
        EXPECT_EQ(load_text("[]").warning,
                  fmt::format(fmt::runtime(c.backed_up), backup().string()));
    }
}

TEST_F(SettingsFileTest, UnreadableFileIsMovedAside) {
    fs::create_directory(dir / "settings.json");
    const SettingsLoad load = load_settings_file(files());
    EXPECT_EQ(load.warning, backup_message(platform::IoError::from_errno(EISDIR).text()));
    EXPECT_TRUE(fs::is_directory(backup()));
    EXPECT_FALSE(fs::exists(dir / "settings.json"));
}

TEST_F(SettingsFileTest, BackupThatCannotBeMade) {
    // A non-empty folder in the way of the backup name refuses both the copy and the move.
    dir.write(std::string(kBackupName) + "/keep", "x");
    const SettingsLoad load = load_text("{}");
    ASSERT_TRUE(load.warning);
    EXPECT_TRUE(load.warning->starts_with(
        "Could not read the settings: The settings file format is not valid; could not create a "
        "backup: "))
        << *load.warning;
    EXPECT_EQ(file(), "{}");
}

TEST_F(SettingsFileTest, OlderFilesAreCompletedAndRewrittenOnce) {
    const SettingsLoad load = load_text(required_object());
    EXPECT_FALSE(load.warning);
    EXPECT_TRUE(load.settings.onboarded);
    EXPECT_EQ(file(), settings_file_text(load.settings));
    EXPECT_EQ(load.settings.shortcuts.size(), 13u) << "the filled-in actions, with no bindings";
    EXPECT_TRUE(load.settings.shortcuts.at("captureText").empty());

    // A complete file is read as it is, whatever its layout.
    const std::string compact = serialize_settings(load.settings);
    EXPECT_FALSE(load_text(compact).warning);
    EXPECT_EQ(file(), compact);
}

TEST_F(SettingsFileTest, FillsAndClampsWithoutRewriting) {
    Settings complete = default_settings();
    complete.shortcuts.erase("captureText");
    complete.editable.editable_capture_days = 0;
    complete.editable.editable_capture_mib = 10000;
    const std::string text = settings_file_text(complete);
    const SettingsLoad load = load_text(text);
    EXPECT_FALSE(load.warning);
    EXPECT_TRUE(load.settings.shortcuts.contains("captureText"));
    EXPECT_EQ(load.settings.editable.editable_capture_days, 1u);
    EXPECT_EQ(load.settings.editable.editable_capture_mib, 4096u);
    EXPECT_EQ(file(), text);
}

TEST_F(SettingsFileTest, LegacyUploadMigration) {
    struct Case {
        const char* what;
        std::string extra;
        bool destination;
        std::string name;
    };
    const Case cases[] = {
        {"HTTPS endpoint", R"("uploadEndpoint":"https://up.example.com/api","uploadProvider":"x")",
         true, "up.example.com"},
        {"provider alone", R"("uploadProvider":"x")", false, ""},
        {"values that are no strings", R"("uploadEndpoint":1,"proxyUrl":null)", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SettingsLoad load = load_text(required_object(c.extra));
        const auto& upload = load.settings.upload;
        if (c.destination) {
            EXPECT_FALSE(load.warning);
            ASSERT_EQ(upload.destinations.size(), 1u);
            EXPECT_EQ(upload.destinations[0].id, "legacy-upload");
            EXPECT_EQ(upload.destinations[0].name, c.name);
            EXPECT_EQ(upload.default_destination, "legacy-upload");
        } else if (!load.warning) {
            EXPECT_TRUE(upload.destinations.empty());
            EXPECT_FALSE(upload.default_destination);
        }
        // Rewritten in every case, and the old keys are gone.
        EXPECT_EQ(file().find("uploadProvider"), std::string::npos);
        EXPECT_EQ(file().find("uploadEndpoint"), std::string::npos);
    }
}

TEST_F(SettingsFileTest, EmptyEndpointWithAProxyBecomesALegacyDestination) {
    // No endpoint puts the destination in legacy mode, where only the proxy is checked.
    const SettingsLoad load = load_text(
        required_object(R"("uploadEndpoint":"","proxyUrl":"http://proxy.example.com:3128")"));
    EXPECT_FALSE(load.warning);
    ASSERT_EQ(load.settings.upload.destinations.size(), 1u);
    EXPECT_EQ(load.settings.upload.destinations[0].proxy_url, "http://proxy.example.com:3128");
}

TEST_F(SettingsFileTest, ExistingDestinationsStopTheMigration) {
    const std::string text = required_object(
        R"("uploadDestinations":[],"uploadEndpoint":"https://up.example.com","onboarded":true,"captureSound":false,)"
        R"("confirmBackgroundCaptures":false,"quickAccessShow":"always","quickAccessCorner":"topLeft",)"
        R"("quickAccessTimeout":5,"savedSizes":[])");
    const SettingsLoad load = load_text(text);
    EXPECT_FALSE(load.warning);
    EXPECT_TRUE(load.settings.upload.destinations.empty());
    EXPECT_EQ(file(), text) << "nothing was missing, so nothing is rewritten";
}

TEST_F(SettingsFileTest, RefusedLegacyDestinationKeepsTheRestOfTheFile) {
    const char* cases[] = {
        R"("uploadEndpoint":"http://up.example.com/api")",
        R"("uploadEndpoint":"https://up.example.com","proxyUrl":"http://admin:hunter2@proxy.example.com:3128")",
    };
    for (const char* legacy : cases) {
        SCOPED_TRACE(legacy);
        diagnostics.clear();
        fs::remove(backup());
        const std::string text =
            required_object(std::string(R"("language":"tr","captureDelay":5,)") + legacy);
        const SettingsLoad load = load_text(text);
        ASSERT_TRUE(load.warning);
        EXPECT_TRUE(load.warning->starts_with(backup_message("uploader:")));
        EXPECT_EQ(load.settings.language, "tr");
        EXPECT_EQ(load.settings.capture_delay, 5);
        EXPECT_TRUE(load.settings.onboarded);
        EXPECT_TRUE(load.settings.upload.destinations.empty());
        EXPECT_FALSE(load.settings.upload.default_destination);
        EXPECT_EQ(dir.read(kBackupName), text) << "the old file is kept whole";
        EXPECT_EQ(file(), settings_file_text(load.settings));
        EXPECT_EQ(file().find("hunter2"), std::string::npos);
        for (const std::string& line : diagnostics.lines())
            EXPECT_EQ(line.find("hunter2"), std::string::npos);
    }
}

TEST_F(SettingsFileTest, FailedRewriteKeepsTheMigratedSettings) {
    fs::create_directory(dir / "settings.tmp");
    const std::string text = required_object(R"("uploadEndpoint":"https://up.example.com")");
    const SettingsLoad load = load_text(text);
    ASSERT_TRUE(load.warning);
    EXPECT_EQ(*load.warning, platform::IoError::from_errno(EISDIR).text());
    EXPECT_EQ(load.settings.upload.destinations.size(), 1u);
    EXPECT_EQ(file(), text);
}

TEST_F(SettingsFileTest, WriterReplacesTheFileWhole) {
    Settings s = default_settings();
    s.language = "tr";
    ASSERT_TRUE(write_settings_file(files(), s));
    EXPECT_EQ(file(), settings_file_text(s));
    EXPECT_FALSE(fs::exists(dir / "settings.tmp"));

    fs::create_directory(dir / "settings.tmp");
    auto failed = write_settings_file(files(), default_settings());
    ASSERT_FALSE(failed);
    EXPECT_EQ(file(), settings_file_text(s)) << "a failed write leaves the old file";
}

}  // namespace
}  // namespace quillex::settings
