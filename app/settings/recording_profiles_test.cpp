/*
 * Tests profile editing in the order an edit travels: reading it from JSON, checking names and
 * setups, applying it to a list, and running the whole command against a store. The first three
 * parts are mostly tables of input and expected result. The ProfileEdits fixture sends its JSON
 * through the real reader, so those tests cover reader and rules together. The command test swaps
 * the file write for a counting lambda that can be made to fail.
 */
#include "app/settings/recording_profiles.hpp"

#include <gtest/gtest.h>

#include "shared/json/value_readers_testing.hpp"

namespace quillex::settings {
namespace {

using namespace encoding;

using json::testing::parsed;

// The least that passes profile_setup_complete for video: a mode and a destination, with no region
// and therefore no need for a monitor.
RecordingOptions complete_video() {
    RecordingOptions o;
    o.mode = "video";
    o.destination = upload_profiles::ImageDestination::folder;
    return o;
}

// A failed read is recorded with its JSON and error, and the test goes on with an empty setQuick
// edit. Callers expecting another variant therefore assert the alternative before they call
// std::get, which would throw.
ProfileEdit edit_of(std::string_view json) {
    auto edit = profile_edit_from_value(parsed(json));
    EXPECT_TRUE(edit) << json << ": " << (edit ? "" : edit.error());
    return edit ? *edit : ProfileEdit{ProfileSetQuick{}};
}

TEST(ProfileEditReader, FormsAndErrors) {
    // The stray key "x" has to be ignored. The options lack a destination, which the reader
    // accepts; completeness is judged only when the edit is applied.
    auto save = edit_of(R"({"action":"save","name":"Demo","options":{"mode":"video"},"x":1})");
    ASSERT_TRUE(std::holds_alternative<ProfileSave>(save));
    EXPECT_EQ(std::get<ProfileSave>(save).name, "Demo");

    // In the array form the fields go by position: "a" is the current name and "b" the
    // replacement.
    auto rename = edit_of(R"(["rename","a","b"])");
    ASSERT_TRUE(std::holds_alternative<ProfileRename>(rename));
    EXPECT_EQ(std::get<ProfileRename>(rename).replacement, "b");

    // An absent name and an explicit null must both mean clearing. The fallback of edit_of is the
    // same edit, so a failed read shows up here only through the expectation inside edit_of.
    for (const char* clear : {R"({"action":"setQuick"})", R"({"action":"setQuick","name":null})"}) {
        auto quick = edit_of(clear);
        ASSERT_TRUE(std::holds_alternative<ProfileSetQuick>(quick)) << clear;
        EXPECT_FALSE(std::get<ProfileSetQuick>(quick).name) << clear;
    }

    // Options buffered in the edit may give an enumeration by its index.
    auto by_index = edit_of(
        R"({"action":"save","name":"i","options":{"mode":"video","camera":{"shape":1,"size":2,)"
        R"("corner":0},"videoSettings":{"codec":1}}})");
    ASSERT_TRUE(std::holds_alternative<ProfileSave>(by_index));
    const RecordingOptions& indexed = std::get<ProfileSave>(by_index).options;
    // Indexes count from 0 in the order of the enumeration, so shape 1 is the second shape and
    // corner 0 the first corner.
    EXPECT_EQ(indexed.camera.shape, CameraShape::rounded);
    EXPECT_EQ(indexed.camera.size, CameraSize::large);
    EXPECT_EQ(indexed.camera.corner, CameraCorner::top_left);
    EXPECT_EQ(indexed.video_settings.codec, VideoCodec::hevc);
    // There a unit variant may also come as an object holding an empty object,
    // and the destination takes the same forms.
    auto by_empty_object =
        edit_of(R"({"action":"save","name":"e","options":{"mode":"video","areaKind":{"window":{}},)"
                R"("destination":2}})");
    ASSERT_TRUE(std::holds_alternative<ProfileSave>(by_empty_object));
    EXPECT_EQ(std::get<ProfileSave>(by_empty_object).options.area_kind, AreaKind::window);
    EXPECT_EQ(std::get<ProfileSave>(by_empty_object).options.destination,
              upload_profiles::ImageDestination::clipboard);
    // Read on their own, the same options take names only.
    auto plain = recording_options_from_value(parsed(R"({"mode":"video","camera":{"shape":1}})"));
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error(), "invalid type: integer `1`, expected string or map");

    // Each pair is an input and its exact error text. The index cases use the first number past
    // the end, such as shape 2 where only 0 and 1 exist. "Save" shows that actions are
    // case-sensitive, and the array cases cover both too few and too many fields.
    json::testing::expect_errors(
        profile_edit_from_value,
        {
            {R"({"action":"save","name":"a","options":{"mode":"video","camera":{"shape":2}}})",
             "invalid value: integer `2`, expected variant index 0 <= i < 2"},
            {R"({"action":"save","name":"a","options":{"mode":"video","camera":{"size":3}}})",
             "invalid value: integer `3`, expected variant index 0 <= i < 3"},
            {R"({"action":"save","name":"a","options":{"mode":"video","camera":{"corner":4}}})",
             "invalid value: integer `4`, expected variant index 0 <= i < 4"},
            {R"({"action":"save","name":"a","options":{"mode":"video","areaKind":{"window":{"x":1}}}})",
             "invalid type: map, expected unit"},
            {R"({"action":"save","name":"a","options":{"mode":"video","destination":3}})",
             "invalid value: integer `3`, expected variant index 0 <= i < 3"},
            {R"({"action":"Save"})",
             "unknown variant `Save`, expected one of `save`, `rename`, `delete`, `setQuick`"},
            {R"({"name":"a"})", "missing field `action`"},
            {R"({"action":"delete"})", "missing field `name`"},
            {R"({"action":"save","name":"a"})", "missing field `options`"},
            {R"({"action":"rename","name":"a"})", "missing field `replacement`"},
            {R"({"action":"save","name":"a","options":{}})", "missing field `mode`"},
            {R"({"action":7})", "invalid type: integer `7`, expected a string"},
            {R"({"action":"delete","name":3})", "invalid type: integer `3`, expected a string"},
            {R"("save")",
             "invalid type: string \"save\", expected internally tagged enum ProfileEdit"},
            {R"(["save","a"])",
             "invalid length 1, expected struct variant ProfileEdit::Save with 2 elements"},
            {R"(["delete"])",
             "invalid length 0, expected struct variant ProfileEdit::Delete with 1 element"},
            {R"(["setQuick"])",
             "invalid length 0, expected struct variant ProfileEdit::SetQuick with 1 element"},
            {R"(["delete","a","b"])", "invalid length 2, expected fewer elements in array"},
        });
}

TEST(ProfileNames, TrimLengthControlAndUniqueness) {
    // "Demo" sits at index 0 and "Other" at index 1; the `skip` values in the table refer to these
    // positions.
    const std::vector<Profile> existing = {{"Demo", complete_video()}, {"Other", complete_video()}};
    // 80 letters of two bytes each in UTF-8. The name passes at 160 bytes and fails with one more
    // letter, which shows that characters are counted and not bytes.
    std::string ggg;
    for (int i = 0; i < 80; ++i) ggg += "ğ";
    struct Case {
        std::string candidate;
        std::optional<std::size_t> skip;
        std::expected<std::string, i18n::TextId> expected;
    };
    // Some literals are split before "b" because b is a hexadecimal digit and would be read as
    // part of the escape in front of it. Refused characters appear at the start, in the middle and
    // at the end of a name. "demo" next to "Demo" shows that uniqueness respects case, and "Demo"
    // with skip 0 that a profile does not collide with itself.
    const Case cases[] = {
        {"  Fresh  ", std::nullopt, "Fresh"},
        {"demo", std::nullopt, "demo"},
        {std::string(80, 'a'), std::nullopt, std::string(80, 'a')},
        {ggg, std::nullopt, ggg},
        {std::string(81, 'a'), std::nullopt, std::unexpected(kProfileNameInvalid)},
        {"a\tb", std::nullopt, std::unexpected(kProfileNameInvalid)},
        {"a\xC2\x85"
         "b",
         std::nullopt, std::unexpected(kProfileNameInvalid)},
        {"   ", std::nullopt, std::unexpected(kProfileNameInvalid)},
        {"Demo\xE2\x80\xAE", std::nullopt, std::unexpected(kProfileNameInvalid)},
        {"\xE2\x81\xA6x", std::nullopt, std::unexpected(kProfileNameInvalid)},
        {" Demo", std::nullopt, std::unexpected(kProfileNameTaken)},
        {"Demo", 0, "Demo"},
        {"Other", 0, std::unexpected(kProfileNameTaken)},
        {"Demo", std::nullopt, std::unexpected(kProfileNameTaken)},
        {ggg + "ğ", std::nullopt, std::unexpected(kProfileNameInvalid)},
        {"", std::nullopt, std::unexpected(kProfileNameInvalid)},
        {"a\x7f"
         "b",
         std::nullopt, std::unexpected(kProfileNameInvalid)},
        // A non-breaking space is kept inside a name and trimmed at its ends.
        {"a\xC2\xA0"
         "b",
         std::nullopt,
         "a\xC2\xA0"
         "b"},
        {"\xC2\xA0"
         "x"
         "\xC2\xA0",
         std::nullopt, "x"},
    };
    // The candidate is printed on failure, as the loop gives no other hint which row went wrong.
    for (const Case& c : cases)
        EXPECT_EQ(count_chars_limit(existing, c.candidate, c.skip), c.expected) << c.candidate;
}

TEST(ProfileSetup, WhatASavedProfileMustDescribe) {
    struct Case {
        const char* options;
        bool complete;
    };
    // Most rows differ from a neighbour in one property, so a failure points to one condition. A
    // width of 1.5 falls below the minimum of 2, a region without a monitor is refused, and a
    // microphone id alone does not switch the microphone on. The mode "gif" can be read but never
    // makes a complete setup.
    const Case cases[] = {
        {R"({"mode":"video","destination":"folder"})", true},
        {R"({"mode":"video","destination":null})", false},
        {R"({"mode":"video","monitorId":1,"destination":"ask"})", true},
        {R"({"mode":"video","monitorId":1,"region":[0,0,2,2],"destination":"ask"})", true},
        {R"({"mode":"video","monitorId":1,"region":[0,0,1.5,20],"destination":"ask"})", false},
        {R"({"mode":"video","region":[0,0,20,20],"destination":"ask"})", false},
        {R"({"mode":"video","areaKind":"window","destination":"ask"})", true},
        {R"({"mode":"video","areaKind":"window","monitorId":1,"destination":"ask"})", false},
        {R"({"mode":"audio","areaKind":"window","destination":"ask"})", false},
        {R"({"mode":"audio","audioSources":{"microphoneDeviceId":"m"},"destination":"ask"})",
         false},
        {R"({"mode":"audio","audioSources":{"microphone":true},"destination":"ask"})", true},
        {R"({"mode":"audio","audioSources":{"inputDevice":"x"},"destination":"ask"})", true},
        {R"({"mode":"audio","audioDevice":"x","destination":"ask"})", true},
        {R"({"mode":"audio","audioDevice":"x","region":[0,0,9,9],"destination":"ask"})", false},
        {R"({"mode":"gif","destination":"ask"})", false},
    };
    for (const Case& c : cases) {
        auto o = recording_options_from_value(parsed(c.options));
        // Every row must at least parse, including those expected to be incomplete; otherwise a
        // typing error in the JSON could pass for a refused setup.
        ASSERT_TRUE(o) << c.options;
        EXPECT_EQ(profile_setup_complete(*o), c.complete) << c.options;
    }
}

class ProfileEdits : public ::testing::Test {
  protected:
    Profiles profiles;
    // Runs before each test, so each starts with two profiles and "Demo" as the quick one,
    // whatever another test changed.
    void SetUp() override {
        profiles.items = {{"Demo", complete_video()}, {"Other", complete_video()}};
        profiles.quick_profile = "Demo";
    }
    // Edits the fixture's list in place, so successive calls within a test build on one another.
    std::expected<void, i18n::TextId> apply(std::string_view json) {
        return apply_profile_edit(profiles, edit_of(json));
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& p : profiles.items) out.push_back(p.name);
        return out;
    }
};

TEST_F(ProfileEdits, SaveTrimsAndChecksNameBeforeSetup) {
    ASSERT_TRUE(apply(
        R"({"action":"save","name":"  New  ","options":{"mode":"video","destination":"ask"}})"));
    // The new profile is appended, and its name is stored without the outer spaces.
    EXPECT_EQ(names(), (std::vector<std::string>{"Demo", "Other", "New"}));
    // Both a taken name and incomplete options: the name is reported.
    EXPECT_EQ(apply(R"({"action":"save","name":"New","options":{"mode":"video"}})"),
              std::unexpected(kProfileNameTaken));
    // The same incomplete options with a free name now reach the setup check.
    EXPECT_EQ(apply(R"({"action":"save","name":"Newer","options":{"mode":"video"}})"),
              std::unexpected(kProfileSetupIncomplete));
    // Still the three from the first save: neither refused edit added anything.
    EXPECT_EQ(names().size(), 3u);
}

TEST_F(ProfileEdits, RenameFollowsQuickProfileAndDeleteClearsIt) {
    // Renaming to the same name succeeds because the profile's own index is skipped in the
    // uniqueness check.
    ASSERT_TRUE(apply(R"({"action":"rename","name":"Demo","replacement":"Demo"})"));
    EXPECT_EQ(apply(R"({"action":"rename","name":"Demo","replacement":"Other"})"),
              std::unexpected(kProfileNameTaken));
    // The current name is matched exactly; only the replacement is trimmed, as the " Main " below
    // shows.
    EXPECT_EQ(apply(R"({"action":"rename","name":" Demo","replacement":"X"})"),
              std::unexpected(kProfileNotFound));
    ASSERT_TRUE(apply(R"({"action":"rename","name":"Demo","replacement":" Main "})"));
    // The quick profile follows with the trimmed name, not with the text that was sent.
    EXPECT_EQ(profiles.quick_profile, "Main");
    ASSERT_TRUE(apply(R"({"action":"delete","name":"Other"})"));
    // Deleting a profile that is not the quick one leaves the choice alone.
    EXPECT_EQ(profiles.quick_profile, "Main");
    ASSERT_TRUE(apply(R"({"action":"delete","name":"Main"})"));
    EXPECT_FALSE(profiles.quick_profile);
    // After the last delete the list is empty, and the cleared quick profile is written as null,
    // not left out.
    EXPECT_EQ(json::to_text(profiles), R"({"items":[],"quickProfile":null})");
}

TEST_F(ProfileEdits, SetQuickNeedsAnExistingName) {
    EXPECT_EQ(apply(R"({"action":"setQuick","name":"Missing"})"),
              std::unexpected(kProfileNotFound));
    // The refused name must not have replaced or cleared the earlier choice.
    EXPECT_EQ(profiles.quick_profile, "Demo");
    ASSERT_TRUE(apply(R"({"action":"setQuick","name":"Other"})"));
    EXPECT_EQ(profiles.quick_profile, "Other");
    ASSERT_TRUE(apply(R"({"action":"setQuick"})"));
    EXPECT_FALSE(profiles.quick_profile);
}

TEST(EditRecordingProfilesCommand, WritesBeforeMakingCurrentAndKeepsOldOnFailure) {
    settings::SettingsStore store;
    // Captured by reference in the writer, so flipping it later changes what the same lambda does.
    bool fail_write = true;
    int writes = 0;
    const SettingsWriter writer =
        [&](const settings::Settings&) -> std::expected<void, std::string> {
        // Counted before the failure check, so failed attempts are included in the total.
        ++writes;
        if (fail_write) return std::unexpected(std::string("disk full (os error 28)"));
        return {};
    };
    const ProfileEdit save = ProfileSave{"Demo", complete_video()};
    EXPECT_EQ(edit_recording_profiles(store, writer, "en", save),
              std::unexpected(std::string("disk full (os error 28)")));
    // The edit itself was valid and had been applied to the copy; since the write failed, the
    // store must not show it.
    EXPECT_TRUE(store.snapshot().recording_profiles.items.empty());

    fail_write = false;
    auto saved = edit_recording_profiles(store, writer, "en", save);
    ASSERT_TRUE(saved) << saved.error();
    // The command returns the list that it also made current.
    EXPECT_EQ(*saved, store.snapshot().recording_profiles);
    EXPECT_EQ(saved->items.at(0).name, "Demo");
    EXPECT_EQ(store.snapshot().recording_profiles.items.size(), 1u);

    // Saving "Demo" again now collides with the stored profile, and the text comes in the language
    // passed in, here Turkish.
    EXPECT_EQ(edit_recording_profiles(store, writer, "tr", save),
              std::unexpected(std::string("Bu profil adı zaten kullanılıyor.")));
    EXPECT_EQ(edit_recording_profiles(store, writer, "en", ProfileDelete{"nope"}),
              std::unexpected(std::string("Recording profile not found.")));
    // One failed and one successful write. The taken name and the unknown profile were both
    // refused before the writer was called.
    EXPECT_EQ(writes, 2);
}

}  // namespace
}  // namespace quillex::settings
