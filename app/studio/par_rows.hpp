// Row jobs of the compositor spread over a pool of worker threads
// ("studio-compose-N") that lives as long as the process; one job at a time.
#pragma once

#include <cstdint>
#include <functional>

namespace quillex::studio {

// Runs row(y) for every y in [0, rows); `width` decides whether the job is
// worth splitting (fewer than 4,097 pixels stay on the calling thread).
// A row that throws fails the whole job once every row has ended: the
// caller's own exception, or "par_rows worker panicked" from a worker.
void par_rows(std::uint32_t rows, std::uint32_t width,
              const std::function<void(std::uint32_t)>& row);

}  // namespace quillex::studio
