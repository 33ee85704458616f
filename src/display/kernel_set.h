// Which version of the heavy per-frame kernels (the ball's addition, the feedback blur and the
// light shading) the core runs: the AVX2 one where the processor has it, else the portable
// one. Both give the same bytes; the choice is made once from the processor and can be
// changed, so that the portable version can be run and checked on an AVX2 machine too. (The
// fills and copies are the C library's, which picks its own vector code.)
#pragma once

#include <cstdint>

// The AVX2 kernels are compiled in on x86 only, as functions with the avx2 target attribute,
// so the rest of the program keeps the baseline instruction set. A build for a processor
// that can never have them (the DOS program, for a 386) defines LUMINAX_AVX2_KERNELS as 0.
#ifndef LUMINAX_AVX2_KERNELS
#if defined(__x86_64__) || defined(__i386__)
#define LUMINAX_AVX2_KERNELS 1
#else
#define LUMINAX_AVX2_KERNELS 0
#endif
#endif

namespace luminax {

enum class KernelSet : std::uint8_t { portable, avx2 };

// The set the kernels use now.
KernelSet active_kernels();
// Whether this processor (and this build) can run `set`.
bool kernels_supported(KernelSet set);
// Makes the kernels use `set`; false, and nothing changed, when it is not supported.
bool select_kernels(KernelSet set);

}  // namespace luminax
