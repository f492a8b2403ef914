#include "app/encoding/audio_sidecars.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/encoding/audio_pipes.hpp"
#include "app/encoding/wav_file.hpp"
#include "quillex/platform/files.hpp"
#include "quillex/platform/system.hpp"
#include "shared/json/value_readers.hpp"

namespace quillex::encoding {
namespace {

const std::string kUnsupported = "studio_export_failed";

std::uint32_t le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}
std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Reads a WAV file's frames as stereo floats within -1..1.
class WavFrames {
  public:
    static Result<WavFrames> open(const std::filesystem::path& path) {
        WavFrames w;
        w.file_.reset(std::fopen(path.c_str(), "rb"));
        if (!w.file_) return std::unexpected(platform::IoError::from_errno(errno).text());
        unsigned char riff[12];
        if (std::fread(riff, 1, 12, w.file_.get()) != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
            std::memcmp(riff + 8, "WAVE", 4) != 0)
            return std::unexpected(kUnsupported);
        bool have_format = false;
        while (true) {
            unsigned char chunk[8];
            if (std::fread(chunk, 1, 8, w.file_.get()) != 8) return std::unexpected(kUnsupported);
            const std::uint32_t size = le32(chunk + 4);
            if (std::memcmp(chunk, "fmt ", 4) == 0) {
                std::vector<unsigned char> fmt(size);
                if (size < 16 || std::fread(fmt.data(), 1, size, w.file_.get()) != size)
                    return std::unexpected(kUnsupported);
                std::uint16_t tag = le16(fmt.data());
                if (tag == 0xFFFE && size >= 26) tag = le16(fmt.data() + 24);
                w.channels_ = le16(fmt.data() + 2);
                const std::uint32_t rate = le32(fmt.data() + 4);
                w.bits_ = le16(fmt.data() + 14);
                w.float_ = tag == 3;
                if (size % 2) std::fgetc(w.file_.get());
                if ((tag != 1 && tag != 3) || w.channels_ < 1 || w.channels_ > 2 || rate < 8000 ||
                    rate > 384000 ||
                    (w.float_ ? w.bits_ != 32 : (w.bits_ % 8 || !w.bits_ || w.bits_ > 32)))
                    return std::unexpected(kUnsupported);
                w.rate_ = rate;
                have_format = true;
            } else if (std::memcmp(chunk, "data", 4) == 0) {
                if (!have_format) return std::unexpected(kUnsupported);
                w.remaining_ = size;
                return w;
            } else if (std::fseek(w.file_.get(), size + (size % 2), SEEK_CUR) != 0) {
                return std::unexpected(kUnsupported);
            }
        }
    }

    std::uint32_t rate() const { return rate_; }

    // The next frame, or nothing at the end of the data.
    Result<std::optional<std::pair<float, float>>> next() {
        float values[2] = {0, 0};
        const std::uint32_t width = bits_ / 8;
        for (std::uint16_t c = 0; c < channels_; ++c) {
            if (remaining_ < width) {
                if (c == 0) return std::optional<std::pair<float, float>>{};
                return std::unexpected(kUnsupported);
            }
            unsigned char b[4] = {};
            if (std::fread(b, 1, width, file_.get()) != width) {
                if (c == 0 && std::feof(file_.get()))
                    return std::optional<std::pair<float, float>>{};
                return std::unexpected(std::feof(file_.get())
                                           ? kUnsupported
                                           : platform::IoError::from_errno(errno).text());
            }
            remaining_ -= width;
            float v;
            if (float_) {
                std::memcpy(&v, b, 4);
            } else {
                std::int64_t raw = 0;
                for (std::uint32_t i = 0; i < width; ++i) raw |= std::int64_t{b[i]} << (8 * i);
                if (width == 1)
                    raw -= 128;  // 8-bit WAV data is unsigned
                else if (raw & (std::int64_t{1} << (bits_ - 1)))
                    raw -= std::int64_t{1} << bits_;
                v = static_cast<float>(static_cast<double>(raw) / std::ldexp(1.0, bits_ - 1));
            }
            values[c] = std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);
        }
        if (channels_ == 1) values[1] = values[0];
        return std::optional<std::pair<float, float>>{{values[0], values[1]}};
    }

  private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
    std::uint16_t channels_ = 0;
    std::uint16_t bits_ = 0;
    bool float_ = false;
    std::uint32_t rate_ = 0;
    std::uint32_t remaining_ = 0;
};

bool usable(const std::filesystem::path& p) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(p, ec);
    return !ec && size >= 45;
}

std::uint64_t frames_at_48k(double seconds) {
    const double v = std::round(seconds * 48000.0);
    if (!(v > 0)) return 0;
    if (v >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(v);
}

}  // namespace

Result<Availability> audio_availability_read(std::string_view bytes) {
    json::ParseOptions strict;
    strict.reject_duplicate_keys = true;
    auto v = json::parse(bytes, strict);
    if (!v) return std::unexpected(v.error().to_string());
    Availability a;
    if (v->is_array()) {
        const auto& arr = v->as_array();
        if (arr.size() != 2)
            return std::unexpected(
                json::invalid_length(arr.size(), "struct Availability with 2 elements"));
        auto mic = json::values::read_flag(arr[0]);
        auto system = json::values::read_flag(arr[1]);
        if (!mic) return std::unexpected(mic.error());
        if (!system) return std::unexpected(system.error());
        return Availability{*mic, *system};
    }
    if (!v->is_object()) return std::unexpected(json::invalid_type(*v, "struct Availability"));
    for (auto [key, field] : {std::pair{"mic", &a.mic}, std::pair{"system", &a.system}}) {
        const json::Value* value = v->find(key);
        if (!value) return std::unexpected(json::missing_field(key));
        auto flag = json::values::read_flag(*value);
        if (!flag) return std::unexpected(flag.error());
        *field = *flag;
    }
    return a;
}

std::string write_audio_availability(const Availability& a) {
    json::Writer out;
    out.begin_object().field("mic", a.mic).field("system", a.system).end_object();
    return out.take();
}

Result<void> join_audio_sidecar_segments(const std::vector<SidecarPart>& parts,
                                         const std::filesystem::path& output) {
    auto out = WavWriter::create(output, 48000);
    if (!out) return std::unexpected(out.error());
    for (const SidecarPart& part : parts) {
        auto source = WavFrames::open(part.path);
        if (!source) return std::unexpected(source.error());
        const double step = source->rate() / 48000.0;
        double p = 0;
        auto a = source->next();
        if (!a) return std::unexpected(a.error());
        auto b = source->next();
        if (!b) return std::unexpected(b.error());
        std::optional<std::pair<float, float>> prev = *a, next = *b;
        for (std::uint64_t i = 0; i < part.expected_frames; ++i) {
            float left = 0, right = 0;
            if (prev) {
                const auto target = next ? *next : *prev;
                const float t = static_cast<float>(p);
                left = prev->first + (target.first - prev->first) * t;
                right = prev->second + (target.second - prev->second) * t;
                p += step;
                while (p >= 1) {
                    prev = next;
                    if (next) {
                        auto read = source->next();
                        if (!read) return std::unexpected(read.error());
                        next = *read;
                    }
                    p -= 1;
                }
            }
            if (auto w = out->write_frame(left, right); !w) return std::unexpected(w.error());
        }
    }
    return out->finish();
}

Result<void> write_recording_audio_sidecars(const std::vector<RecordedSegment>& segments,
                                            const std::filesystem::path& data_folder) {
    if (segments.empty()) return {};
    const char* kinds[] = {"mic.wav", "system.wav"};
    bool any = false;
    for (const auto& s : segments)
        for (const char* suffix : {"sources.json", "mic.wav", "system.wav"})
            any = any || platform::is_regular_file_no_link(audio_sidecar_path(s.path, suffix));
    if (!any) return {};

    std::vector<SidecarPart> parts[2];
    double sum = 0;
    std::uint64_t previous_end = 0;
    for (const auto& s : segments) {
        sum += s.duration_seconds;
        const std::uint64_t end = frames_at_48k(sum);
        const std::uint64_t expected = end > previous_end ? end - previous_end : 0;
        previous_end = end;
        for (int k = 0; k < 2; ++k)
            parts[k].push_back({audio_sidecar_path(s.path, kinds[k]), expected});
    }
    bool ok[2];
    for (int k = 0; k < 2; ++k) {
        ok[k] = true;
        for (const auto& part : parts[k]) ok[k] = ok[k] && usable(part.path);
    }
    for (const auto& s : segments) {
        auto text = platform::read_file(audio_sidecar_path(s.path, "sources.json"), 1 << 20);
        if (!text) continue;
        auto claim = audio_availability_read(*text);
        if (!claim) return std::unexpected(claim.error());
        if ((claim->mic && !ok[0]) || (claim->system && !ok[1])) return {};
    }
    for (int k = 0; k < 2; ++k)
        if (!ok[k])
            for (const auto& part : parts[k])
                if (platform::is_regular_file_no_link(part.path)) return {};
    if (!ok[0] && !ok[1]) return {};

    if (auto made = platform::create_folders(data_folder, 0700); !made)
        return std::unexpected(made.error().text());
    auto suffix = platform::random_alphanumeric(6);
    if (!suffix) return std::unexpected(suffix.error().text());
    const auto temp = data_folder / (".tmp" + *suffix);
    std::error_code ec;
    if (!std::filesystem::create_directory(temp, ec)) return std::unexpected(ec.message());
    struct RemoveTemp {
        std::filesystem::path path;
        ~RemoveTemp() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } cleanup{temp};
    for (int k = 0; k < 2; ++k)
        if (ok[k])
            if (auto joined = join_audio_sidecar_segments(parts[k], temp / kinds[k]); !joined)
                return joined;
    for (int k = 0; k < 2; ++k)
        if (ok[k])
            if (auto moved = platform::replace_file(temp / kinds[k], data_folder / kinds[k]);
                !moved)
                return std::unexpected(moved.error().text());
    if (auto w = platform::write_file_atomic(data_folder / "audio-sources.json",
                                             write_audio_availability({ok[0], ok[1]}));
        !w)
        return std::unexpected(w.error().text());
    return {};
}

AudioSourcePaths read_audio_sources_json(const std::filesystem::path& folder) {
    Availability claimed;
    if (auto text = platform::read_file(folder / "audio-sources.json", 1 << 20))
        if (auto a = audio_availability_read(*text)) claimed = *a;
    AudioSourcePaths paths;
    if (claimed.mic && platform::is_regular_file_no_link(folder / "mic.wav"))
        paths.mic = folder / "mic.wav";
    if (claimed.system && platform::is_regular_file_no_link(folder / "system.wav"))
        paths.system = folder / "system.wav";
    if ((claimed.mic && !paths.mic) || (claimed.system && !paths.system)) return {};
    return paths;
}

}  // namespace quillex::encoding
