#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

namespace taiv::test
{

/** Caps the process's address space a little above what it uses now, so a
    huge allocation fails instead of being promised by the kernel. */
class ScopedAddressSpaceCap
{
public:
    explicit ScopedAddressSpaceCap (rlim_t headroom)
    {
        ::getrlimit (RLIMIT_AS, &saved);
        long pages = 0;
        std::ifstream ("/proc/self/statm") >> pages;
        rlimit capped = saved;
        capped.rlim_cur = (rlim_t) pages * (rlim_t) ::sysconf (_SC_PAGESIZE) + headroom;

        if (saved.rlim_max == RLIM_INFINITY || capped.rlim_cur <= saved.rlim_max)
            active = ::setrlimit (RLIMIT_AS, &capped) == 0;
    }

    ~ScopedAddressSpaceCap() { ::setrlimit (RLIMIT_AS, &saved); }

    bool isActive() const noexcept { return active; }

private:
    rlimit saved {};
    bool active = false;
};

// gcc names its sanitizers in macros, clang only to __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool underASanitizer = true;
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool underASanitizer = true;
 #else
constexpr bool underASanitizer = false;
 #endif
#else
constexpr bool underASanitizer = false;
#endif

/** Whether check() holds in a child process of the test whose address space
    ends headroom past what it uses: a request for more fails there, and a
    reader that writes into the room it did not get crashes the child, not
    the test. Under a sanitizer, which reserves more than any cap leaves, the
    child runs without one. A child ends without the process's static
    destructors (std::_Exit), as every child of the tests does: they would
    run beside the engine's threads still running there. */
inline void expectInCappedChild (rlim_t headroom, const std::function<bool()>& check)
{
    constexpr bool capped = ! underASanitizer;

    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (
        {
            std::optional<ScopedAddressSpaceCap> cap;

            if (capped)
                cap.emplace (headroom);

            std::_Exit ((! capped || cap->isActive()) && check() ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

} // namespace taiv::test
