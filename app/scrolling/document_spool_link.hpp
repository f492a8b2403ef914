// The scrolling capture's spools are document spools: pages go into a new
// folder under the documents folder, and a finished spool names the
// document that the review or a command-line caller receives.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "app/scrolling/segment_sink.hpp"

namespace quillex::scrolling {

// `documents` resolves the documents folder each time a spool is made.
SpoolFactory document_spool_factory(
    std::function<std::expected<std::filesystem::path, std::string>()> documents);

}  // namespace quillex::scrolling
