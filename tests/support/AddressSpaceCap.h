#pragma once

#include <fstream>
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

} // namespace taiv::test
