// Native-text lookups: each is one map search and an array index, so after
// the tables are built a lookup must not allocate. A run that sees an
// allocation inside the timed loop fails; the times have no target.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "bench/row_verdicts.hpp"
#include "shared/i18n/i18n.hpp"

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// The replacement new above takes its memory from malloc, so free is the
// matching release; g++ cannot see that across the replacement.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using quillex::i18n::native_text;

void lookup(benchmark::State& state, const std::string& language) {
    // First use builds the registry, the catalogue and the system language.
    benchmark::DoNotOptimize(native_text(language, 0));
    const long before = allocations.load();
    quillex::i18n::TextId id = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(native_text(language, id));
        id = static_cast<quillex::i18n::TextId>((id + 1) % quillex::i18n::kNativeTextCount);
    }
    const long allocated = allocations.load() - before;
    state.counters["allocations"] = static_cast<double>(allocated);
    if (allocated != 0) state.SkipWithError("a native-text lookup allocated");
}

BENCHMARK_CAPTURE(lookup, catalogue, std::string("zh-Hant"));
BENCHMARK_CAPTURE(lookup, turkish, std::string("tr"));
BENCHMARK_CAPTURE(lookup, english_fallback, std::string("sr-Latn-RS"));
BENCHMARK_CAPTURE(lookup, system, std::string("system"));

}  // namespace

int main(int argc, char** argv) {
    return quillex::bench::run_and_judge(argc, argv, [](quillex::bench::Verdicts& v, auto&) {
        // A row that allocated stopped with an error, and fails here.
        for (const char* row :
             {"lookup/catalogue", "lookup/turkish", "lookup/english_fallback", "lookup/system"})
            v.reported(row, "no allocation is the limit (one fails the row); the time has none");
    });
}
