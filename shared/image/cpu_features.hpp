// What the processor running the program can do, as the C library found out
// at start: no CPUID of our own (each one traps to the hypervisor in a
// virtual machine) and no start-up routine of the compiler's runtime that
// asks the processor again in every program that links it.
#pragma once

#if defined(__x86_64__)
// The C library's header is C with GCC's extensions: clang's C++ knows no
// _Bool, which there means what bool means.
#if defined(__clang__) && !defined(_Bool)
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif

namespace quillex::image {

inline bool cpu_has_avx2() { return CPU_FEATURE_ACTIVE(AVX2); }

}  // namespace quillex::image
#endif
