/*
 * Turns an error kind into its fixed text; `failure` breaks out to the last return, which also
 * covers a value outside the enumeration.
 */
#include "app/capture/capture_error.hpp"

namespace quillex::capture {

std::string_view error_kind_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::permission_denied:
            return "permission_denied";
        case ErrorKind::invalid_arguments:
            return "invalid_arguments";
        case ErrorKind::cancelled:
            return "cancelled";
        case ErrorKind::app_unavailable:
            return "app_unavailable";
        case ErrorKind::failure:
            break;
    }
    return "failure";
}

}  // namespace quillex::capture
