#include "app/shell/media_review_link.hpp"

#include "app/media_review/review_external.hpp"
#include "app/shell/app.hpp"
#include "app/shell/command_args.hpp"
#include "quillex/platform/opener.hpp"

namespace quillex::shell::commands {

Answer cmd_open_review_external(App& app, const Call& call) {
    auto id = arg_required<std::string>(call, "id");
    if (!id) return Answer::error(id.error());
    // Opening waits on the main thread; the caller is an async command.
    auto opened =
        app.blocking()
            .submit([&] {
                return media_review::open_review_external_impl(
                    app.state().history, *id,
                    [](const std::filesystem::path& file) -> std::expected<void, std::string> {
                        auto done = platform::open_path(file);
                        if (!done) return std::unexpected(done.error().message);
                        return {};
                    });
            })
            .get();
    if (!opened) return Answer::error(opened.error());
    return Answer::null();
}

}  // namespace quillex::shell::commands
