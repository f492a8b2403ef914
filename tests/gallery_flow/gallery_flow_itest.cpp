// The real app and quillex-cli with their own data, runtime and home
// folders: three screenshots saved to the default folder become gallery
// items, which the gallery commands list, tag, filter, search, rename,
// export and delete, checked against the files on disk and the JSON output.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/testing/scoped_temp_dir.hpp"
#include "platform/testing/waiting.hpp"
#include "quillex/platform/environment.hpp"
#include "quillex/platform/process.hpp"
#include "shared/cli_ipc/endpoint.hpp"
#include "shared/json/json.hpp"
#include "tests/flow_support/cli_flow.hpp"

namespace quillex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using cli_testing::Outcome;
using Strings = std::vector<std::string>;

class GalleryFlow : public testing::CliFlow {
  protected:
    static Strings ids_of(const json::Value& list) {
        Strings ids;
        for (const json::Value& item : list.find("items")->as_array())
            ids.push_back(item.find("id")->as_string());
        return ids;
    }
};

TEST_F(GalleryFlow, ScreenshotsBecomeGalleryItemsThatTheCliManages) {
    // Three screenshots saved to the default folder, newest last.
    Strings paths;
    for (int i = 0; i < 3; ++i) {
        const json::Value shot =
            answer({"screenshot", "--region", std::to_string(10 * i) + ",0,32,24"});
        ASSERT_TRUE(shot.is_object());
        paths.push_back(shot.find("path")->as_string());
        ASSERT_TRUE(fs::is_regular_file(paths.back())) << paths.back();
    }

    const json::Value listed = answer({"gallery", "list"});
    ASSERT_EQ(listed.find("count")->as_u64(), 3u) << json::write_compact(listed);
    const Strings ids = ids_of(listed);
    const auto& items = listed.find("items")->as_array();
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(items[i].find("location")->as_string(), paths[2 - i]);  // newest first
        EXPECT_EQ(items[i].find("kind")->as_string(), "save");
        EXPECT_TRUE(items[i].find("tags")->as_array().empty());
    }

    const json::Value view = answer({"gallery", "tag", ids[0], ids[2], "--add", "Work", "--add",
                                     "Trip", "--favourite", "true"});
    EXPECT_EQ(json::write_compact(*view.find("tags")), R"(["Trip","Work"])");
    EXPECT_EQ(json::write_compact(*view.find("entries")->find(ids[0])),
              R"({"favourite":true,"tags":["Work","Trip"]})");
    EXPECT_EQ(ids_of(answer({"gallery", "list", "--tag", "work"})), (Strings{ids[0], ids[2]}));
    EXPECT_EQ(ids_of(answer({"gallery", "list", "--favourite", "--limit", "1"})), Strings{ids[0]});
    const json::Value index = *json::parse([&] {
        std::ifstream in(data_folder() / "library/index.json");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }());
    EXPECT_EQ(index.find("entries")->as_object().size(), 2u);

    const json::Value found = answer({"gallery", "search", ".PNG"});
    EXPECT_EQ(json::write_compact(*found.find("ids")),
              json::write_compact(json::Value(json::Array{ids[0], ids[1], ids[2]})));
    EXPECT_FALSE(found.find("textIndexed")->as_bool());

    const json::Value renamed = answer({"gallery", "rename", ids[1], "Quarterly"});
    const fs::path renamed_path = fs::path(paths[1]).parent_path() / "Quarterly.png";
    EXPECT_EQ(renamed.find("location")->as_string(), renamed_path.string());
    EXPECT_TRUE(fs::is_regular_file(renamed_path));
    EXPECT_FALSE(fs::exists(paths[1]));
    const Outcome taken = run_cli({"gallery", "rename", ids[0], "Quarterly"});
    EXPECT_EQ(taken.status, 6) << taken.err;
    EXPECT_NE(taken.err.find("Target file name already exists."), std::string::npos) << taken.err;

    const fs::path out = fs::canonical(dir / "out");
    const json::Value exported =
        answer({"gallery", "export", ids[0], ids[1], ids[2], "--out", out.string()});
    EXPECT_EQ(json::write_compact(exported), R"({"copied":3,"failed":0,"missing":0,"skipped":0})");
    std::set<std::string> copied;
    for (const auto& file : fs::directory_iterator(out)) copied.insert(file.path().filename());
    EXPECT_TRUE(copied.contains("Quarterly.png"));
    EXPECT_EQ(copied.size(), 3u);

    EXPECT_EQ(json::write_compact(answer({"gallery", "delete", ids[2]})), R"({"deleted":1})");
    EXPECT_EQ(ids_of(answer({"gallery", "list"})), (Strings{ids[0], ids[1]}));
    EXPECT_TRUE(fs::exists(paths[0])) << "deleting an entry keeps its file";
    const json::Value gone = answer({"gallery", "get", ids[0]});
    EXPECT_TRUE(gone.find("favourite")->as_bool());
    const Outcome missing = run_cli({"gallery", "get", ids[2]});
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.err.find("Gallery item was not found."), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace quillex
