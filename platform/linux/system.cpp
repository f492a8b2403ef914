#include "quillex/platform/system.hpp"

#include <fmt/format.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace quillex::platform {

namespace {

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || (c >= '0' && c <= '9'); }

}  // namespace

std::string locale_to_language_tag(std::string_view locale) {
    locale = locale.substr(0, locale.find('@'));
    locale = locale.substr(0, locale.find('.'));
    if (locale.empty() || locale == "C" || locale == "POSIX") return {};
    std::string tag;
    std::size_t start = 0;
    // language, then optional parts (script, region) of 2 to 8 letters/digits.
    for (std::size_t part = 0;; ++part) {
        const std::size_t end = std::min(locale.find_first_of("_-", start), locale.size());
        const std::string_view piece = locale.substr(start, end - start);
        const bool valid = part == 0 ? piece.size() >= 2 && piece.size() <= 8 &&
                                           std::ranges::all_of(piece, is_ascii_alpha)
                                     : piece.size() >= 2 && piece.size() <= 8 &&
                                           std::ranges::all_of(piece, is_ascii_alnum);
        if (!valid) return {};
        if (part > 0) tag.push_back('-');
        tag.append(piece);
        if (end == locale.size()) break;
        start = end + 1;
    }
    return tag;
}

std::vector<std::string> preferred_ui_languages(const EnvironmentLookup& environment) {
    std::vector<std::string> tags;
    auto add = [&](std::string_view locale) {
        std::string tag = locale_to_language_tag(locale);
        if (!tag.empty() && std::ranges::find(tags, tag) == tags.end())
            tags.push_back(std::move(tag));
    };
    if (auto list = environment("LANGUAGE")) {
        std::string_view rest = *list;
        while (!rest.empty()) {
            const std::size_t colon = std::min(rest.find(':'), rest.size());
            add(rest.substr(0, colon));
            rest.remove_prefix(std::min(colon + 1, rest.size()));
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        auto value = environment(name);
        if (value && !value->empty()) {
            add(*value);
            break;
        }
    }
    return tags;
}

namespace {

// The kernel's generator, straight: the command-line tool draws request
// names from it and need not load libcrypto for that.
class KernelRandom final : public RandomSource {
  public:
    IoResult<void> fill(std::span<std::uint8_t> out) override {
        while (!out.empty()) {
            // getrandom blocks only until the pool is first initialised and
            // returns at most 32 MiB at a time.
            const ssize_t n = ::getrandom(out.data(), out.size(), 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(IoError::from_errno(errno));
            }
            out = out.subspan(static_cast<std::size_t>(n));
        }
        return {};
    }
};

constexpr std::string_view kAlphanumeric =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

RandomSource& system_random() {
    static KernelRandom source;
    return source;
}

IoResult<void> random_bytes(std::span<std::uint8_t> out) { return system_random().fill(out); }

IoResult<std::string> random_alphanumeric(std::size_t length, RandomSource& source) {
    // Bytes of 248 and above are dropped so that every character is equally
    // likely (248 = 4 * 62).
    constexpr unsigned kLimit = 256 - 256 % kAlphanumeric.size();
    std::string out;
    out.reserve(length);
    std::uint8_t buffer[64];
    for (int round = 0; out.size() < length; ++round) {
        // Only a broken source gives no usable byte round after round.
        if (round > 1000 + static_cast<int>(length))
            return std::unexpected(IoError::custom("the random source repeats itself"));
        if (auto filled = source.fill(buffer); !filled) return std::unexpected(filled.error());
        for (std::uint8_t byte : buffer) {
            if (byte < kLimit && out.size() < length)
                out.push_back(kAlphanumeric[byte % kAlphanumeric.size()]);
        }
    }
    return out;
}

IoResult<void> set_current_thread_name(std::string_view name) {
    // The kernel's limit is 16 bytes with the terminator; longer is ERANGE.
    const std::string kept(name.substr(0, 15));
    if (int rc = pthread_setname_np(pthread_self(), kept.c_str()); rc != 0) {
        return std::unexpected(IoError::from_errno(rc));
    }
    return {};
}

void return_large_blocks_to_system() {
    // A fixed threshold also turns off the dynamic one; trimming follows the
    // same size so freed tops of the main heap go back too.
    constexpr int large_block = 1 << 20;
    mallopt(M_MMAP_THRESHOLD, large_block);
    mallopt(M_TRIM_THRESHOLD, 2 * large_block);
}

}  // namespace quillex::platform
