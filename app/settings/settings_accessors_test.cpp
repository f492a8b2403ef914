/*
 * Checks the native texts and the folder choices against a temporary home folder and a store that
 * belongs to each fixture test. The strict lookup must create the default folder and nothing else,
 * and the lenient one must create nothing at all. Steps inside a test build on each other: folders
 * made and settings changed earlier stay in force for the later expectations.
 */
#include "app/settings/settings_accessors.hpp"

#include <gtest/gtest.h>

#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::settings {
namespace {

namespace fs = std::filesystem;
using file_names::MediaKind;

class AccessorsTest : public ::testing::Test {
  protected:
    // The language is set because the record's own default is "system", while text() compares with
    // the English texts.
    AccessorsTest() {
        folders.home = home.path();
        folders.config_home = home / ".config";
        set([](Settings& s) { s.language = "en"; });
    }
    template <class F>
    void set(F change) {
        store.update(change);
    }
    std::string text(i18n::TextId id) const { return std::string(i18n::native_text("en", id)); }

    platform::testing::ScopedTempDir home;
    file_names::UserFolders folders;
    SettingsStore store;
};

TEST_F(AccessorsTest, NativeTextFollowsTheLanguage) {
    EXPECT_EQ(app_native_text(store, 95),
              "The folder is unavailable. Select it again in Settings.");
    set([](Settings& s) { s.language = "tr"; });
    EXPECT_EQ(app_native_text(store, 95),
              "Klasör kullanılamıyor. Ayarlar’da klasörü yeniden seçin.");
}

TEST_F(AccessorsTest, StrictFolderCreatesOnlyTheDefault) {
    const fs::path expected = home / "Pictures" / "Quillex";
    auto first = resolve_output_directory(store, MediaKind::image, folders);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, expected);
    EXPECT_TRUE(fs::is_directory(expected));
    // The second call finds the folder already there and must give the same answer as the call
    // that created it.
    EXPECT_EQ(resolve_output_directory(store, MediaKind::image, folders), first);

    for (const std::string& configured :
         {std::string("relative/folder"), (home / "missing").string()}) {
        set([&](Settings& s) { s.save_directory = configured; });
        // The two paths fail for different reasons: the first is not absolute, the second is
        // absolute but no folder is there.
        auto refused = resolve_output_directory(store, MediaKind::image, folders);
        ASSERT_FALSE(refused) << configured;
        EXPECT_EQ(refused.error(), text(95));
        EXPECT_FALSE(fs::exists(home / "missing"));
    }

    set([&](Settings& s) { s.recording_directory = home.path().string(); });
    // save_directory still holds the missing path from the loop, so success here shows that
    // recordings read their own setting.
    EXPECT_EQ(resolve_output_directory(store, MediaKind::recording, folders), home.path());
}

TEST_F(AccessorsTest, LenientFolderFallsBackToTheNearestExistingFolder) {
    set([&](Settings& s) { s.save_directory = (home / "missing").string(); });
    auto nearest = output_directory_or_default(store, MediaKind::image, folders);
    ASSERT_TRUE(nearest) << nearest.error();
    // The default is home/Pictures/Quillex; neither it nor Pictures exists, so the climb stops at
    // home.
    EXPECT_EQ(*nearest, home.path()) << "Pictures does not exist yet";
    EXPECT_FALSE(fs::exists(home / "Pictures"));

    fs::create_directories(home / "Pictures" / "Quillex");
    // The configured path is still the missing one; only the default has appeared since the last
    // call.
    EXPECT_EQ(output_directory_or_default(store, MediaKind::image, folders),
              home / "Pictures" / "Quillex");

    set([&](Settings& s) { s.save_directory = home.path().string(); });
    // The default folder exists by now as well, so this shows that an existing configured folder
    // comes first.
    EXPECT_EQ(output_directory_or_default(store, MediaKind::image, folders), home.path());
}

TEST(SettingsTexts, AgentCaptureGateAndGoneWindowInTheGivenLanguage) {
    for (const char* language : {"en", "tr"}) {
        SCOPED_TRACE(language);
        auto refused = agent_capture_allowed_check(false, language);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(),
                  (CodedError{std::string(i18n::native_text(language, 28)), "permission_denied"}));
        EXPECT_TRUE(agent_capture_allowed_check(true, language));
        EXPECT_EQ(window_unavailable_text(language),
                  (CodedError{std::string(i18n::native_text(language, 118)), "invalid_arguments"}));
    }
    // The loop takes expected and actual texts from the same table, so it would also pass if both
    // languages shared one message; this line rules that out.
    EXPECT_NE(window_unavailable_text("tr").message, window_unavailable_text("en").message);
}

}  // namespace
}  // namespace quillex::settings
