#include "app/shell/desktop_link.hpp"

#include "app/shell/native_status.hpp"

namespace quillex::shell {

Answer cmd_get_native_status(App& app, const Call&) {
    return Answer::value(native_status_report(app));
}

}  // namespace quillex::shell
