#include "core/platform/AudioThreadPlatform.h"

#include <chrono>

#if defined (__x86_64__) || defined (_M_X64) || defined (__i386__)
 #include <xmmintrin.h>
 #define TAIV_X86_FPU 1
#elif defined (__aarch64__)
 #define TAIV_ARM64_FPU 1
#endif

namespace taiv::platform
{

namespace
{
   #if TAIV_X86_FPU
    // MXCSR flush-to-zero (0x8000) and denormals-are-zero (0x0040).
    constexpr std::uintptr_t denormalBits = 0x8040;

    std::uintptr_t readControlWord() noexcept { return (std::uintptr_t) _mm_getcsr(); }
    void writeControlWord (std::uintptr_t w) noexcept { _mm_setcsr ((unsigned int) w); }
   #elif TAIV_ARM64_FPU
    // FPCR flush-to-zero bit.
    constexpr std::uintptr_t denormalBits = (std::uintptr_t) 1 << 24;

    std::uintptr_t readControlWord() noexcept
    {
        std::uintptr_t w;
        asm volatile ("mrs %0, fpcr" : "=r"(w));
        return w;
    }

    void writeControlWord (std::uintptr_t w) noexcept { asm volatile ("msr fpcr, %0" : : "r"(w)); }
   #else
    constexpr std::uintptr_t denormalBits = 0;
    std::uintptr_t readControlWord() noexcept { return 0; }
    void writeControlWord (std::uintptr_t) noexcept {}
   #endif
}

double getHighResolutionSeconds() noexcept
{
    using namespace std::chrono;
    return duration<double> (steady_clock::now().time_since_epoch()).count();
}

ScopedDenormalFlush::ScopedDenormalFlush() noexcept
    : savedControlWord (readControlWord())
{
    // Most hosts flush already: writing the control word costs more than
    // reading it, so a host's word that has the bits stays untouched (its
    // status flags included).
    wroteControlWord = (savedControlWord & denormalBits) != denormalBits;

    if (wroteControlWord)
        writeControlWord (savedControlWord | denormalBits);
}

ScopedDenormalFlush::~ScopedDenormalFlush() noexcept
{
    if (wroteControlWord)
        writeControlWord (savedControlWord);
}

bool ScopedDenormalFlush::isFlushingDenormals() noexcept
{
    return denormalBits != 0 && (readControlWord() & denormalBits) == denormalBits;
}

} // namespace taiv::platform
