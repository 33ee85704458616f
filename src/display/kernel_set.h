// Which version of the heavy per-frame kernels (the ball's addition, the feedback blur and the
// light shading) the core runs: the AVX2 one where the processor has it, the WebAssembly SIMD
// one in a browser build made with -msimd128, else the portable one. All give the same bytes; the
// choice is made once from the processor and can be changed, so that the portable version can be
// run and checked on an AVX2 machine too. (The fills and copies are the C library's, which picks
// its own vector code.)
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

// A module built with -msimd128 loads only where SIMD runs, so no run-time check is needed.
#if defined(__wasm_simd128__)
#define LUMINAX_WASM_SIMD_KERNELS 1
#else
#define LUMINAX_WASM_SIMD_KERNELS 0
#endif

namespace luminax {

enum class KernelSet : std::uint8_t { portable, avx2, wasm_simd };

// The set the kernels use now.
KernelSet active_kernels();
// Whether this processor (and this build) can run `set`.
bool kernels_supported(KernelSet set);
// Makes the kernels use `set`; false, and nothing changed, when it is not supported.
bool select_kernels(KernelSet set);

}  // namespace luminax
