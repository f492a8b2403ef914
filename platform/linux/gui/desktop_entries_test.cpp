/*
 * Checks how the program writes, reads and removes its autostart entry and its link-handler entry,
 * working on real files below a temporary HOME. The Home fixture derives the XDG folders from that
 * HOME and hands out a place, which pairs the folders with a callback naming the program. Tests
 * switch an entry on or off through the place, then look at the raw file text, the status read
 * back, or the set of files on disk. Two table tests need no files: one for choosing the folders,
 * one for quoting a program path. The registration tests also compare mimeapps.list as a whole,
 * because that file is shared with other applications.
 */
#include "quillex/platform/desktop_entries.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "platform/testing/scoped_temp_dir.hpp"

namespace quillex::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScopedTempDir;

// A temporary HOME with the default XDG folders below it, and a program file
// that entries can point at.
struct Home {
    ScopedTempDir dir;
    XdgFolders folders;
    fs::path program;

    // Only HOME is set, so both folders take their defaults below the temporary folder and nothing
    // reaches the real user's files.
    Home() {
        auto found =
            XdgFolders::from_environment(fixed_environment({{"HOME", dir.path().string()}}));
        folders = *found;
        // The file has to exist, because an entry whose program is gone reads as off. The space in
        // the folder name makes quoting matter in each test that uses this program.
        program = dir.write("opt/quillex app/quillex", "#!/bin/sh\n");
    }
    // The callback holds its own copy of the path. Tests that need another program build a place
    // with a callback of their own.
    DesktopEntryPlace place() const {
        return {folders, [p = program]() -> IoResult<fs::path> { return p; }};
    }
    // Every file below HOME, relative to it.
    std::set<std::string> files() const {
        // A sorted set makes two listings comparable whatever order the folder walk takes. Folders
        // are left out, so a newly created empty folder does not count as a change.
        std::set<std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            if (!entry.is_directory()) out.insert(fs::relative(entry.path(), dir.path()).string());
        return out;
    }
};

TEST(XdgFolders, TakesAbsoluteXdgValuesElseHome) {
    struct Case {
        std::map<std::string, std::string, std::less<>> env;
        std::optional<XdgFolders> expected;
    };
    // HOME is needed only where an XDG value is missing or unusable. With both values absolute the
    // result stands without HOME; with only XDG_CONFIG_HOME there is nothing to build the data
    // folder from, so the whole result is empty rather than half filled. A relative HOME is no
    // base either.
    const Case cases[] = {
        {{{"HOME", "/home/u"}}, XdgFolders{"/home/u/.config", "/home/u/.local/share"}},
        {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_DATA_HOME", "/d"}},
         XdgFolders{"/c", "/d"}},
        // Relative values are to be ignored by the base-directory rules.
        {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "rel"}, {"XDG_DATA_HOME", ""}},
         XdgFolders{"/home/u/.config", "/home/u/.local/share"}},
        {{{"XDG_CONFIG_HOME", "/c"}, {"XDG_DATA_HOME", "/d"}}, XdgFolders{"/c", "/d"}},
        {{{"XDG_CONFIG_HOME", "/c"}}, std::nullopt},
        {{{"HOME", "relative"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = XdgFolders::from_environment(fixed_environment(c.env));
        // Stops the test on a mismatch, since the lines below dereference both values. When both
        // are empty the refusal was expected and there is nothing to compare.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got) continue;
        EXPECT_EQ(got->config_home, c.expected->config_home);
        EXPECT_EQ(got->data_home, c.expected->data_home);
    }
}

TEST(DesktopExecArgument, QuotesWhatTheLauncherWouldSplitOrExpand) {
    struct Case {
        std::string in;
        std::optional<std::string> out;
    };
    // Two layers of escaping add up. A quote in the path first becomes backslash-quote, then the
    // backslash is doubled, giving two backslashes and the quote. A single backslash becomes two
    // and then four. A percent sign is doubled instead, so that "%u" in a path is not taken for a
    // field code. The newline and tab cases hold the real control characters, and the byte 0xff is
    // not valid UTF-8; these are refused, not escaped.
    const Case cases[] = {
        {"/usr/bin/quillex", R"("/usr/bin/quillex")"},
        {"/opt/my app/quillex", R"("/opt/my app/quillex")"},
        // Inside quotes: \" \` \$ \\ ; then the value doubles every backslash.
        {R"(/a"b)", R"("/a\\"b")"},
        {"/a$HOME`x`", R"("/a\\$HOME\\`x\\`")"},
        {R"(/a\b)", R"("/a\\\\b")"},
        {"/100%u", R"("/100%%u")"},
        {"/a\nb", std::nullopt},
        {"/a\tb", std::nullopt},
        {"/a\xff", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = desktop_exec_argument(c.in);
        if (c.out) {
            ASSERT_TRUE(got) << c.in;
            EXPECT_EQ(*got, *c.out) << c.in;
        } else {
            ASSERT_FALSE(got) << c.in;
            EXPECT_EQ(got.error(), kInvalidExecutablePath);
        }
    }
}

TEST(Autostart, SwitchingOnAndOffWritesAndRemovesTheEntry) {
    Home home;
    // No entry file at all is a plain "off", not an error.
    EXPECT_EQ(read_autostart_status(home.folders), false);

    ASSERT_TRUE(set_autostart_entry(home.place(), true));
    const fs::path entry = autostart_entry_path(home.folders);
    // Ties the path function to the literal path that other tests use to plant and read the entry.
    EXPECT_EQ(entry, home.dir / ".config/autostart/quillex.desktop");
    const std::string text = home.dir.read(".config/autostart/quillex.desktop");
    // The path can be compared unescaped because the part added by the fixture has a space but no
    // character that needs escaping. The newline in the pattern proves that nothing follows the
    // argument.
    EXPECT_NE(text.find("Exec=\"" + home.program.string() + "\" --background\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Hidden=false\n"), std::string::npos);
    EXPECT_EQ(read_autostart_status(home.folders), true);

    ASSERT_TRUE(set_autostart_entry(home.place(), false));
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(read_autostart_status(home.folders), false);
    // Off again with nothing there is fine.
    EXPECT_TRUE(set_autostart_entry(home.place(), false));
}

TEST(Autostart, StatusReadsTheEntryAsTheSystemWould) {
    Home home;
    const std::string program = home.program.string();
    struct Case {
        std::string name;
        // Lines put after a fixed group header and Type line.
        std::string exec_and_rest;
        bool on;
    };
    // An entry is on when its quoted Exec program exists as a file and no key turns it off. The
    // program need not be the current one, and "hidden false" shows that --background is not
    // required. An unquoted path counts as off even though the program is there.
    const Case cases[] = {
        {"current program", "Exec=\"" + program + "\" --background\n", true},
        {"older copy elsewhere, still there",
         "Exec=\"" + home.dir.write("old/q", "x").string() + "\" --background\n", true},
        {"program gone", "Exec=\"/nonexistent/quillex\" --background\n", false},
        {"no quotes", "Exec=" + program + " --background\n", false},
        {"only an opening quote", "Exec=\"" + program + " --background\n", false},
        {"a folder", "Exec=\"" + home.dir.path().string() + "\" --background\n", false},
        {"hidden", "Exec=\"" + program + "\" --background\nHidden=true\n", false},
        {"hidden false", "Exec=\"" + program + "\"\nHidden=false\n", true},
        // What GNOME's startup list writes when the user turns an entry off.
        {"turned off in the desktop's startup list",
         "Exec=\"" + program + "\" --background\nX-GNOME-Autostart-enabled=false\n", false},
        {"turned on in the desktop's startup list",
         "Exec=\"" + program + "\" --background\nX-GNOME-Autostart-enabled=true\n", true},
        {"no Exec", "Name=quillex\n", false},
    };
    for (const auto& c : cases) {
        home.dir.write(".config/autostart/quillex.desktop",
                       "[Desktop Entry]\nType=Application\n" + c.exec_and_rest);
        EXPECT_EQ(read_autostart_status(home.folders), c.on) << c.name;
    }
}

TEST(Autostart, SwitchingOnAgainClearsWhatTurnedTheEntryOff) {
    for (std::string_view off : {"Hidden=true\n", "X-GNOME-Autostart-enabled=false\n"}) {
        // A fresh HOME for each key, so the entry rewritten in the first round cannot affect the
        // second.
        Home home;
        home.dir.write(".config/autostart/quillex.desktop",
                       "[Desktop Entry]\nExec=\"" + home.program.string() + "\" --background\n" +
                           std::string(off));
        // Proves that the key really turned the entry off; without this the last check could pass
        // with nothing cleared.
        ASSERT_EQ(read_autostart_status(home.folders), false) << off;
        ASSERT_TRUE(set_autostart_entry(home.place(), true));
        EXPECT_EQ(read_autostart_status(home.folders), true) << off;
    }
}

TEST(Autostart, ProgramPathsWithSpecialCharactersRoundTrip) {
    Home home;
    const fs::path odd = home.dir.write("bin/it's \"odd\" $x `y` 100% \\ q", "x");
    DesktopEntryPlace place{home.folders, [odd]() -> IoResult<fs::path> { return odd; }};
    ASSERT_TRUE(set_autostart_entry(place, true));
    // "On" requires the decoded path to name an existing file, so this fails if reading does not
    // exactly undo the writing. A "100%%" left doubled, for instance, would point at a file that
    // is not there.
    EXPECT_EQ(read_autostart_status(home.folders), true);
}

TEST(Autostart, ProgramPathTheFormatCannotCarryIsRefusedAndWritesNothing) {
    Home home;
    // Linux allows a newline in a file name, so the program can exist, but a desktop entry holds
    // one value per line.
    const fs::path bad = home.dir.write("bin/line\nbreak", "x");
    DesktopEntryPlace place{home.folders, [bad]() -> IoResult<fs::path> { return bad; }};
    auto set = set_autostart_entry(place, true);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error(), kInvalidExecutablePath);
    EXPECT_FALSE(fs::exists(autostart_entry_path(home.folders)));
}

TEST(Autostart, SwitchingOffLeavesWhatIsNotARegularFile) {
    Home home;
    // Makes a folder at the entry's own path, not just its parents.
    fs::create_directories(autostart_entry_path(home.folders));
    EXPECT_TRUE(set_autostart_entry(home.place(), false));
    EXPECT_TRUE(fs::is_directory(autostart_entry_path(home.folders)));

    fs::remove(autostart_entry_path(home.folders));
    // The link leads to an existing regular file, so code that followed it would take it for an
    // entry. The parent folder is still there from the folder step above.
    fs::create_symlink(home.program, autostart_entry_path(home.folders));
    EXPECT_TRUE(set_autostart_entry(home.place(), false));
    EXPECT_TRUE(fs::is_symlink(autostart_entry_path(home.folders)));
    // A link is neither read through nor saved for a restore.
    EXPECT_EQ(read_autostart_status(home.folders), false);
}

// Switching off with a folder or a link in the entry's place succeeds and
// leaves it: the snapshot holds no entry, and its restore leaves it too.
TEST(Autostart, SnapshotAndRestoreLeaveWhatIsNotARegularFile) {
    Home home;
    const fs::path path = autostart_entry_path(home.folders);
    const fs::path target = home.dir.write("elsewhere.desktop", "[Desktop Entry]\n");
    // The folder round comes first because it also creates the autostart folder, which
    // create_symlink does not do for the link round.
    for (const bool folder : {true, false}) {
        SCOPED_TRACE(folder ? "folder" : "link");
        // Removes a folder with its contents, but of a link only the link itself, so the target
        // survives for the check at the end.
        fs::remove_all(path);
        if (folder)
            fs::create_directories(path / "inside");
        else
            fs::create_symlink(target, path);
        auto snapshot = read_autostart_entry(home.folders);
        ASSERT_TRUE(snapshot) << snapshot.error();
        // There are two levels here: the read succeeded, and it found no entry to save.
        EXPECT_FALSE(snapshot->has_value());
        ASSERT_TRUE(set_autostart_entry(home.place(), false));
        auto restored = restore_autostart_entry(home.folders, *snapshot);
        ASSERT_TRUE(restored) << restored.error();
        // symlink_status looks at the link itself; following it would report the target's type.
        EXPECT_EQ(fs::is_directory(fs::symlink_status(path)), folder);
        EXPECT_EQ(fs::is_symlink(fs::symlink_status(path)), !folder);
    }
    // Neither switching off nor restoring may write through the link.
    EXPECT_EQ(home.dir.read("elsewhere.desktop"), "[Desktop Entry]\n");
}

TEST(Autostart, RestoreGivesBackTheSnapshot) {
    Home home;
    // Taken while off: the restore removes what the failed change wrote.
    auto off = read_autostart_entry(home.folders);
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->has_value());
    ASSERT_TRUE(set_autostart_entry(home.place(), true));
    ASSERT_TRUE(restore_autostart_entry(home.folders, *off));
    EXPECT_FALSE(fs::exists(autostart_entry_path(home.folders)));

    // Taken while on: byte for byte, whatever the file held.
    const std::string before =
        "[Desktop Entry]\r\nExec=\"" + home.program.string() + "\"\r\n# kept\r\nHidden=true\n";
    // Mixed line endings, a comment and a Hidden key make a text that a freshly generated entry
    // would not match, so only the saved bytes can pass.
    home.dir.write(".config/autostart/quillex.desktop", before);
    auto on = read_autostart_entry(home.folders);
    ASSERT_TRUE(on && on->has_value());
    ASSERT_TRUE(set_autostart_entry(home.place(), false));
    ASSERT_TRUE(restore_autostart_entry(home.folders, *on));
    EXPECT_EQ(home.dir.read(".config/autostart/quillex.desktop"), before);
}

TEST(SchemeRegistration, OnAndOffTouchOnlyTheUsersOwnFoldersAndKeepOtherHandlers) {
    Home home;
    const std::string others =
        "[Default Applications]\n"
        "text/html=firefox.desktop;\n"
        "\n"
        "[Added Associations]\n"
        "x-scheme-handler/quillex=stale.desktop;\n"
        "image/png=gimp.desktop;\n";
    home.dir.write(".config/mimeapps.list", others);
    // Taken after the list is planted, so the list does not show up as an added file.
    const auto before = home.files();

    ASSERT_TRUE(set_url_scheme_registration(home.place(), true));
    auto after = home.files();
    // Compares names only. A changed mimeapps.list is not noticed here, which is why its full text
    // is checked below.
    std::set<std::string> added;
    for (const auto& f : after)
        if (!before.contains(f)) added.insert(f);
    EXPECT_EQ(added,
              (std::set<std::string>{".local/share/applications/quillex-url-handler.desktop"}));

    const std::string entry =
        home.dir.read(".local/share/applications/quillex-url-handler.desktop");
    // The %u stands outside the quotes and is not doubled, so the launcher replaces it with the
    // link.
    EXPECT_NE(entry.find("Exec=\"" + home.program.string() + "\" --automation-url %u\n"),
              std::string::npos)
        << entry;
    EXPECT_NE(entry.find("MimeType=x-scheme-handler/quillex;\n"), std::string::npos);
    const std::string list = home.dir.read(".config/mimeapps.list");
    // The default is added at the end of its group, before the blank line. Among the associations
    // our entry goes in front of stale.desktop, which stays as second choice.
    EXPECT_EQ(list,
              "[Default Applications]\n"
              "text/html=firefox.desktop;\n"
              "x-scheme-handler/quillex=quillex-url-handler.desktop;\n"
              "\n"
              "[Added Associations]\n"
              "x-scheme-handler/quillex=quillex-url-handler.desktop;stale.desktop;\n"
              "image/png=gimp.desktop;\n");

    // Registering again changes nothing.
    ASSERT_TRUE(set_url_scheme_registration(home.place(), true));
    EXPECT_EQ(home.dir.read(".config/mimeapps.list"), list);

    ASSERT_TRUE(set_url_scheme_registration(home.place(), false));
    EXPECT_FALSE(fs::exists(scheme_handler_entry_path(home.folders)));
    // The default line held only our entry and goes away entirely; the association line loses our
    // entry and keeps stale.desktop. The result is the starting text, byte for byte.
    EXPECT_EQ(home.dir.read(".config/mimeapps.list"),
              "[Default Applications]\n"
              "text/html=firefox.desktop;\n"
              "\n"
              "[Added Associations]\n"
              "x-scheme-handler/quillex=stale.desktop;\n"
              "image/png=gimp.desktop;\n");
}

TEST(SchemeRegistration, FirstRegistrationCreatesTheListWhenMissing) {
    Home home;
    ASSERT_TRUE(set_url_scheme_registration(home.place(), true));
    EXPECT_EQ(home.dir.read(".config/mimeapps.list"),
              "[Default Applications]\nx-scheme-handler/quillex=quillex-url-handler.desktop;\n\n"
              "[Added Associations]\nx-scheme-handler/quillex=quillex-url-handler.desktop;\n");
    ASSERT_TRUE(set_url_scheme_registration(home.place(), false));
    // Switching off takes out our lines but keeps the file and its group headers, even though
    // registration created them.
    EXPECT_EQ(home.dir.read(".config/mimeapps.list"),
              "[Default Applications]\n\n[Added Associations]\n");
}

TEST(SchemeRegistration, AnotherApplicationsHandlerIsNeverChanged) {
    struct Case {
        std::string name;
        std::string list;   // mimeapps.list, empty: none
        std::string entry;  // our entry's name taken by a file without our owner mark; empty: none
    };
    // Either sign of another owner is enough: a different default handler with no entry file of
    // ours, or a file under our name without our mark and no list at all.
    const Case cases[] = {
        {"other default", "[Default Applications]\nx-scheme-handler/quillex=other.desktop;\n", ""},
        {"our file name, not our file", "", "[Desktop Entry]\nExec=other %u\n"},
    };
    for (const auto& c : cases) {
        Home home;
        if (!c.list.empty()) home.dir.write(".config/mimeapps.list", c.list);
        if (!c.entry.empty())
            home.dir.write(".local/share/applications/quillex-url-handler.desktop", c.entry);
        const auto files = home.files();
        auto on = set_url_scheme_registration(home.place(), true);
        ASSERT_FALSE(on) << c.name;
        EXPECT_EQ(on.error(), kSchemeForeign);
        // Switching off still succeeds, as nothing there is ours to remove.
        EXPECT_TRUE(set_url_scheme_registration(home.place(), false)) << c.name;
        // Covers files created or deleted by either call; the contents are compared below.
        EXPECT_EQ(home.files(), files) << c.name;
        if (!c.list.empty()) {
            EXPECT_EQ(home.dir.read(".config/mimeapps.list"), c.list);
        }
        if (!c.entry.empty()) {
            EXPECT_EQ(home.dir.read(".local/share/applications/quillex-url-handler.desktop"),
                      c.entry);
        }
    }
}

TEST(SchemeRegistration, AFailedFirstRegistrationLeavesNoEntryBehind) {
    Home home;
    // The config folder is a file, so mimeapps.list cannot be written.
    home.dir.write("blocked", "");
    DesktopEntryPlace place = home.place();
    // Only the config folder is moved, so the data folder stays writable and the handler entry
    // itself could be created.
    place.folders.config_home = home.dir / "blocked";
    auto on = set_url_scheme_registration(place, true);
    ASSERT_FALSE(on);
    // The error text has to name the path that failed.
    EXPECT_NE(on.error().find("blocked"), std::string::npos) << on.error();
    EXPECT_FALSE(fs::exists(scheme_handler_entry_path(place.folders)));
}

TEST(SchemeRegistration, SymbolicLinkedListIsRefusedNotReplaced) {
    Home home;
    const fs::path real = home.dir.write("dotfiles/mimeapps.list", "[Default Applications]\n");
    fs::create_directories(home.dir / ".config");
    fs::create_symlink(real, home.dir / ".config/mimeapps.list");
    // Refusing keeps the user's link in place; replacing it with a regular file would cut the list
    // off from the file it points to.
    EXPECT_FALSE(set_url_scheme_registration(home.place(), true));
    EXPECT_TRUE(fs::is_symlink(home.dir / ".config/mimeapps.list"));
    EXPECT_EQ(home.dir.read("dotfiles/mimeapps.list"), "[Default Applications]\n");
}

}  // namespace
}  // namespace quillex::platform
