/*
 * Records the pointer and key input of one segment. The pointer thread samples positions and
 * cursor shapes, and it alone writes the files; a second thread polls the keys, and button events
 * come from a thread of the source's. Those two hand over their events through queues, which the
 * pointer thread empties about once a second. Shape and key lines wait until the handle's
 * set_start has given the pointer queue its start instant. Dropping the handle wakes the pointer
 * thread, which then ends its inputs and files in a fixed order.
 */
#include "app/input_tracks/input_recorder.hpp"

#include <X11/keysym.h>
#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>

#include "quillex/platform/diagnostics.hpp"

namespace quillex::input_tracks {
namespace {

using namespace std::chrono_literals;

constexpr auto kPointerTick = 16ms;
constexpr auto kKeyPoll = 8ms;
constexpr auto kFlushEvery = 1s;
constexpr auto kShapeEvery = 64ms;

bool any_of(const std::vector<std::uint32_t>& held, std::initializer_list<std::uint32_t> keys) {
    return std::ranges::any_of(
        keys, [&](std::uint32_t k) { return std::ranges::find(held, k) != held.end(); });
}

void name_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace

// Compares this poll with held_, the keys already seen down, so a key held over many polls counts
// once. The modifiers are worked out afresh from each poll's keysyms.
std::vector<std::string> KeyChordSampler::poll(const std::vector<std::uint32_t>& held) {
    const bool ctrl = any_of(held, {XK_Control_L, XK_Control_R});
    const bool alt = any_of(held, {XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R});
    const bool shift = any_of(held, {XK_Shift_L, XK_Shift_R});
    const bool meta = any_of(held, {XK_Super_L, XK_Super_R});
    // Ctrl with right Alt is taken as AltGr, which types characters. It makes active false, so
    // with Ctrl, right Alt and E down the E is not read; function keys still are.
    const bool alt_gr = ctrl && any_of(held, {XK_Alt_R, XK_ISO_Level3_Shift});
    const bool active = (ctrl || alt || meta) && !alt_gr;
    std::vector<std::string> recorded;
    for (const PolledKey& key : key_table()) {
        // Plain keys are read only while a chord is active: typing stays out.
        const bool down =
            (active || key.info.is_function) && std::ranges::find(held, key.keysym) != held.end();
        if (!down) {
            // A plain key is also forgotten when its chord ends, even if it stays down. If Ctrl
            // comes back while C is still held, C is inserted anew but not recorded, since the
            // poll before was not active.
            held_.erase(key.keysym);
            continue;
        }
        // Inserting comes before the checks below, so a key they turn down stays in held_ and
        // can't count on a later poll of the same press.
        if (!held_.insert(key.keysym).second) continue;
        // With Ctrl in one poll and Ctrl and C in the next, C is recorded. When both first show up
        // in the same poll, previous_active_ is still false and C is passed over.
        if (!armed_ || !(key.info.is_function || previous_active_)) continue;
        const ChordModifiers m{std::uint8_t(ctrl), std::uint8_t(alt), std::uint8_t(shift), meta};
        if (auto text = render_key_chord(m, key.info, "Win", alt_gr))
            recorded.push_back(std::move(*text));
    }
    // Set after the loop, which needs the value of the poll before.
    previous_active_ = active;
    armed_ = true;
    return recorded;
}

bool ClickFilter::accept(const ButtonEvent& e) {
    // Also keeps the index into the three states in range.
    if (e.button > 2) return false;
    State& state = states_[e.button];
    if (e.pressed) {
        if (state != State::up) return false;
        // A press over our own window is remembered, not just refused, so that its release is
        // refused too and puts the button back to up.
        state = e.over_own_window ? State::own_window : State::recorded;
        return state == State::recorded;
    }
    const bool recorded = state == State::recorded;
    state = State::up;
    return recorded;
}

bool record_pointer_button(ClickFilter& filter, PointerEventQueue& queue, const ButtonEvent& e) {
    if (!filter.accept(e)) return false;
    return queue.push(
        {RawPointerEvent::Kind::button, e.button, std::uint8_t(e.pressed ? 1 : 0), e.x, e.y, e.at});
}

// rect_ is declared before file_, so its width is ready for the header line. The header gets a
// width only when shapes are saved.
PointerSampler::PointerSampler(const InputRecorderConfig& config, std::uint64_t segment,
                               std::uint64_t offset_ms, std::shared_ptr<PointerEventQueue> queue)
    : rect_(config.pointer.value_or(PointerRect{})),
      queue_(std::move(queue)),
      file_(config.folder / kPointerFile, segment,
            pointer_header_line(config.save_shapes ? std::optional(rect_.width) : std::nullopt,
                                offset_ms, segment, config.session)) {
    if (config.save_shapes) shapes_.emplace(config.folder / kShapesFolder);
}

void PointerSampler::tick_shape(platform::MonotonicTime now,
                                const std::function<CursorReading()>& read) {
    if (!shapes_) return;
    if (shape_at_ && now < *shape_at_) return;
    const std::optional<platform::MonotonicTime> start = queue_->start();
    if (!start || now < *start) return;
    const std::optional<std::uint64_t> ms = track_ms(*start, now);
    if (!ms) return;
    // Counted from now, so a late look is not followed by a burst of catching up. It is set only
    // once the start instant is reached, which makes the first look happen on the first tick from
    // then on.
    shape_at_ = now + kShapeEvery;
    const std::optional<std::string> line = shapes_->sample(*ms, now, read());
    if (!line) return;
    // Shape lines go to the file at once while moves wait in the queue for the next flush, so a
    // shapeAt line can stand before moves with earlier times.
    if (auto written = file_.append(*line); !written)
        platform::diagnostic("Pointer shape: ", written.error());
}

void PointerSampler::tick(platform::MonotonicTime now,
                          std::optional<std::pair<std::int32_t, std::int32_t>> at) {
    if (!flush_at_) flush_at_ = now + kFlushEvery;
    // A missing position leaves last_seen_ as it was: a pointer that comes back at the same spot
    // adds no move.
    if (at && (!last_seen_ || *last_seen_ != *at)) {
        (void)queue_->push({RawPointerEvent::Kind::move, 0, 0, at->first, at->second, now});
        last_seen_ = at;  // also when the push was refused
    }
    if (now >= *flush_at_) {
        flush();
        flush_at_ = now + kFlushEvery;
    }
}

void PointerSampler::flush() {
    auto taken = queue_->take();
    if (!taken) return;
    const std::string lines = pointer_event_lines(taken->second, taken->first, rect_, last_move_);
    // An empty flush still opens the file, so the header is there.
    if (auto written = file_.append(lines); !written)
        platform::diagnostic("Pointer data: ", written.error());
}

void PointerSampler::finish(std::uint64_t encoder_progress_us) {
    // Comes first so that the end line follows the last events.
    flush();
    if (!queue_->start()) return;
    std::string line;
    // Whole milliseconds, rounded down: 1234567 gives endMs 1234, and 999 gives no end line.
    if (encoder_progress_us >= 1000)
        line = fmt::format("{{\"endMs\":{}}}\n", encoder_progress_us / 1000);
    if (auto written = file_.append(line); !written)
        platform::diagnostic("Pointer data: ", written.error());
}

KeyTrack::KeyTrack(const InputRecorderConfig& config, std::uint64_t segment,
                   std::uint64_t offset_ms)
    : file_(config.folder / kKeysFile, segment, key_header_line(offset_ms, config.session)) {}

// Strokes carry clock instants, so a flush needs the start instant to place them on the segment's
// time line.
std::expected<void, std::string> KeyTrack::flush(platform::MonotonicTime start) {
    return file_.append(key_stroke_lines(queue_.take(), start));
}

std::expected<void, std::string> KeyTrack::write_length(std::uint64_t length_ms) {
    return file_.append(fmt::format("{{\"length\":{}}}\n", length_ms));
}

InputRecorderHandle::~InputRecorderHandle() {
    {
        // Setting the flag under the mutex keeps the wake-up from falling between the thread's
        // check of it and its wait.
        std::lock_guard lock(stop_->mutex);
        stop_->stop = true;
    }
    stop_->changed.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::unique_ptr<InputRecorderHandle> pointer_recorder_start(
    InputRecorderConfig config, std::uint64_t segment, std::uint64_t offset_ms,
    std::function<std::uint64_t()> encoder_progress_us, std::shared_ptr<InputSource> source) {
    std::unique_ptr<InputRecorderHandle> handle(new InputRecorderHandle());
    handle->queue_ = std::make_shared<PointerEventQueue>();
    handle->stop_ = std::make_shared<InputRecorderHandle::Stop>();
    auto queue = handle->queue_;
    auto stop = handle->stop_;
    auto body = [config = std::move(config), segment, offset_ms, encoder_progress_us, source, queue,
                 stop] {
        name_thread("quillex-pointer");
        const platform::Clock& clock = platform::system_clock();
        // Keys: the sampler thread and its file.
        std::optional<KeyTrack> keys;
        std::shared_ptr<void> key_hold;
        std::atomic<bool> keys_stop{false};
        std::thread key_thread;
        if (config.record_keys) {
            if (auto hold = source->watch_keys()) {
                key_hold = *hold;
                keys.emplace(config, segment, offset_ms);
                try {
                    // Takes keys and keys_stop by reference. Both are locals of the pointer
                    // thread, which must therefore join this thread before it returns.
                    key_thread = std::thread([&keys, &keys_stop, source] {
                        name_thread("quillex-shortcuts");
                        KeyChordSampler sampler;
                        while (!keys_stop.load()) {
                            for (std::string& chord : sampler.poll(source->held_keys()))
                                (void)keys->queue().push(
                                    {platform::system_clock().monotonic_now(), std::move(chord)});
                            std::this_thread::sleep_for(kKeyPoll);
                        }
                    });
                } catch (const std::system_error&) {
                    keys.reset();  // no key track for this segment, without a word
                }
            }
        }
        std::optional<PointerSampler> pointer;
        std::shared_ptr<void> buttons;
        // Without a rectangle there are no moves, shapes or buttons, but the loop below still runs
        // to flush the keys.
        if (config.pointer) {
            pointer.emplace(config, segment, offset_ms, queue);
            auto filter = std::make_shared<ClickFilter>();
            // The callback runs on the source's thread and shares ownership of the queue and the
            // filter, so both live as long as it does.
            auto watched = source->watch_buttons([queue, filter](const ButtonEvent& e) {
                (void)record_pointer_button(*filter, *queue, e);
            });
            if (watched)
                buttons = *watched;
            else
                platform::diagnostic("Pointer buttons: ", watched.error());
        }
        auto next = clock.monotonic_now();
        auto key_flush_at = next + kFlushEvery;
        for (;;) {
            const auto now = clock.monotonic_now();
            if (pointer) {
                pointer->tick(now, source->pointer_position());
                pointer->tick_shape(now, [&source] { return source->cursor(); });
            }
            if (keys && now >= key_flush_at) {
                if (auto start = queue->start())
                    if (auto flushed = keys->flush(*start); !flushed)
                        platform::diagnostic("Shortcut data: ", flushed.error());
                key_flush_at = now + kFlushEvery;
            }
            next += kPointerTick;
            // After a late tick the schedule restarts from now instead of making up missed ticks.
            // If the next tick was due at 116 ms and the work ended at 130, it runs at once and
            // the one after is due at 146.
            if (next < clock.monotonic_now()) next = clock.monotonic_now();
            std::unique_lock lock(stop->mutex);
            // The flag is checked before waiting and at each wake-up, so a stop during a tick ends
            // the loop without another wait.
            if (stop->changed.wait_until(lock, next, [&] { return stop->stop; })) break;
        }
        // The stop sequence.
        buttons.reset();
        // Read once, so both files end on the same length. Without a function it is 0: the pointer
        // file gets no end line, the key file a length of 0.
        const std::uint64_t progress = encoder_progress_us ? encoder_progress_us() : 0;
        if (pointer) pointer->finish(progress);
        keys_stop = true;
        // Joined before the last flush, so chords from the final poll are in the queue, and before
        // key_hold goes, since held_keys() relies on that hold.
        if (key_thread.joinable()) key_thread.join();
        key_hold.reset();
        if (keys) {
            if (auto start = queue->start()) {
                auto flushed = keys->flush(*start);
                if (flushed) flushed = keys->write_length(progress / 1000);
                if (!flushed) platform::diagnostic("Shortcut data: ", flushed.error());
            }
        }
    };
    try {
        handle->thread_ = std::thread(std::move(body));
    } catch (const std::system_error& e) {
        platform::diagnostic("Pointer sampler: ", e.what());
        // The handle is destroyed here with no thread to join, which its destructor allows for.
        return nullptr;
    }
    return handle;
}

}  // namespace quillex::input_tracks
