#include "app/document_capture/capture_file.hpp"

#include <sys/stat.h>

#include <cstdio>

#include "quillex/platform/files.hpp"
#include "shared/file_names/output_file.hpp"
#include "shared/text/text.hpp"

namespace quillex::document_capture {
namespace fs = std::filesystem;

bool path_has_extension(const fs::path& path, std::string_view extension) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::string ext = path.extension().string();
    if (ext.empty()) return false;
    ext = text::lower_ascii(std::string_view(ext).substr(1));
    const std::string wanted = text::lower_ascii(extension);
    return ext == wanted || (wanted == "jpg" && ext == "jpeg");
}

std::expected<std::string, std::string> write_capture_file(const CaptureFileRequest& request) {
    fs::path folder;
    std::optional<std::string> hint;
    if (request.chosen_path) {
        const fs::path& chosen = *request.chosen_path;
        folder = chosen.parent_path();
        if (folder.empty() || !chosen.has_relative_path())
            return std::unexpected(std::string("The output needs a parent directory."));
        const std::string name = chosen.filename().string();
        if (name.empty() || name == "." || name == ".." || !text::is_valid_utf8(name))
            return std::unexpected(std::string("Choose a valid file name."));
        const std::string& s = request.suggested_name;
        const std::string dotted = "." + request.extension;
        const bool kept_offer =
            name == s || (s.ends_with(dotted) && name == s.substr(0, s.size() - dotted.size()));
        if (!kept_offer) hint = name;
    } else {
        auto out = request.output_directory();
        if (!out) return std::unexpected(out.error());
        folder = *out;
    }
    auto data = request.data_folder();
    if (!data) return std::unexpected(data.error());
    auto temp = platform::write_temp_file(folder, ".quillex-export-", request.bytes);
    if (!temp) return std::unexpected(temp.error().text());
    const auto drop_temp = [&] {
        std::error_code ignored;
        fs::remove(*temp, ignored);
    };

    if (request.chosen_path && request.replace_chosen &&
        path_has_extension(*request.chosen_path, request.extension)) {
        auto lock = file_names::lock_file_counter(*data);
        if (!lock) {
            drop_temp();
            return std::unexpected(lock.error().text());
        }
        auto next = file_names::read_file_counter(*data);
        if (!next) {
            drop_temp();
            return std::unexpected(next.error().text());
        }
        if (auto stored = file_names::write_file_counter(*data, *next); !stored) {
            drop_temp();
            return std::unexpected(stored.error().text());
        }
        if (auto moved = file_names::replace_file_atomic(*temp, *request.chosen_path); !moved) {
            drop_temp();
            // The number goes back, so that a failed save consumes none.
            if (auto back = file_names::write_file_counter(*data, *next - 1); !back)
                return std::unexpected(back.error().text());
            return std::unexpected(moved.error());
        }
        return request.chosen_path->string();
    }

    auto reserved =
        file_names::reserve_output_file(*data, file_names::StagedFile{*temp, false, {}}, folder,
                                        request.local_time, request.naming, hint);
    if (!reserved) return std::unexpected(reserved.error().text());
    return reserved->string();
}

}  // namespace quillex::document_capture
