// The threads that encode the bands of a large PNG, kept from one image to
// the next: starting a dozen threads for every screenshot costs about as
// much as filtering a band.
#pragma once

#include <cstddef>

namespace quillex::image::detail {

// Runs task(context, i) for every i in [0, count) on up to `threads`
// threads, the calling thread among them, and returns once every call has
// returned. The threads are kept for the next call. When they are busy with
// another caller's work (or in a child forked since they started), it runs
// on threads of its own made for the call, or all on the calling thread if
// none can start.
using BandTask = void (*)(void* context, std::size_t i);
void run_on_band_threads(std::size_t count, unsigned threads, BandTask task, void* context);

// The most threads worth using here: the processors that can run this
// process, read once.
unsigned band_thread_limit();

// Ends the kept threads and waits for them (also done at exit); a later call
// starts them again. For tests: how many are kept now.
void stop_band_threads();
std::size_t kept_band_threads();

}  // namespace quillex::image::detail
