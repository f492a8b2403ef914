// A job folder's manifest.json as the browser bridge writes it and the
// desktop app's import reads it: one declaration of its records for both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/document_contract/document_contract.hpp"
#include "shared/json/record.hpp"

namespace quillex::document_contract {

struct CssSize {
    double w = 0;
    double h = 0;
};

// A default one has no area, and check_css_rect refuses a w or h of 0, so both have to be filled
// in.
struct CssRect {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
};

struct OutputSpec {
    OutputAction action = OutputAction::review;
    CombineMode combine = CombineMode::one;
    bool folder_per_task = false;
    bool reveal_folder = false;
    friend bool operator==(const OutputSpec&, const OutputSpec&) = default;
};

struct TileEntry {
    // A name that check_file_reference accepts looks like "tiles/0001.png"; the empty default is
    // refused there.
    std::string file;
    double x = 0, y = 0, w = 0, h = 0;
    std::vector<CssRect> masked;  // may be left out when empty
};

struct SourceEntry {
    std::string file;
    SourceMime mime = SourceMime::pdf;
    SourceRole role = SourceRole::original;
    std::uint64_t bytes = 0;
    // check_sha256_hex accepts 64 lowercase hex characters, so an uppercase digest does not pass.
    std::string sha256;
};

struct JobSection {
    std::uint32_t index = 0;
    std::string title;
    std::string url;
    double dpr = 0;
    // The default of 0 lies below kMinZoom, so a zoom that was never filled in does not look like
    // a real one.
    double zoom = 0;
    CssSize viewport;
    CssSize doc;
    // Having no value differs from an empty rectangle, which check_css_rect refuses.
    std::optional<CssRect> viewport_clip;
    std::optional<CssRect> doc_crop;
    std::vector<TileEntry> tiles;
    std::optional<SourceEntry> source;
    std::optional<std::string> layer;
};

struct JobManifest {
    // A manifest built in code starts at the current version. Its id and creation time start
    // empty, which is_job_id and check_rfc3339 refuse, so a writer has to set them.
    std::uint32_t version = kJobManifestVersion;
    std::string id;
    JobSource source = JobSource::web;
    CaptureEngine engine = CaptureEngine::scroll;
    std::string created_at;
    OutputSpec output;
    std::vector<JobSection> sections;
};

// The references name function-local statics: callers may keep them and do not own them.
const json::Record<CssSize>& json_record(json::For<CssSize>);
const json::Record<CssRect>& json_record(json::For<CssRect>);
const json::Record<OutputSpec>& json_record(json::For<OutputSpec>);
const json::Record<TileEntry>& json_record(json::For<TileEntry>);
const json::Record<SourceEntry>& json_record(json::For<SourceEntry>);
const json::Record<JobSection>& json_record(json::For<JobSection>);
const json::Record<JobManifest>& json_record(json::For<JobManifest>);

}  // namespace quillex::document_contract
