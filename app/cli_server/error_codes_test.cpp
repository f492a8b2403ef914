/*
 * Pins the whole path from a module's failure kind to what a caller of the tool sees:
 * cli_error_code picks the code, and the shared protocol table gives its name and exit status. The
 * expected values are written out by hand, so a change in either the mapping or the table shows up
 * here.
 */
#include "app/cli_server/error_codes.hpp"

#include <gtest/gtest.h>

#include "app/document_review/review_error.hpp"
#include "app/media_review/media_review_cli_gif.hpp"
#include "app/recording/take.hpp"

namespace quillex::cli_server {
namespace {

// What the tool prints and exits with for each module's kind: the code's
// name on the wire and its exit status, as the tool reads them back.
struct Expected {
    std::string_view name;
    int exit_status;
};

// Kind cannot be deduced from nested braces, so each call names it; that type then selects the
// cli_error_code overload.
template <class Kind>
void expect_codes(std::initializer_list<std::pair<Kind, Expected>> cases) {
    for (const auto& [kind, expected] : cases) {
        const cli_ipc::CliErrorCode code = cli_error_code(kind);
        // A scoped enum has no stream output of its own, so the cast prints the kind's number when
        // a check fails.
        EXPECT_EQ(cli_ipc::error_code_name(code), expected.name) << int(kind);
        EXPECT_EQ(cli_ipc::error_code_number(code), expected.exit_status) << int(kind);
    }
}

// The lists are not derived from the enums: a new kind is tested only once it gets a row here.
TEST(ErrorCodes, EveryModuleKindHasItsCodeOnTheWireAndItsExitStatus) {
    using capture::ErrorKind;
    expect_codes<ErrorKind>({
        {ErrorKind::failure, {"failure", 1}},
        {ErrorKind::cancelled, {"cancelled", 2}},
        {ErrorKind::permission_denied, {"permission_denied", 3}},
        {ErrorKind::app_unavailable, {"app_unavailable", 5}},
        {ErrorKind::invalid_arguments, {"invalid_arguments", 6}},
    });
    using document_review::CliOpenFailure;
    expect_codes<CliOpenFailure>({
        {CliOpenFailure::failure, {"failure", 1}},
        {CliOpenFailure::invalid_arguments, {"invalid_arguments", 6}},
    });
    using media_review::CliCode;
    expect_codes<CliCode>({
        {CliCode::failure, {"failure", 1}},
        {CliCode::cancelled, {"cancelled", 2}},
        {CliCode::invalid_arguments, {"invalid_arguments", 6}},
    });
    using recording::FailureKind;
    expect_codes<FailureKind>({
        {FailureKind::failure, {"failure", 1}},
        {FailureKind::invalid_arguments, {"invalid_arguments", 6}},
    });
}

// The same function answers both situations, and scripts can tell them apart by the code alone:
// invalid_arguments for the id, failure without one.
TEST(ErrorCodes, AGoneWindowIsAWrongIdAndNoWindowAtAllIsAFailure) {
    EXPECT_EQ(window_unavailable_message(7),
              (cli_ipc::CliError{
                  "Window 7 is no longer available. Run 'quillex-cli windows' for current IDs.",
                  cli_ipc::CliErrorCode::invalid_arguments}));
    EXPECT_EQ(
        window_unavailable_message(std::nullopt),
        (cli_ipc::CliError{"No capturable window is visible.", cli_ipc::CliErrorCode::failure}));
}

}  // namespace
}  // namespace quillex::cli_server
