// What the processor running the program can do, as the C library found out
// at start: no CPUID of our own (each one traps to the hypervisor in a
// virtual machine) and no start-up routine of the compiler's runtime that
// asks the processor again in every program that links it.
#pragma once

#if defined(__x86_64__)
#include <sys/platform/x86.h>

namespace quillex::image {

inline bool cpu_has_avx2() { return CPU_FEATURE_ACTIVE(AVX2); }

}  // namespace quillex::image
#endif
