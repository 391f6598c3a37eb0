#pragma once

#include <cstdint>

/** The processor- and clock-specific parts of the audio road. Safe on the
    audio thread: nothing here allocates, locks or waits. */
namespace taiv::platform
{

/** Seconds from a monotonic high-resolution clock; only differences mean anything. */
double getHighResolutionSeconds() noexcept;

/** Sets flush-to-zero and denormals-are-zero for its lifetime and restores the
    previous control word afterwards. Lives on the stack of one audio chunk. */
class ScopedDenormalFlush
{
public:
    ScopedDenormalFlush() noexcept;
    ~ScopedDenormalFlush() noexcept;

    /** Whether the calling thread currently flushes denormals to zero. */
    static bool isFlushingDenormals() noexcept;

private:
    std::uintptr_t savedControlWord = 0;
    bool wroteControlWord = false;

    ScopedDenormalFlush (const ScopedDenormalFlush&) = delete;
    ScopedDenormalFlush& operator= (const ScopedDenormalFlush&) = delete;
};

} // namespace taiv::platform
