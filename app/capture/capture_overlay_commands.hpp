// The capture commands of the front end, read from a call and answered in
// one place, so the shell's dispatcher only hands them over.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/capture/capture_session.hpp"

namespace quillex::capture {

struct CaptureCall {
    std::string_view command;
    std::string_view window_label;
    const json::Value* arguments = nullptr;  // null when the call carries raw bytes
    std::string_view body;
};

struct CaptureReply {
    // `error_record`: a rejection as the JSON record {code, message}, for a
    // failure the page decides on by its code.
    enum class Kind { json, bytes, error, error_record };
    Kind kind = Kind::json;
    std::string data;  // JSON text, raw bytes, the message or the record
};

// True for the commands served here.
bool is_capture_command(std::string_view command);

CaptureReply run_capture_command(CaptureSystem& system, const CaptureCall& call);

}  // namespace quillex::capture
