#pragma once

// What the tests of a host's value held on its way beside a task that sets
// control values share: the burst face settled, a round's task as a state
// and a preset, the host's hand-over held once stamped, its set on a thread
// of its own or inside its process call, the road's set of a kept value
// held where told, a round's fresh values, the script's own sets on the road
// and the knobs' values once idle.
#include "core/threads/HostAudioCallback.h"
#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/LockHelpers.h"
#include "plugin/UserPresetFiles.h"
#include "scripting/interface_ui/ScriptedControlAudioParameter.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>

namespace taiv::test::aHostsValueHeldOnItsWay
{
// A host's value no other of the traffic's takes (theirs are 0.03 to 0.97).
constexpr float heldValue = 0.99f;

inline std::atomic<const ScriptedControlAudioParameter*> parameterToWatch { nullptr };
inline std::atomic<float> valueToWatch { -1.0f };
inline std::atomic<bool> holding { false };

// 0 until the hand-over comes, 1 while held, 2 once let go (or stamped, not held).
inline std::atomic<int> stampedState { 0 };

inline void atTheStamp (const ScriptedControlAudioParameter& parameter, float value)
{
    if (&parameter != parameterToWatch.load() || std::abs (value - valueToWatch.load()) > 1.0e-6f || stampedState.load() != 0)
        return;

    if (! holding.load())
    {
        stampedState.store (2);
        return;
    }

    stampedState.store (1);

    while (stampedState.load() != 2)
        std::this_thread::yield();
}

/** While it lives, the host's first hand-over of the value to that
    parameter is seen once it took its place in the road's order, and held
    there until let go where told. */
struct OnceStamped
{
    OnceStamped (const ScriptedControlAudioParameter& parameter, float value, bool holdIt)
    {
        parameterToWatch.store (&parameter);
        valueToWatch.store (value);
        holding.store (holdIt);
        stampedState.store (0);
        ScriptedControlAudioParameter::onceStamped.store (&atTheStamp);
    }

    ~OnceStamped()
    {
        letGo();
        ScriptedControlAudioParameter::onceStamped.store (nullptr);
        parameterToWatch.store (nullptr);
    }

    /** Held, or past its stamp where not held; the message thread pumped
        meanwhile unless told not to. */
    void waitUntilStamped (bool pumping = true) const
    {
        const Watchdog watchdog ("the host's hand-over stamped", 120);

        while (stampedState.load() != (holding.load() ? 1 : 2))
        {
            if (pumping)
                pumpMessages();

            std::this_thread::yield();
        }
    }

    void letGo() const { stampedState.store (2); }
};

/** What the round's task sets: even hundredths (the knobs' steps; a
    host's are odd), drawn apart from the round's other values and from the
    start's (the state restored and the preset picked, which the burst's
    loads and restores set: the hold at the task's set of A would take
    theirs), A's follower at 1 - A; as a host's state and as a preset on
    disk. */
struct TheRoundsTask
{
    TheRoundsTask (int r, const juce::ValueTree& baseState, const juce::ValueTree& basePreset, const juce::File& folder)
        : values { 0.02 * (1 + (r * 13 + 1) % 49), 0.02 * (1 + (r * 7 + 3) % 49), 0.02 * (1 + (r * 11 + 5) % 49), 0.0 },
          preset (folder.getChildFile ("Last" + juce::String (r) + ".preset"))
    {
        for (size_t i = 0; i < 3; ++i)
            while (isAStartValue (baseState, basePreset, (int) i, values[i]))
                values[i] = values[i] > 0.97 ? 0.02 : values[i] + 0.02;

        values[3] = 1.0 - values[0];
        state = baseState.createCopy();
        setTheKnobs (FacePlugin::faceValues (state));
        block = FacePlugin::blockOf (state);

        auto tree = basePreset.createCopy();

        for (auto content : tree)
            setTheKnobs (content);

        EXPECT_TRUE (preset.replaceWithText (UserPresetFiles::toFileText (tree)));
    }

    static bool isAStartValue (const juce::ValueTree& baseState, const juce::ValueTree& basePreset, int knob, double value)
    {
        const auto holds = [&] (const juce::ValueTree& content)
        {
            const auto v = content.getChildWithProperty ("id", trafficKnobs()[knob]).getProperty ("value", -1.0);
            return std::abs ((double) v - value) < 1.0e-6;
        };

        if (holds (FacePlugin::faceValues (baseState)))
            return true;

        for (const auto& content : basePreset)
            if (holds (content))
                return true;

        return false;
    }

    void setTheKnobs (juce::ValueTree content) const
    {
        for (int i = 0; i < trafficKnobs().size(); ++i)
            if (auto knob = content.getChildWithProperty ("id", trafficKnobs()[i]); knob.isValid())
                knob.setProperty ("value", values[(size_t) i], nullptr);
    }

    std::array<double, 4> values;
    juce::ValueTree state;
    juce::MemoryBlock block;
    juce::File preset;
};

/** The host sets the knob on a thread of its own, or inside its process
    call (nothing from the heap there). */
inline std::thread theHostsSet (HostCopy& host, int knob, float value, bool insideTheProcessCall, std::atomic<size_t>& heapCalls)
{
    return std::thread ([&host, &heapCalls, knob, value, insideTheProcessCall]
    {
        if (! insideTheProcessCall)
        {
            host.set (knob, value);
            return;
        }

        const ScopedHostAudioCallback inTheProcessCall;
        const ScopedAllocationCounter counter;
        host.set (knob, value);
        heapCalls += counter.getNumHeapCalls();
    });
}

/** The burst face from its traffic start, the key switch at its first
    preset, played once and its host's copy settled. */
struct SettledBurstFace
{
    SettledBurstFace()
    {
        p.playOnce();
        settle (p, host);
        basePreset = UserPresetFiles::createPresetTree (*p.plugin, p.plugin->getRootContainer());
    }

    /** Round r's task on the settled face, its preset in the face's folder. */
    TheRoundsTask roundsTask (int r) const { return { r, start.restored, basePreset, folder.get() }; }

    static FacePlugin& compiled (FacePlugin& face)
    {
        EXPECT_TRUE (face.script().getLastResult().wasOk()) << face.script().getLastResult().getErrorMessage();
        return face;
    }

    static FacePlugin& atTheFirstKeySwitch (FacePlugin& face)
    {
        setTheKeySwitch (face, 0);
        return face;
    }

    FacePlugin p { burstTrafficFace() };
    TrafficStart start { compiled (p), [] (const char*) {} };
    HostCopy host { atTheFirstKeySwitch (p), trafficKnobs() };
    const PrivateTempFolder folder;
    juce::ValueTree basePreset;
};

inline void joined (std::thread& t, const char* what)
{
    const Watchdog watchdog (what, 120);
    t.join();
}

/** While it lives, the road's set of the knob's kept value is held once
    the value was taken, before it is set or gives way, until let go. Holds
    of two kinds hold apart, each with its own state. */
template <int kind>
struct AKeptValueHeldAsItIsSetOfKind
{
    using Hook = std::atomic<ProcessorWithScriptingContent::BeforeTheComponentTakesIt>;

    /** Held at that hook instead: as an audio thread's value takes its slot, say. */
    AKeptValueHeldAsItIsSetOfKind (int index, float value, Hook& where = ProcessorWithScriptingContent::asAKeptValueIsSet)
        : hook (where)
    {
        indexToHold.store (index);
        valueToHold.store (value);
        holdState.store (0);
        hook.store (&holdTheSet);
    }

    ~AKeptValueHeldAsItIsSetOfKind()
    {
        letGo();
        hook.store (nullptr);
    }

    /** Nothing is pumped meanwhile. */
    void waitUntilHeld (const char* what) const
    {
        const Watchdog watchdog (what, 120);

        while (holdState.load() != 1)
            std::this_thread::yield();
    }

    void letGo() const { holdState.store (2); }

private:
    Hook& hook;

    // 0 until the set comes, 1 while held, 2 once let go.
    static inline std::atomic<int> indexToHold { -1 };
    static inline std::atomic<float> valueToHold { -1.0f };
    static inline std::atomic<int> holdState { 0 };

    static void holdTheSet (int index, float value)
    {
        if (index != indexToHold.load() || std::abs (value - valueToHold.load()) > 1.0e-6f || holdState.load() != 0)
            return;

        holdState.store (1);

        while (holdState.load() != 2)
            std::this_thread::yield();
    }
};

using AKeptValueHeldAsItIsSet = AKeptValueHeldAsItIsSetOfKind<0>;

/** Values drawn for a round, none drawn twice nor taken by the task or the
    start: a road's value never repeats one asked before it, which would be
    no news. The host's are odd hundredths, the plug-in's even ones. */
struct RoundsValues
{
    explicit RoundsValues (int seed, const std::vector<double>& taken) : values (mixedSeed (seed))
    {
        for (const auto v : taken)
            used.push_back ((float) v);
    }

    float host() { return fresh ([this] { return hostValue (values); }); }
    float plugIn() { return fresh ([this] { return plugInValue (values); }); }

    template <typename Draw>
    float fresh (Draw&& draw)
    {
        for (;;)
        {
            const auto v = draw();
            bool seen = false;

            for (const auto u : used)
                seen = seen || std::abs (u - v) < 1.0e-4f;

            if (! seen)
            {
                used.push_back (v);
                return v;
            }
        }
    }

    juce::Random values;
    std::vector<float> used;
};

/** The script's own sets of B and of C in a task on the road, asking for
    their callbacks or not (setValue() alone); returns once they ran. Each
    set is kept or noted as the script's Knob.setValue() does. */
inline void theScriptsSetsOfBAndC (FacePlugin& p, float b, float c, bool askingForTheirCallbacks)
{
    p.plugin->getJavascriptThreadPool().runOnRoadAndWait ([&p, b, c, askingForTheirCallbacks]
    {
        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);

        for (const auto& [name, value] : { std::pair { "B", b }, std::pair { "C", c } })
        {
            auto& knob = p.component<ScriptingApi::Content::ScriptComponent> (name);
            knob.setValue (value);

            if (auto& proc = p.script(); ! (proc.keepsControlValuesSetHere() && proc.keepSetValue (knob.getIndexInContent(), knob.getValue())))
                proc.noteTheScriptsSet (knob.getIndexInContent(), knob.getValue());

            if (askingForTheirCallbacks)
                knob.changed();
        }
    });
}

/** Each traffic knob on the face at the value it should hold, once idle. */
template <typename Values>
void expectTheKnobsOnTheFaceAt (FacePlugin& p, const Values& values, const char* what)
{
    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);

    for (int i = 0; i < trafficKnobs().size(); ++i)
        EXPECT_NEAR ((double) p.component<ScriptingApi::Content::ScriptComponent> (trafficKnobs()[i].toRawUTF8()).getValue(), values[(size_t) i], 1.0e-5)
            << "knob " << trafficKnobs()[i] << ", " << what;
}
} // namespace taiv::test::aHostsValueHeldOnItsWay
