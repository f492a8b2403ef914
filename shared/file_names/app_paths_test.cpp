/*
 * Checks the data folder helper, the default media folders and the parsing of a media kind. The
 * path tests work in a TestFolder and pass in the data folder or a UserFolders built by hand, so
 * their results do not depend on the account running them. The environment test feeds fixed
 * variables to UserFolders::from_environment, and the JSON cases pin whole error texts. Table rows
 * carry either an expected value or an expected error, and one loop per table checks both.
 */
#include "shared/file_names/app_paths.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "shared/file_names/testing_folder.hpp"

namespace quillex::file_names {
namespace {

namespace fs = std::filesystem;
using testing::TestFolder;
using testing::write_text;

// Neither "share" nor the folder below it exists at first, so the first call has to create both.
TEST(AppDataPath, CreatesTheFolderAndJoinsTheName) {
    TestFolder folder;
    const fs::path data = folder / "share" / "com.tevran.quillex";
    auto itself = app_data_path(data, "");
    ASSERT_TRUE(itself) << itself.error();
    EXPECT_EQ(*itself, data);
    struct stat st {};
    ASSERT_EQ(::stat(data.c_str(), &st), 0);
    // 0777 keeps the permission bits and drops the file type, so the comparison fails if group or
    // others have any access.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    fs::remove_all(data);  // removed while the app runs: created again
    auto file = app_data_path(data, "history.json");
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, data / "history.json");
    EXPECT_TRUE(fs::is_directory(data));
}

// A regular file stands where a parent folder is needed, so creation fails with ENOTDIR, which is
// 20 on Linux. The search is for that number, not for the whole message.
TEST(AppDataPath, AFileInTheWayIsTheSystemError) {
    TestFolder folder;
    write_text(folder / "blocked", "");
    auto failed = app_data_path(folder / "blocked" / "data", "settings.json");
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("(os error 20)"), std::string::npos) << failed.error();
}

struct MediaCase {
    const char* what;
    std::optional<std::string> user_dirs;  // content of user-dirs.dirs; none: no file
    bool has_home;
    std::string image;  // relative to the test folder, or the error text
    std::string recording;
};

TEST(DefaultMediaDirectory, FromUserDirs) {
    // The shared folder row differs only by a trailing slash and must still count as one folder,
    // hence the extra Screenshots and Recordings steps. A later XDG_PICTURES_DIR line replaces the
    // earlier one, and an escaped quote becomes a plain one. XDG_VIDEOS_DIRX must not be taken for
    // XDG_VIDEOS_DIR. Without a home folder an absolute picture path still works, while videos
    // have no base left and fail.
    const MediaCase cases[] = {
        {"no file", std::nullopt, true, "home/Pictures/Quillex", "home/Videos/Quillex"},
        {"own folders", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n", true,
         "home/Bilder/Quillex", "home/Filme/Quillex"},
        {"one shared folder",
         "# comment\n  XDG_PICTURES_DIR = \"$HOME/Media\"\nXDG_VIDEOS_DIR=\"$HOME/Media/\"\n", true,
         "home/Media/Quillex/Screenshots", "home/Media/Quillex/Recordings"},
        {"both set to home", "XDG_PICTURES_DIR=\"$HOME/\"\nXDG_VIDEOS_DIR=\"$HOME/\"\n", true,
         "home/Quillex/Screenshots", "home/Quillex/Recordings"},
        {"escapes and the last line",
         "XDG_PICTURES_DIR=\"$HOME/x\"\nXDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"\n", true,
         "home/My \"Pics\"/Quillex", "home/Videos/Quillex"},
        {"relative value ignored", "XDG_VIDEOS_DIR=\"Videos2\"\nXDG_VIDEOS_DIRX=\"$HOME/no\"\n",
         true, "home/Pictures/Quillex", "home/Videos/Quillex"},
        {"no home, absolute pictures", "XDG_PICTURES_DIR=\"@/pics\"\n", false, "pics/Quillex",
         "unknown path"},
        {"no home at all", std::nullopt, false, "unknown path", "unknown path"},
    };
    for (const auto& c : cases) {
        TestFolder folder;
        UserFolders user;
        if (c.has_home) user.home = folder / "home";
        user.config_home = folder / "config";
        if (c.user_dirs) {
            std::string text = *c.user_dirs;
            // "@" stands for the test folder in absolute values.
            for (std::size_t at; (at = text.find('@')) != std::string::npos;)
                text.replace(at, 1, folder.path().string());
            write_text(folder / "config" / "user-dirs.dirs", text);
        }
        // An ASSERT inside the lambda returns from the lambda alone, so the recording check still
        // runs after a failed image check.
        auto expect = [&](MediaKind kind, const std::string& expected) {
            auto result = default_media_directory(kind, user);
            if (expected == "unknown path") {
                ASSERT_FALSE(result) << c.what;
                EXPECT_EQ(result.error(), "unknown path") << c.what;
            } else {
                ASSERT_TRUE(result) << c.what << ": " << result.error();
                EXPECT_EQ(*result, folder / expected) << c.what;
            }
        };
        expect(MediaKind::image, c.image);
        expect(MediaKind::recording, c.recording);
    }
}

TEST(DefaultMediaDirectory, ConfigDefaultsToHomeConfig) {
    TestFolder folder;
    write_text(folder / "home" / ".config" / "user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Clips\"\n");
    // With config_home empty the file is looked for in home/.config, where the line above has put
    // it.
    UserFolders user{folder / "home", std::nullopt};
    auto recordings = default_media_directory(MediaKind::recording, user);
    ASSERT_TRUE(recordings);
    EXPECT_EQ(*recordings, folder / "home" / "Clips" / "Quillex");
}

TEST(UserFolders, FromTheEnvironment) {
    auto folders = UserFolders::from_environment(
        platform::fixed_environment({{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}}));
    EXPECT_EQ(folders.home, fs::path("/home/u"));
    EXPECT_EQ(folders.config_home, fs::path("/cfg"));
    // Relative values do not count; the account's home folder stands in for HOME.
    folders = UserFolders::from_environment(
        platform::fixed_environment({{"HOME", "rel"}, {"XDG_CONFIG_HOME", "cfg"}}));
    ASSERT_TRUE(folders.home);
    EXPECT_TRUE(folders.home->is_absolute());
    EXPECT_FALSE(folders.config_home);
}

TEST(MediaKindFromValue, Forms) {
    struct Case {
        json::Value value;
        std::variant<MediaKind, std::string> expected;
    };
    // An object needs exactly one key, so the empty one and the one with both names give the same
    // text. The value must be null: 1 under "image" is refused although the key is right.
    const Case cases[] = {
        {json::Value("image"), MediaKind::image},
        {json::Value("recording"), MediaKind::recording},
        {json::Value(json::Object{{"recording", json::Value()}}), MediaKind::recording},
        {json::Value("video"), "unknown variant `video`, expected `image` or `recording`"},
        {json::Value(json::Object{{"video", json::Value()}}),
         "unknown variant `video`, expected `image` or `recording`"},
        {json::Value(json::Object{}), "invalid value: map, expected map with a single key"},
        {json::Value(json::Object{{"image", json::Value()}, {"recording", json::Value()}}),
         "invalid value: map, expected map with a single key"},
        {json::Value(json::Object{{"image", json::Value(1)}}),
         "invalid type: integer `1`, expected unit"},
        {json::Value(5), "invalid type: integer `5`, expected string or map"},
        {json::Value(), "invalid type: null, expected string or map"},
        {json::Value(json::Array{}), "invalid type: sequence, expected string or map"},
    };
    for (const auto& c : cases) {
        auto kind = media_kind_from_value(c.value);
        if (std::holds_alternative<MediaKind>(c.expected)) {
            ASSERT_TRUE(kind) << kind.error();
            EXPECT_EQ(*kind, std::get<MediaKind>(c.expected));
        } else {
            ASSERT_FALSE(kind);
            EXPECT_EQ(kind.error(), std::get<std::string>(c.expected));
        }
    }
}

}  // namespace
}  // namespace quillex::file_names
