#include "core/platform/WakeEvent.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX
 #include <linux/futex.h>
 #include <sys/syscall.h>
 #include <time.h>
 #include <unistd.h>
#endif

namespace taiv::platform
{

static_assert (sizeof (std::atomic<int>) == sizeof (int) && std::atomic<int>::is_always_lock_free,
               "the futex word is the atomic itself");

void WakeEvent::signal() noexcept
{
    state.store (1, std::memory_order_release);

   #if JUCE_LINUX
    syscall (SYS_futex, reinterpret_cast<int*> (&state), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
   #endif
}

bool WakeEvent::wait (int timeoutMs) noexcept
{
    if (state.exchange (0, std::memory_order_acquire) == 1)
        return true;

   #if JUCE_LINUX
    timespec t;
    t.tv_sec = timeoutMs / 1000;
    t.tv_nsec = (long) (timeoutMs % 1000) * 1000000L;

    // Sleeps only while the word is still 0: a signal in between returns at once.
    syscall (SYS_futex, reinterpret_cast<int*> (&state), FUTEX_WAIT_PRIVATE, 0, &t, nullptr, 0);
   #else
    // Elsewhere the worker looks every millisecond; the signal stays a plain store.
    for (int i = 0; i < timeoutMs && state.load (std::memory_order_acquire) == 0; ++i)
        juce::Thread::sleep (1);
   #endif

    return state.exchange (0, std::memory_order_acquire) == 1;
}

} // namespace taiv::platform
