// A valid custom-HTTP destination for unit tests to start from.
#pragma once

#include <functional>

#include "app/upload_profiles/upload_destination.hpp"

namespace quillex::upload_profiles::testing {

inline constexpr const char* kDestinationId = "0b3e4c8a-1c2d-4e5f-8a9b-0c1d2e3f4a5b";

// Id kDestinationId, name "Images", endpoint https://upload.example.com/api,
// file field "file", link from $.data.url; `edit` adds what a test needs.
inline UploadDestination http_destination(const std::function<void(CustomHttp&)>& edit = {}) {
    UploadDestination d;
    d.id = kDestinationId;
    d.name = "Images";
    d.endpoint = "https://upload.example.com/api";
    CustomHttp http;
    http.file_field = "file";
    http.response = {ResponseMapping::Type::json, "$.data.url", "", ""};
    if (edit) edit(http);
    d.kind = http;
    return d;
}

}  // namespace quillex::upload_profiles::testing
