#include "app/shell/command_glue.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "quillex/platform/files.hpp"

namespace quillex::shell {
namespace {

namespace fs = std::filesystem;

class TempFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ =
            fs::temp_directory_path() / fmt::format("quillex-glue-{}-{}", ::getpid(), counter_++);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    TempOutput temp_with(std::string_view bytes, bool keep = false) {
        auto temp = platform::create_temp_file(dir_);
        EXPECT_TRUE(temp);
        EXPECT_TRUE(platform::write_all(temp->fd, bytes));
        return TempOutput{temp->path, temp->fd, keep};
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir_;
    static inline int counter_ = 0;
};

TEST_F(TempFolder, PersistMovesIntoAFreeTarget) {
    TempOutput temp = temp_with("GIF89a");
    const fs::path target = dir_ / "out.gif";
    auto moved = persist_temp_output_no_replace(temp, target);
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(*moved, target);
    EXPECT_EQ(read(target), "GIF89a");
    EXPECT_FALSE(fs::exists(temp.path));
}

TEST_F(TempFolder, PersistNeverReplacesAndReportsTheFailure) {
    const fs::path target = dir_ / "out.gif";
    std::ofstream(target) << "old";
    TempOutput temp = temp_with("new");
    auto moved = persist_temp_output_no_replace(temp, target);
    ASSERT_FALSE(moved);
    EXPECT_NE(moved.error().find("(os error 17)"), std::string::npos) << moved.error();
    EXPECT_EQ(read(target), "old");
    EXPECT_FALSE(fs::exists(temp.path));  // not kept: removed

    TempOutput kept = temp_with("new", true);
    auto coded = persist_temp_output_coded(kept, target);
    ASSERT_FALSE(coded);
    EXPECT_EQ(coded.error().message, target.string() + " already exists. Choose a new file.");
    EXPECT_EQ(coded.error().code, cli_ipc::CliErrorCode::invalid_arguments);
    EXPECT_EQ(read(kept.path), "new");  // kept on request
}

TEST_F(TempFolder, OtherMoveErrorsAreFailures) {
    TempOutput temp = temp_with("x");
    auto coded = persist_temp_output_coded(temp, dir_ / "missing-folder" / "out.gif");
    ASSERT_FALSE(coded);
    EXPECT_EQ(coded.error().code, cli_ipc::CliErrorCode::failure);
    EXPECT_NE(coded.error().message.find("(os error 2)"), std::string::npos);
}

TEST(ErrorTexts, GalleryCodes) {
    EXPECT_EQ(gallery_error_code(0), "missing");
    EXPECT_EQ(gallery_error_code(3), "failed");
    EXPECT_EQ(gallery_error_code(4), std::nullopt);
    EXPECT_EQ(gallery_error_code(-1), std::nullopt);
}

TEST(Filters, CaseFold) {
    EXPECT_TRUE(text_equals_ignore_case("MP4", "mp4"));
    EXPECT_FALSE(text_equals_ignore_case("mp4 ", "mp4"));
    EXPECT_FALSE(text_equals_ignore_case(std::nullopt, ""));
    EXPECT_FALSE(text_equals_ignore_case("\xc3\x84", "\xc3\xa4"));  // ASCII folding only
}

TEST(Conversions, ImageFormatWordsAndDataUrls) {
    EXPECT_EQ(image_format_from_word("jpeg"), image::Format::Jpeg);
    EXPECT_EQ(image_format_from_word("webp"), image::Format::Webp);
    for (const char* word : {"jpg", "JPEG", "png", "", "webp "})
        EXPECT_EQ(image_format_from_word(word), image::Format::Png) << word;
    auto parts = split_data_url("data:image/png;base64,AAA;base64,B");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->first, "data:image/png");
    EXPECT_EQ(parts->second, "AAA;base64,B");
    EXPECT_FALSE(split_data_url("data:image/png,AAA"));
    EXPECT_FALSE(split_data_url(std::nullopt));
    EXPECT_EQ(optional_lowercase("MiXeD-1"), "mixed-1");
    EXPECT_EQ(optional_lowercase(std::nullopt), std::nullopt);
}

TEST(Conversions, Utf8Bytes) {
    auto as_bytes = [](std::string_view s) {
        return std::optional<std::span<const std::uint8_t>>(
            std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
    };
    EXPECT_EQ(optional_utf8_text(as_bytes("kayıt.mp4")), "kayıt.mp4");
    for (std::string_view bad : {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "a\xe2\x82"})
        EXPECT_EQ(optional_utf8_text(as_bytes(bad)), std::nullopt);
    EXPECT_EQ(optional_utf8_text(std::nullopt), std::nullopt);
}

TEST(Conversions, EditorLengthHeader) {
    struct Case {
        std::string value;
        std::optional<std::uint64_t> number;
    } cases[] = {
        {"42", 42},
        {"+42", 42},
        {"0", 0},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"-1", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"", std::nullopt},
        {"42 ", std::nullopt},
        {"++4", std::nullopt},
        {"4\x80", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::vector<platform::Header> headers{{"quillex-editor-flattened-length", c.value}};
        EXPECT_EQ(editor_request_header(headers, "quillex-editor-flattened-length"), c.number)
            << c.value;
    }
    EXPECT_EQ(editor_request_header({}, "quillex-editor-source-length"), std::nullopt);
}

TEST(Conversions, ScaleRect) {
    EXPECT_EQ(scale_optional_rect(image::ImageRect{10, 0, 10, 4}, 1.5, 1.0),
              (image::ImageRect{15, 0, 15, 4}));
    EXPECT_EQ(scale_optional_rect(image::ImageRect{1, 1, 1, 1}, 2.5, 0.5),
              (image::ImageRect{3, 1, 2, 0}));  // 2.5 -> 3, 5 -> 5; 0.5 -> 1, 1 -> 1
    EXPECT_EQ(scale_optional_rect(image::ImageRect{5, 5, 5, 5}, -1, 1),
              (image::ImageRect{0, 5, 0, 5}));
    EXPECT_EQ(scale_optional_rect(image::ImageRect{4'000'000'000u, 0, 100, 1}, 2, 1),
              (image::ImageRect{4'294'967'295u, 0, 0, 1}));
    EXPECT_EQ(scale_optional_rect(std::nullopt, 2, 2), std::nullopt);
}

TEST(Closures, StudioEncodeProgress) {
    struct Case {
        std::uint64_t done, total, earlier, stage, reported;
    } cases[] = {
        {0, 0, 100, 850, 950},   {5, 2, 0, 850, 850},     {1, 2, 0, 425, 425}, {1, 3, 0, 283, 283},
        {10, 10, 149, 850, 999}, {~0ull, ~0ull, 0, 1, 1},  // the product saturates instead of
                                                           // wrapping
    };
    for (const Case& c : cases) {
        StudioProgress progress;
        progress.earlier = c.earlier;
        std::uint64_t reported = 12345;
        progress.report = [&](std::uint64_t value, std::uint64_t of) {
            reported = value;
            EXPECT_EQ(of, 1000u);
        };
        studio_encode_progress(progress, c.done, c.total);
        EXPECT_EQ(progress.stage.load(), c.stage) << c.done << "/" << c.total;
        EXPECT_EQ(reported, c.reported) << c.done << "/" << c.total;
    }
}

TEST(Closures, PointerButtons) {
    PointerButtonState state;
    RecordedButtons shared;
    auto press = [](std::uint8_t b, bool record = true) {
        return PointerButtonEvent{b, true, record, 1, 2, 3, 9};
    };
    auto release = [](std::uint8_t b) { return PointerButtonEvent{b, false, true, 4, 5, 6, 9}; };
    record_pointer_button(state, shared, press(0));
    record_pointer_button(state, shared, press(0));  // repeated press ignored
    record_pointer_button(state, shared, release(0));
    record_pointer_button(state, shared, press(1, false));
    record_pointer_button(state, shared, release(1));  // its press was not recorded
    record_pointer_button(state, shared, release(2));  // never pressed
    ASSERT_EQ(shared.events.size(), 2u);
    EXPECT_EQ(shared.events[0], (RecordedButton{0, true, 1, 2, 3, 9}));
    EXPECT_EQ(shared.events[1], (RecordedButton{0, false, 4, 5, 6, 9}));
}

TEST(Closures, PointerButtonCapUntilMarked) {
    PointerButtonState state;
    RecordedButtons shared;
    for (int i = 0; i < 3000; ++i) {
        record_pointer_button(state, shared, {0, true, true, 0, 0, 0, 0});
        record_pointer_button(state, shared, {0, false, true, 0, 0, 0, 0});
    }
    EXPECT_EQ(shared.events.size(), kUnmarkedButtonCap);
    shared.marker = 1;
    record_pointer_button(state, shared, {0, true, true, 0, 0, 0, 0});
    EXPECT_EQ(shared.events.size(), kUnmarkedButtonCap + 1);
}

}  // namespace
}  // namespace quillex::shell
