/*
 * Turns readings of the cursor into shapeAt lines and saves each new shape as a PNG named by its
 * content. A sample that shows an image is answered from the current state or the cache while that
 * is fresh; otherwise the image is checked, outlined, hashed and, if its file is not there yet,
 * written. Every line passes through one last step that drops repeats of the shape written before.
 * The state carries over between calls, so samples have to arrive in time order.
 */
#include "app/input_tracks/cursor_shapes.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <array>
#include <bit>
#include <cstring>
#include <system_error>

#include "quillex/platform/files.hpp"
#include "shared/digest/sha256.hpp"
#include "shared/image/limits.hpp"
#include "shared/json/json.hpp"

namespace quillex::input_tracks {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// How long a handle is taken to mean the same pixels. The comparisons are strict, so at exactly
// 500 ms the image is processed again.
constexpr auto kFreshFor = 500ms;

template <class T>
void append_le(std::vector<std::uint8_t>& out, T value) {
    // The bytes are copied in the machine's own order, which is the promised little-endian order
    // only on such a machine.
    static_assert(std::endian::native == std::endian::little);
    std::array<std::uint8_t, sizeof(T)> bytes{};
    std::memcpy(bytes.data(), &value, sizeof(T));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// lstat does not follow links, so a link with a shape's name does not count as a saved shape.
bool regular_file(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Entries of the folder, counting no further than the cap; none when it
// cannot be listed.
std::optional<std::size_t> entries_up_to(const fs::path& folder, std::size_t cap) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::size_t count = 0;
    for (; it != fs::directory_iterator() && count < cap; it.increment(ec)) {
        if (ec) return std::nullopt;
        ++count;
    }
    // A failed increment turns the iterator into the end iterator, which leaves the loop before
    // the check inside it can run.
    if (ec) return std::nullopt;
    return count;
}

}  // namespace

std::vector<std::uint8_t> outline_cursor_pixels(const CursorImage& c) {
    std::vector<std::uint8_t> out = c.rgba;
    const auto masked = [&](std::uint32_t x, std::uint32_t y) {
        // One mask byte per pixel, row by row: at width 6, the pixel (2, 1) is entry 8, and its
        // colour starts at byte 32.
        return c.invert_mask[std::size_t{y} * c.width + x] != 0;
    };
    for (std::uint32_t y = 0; y < c.height; ++y)
        for (std::uint32_t x = 0; x < c.width; ++x) {
            std::uint8_t* p = out.data() + (std::size_t{y} * c.width + x) * 4;
            if (masked(x, y)) {
                p[0] = p[1] = p[2] = p[3] = 255;
                continue;
            }
            // Only fully transparent pixels can become outline; even an alpha of 1 keeps its
            // colour. The bounds tests below come before each lookup, so x - 1 never wraps at the
            // left edge.
            if (p[3] != 0) continue;
            // Judged on the mask, not on pixels already changed.
            const bool beside = (x > 0 && masked(x - 1, y)) || (y > 0 && masked(x, y - 1)) ||
                                (x + 1 < c.width && masked(x + 1, y)) ||
                                (y + 1 < c.height && masked(x, y + 1));
            if (beside) {
                p[0] = p[1] = p[2] = 25;
                p[3] = 255;
            }
        }
    return out;
}

// The size is hashed too because equal bytes can be 2 x 8 or 4 x 4 pixels. A different hot spot or
// scale also gives a new id, and so a file of its own.
std::string cursor_shape_id(const std::vector<std::uint8_t>& outlined, const CursorImage& c) {
    std::vector<std::uint8_t> bytes = outlined;
    append_le(bytes, c.width);
    append_le(bytes, c.height);
    append_le(bytes, c.hot_x);
    append_le(bytes, c.hot_y);
    append_le(bytes, c.scale);
    return digest::hex(digest::sha256(bytes));
}

// For 40 ms and no shape the line is {"shapeAt":[40,null]} with a newline.
std::string shape_line(std::uint64_t ms, const std::optional<CursorShape>& shape) {
    // Keys in byte order.
    json::Writer w;
    w.begin_object().key("shapeAt").begin_array().value(ms);
    if (shape) {
        // f64 numbers keep a fraction: 12.0, not 12.
        using json::Value;
        w.begin_object()
            .field("hotX", Value::float_literal(shape->hot_x))
            .field("hotY", Value::float_literal(shape->hot_y))
            .field("id", shape->id)
            .field("png", shape->png)
            .field("scale", Value::float_literal(shape->scale))
            .end_object();
    } else {
        w.value(nullptr);
    }
    w.end_array().end_object();
    return w.take() + "\n";
}

CursorShapeSampler::CursorShapeSampler(fs::path shapes_folder)
    : folder_(std::move(shapes_folder)) {}

std::optional<std::string> CursorShapeSampler::sample(std::uint64_t ms, platform::MonotonicTime now,
                                                      const CursorReading& reading) {
    if (std::holds_alternative<CursorHidden>(reading)) {
        // Hidden for a while writes nothing more.
        if (state_ == State::hidden) return std::nullopt;
        state_ = State::hidden;
        since_ = now;
        return written(ms, std::nullopt);
    }
    if (std::holds_alternative<CursorUnreadable>(reading)) {
        // Unset rather than hidden, so a hidden reading that follows is handled as a change of
        // state. Both stand for "no shape", though, so written() adds no second null line.
        state_ = State::unset;
        return written(ms, std::nullopt);
    }
    const CursorImage& cursor = std::get<CursorImage>(reading);
    // The cheapest path: the same handle, still fresh, needs neither hashing nor a look at the
    // disk.
    if (state_ == State::showing && handle_ == cursor.handle && now - since_ < kFreshFor)
        return std::nullopt;
    if (auto found = cache_.find(cursor.handle);
        found != cache_.end() && now - found->second.captured < kFreshFor) {
        state_ = State::showing;
        handle_ = cursor.handle;
        // The time of capture, not now: a shape captured at 0 ms and shown again at 300 ms is
        // processed anew at 500 ms, not at 800 ms.
        since_ = found->second.captured;
        return written(ms, found->second.shape);
    }
    std::optional<CursorShape> saved = save(cursor);
    if (!saved) {
        // With the entry gone and the state unset, the next sample of this cursor tries to save
        // again.
        cache_.erase(cursor.handle);
        state_ = State::unset;
        return written(ms, std::nullopt);
    }
    cache_[cursor.handle] = Entry{*saved, now};
    state_ = State::showing;
    handle_ = cursor.handle;
    since_ = now;
    return written(ms, std::move(saved));
}

std::optional<CursorShape> CursorShapeSampler::save(const CursorImage& cursor) {
    // Widened before multiplying, so the product is not cut to 32 bits.
    const std::size_t pixels = std::size_t{cursor.width} * cursor.height;
    // The outline step indexes both buffers without checks, so their sizes have to match the
    // dimensions exactly.
    if (pixels == 0 || cursor.width > kMaxShapeSide || cursor.height > kMaxShapeSide ||
        cursor.rgba.size() != pixels * 4 || cursor.invert_mask.size() != pixels)
        return std::nullopt;
    const std::vector<std::uint8_t> outlined = outline_cursor_pixels(cursor);
    CursorShape shape;
    shape.id = cursor_shape_id(outlined, cursor);
    shape.png = "cursor-" + shape.id + ".png";
    shape.hot_x = cursor.hot_x;
    shape.hot_y = cursor.hot_y;
    shape.scale = cursor.scale;
    const fs::path target = folder_ / shape.png;
    // Comes before the count, so shapes already saved keep working when the folder is full.
    if (regular_file(target)) return shape;
    if (!platform::create_folders(folder_, 0700)) return std::nullopt;
    const std::optional<std::size_t> entries = entries_up_to(folder_, kMaxShapeFiles);
    // With 127 entries one more file is written; from 128 on, new shapes are refused. Entries of
    // any kind count.
    if (!entries || *entries >= kMaxShapeFiles) return std::nullopt;
    auto png = image::encode_rgba_png(outlined, cursor.width, cursor.height);
    if (!png) return std::nullopt;
    const std::string_view bytes(reinterpret_cast<const char*>(png->data()), png->size());
    // The write has to be atomic because the check above takes any regular file of that name as a
    // finished picture.
    if (!platform::write_file_atomic(target, bytes)) return std::nullopt;
    return shape;
}

std::optional<std::string> CursorShapeSampler::written(std::uint64_t ms,
                                                       std::optional<CursorShape> shape) {
    std::optional<std::string> id;
    if (shape) id = shape->id;
    // Before the first line the outer optional is empty, so even a first sample without a shape is
    // written. After that only the id is compared.
    if (last_written_ && *last_written_ == id) return std::nullopt;
    // The sample counts as written even when the write then fails.
    last_written_ = id;
    return shape_line(ms, shape);
}

}  // namespace quillex::input_tracks
