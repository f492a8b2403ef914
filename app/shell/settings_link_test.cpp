/*
 * Checks that pruning of editable captures waits for the history. The fixture puts small files
 * into the captures folder, a settings system made for the test app applies the retention, and the
 * test then looks at which names are left.
 */
#include "app/shell/settings_link.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "app/settings/settings_apply.hpp"
#include "app/shell/shell_test_fixture.hpp"

namespace quillex::shell {
namespace {

namespace fs = std::filesystem;

class EditableRetentionLinkTest : public testing::ShellTest {
  protected:
    fs::path folder() const { return folder_.path() / settings::kEditableCapturesFolder; }
    // Creates the folder on first use; the content does not matter, since the checks go by name
    // alone.
    void put(const std::string& name) {
        fs::create_directories(folder());
        std::ofstream(folder() / name) << "x";
    }
    bool has(const std::string& name) const { return fs::exists(folder() / name); }
};

TEST_F(EditableRetentionLinkTest, SettingsChangePrunesOnlyOnceTheHistoryHasLoaded) {
    put("0f8fad5b-d9cb-469f-a165-70867728950e.capture");  // no history entry keeps it
    put("pending-7");
    put("notes.txt");
    auto system = make_settings_system(*app_);

    // Before the history is read every capture would look unowned.
    system->apply_editable_capture_retention();
    EXPECT_TRUE(has("0f8fad5b-d9cb-469f-a165-70867728950e.capture"));
    EXPECT_TRUE(has("pending-7"));

    // Nothing but this load separates the two retention calls, so it alone accounts for the
    // different outcome.
    app_->state().history.load_history();
    ASSERT_TRUE(app_->state().history.loaded());
    system->apply_editable_capture_retention();
    EXPECT_FALSE(has("0f8fad5b-d9cb-469f-a165-70867728950e.capture"));
    EXPECT_FALSE(has("pending-7"));
    EXPECT_TRUE(has("notes.txt"));  // not ours
}

}  // namespace
}  // namespace quillex::shell
