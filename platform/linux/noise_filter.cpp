// Speex's preprocessor denoises in place without delay; its output is held
// back one frame so that callers see the one-frame lag the mix expects.
#include "quillex/platform/noise_filter.hpp"

#include <speex/speex_preprocess.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace quillex::platform {
namespace {

class SpeexFilter final : public NoiseFilter {
  public:
    explicit SpeexFilter(SpeexPreprocessState* state) : state_(state) {}
    ~SpeexFilter() override { speex_preprocess_state_destroy(state_); }

    // Samples are on the 16-bit scale: 0.4 becomes 0 and 40000 is clamped to 32767. The first call
    // returns silence, as held_ starts at zero. out is written before in is read, so the two must
    // not overlap.
    void process(std::span<const float, kNoiseFrame> in,
                 std::span<float, kNoiseFrame> out) override {
        std::copy(held_.begin(), held_.end(), out.begin());
        std::array<spx_int16_t, kNoiseFrame> frame{};
        for (std::size_t i = 0; i < kNoiseFrame; ++i) {
            // Casting NaN to an integer is undefined, and clamp would let it through.
            const float v = std::isfinite(in[i]) ? in[i] : 0.0f;
            frame[i] = static_cast<spx_int16_t>(std::clamp(std::round(v), -32768.0f, 32767.0f));
        }
        speex_preprocess_run(state_, frame.data());
        for (std::size_t i = 0; i < kNoiseFrame; ++i) held_[i] = frame[i];
    }

  private:
    // Owned from construction on and destroyed with the filter.
    SpeexPreprocessState* state_;
    std::array<float, kNoiseFrame> held_{};
};

}  // namespace

std::expected<std::unique_ptr<NoiseFilter>, std::string> create_noise_filter() {
    SpeexPreprocessState* state = speex_preprocess_state_init(int(kNoiseFrame), 48000);
    // A null state stops here, so SpeexFilter is built just around a live one.
    if (!state) return std::unexpected(std::string("the noise filter could not be created"));
    int on = 1;
    speex_preprocess_ctl(state, SPEEX_PREPROCESS_SET_DENOISE, &on);
    return std::make_unique<SpeexFilter>(state);
}

}  // namespace quillex::platform
