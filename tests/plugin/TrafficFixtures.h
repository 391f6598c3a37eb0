#pragma once

// What the traffic tests of the face's roads share: the script's globals read
// under its lock, a user preset of the face on disk, the audio blocks and
// their heap calls, the host's own copy of its parameters, and the settling
// of everything the traffic left behind.
#include "core/threads/LockHelpers.h"
#include "core/threads/PooledUIUpdater.h"
#include "plugin/UserPresetFiles.h"
#include "scripting/interface_ui/ScriptedControlAudioParameter.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace taiv::test
{

/** Read under the script lock: a callback on the road may be writing the globals. */
inline juce::var scriptGlobal (FacePlugin& p, const char* name)
{
    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
    return p.plugin->getGlobalVariableObject()->getProperty (name);
}

inline int global (FacePlugin& p, const char* name)
{
    return (int) scriptGlobal (p, name);
}

/** A user preset of the face as it is now, in a folder of its own. */
struct SavedPreset
{
    explicit SavedPreset (FacePlugin& p)
    {
        EXPECT_TRUE (file.replaceWithText (UserPresetFiles::toFileText (
            UserPresetFiles::createPresetTree (*p.plugin, p.plugin->getRootContainer()))));
        p.plugin->getGlobalVariableObject()->setProperty ("presetPath", file.getFullPathName());
    }

    PrivateTempFolder folder;
    const juce::File file { folder.get().getChildFile ("Road.preset") };
};

/** The audio blocks a traffic test renders, those that took from the heap,
    and the stack of the first heap call of the first such block. */
struct AudioBlocks
{
    /** At the end of a block, its counter still counting (a block that took
        from the heap is described here, on the test's audio thread). */
    void count (const ScopedAllocationCounter& counter)
    {
        const auto heapCalls = counter.getNumHeapCalls();
        ++blocks;

        if (heapCalls > 0)
        {
            ++onTheHeap;
            mostHeapCalls.store (juce::jmax (mostHeapCalls.load(), heapCalls));

            const std::lock_guard<std::mutex> l (stackLock);

            if (firstStack.empty())
                firstStack = counter.describeFirstHeapCall();
        }
    }

    std::string describe() const
    {
        const std::lock_guard<std::mutex> l (stackLock);
        return "of " + std::to_string (blocks.load()) + " blocks; at most " + std::to_string (mostHeapCalls.load()) + " heap calls; "
               + firstStack;
    }

    std::atomic<size_t> blocks { 0 }, onTheHeap { 0 }, mostHeapCalls { 0 };
    mutable std::mutex stackLock;
    std::string firstStack;
};

/** What the host holds of the parameters of the components named: what it
    set last, or was told last, or read back after a restore of its own,
    whichever came later. */
struct HostCopy : public juce::AudioProcessorListener
{
    HostCopy (FacePlugin& p, const juce::StringArray& names)
        : plugin (*p.plugin), parameters ((size_t) names.size(), nullptr), held ((size_t) names.size())
    {
        for (int i = 0; i < names.size(); ++i)
            for (auto* parameter : plugin.getParameters())
                if (parameter->getName (64) == names[i])
                    parameters[(size_t) i] = dynamic_cast<ScriptedControlAudioParameter*> (parameter);

        for (size_t i = 0; i < parameters.size(); ++i)
            held[i].store (parameters[i] != nullptr ? parameters[i]->getValue() : -1.0f);

        plugin.addListener (this);
    }

    ~HostCopy() override { plugin.removeListener (this); }

    /** The host sets the parameter, on the calling thread. */
    void set (int knob, float value)
    {
        held[(size_t) knob].store (value);
        parameters[(size_t) knob]->setValue (value);
    }

    /** The host reads every parameter back, as a VST3 host hands the state it
        restored to its controller, which reads each of them then. What it
        reads and what it is told meanwhile come in one order, as on a host's
        one thread: a value read before an edit it is told is not kept after it. */
    void readBack()
    {
        const std::lock_guard<std::mutex> sl (readLock);

        for (size_t i = 0; i < parameters.size(); ++i)
            held[i].store (parameters[i]->getValue());
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        const std::lock_guard<std::mutex> sl (readLock);

        for (size_t i = 0; i < parameters.size(); ++i)
            if (parameters[i] != nullptr && parameters[i]->getParameterIndex() == index)
                held[i].store (value);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    FrontendProcessor& plugin;
    std::vector<ScriptedControlAudioParameter*> parameters;
    std::vector<std::atomic<float>> held;
    std::mutex readLock;
};

/** Until the road, the message thread and the script's callbacks ran out,
    every report to the host delivered. Message thread. */
inline void settle (FacePlugin& p, HostCopy& host)
{
    for (int i = 0; i < 3; ++i)
    {
        p.plugin->getJavascriptThreadPool().runOnRoadAndWait ({});
        p.waitForTheScriptThread();
        p.plugin->getLockFreeDispatcher().timerCallback();
        pumpFor (2 * UpdateDispatcher::intervalMs);

        for (auto* parameter : host.parameters)
            parameter->deliverPendingReport();

        p.plugin->getGlobalUIUpdater()->timerCallback();
        pumpMessages();
    }
}

/** The host's values are odd hundredths, every other road's even ones: a
    report to the host of an odd value is its own told back. */
inline float hostValue (juce::Random& r) { return 0.01f * (float) (2 * r.nextInt ({ 1, 49 }) + 1); }
inline float plugInValue (juce::Random& r) { return 0.02f * (float) r.nextInt ({ 1, 50 }); }

inline bool isAHostValue (float v)
{
    const auto hundredths = std::round (v * 100.0f);
    return std::abs (v * 100.0f - hundredths) < 1.0e-3f && ((int) hundredths) % 2 != 0;
}

/** What is still on its way, empty once the road is idle: nothing queued or
    running there, no task that sets control values on its way, no values
    kept, nothing preloading, no report to the host waiting, no changed()
    of the named controls waiting for its tick. */
inline std::string stillOnItsWay (FacePlugin& p, HostCopy& host, bool underTheLock, const juce::StringArray& controls)
{
    auto& pool = p.plugin->getJavascriptThreadPool();
    std::string what;

    if (! pool.isIdle())
        what += "the road's queue or its cycle; ";

    if (pool.isAControlValueTaskOnItsWay())
        what += "a task that sets control values; ";

    if (p.script().isKeepingControlValues())
        what += "a compile's kept values; ";

    if (p.plugin->getSampleManager().isPreloading())
        what += "the sample loading thread; ";

    for (auto* parameter : host.parameters)
        if (parameter->isReportPending())
            what += "a report to the host of " + parameter->getComponentId().toString().toStdString() + "; ";

    if (underTheLock)
    {
        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);

        for (const auto& id : controls)
            if (auto* c = p.content().getComponentWithName (id); c != nullptr && c->getControlSender().changePending.load())
                what += "the callback of " + id.toStdString() + " asked by changed(); ";
    }

    return what;
}

/** Until the road went idle (see stillOnItsWay), under a watchdog that names
    what it still waits for. Message thread. */
inline void untilTheRoadIsIdle (FacePlugin& p, HostCopy& host, const std::string& after, const juce::StringArray& controls)
{
    const std::string what = "the road going idle after " + after;
    const Watchdog watchdog (what.c_str(), 120, [&] { return "still on its way: " + stillOnItsWay (p, host, false, controls); });

    for (;;)
    {
        settle (p, host);
        p.waitForTheLoadingThread();

        if (stillOnItsWay (p, host, true, controls).empty())
            return;

        std::this_thread::yield();
    }
}

} // namespace taiv::test
