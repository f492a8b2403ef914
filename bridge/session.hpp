// One connection's job: every frame decoded, tested field by field and
// against the job's order and budgets, then carried out on the job writer.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/job_writer.hpp"
#include "bridge/protocol.hpp"
#include "shared/document_contract/document_contract.hpp"

namespace quillex::bridge {

// Both ends are enforced when begin arrives: a job declaring 0 or 201 sections is refused as
// TooLarge.
inline constexpr std::uint32_t max_sections = 200;
inline constexpr std::uint32_t max_tiles = 2000;
inline constexpr std::size_t max_masked = 1024;
// This is 16 times max_source_chunk, so a source of the largest size needs at least 16 chunks.
inline constexpr std::uint64_t max_source_bytes = 268'435'456;
inline constexpr std::uint64_t max_source_chunk = 16'777'216;
inline constexpr std::uint64_t max_layer_bytes = 16'777'216;

// Each path holds either a value or the reason it is absent. A missing data folder therefore
// leaves hello answerable, and its text becomes the message of the AppMissing error at begin.
struct BridgeConfig {
    std::expected<std::filesystem::path, std::string> data_folder;
    std::expected<std::filesystem::path, std::string> app;
    std::chrono::milliseconds message_wait{std::chrono::seconds(120)};
    std::chrono::milliseconds accept_wait{std::chrono::seconds(300)};
};

// A section is filled by tiles or by one source, not both. Chunks of a source must continue in
// order and repeat its total, mime and role.
struct SectionProgress {
    JobSection section;
    bool sourceStarted = false;
    std::uint64_t sourceReceived = 0;
    std::uint64_t sourceTotal = 0;
    std::optional<SourceRole> sourceRole;
    SourceMime sourceMime = SourceMime::pdf;
    std::uint64_t layerBytes = 0;
    std::uint32_t tiles = 0;
};

// The expected sequence number starts at 0 with begin, since hello carries none, and grows by one
// per message.
struct JobSequencer {
    std::vector<SectionProgress> sections;
    std::optional<std::string> job;
    std::uint64_t nextSeq = 0;
    std::uint64_t jobBytes = 0;
    std::uint64_t manifestBytes = 0;
    std::uint32_t declaredSections = 0;
    std::uint32_t tiles = 0;
    bool helloSeen = false;
    bool finished = false;
};

struct SequenceStep {
    enum class Kind { Hello, Begin, Section, Tile, Source, Layer, Commit, Abort };
    Kind kind = Kind::Hello;
    std::uint32_t section = 0;  // Section: its index
    std::uint32_t tile = 0;
    bool first = false, last = false;
};

// The protocol rules of a message other than hello.
BridgeResult<SequenceStep> sequence_message(JobSequencer& sequencer,
                                            const ExtensionMessage& message);

// "s000/t00000.png"
std::string tile_file_name(std::uint32_t section, std::uint32_t tile, image::ImageFormat format);

using ContractResult = document_contract::ContractResult;
// Edges get one pixel of tolerance for rounding: a clip 800 wide at x = 1 fits a viewport of 800,
// at x = 1.5 it does not.
ContractResult check_section(const JobSection& section);
ContractResult check_tile(const JobSection& section, const TileEntry& tile);
BridgeError bridge_error_from_contract(const document_contract::ContractError& error);

// The pixel size of a tile's image from its header, checked against its mime.
BridgeResult<std::pair<std::uint32_t, std::uint32_t>> check_tile_image(
    TileMime mime, std::span<const std::uint8_t> bytes);

struct JobSession {
    // Only the address is kept, so the config must outlive the session.
    explicit JobSession(const BridgeConfig& config) : config(&config) {}
    // Empty before begin and again after a commit. After an error it stays set, and the caller
    // must reset it to remove the unfinished job.
    std::optional<JobWriter> writer;
    JobSequencer sequencer;
    const BridgeConfig* config;
    std::function<std::chrono::system_clock::time_point()> now = [] {
        return std::chrono::system_clock::now();
    };
};

using SessionOutcome = std::variant<Response, BridgeError, CommittedJob>;

// A Response means the connection goes on; an error or a committed job ends it.
SessionOutcome handle_message(JobSession& session, std::string_view frame);

}  // namespace quillex::bridge
