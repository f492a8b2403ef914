/*
 * Creates a uniquely named directory for a test and deletes the whole tree on destruction. The
 * constructor sets path_ once; write, read and names resolve their argument against it, so that
 * argument has to be relative. These three report no failure: a test sees one only as missing or
 * empty content.
 */
#include "platform/testing/scoped_temp_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace quillex::platform::testing {

namespace fs = std::filesystem;

ScopedTempDir::ScopedTempDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/quillex-test-XXXXXX";
    // mkdtemp replaces the X's in the string itself, so afterwards pattern holds the real name.
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("ScopedTempDir: mkdtemp");
        std::abort();
    }
    path_ = pattern;
}

ScopedTempDir::~ScopedTempDir() {
    // Tests may leave read-only folders behind; make them removable first.
    std::error_code ec;
    // A folder is entered only by the next increment, so the chmod in the body comes early enough
    // to make it readable.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // chmod follows links, so without the symlink test it could change a folder outside the
        // tree.
        if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
    fs::remove_all(path_, ec);
}

fs::path ScopedTempDir::write(std::string_view name, std::string_view content) const {
    fs::path target = path_ / name;
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    std::ofstream(target, std::ios::binary | std::ios::trunc)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
    return target;
}

std::string ScopedTempDir::read(std::string_view name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> ScopedTempDir::names(std::string_view name) const {
    std::vector<std::string> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(path_ / name, ec), end; !ec && it != end;
         it.increment(ec))
        found.push_back(it->path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace quillex::platform::testing
