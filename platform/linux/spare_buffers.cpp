#include "quillex/platform/spare_buffers.hpp"

#include <array>
#include <mutex>
#include <utility>

namespace quillex::platform {
namespace {

// Two: while a capture is encoded its grab is in use, and the file's bytes
// want a buffer of their own.
struct SpareBuffers {
    std::mutex mutex;
    std::array<std::vector<std::uint8_t>, 2> kept;
};
SpareBuffers& spare_buffers() {
    static SpareBuffers spare;
    return spare;
}

}  // namespace

std::vector<std::uint8_t> take_spare_buffer(std::size_t bytes, bool& zeroed) {
    std::vector<std::uint8_t> out;
    {
        SpareBuffers& spare = spare_buffers();
        std::lock_guard lock(spare.mutex);
        // The smallest that fits; one much larger than asked for is not
        // handed out, so a small grab does not hold a desktop's worth.
        std::vector<std::uint8_t>* chosen = nullptr;
        for (auto& buffer : spare.kept) {
            const std::size_t capacity = buffer.capacity();
            if (capacity < bytes || capacity / 2 > bytes) continue;
            if (chosen == nullptr || capacity < chosen->capacity()) chosen = &buffer;
        }
        if (chosen != nullptr) out = std::exchange(*chosen, {});
    }
    // resize keeps the old bytes and zero-fills only what it adds.
    zeroed = out.empty();
    out.resize(bytes);
    return out;
}

void recycle_grab_buffer(std::vector<std::uint8_t> pixels) {
    if (pixels.capacity() == 0) return;
    SpareBuffers& spare = spare_buffers();
    std::lock_guard lock(spare.mutex);
    auto& smaller =
        spare.kept[0].capacity() <= spare.kept[1].capacity() ? spare.kept[0] : spare.kept[1];
    if (pixels.capacity() > smaller.capacity()) std::swap(smaller, pixels);
}

}  // namespace quillex::platform
