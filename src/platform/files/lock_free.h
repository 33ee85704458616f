// Whether an atomic never takes a lock on this machine. The clean-up of an abnormal end shares
// its state through atomics and is safe in a signal handler only while they take none.
//
// Where the compiler knows a type lock-free, that settles it. ARMv5 (Debian's armel) has no
// exclusive loads and stores, so its compiler calls libatomic for every atomic operation; on
// Linux libatomic does a word's compare-and-swap through the kernel's user helper, which is
// restartable and takes no lock, and a word's loads and stores are plain accesses. So words
// are lock-free there too, which the compiler cannot tell but libatomic's is_lock_free() says.
#pragma once

#include <atomic>

namespace luminax {

#if defined(__arm__) && defined(__linux__) && defined(__ARM_ARCH) && __ARM_ARCH < 6
inline constexpr bool kernel_helper_atomics = true;
#else
inline constexpr bool kernel_helper_atomics = false;
#endif

template <typename T>
inline constexpr bool never_locks = std::atomic<T>::is_always_lock_free ||
                                    (kernel_helper_atomics && sizeof(T) == 4);

}  // namespace luminax
