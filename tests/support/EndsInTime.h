#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

namespace taiv::test
{

/** Runs a call that must end, on the calling thread, under a watchdog: a
    call still running after the limit is named and the process ended. A
    reader that spins or waits for ever can be neither stopped nor left
    behind, and the run fails at once instead of at the suite's timeout. */
inline void expectEndsInTime (const char* what, const std::function<void()>& call, double limitSeconds = 30.0)
{
    std::promise<void> returned;
    auto finished = returned.get_future();

    std::thread watchdog ([&finished, what, limitSeconds]
    {
        if (finished.wait_for (std::chrono::duration<double> (limitSeconds)) != std::future_status::ready)
        {
            std::fprintf (stderr, "\n%s has not returned after %.0f seconds\n", what, limitSeconds);
            std::fflush (stderr);
            std::_Exit (1);
        }
    });

    call();
    returned.set_value();
    watchdog.join();
}

} // namespace taiv::test
