// The atomics of the clean-up never take a lock: what lock_free.h claims at compile time, the
// atomics library confirms at run time (on armel the compiler alone cannot tell).
#include "platform/files/lock_free.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <atomic>

namespace luminax {
namespace {

TEST(LockFree, TheCleanUpsAtomicsAreLockFreeAtRunTime) {
    static_assert(never_locks<int> && never_locks<pid_t> && never_locks<void (*)(int)>);
    EXPECT_TRUE(std::atomic<int>{}.is_lock_free());
    EXPECT_TRUE(std::atomic<pid_t>{}.is_lock_free());
    EXPECT_TRUE(std::atomic<void (*)(int)>{}.is_lock_free());
}

}  // namespace
}  // namespace luminax
