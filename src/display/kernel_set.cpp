// The run-time choice between the AVX2 and the portable kernels.
#include "display/kernel_set.h"

namespace luminax {

namespace {

bool processor_has_avx2() {
#if LUMINAX_AVX2_KERNELS
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

KernelSet best_kernels() {
    return processor_has_avx2() ? KernelSet::avx2 : KernelSet::portable;
}

KernelSet active = best_kernels();

}  // namespace

KernelSet active_kernels() {
    return active;
}

bool kernels_supported(KernelSet set) {
    return set == KernelSet::portable || processor_has_avx2();
}

bool select_kernels(KernelSet set) {
    if (!kernels_supported(set)) {
        return false;
    }
    active = set;
    return true;
}

}  // namespace luminax
