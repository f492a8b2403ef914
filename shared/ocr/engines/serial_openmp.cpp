// The OpenMP entry points that Tesseract's compiled parallel regions call,
// for a team of one thread: the region's code runs on the calling thread.
//
// Each engine keeps to its caller's thread (start_tesseract_engine), yet
// every region still went through the OpenMP runtime, which set up a team of
// one and ended it with a futex wake-up: the recognition network enters a
// region at every time step, so that bookkeeping took some 7 per cent of the
// processor time of reading a busy screen. Libraries loaded with this
// module look these names up here before they reach the runtime's; a program
// that already holds the runtime keeps it, and reads the same text, only
// slower. omp_get_num_threads() and omp_get_thread_num() stay the runtime's,
// which answer 1 and 0 outside a team, as inside a team of one.
//
// Only what Tesseract calls is here (nm -D --undefined-only libtesseract):
// regions and their sections; its loops are split by thread number alone.
namespace {

// The sections of the innermost region on this thread still to run.
struct Sections {
    unsigned next = 1;
    unsigned count = 0;
};
thread_local Sections* current_sections = nullptr;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void GOMP_parallel(void (*fn)(void*), void* data,
                                                          unsigned /*num_threads*/,
                                                          unsigned /*flags*/) {
    fn(data);
}

__attribute__((visibility("default"))) void GOMP_parallel_sections(void (*fn)(void*), void* data,
                                                                   unsigned /*num_threads*/,
                                                                   unsigned count,
                                                                   unsigned /*flags*/) {
    Sections sections{1, count};
    struct Scope {
        Sections* outer;
        ~Scope() { current_sections = outer; }
    } scope{current_sections};
    current_sections = &sections;
    fn(data);
}

// The number of the next section to run (from 1), or 0 when none is left.
__attribute__((visibility("default"))) unsigned GOMP_sections_next() {
    Sections* const s = current_sections;
    if (s == nullptr || s->next > s->count) return 0;
    return s->next++;
}

__attribute__((visibility("default"))) void GOMP_sections_end_nowait() {}

}  // extern "C"
