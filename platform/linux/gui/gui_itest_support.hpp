// Helpers for the desktop integration tests: they drive the main loop
// themselves instead of running it.
#pragma once

#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/main_loop_spin.hpp"
#include "quillex/platform/main_loop.hpp"

namespace quillex::platform::testing {

// Runs the probe helper with `arguments` on a worker thread while the main
// loop turns (so this process can answer it), and gives its standard output
// when it exits with status 0.
inline std::optional<std::string> run_probe(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), QUILLEX_GUI_PROBE);
    auto run = std::async(std::launch::async, [arguments] {
        std::vector<const char*> argv;
        for (const auto& a : arguments) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        std::optional<std::string> result;
        GSubprocess* child =
            g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, nullptr);
        if (!child) return result;
        GBytes* out = nullptr;
        if (g_subprocess_communicate(child, nullptr, nullptr, &out, nullptr, nullptr) &&
            g_subprocess_get_if_exited(child) && g_subprocess_get_exit_status(child) == 0) {
            gsize size = 0;
            const char* data =
                out ? static_cast<const char*>(g_bytes_get_data(out, &size)) : nullptr;
            result = data ? std::string(data, size) : std::string();
        }
        if (out) g_bytes_unref(out);
        g_object_unref(child);
        return result;
    });
    spin_until([&] { return run.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
               std::chrono::seconds(30));
    return run.get();
}

inline void require_gui() {
    auto ready = init_gui();
    ASSERT_TRUE(ready) << ready.error().message;
}

}  // namespace quillex::platform::testing
