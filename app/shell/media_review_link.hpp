// The media review commands of the front end that the app answers.
#pragma once

#include "app/shell/call.hpp"

namespace quillex::shell {

class App;

namespace commands {
Answer cmd_open_review_external(App& app, const Call& call);
}  // namespace commands

}  // namespace quillex::shell
