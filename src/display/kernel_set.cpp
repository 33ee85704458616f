// The run-time choice between the fast kernels and the portable ones.
#include "display/kernel_set.h"

namespace luminax {

namespace {

// A start-up probe sets one file-wide variable, which callers read through active_kernels and
// select_kernels replaces only after kernels_supported agrees.
bool processor_has_avx2() {
#if LUMINAX_AVX2_KERNELS
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

KernelSet best_kernels() {
    if (LUMINAX_WASM_SIMD_KERNELS) {
        return KernelSet::wasm_simd;
    }
    return processor_has_avx2() ? KernelSet::avx2 : KernelSet::portable;
}

// Zero until its initialiser has run, and zero is portable, so an earlier reader still gets a set
// that runs anywhere.
KernelSet active = best_kernels();

}  // namespace

KernelSet active_kernels() {
    return active;
}

bool kernels_supported(KernelSet set) {
    switch (set) {
        case KernelSet::avx2:
            return processor_has_avx2();
        case KernelSet::wasm_simd:
            return LUMINAX_WASM_SIMD_KERNELS != 0;
        case KernelSet::portable:
            break;
    }
    // Portable breaks out to here, as does a value outside the enumeration, which no case catches.
    return true;
}

bool select_kernels(KernelSet set) {
    if (!kernels_supported(set)) {
        return false;
    }
    active = set;
    return true;
}

}  // namespace luminax
