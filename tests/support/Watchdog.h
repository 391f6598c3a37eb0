#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace taiv::test
{

/** Ends the program with a message when a test does not end in time: a
    deadlock leaves nothing to join, and a hung test would say nothing until
    the suite's timeout. The description, when given, is asked only then
    (how far each road got, say). */
class Watchdog
{
public:
    Watchdog (const char* what, int seconds, std::function<std::string()> describe = {})
        : thread ([this, what, seconds, describe = std::move (describe)]
        {
            std::unique_lock<std::mutex> l (mutex);

            if (! woken.wait_for (l, std::chrono::seconds (seconds), [this] { return done; }))
            {
                std::fprintf (stderr, "HANG: %s did not end within %d s%s%s\n", what, seconds,
                              describe ? "; " : "", describe ? describe().c_str() : "");
                std::fflush (stderr);
                std::_Exit (1);
            }
        })
    {
    }

    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> l (mutex);
            done = true;
        }

        woken.notify_all();
        thread.join();
    }

    Watchdog (const Watchdog&) = delete;
    Watchdog& operator= (const Watchdog&) = delete;

private:
    std::mutex mutex;
    std::condition_variable woken;
    bool done = false;
    std::thread thread;
};

} // namespace taiv::test
