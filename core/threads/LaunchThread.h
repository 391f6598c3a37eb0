#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace taiv
{

/** Runs a job on a thread of its own that deletes itself when the job ends,
    as juce::Thread::launch does. JUCE's own may end and delete its thread
    while the starting thread still holds that thread's start lock (a short
    job), so the job here waits until the start has returned. False when no
    thread started; the job then never runs. */
bool launchThread (std::function<void()> job);

} // namespace taiv
