#include "quillex/platform/main_loop.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#include "quillex/platform/diagnostics.hpp"

namespace quillex::platform {
namespace {

constexpr std::string_view kPrefix = "Quillex main loop: ";

std::atomic<bool> g_gui_ready{false};
std::atomic<bool> g_main_thread_known{false};
std::thread::id g_main_thread;  // written once, before g_main_thread_known

std::mutex g_loop_mutex;
GMainLoop* g_loop = nullptr;  // guarded by g_loop_mutex
int g_exit_status = 0;        // guarded by g_loop_mutex
bool g_quit_requested = false;

// Quits `loop` from an idle of the same priority as posted work, so that
// work posted earlier runs first.
void post_quit(GMainLoop* loop);

void claim_main_thread() {
    if (!g_main_thread_known.load(std::memory_order_acquire)) {
        g_main_thread = std::this_thread::get_id();
        g_main_thread_known.store(true, std::memory_order_release);
    }
}

gboolean run_posted(gpointer data) {
    auto* work = static_cast<std::function<void()>*>(data);
    try {
        (*work)();
    } catch (const std::exception& e) {
        diagnostic(kPrefix, fmt::format("posted work failed: {}", e.what()));
    } catch (...) {
        diagnostic(kPrefix, "posted work failed");
    }
    return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

void post_quit(GMainLoop* loop) {
    g_main_loop_ref(loop);
    post_to_main([loop] {
        g_main_loop_quit(loop);
        g_main_loop_unref(loop);
    });
}

}  // namespace

GuiResult<void> init_gui() {
    if (g_gui_ready.load()) return {};
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        return std::unexpected(GuiError{fmt::format("Cannot open the display (DISPLAY={}).",
                                                    display && *display ? display : "unset")});
    }
    claim_main_thread();
    g_gui_ready.store(true);
    return {};
}

bool gui_ready() { return g_gui_ready.load(); }

int run_main_loop() {
    claim_main_thread();
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    {
        std::lock_guard lock(g_loop_mutex);
        g_loop = loop;
        if (g_quit_requested) {
            // quit_main_loop came first: stop after what is queued already.
            g_quit_requested = false;
            post_quit(loop);
        }
    }
    g_main_loop_run(loop);
    int status;
    {
        std::lock_guard lock(g_loop_mutex);
        g_loop = nullptr;
        status = g_exit_status;
    }
    g_main_loop_unref(loop);
    return status;
}

void quit_main_loop(int status) {
    std::lock_guard lock(g_loop_mutex);
    g_exit_status = status;
    if (!g_loop) {
        g_quit_requested = true;
        return;
    }
    post_quit(g_loop);
}

namespace {

// The sources are named, so that a look at the main context tells posted
// work apart.
constexpr const char* kPostedWorkName = "quillex posted work";

void attach_posted(GSource* source, std::function<void()> work,
                   const char* name = kPostedWorkName) {
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_static_name(source, name);
    g_source_set_callback(source, run_posted, new std::function<void()>(std::move(work)),
                          free_posted);
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

}  // namespace

void post_to_main(std::function<void()> work) {
    attach_posted(g_idle_source_new(), std::move(work));
}

void post_to_main_after(std::chrono::milliseconds delay, std::function<void()> work) {
    const auto ms = static_cast<guint>(std::clamp<std::int64_t>(delay.count(), 0, G_MAXUINT));
    attach_posted(g_timeout_source_new(ms), std::move(work));
}

bool is_main_thread() {
    return g_main_thread_known.load(std::memory_order_acquire) &&
           g_main_thread == std::this_thread::get_id();
}

GuiResult<void> run_on_main_and_wait(std::function<void()> work,
                                     std::chrono::milliseconds timeout) {
    if (is_main_thread()) {
        work();
        return {};
    }
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        bool started = false;
        bool done = false;
        bool abandoned = false;
        std::function<void()> work;
    };
    auto shared = std::make_shared<Shared>();
    shared->work = std::move(work);
    attach_posted(
        g_idle_source_new(),
        [shared] {
            {
                std::lock_guard lock(shared->mutex);
                if (shared->abandoned) return;
                shared->started = true;
            }
            try {
                shared->work();
            } catch (...) {
                std::lock_guard lock(shared->mutex);
                shared->done = true;
                shared->changed.notify_all();
                throw;
            }
            std::lock_guard lock(shared->mutex);
            shared->done = true;
            shared->changed.notify_all();
        },
        kAwaitedWorkName);
    std::unique_lock lock(shared->mutex);
    if (!shared->changed.wait_for(lock, timeout, [&] { return shared->started; })) {
        shared->abandoned = true;
        return std::unexpected(GuiError{
            fmt::format("The main thread did not take the work within {} ms.", timeout.count())});
    }
    shared->changed.wait(lock, [&] { return shared->done; });
    return {};
}

}  // namespace quillex::platform
