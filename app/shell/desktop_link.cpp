#include "app/shell/desktop_link.hpp"

#include "app/shell/global_shortcuts.hpp"
#include "app/shell/native_status.hpp"

namespace quillex::shell {

Answer cmd_get_native_status(App& app, const Call&) {
    json::Value status = native_status_report(app);
    // The windows show only the shortcuts that work.
    json::Array refused;
    for (std::string& text : refused_shortcuts()) refused.emplace_back(std::move(text));
    status.as_object()["refusedShortcuts"] = json::Value(std::move(refused));
    return Answer::value(std::move(status));
}

}  // namespace quillex::shell
