// Where the segments of a scrolling capture go: a lone segment stays in
// memory and becomes the capture's image; once a capture outgrows one
// segment, every segment becomes a page of a document spool, which the
// document capture subsystem provides through `SpoolFactory`.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/scrolling/scroll_stitch.hpp"
#include "shared/image/image.hpp"
#include "shared/json/record.hpp"

namespace quillex::scrolling {

struct DocumentSummary {
    std::string id;  // 32 lowercase hexadecimal digits, the document's folder
    std::uint64_t pages = 0;
    std::optional<std::string> title;
    friend bool operator==(const DocumentSummary&, const DocumentSummary&) = default;
};

// What the windows are told when a capture's document opens for review:
// {"documentId","pages"}.
struct ReviewOpened {
    std::string document_id;
    std::uint64_t pages = 0;
};
const json::Record<ReviewOpened>& json_record(json::For<ReviewOpened>);

enum class SpoolSourceKind : std::uint8_t {
    pdf = 0,
    image = 1,
    scroll = 2,
    pages = 3,
    browser = 4
};

struct DocumentSource {
    std::optional<std::string> title;
    std::optional<std::string> url;
    std::optional<std::string> app;
};

// A page as the scroll worker sees it before the spool is finished.
struct SpoolPageRecord {
    std::uint32_t width = 0;
    bool continues = false;    // continues the previous page's strip
    std::uint32_t pushed = 0;  // the page's place in push order
};

// An open document spool. Destroying one that was not finished removes its
// folder.
class DocumentSpool {
  public:
    virtual ~DocumentSpool() = default;
    virtual std::expected<void, std::string> push_page(const image::Image& page,
                                                       bool continues) = 0;
    // In page order; the worker may reverse the order and change the flags.
    virtual std::vector<SpoolPageRecord>& page_records() = 0;
    virtual std::expected<DocumentSummary, std::string> finish() = 0;
};

using SpoolFactory = std::function<std::expected<std::unique_ptr<DocumentSpool>, std::string>(
    SpoolSourceKind, const DocumentSource&)>;

struct SegmentSinkState {
    std::mutex mutex;
    SpoolFactory create_spool;
    DocumentSource source;
    std::unique_ptr<DocumentSpool> spool;
    std::optional<image::Image> held;
    bool hold_single = false;
    bool any_reversed = false;
};

std::expected<void, std::string> session_segment_sink(SegmentSinkState& state,
                                                      StitchedSegment segment);
// The sink the stitcher calls, sharing `state` with the worker.
SegmentSink make_session_sink(std::shared_ptr<SegmentSinkState> state);

// What a finished scroll capture gave: nothing, one image, a document, or a
// failure that lost captured pages and must be reported.
struct NoOutcome {};
struct FailedOutcome {
    std::string reason;
};
using ScrollOutcome = std::variant<NoOutcome, image::Image, DocumentSummary, FailedOutcome>;

// Hands the last segment to the sink and takes the result out of the state:
// the held image, or the spool finished in top-down page order.
ScrollOutcome finish_scroll_segments(SegmentSinkState& state, ScrollStitcher&& stitcher);

}  // namespace quillex::scrolling
