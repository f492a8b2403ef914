/*
 * Cuts the selected area out of a screenshot, has its text recognised and copied, and turns the
 * outcome into a notice for the user. run_text_capture_job queues jobs by ticket, so that
 * recognition, copying and notice of one job finish before the next begins. The blocking part runs
 * capture_text_job and answers through a promise.
 */
#include "app/capture/text_capture.hpp"

#include <exception>
#include <future>
#include <mutex>

#include "app/capture/capture_session.hpp"
#include "shared/text/text.hpp"

namespace quillex::capture {

TextCaptureResult capture_text_job(const image::Image& image, const Rect& rect,
                                   bool join_paragraphs, const TextCaptureServices& services) {
    // Must come before the crop, which relies on a rectangle inside the image.
    if (!image::fits_image(rect, image.width, image.height) || !services)
        return TextFailed{kTextRecognitionFailed};
    const image::Image area = image::crop(image, rect.x, rect.y, rect.width, rect.height);
    auto read = services.read_text(area, join_paragraphs);
    if (!read) return TextFailed{kTextRecognitionFailed};
    if (read->empty()) return NoText{};
    // Counts Unicode scalar values, not bytes: \"ö\" is one although it takes two bytes in UTF-8.
    const std::uint64_t count = text::scalar_count(*read);
    if (!services.copy_text(*read)) return TextFailed{kTextCopyFailed};
    return TextCopied{count};
}

std::string text_capture_notice(const TextCaptureResult& result,
                                const std::function<std::string(i18n::TextId)>& native_text) {
    if (std::holds_alternative<NoText>(result)) return native_text(kTextNoTextFound);
    if (const auto* copied = std::get_if<TextCopied>(&result))
        return i18n::replace_placeholder(native_text(kTextCharactersCopied), "{count}",
                                         std::to_string(copied->count));
    return native_text(std::get<TextFailed>(result).text);
}

void run_text_capture_job(CaptureSystem& system, std::shared_ptr<const image::Image> image,
                          Rect rect, bool join_paragraphs) {
    TextCaptureTurns& shared = system.text_turns;
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(shared.mutex);
        // Drawn before spawning, so the order follows the calls and not the order in which tasks
        // happen to start.
        ticket = shared.next++;
    }
    system.host.spawn([&system, &shared, ticket, image = std::move(image), rect, join_paragraphs] {
        {
            std::unique_lock lock(shared.mutex);
            shared.turn.wait(lock, [&] { return shared.serving == ticket; });
        }
        auto answer = std::make_shared<std::promise<TextCaptureResult>>();
        auto future = answer->get_future();
        const TextCaptureServices services = system.text_capture;
        system.host.spawn_blocking([answer, image, rect, join_paragraphs, services] {
            try {
                answer->set_value(capture_text_job(*image, rect, join_paragraphs, services));
            } catch (...) {
                answer->set_exception(std::current_exception());
            }
        });
        // A job that ended without a result counts as a failed recognition.
        TextCaptureResult result = TextFailed{kTextRecognitionFailed};
        // Swallows whatever the job threw and keeps the failed result set above. An exception
        // leaving here would skip the increment of serving, and later tickets would wait forever.
        try {
            result = future.get();
        } catch (...) {
        }
        if (services.tell)
            services.tell(text_capture_notice(
                result, [&system](i18n::TextId id) { return system.host.native_text(id); }));
        {
            std::lock_guard lock(shared.mutex);
            ++shared.serving;
        }
        // Wakes all waiters, because only the one holding the next ticket can go on.
        shared.turn.notify_all();
    });
}

}  // namespace quillex::capture
