// The user drags the knob while a host's restore on its thread has taken its
// stamp and is not yet on the road (a busy machine may hold the thread
// there): the drag is kept for the restore. A load of a preset asked after
// the drag (a key switch's on the audio thread, or a pick on the face) runs
// before the restore and sets the knob to the value it already holds. The
// load was asked last: the host reads back the load's value after its
// restore, and once the road is idle the host holds what the knob holds.
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/support/Watchdog.h"

#include <array>

namespace taiv::test
{
namespace keptDragGivingWayToALoad
{
// The tasks that set control values held between their stamp and their
// store: each gate holds the next task stamped once armed, until let go.
struct Gate
{
    std::atomic<bool> armed { false }, held { false }, letGo { false };
};

std::array<Gate, 2> gates;

void holdAtTheArmedGate()
{
    for (auto& gate : gates)
    {
        if (! gate.armed.exchange (false))
            continue;

        gate.held.store (true);

        while (! gate.letGo.load())
            std::this_thread::yield();

        return;
    }
}

/** While it lives, the next task that sets control values stamped after
    it was armed waits between its stamp and its store until let go. */
struct HeldOnceStamped
{
    explicit HeldOnceStamped (Gate& g) : gate (g)
    {
        gate.held.store (false);
        gate.letGo.store (false);
        gate.armed.store (true);
        JavascriptThreadPool::onceAControlValueTaskIsStamped.store (&holdAtTheArmedGate);
    }

    ~HeldOnceStamped()
    {
        release();
        gate.armed.store (false);
    }

    void waitUntilHeld() const
    {
        const Watchdog watchdog ("a task held between its stamp and its store", 60);

        while (! gate.held.load())
            std::this_thread::yield();
    }

    void release() { gate.letGo.store (true); }

    Gate& gate;
};

/** Notes that a user preset's load reached its filter: from there on the
    road runs it, and a road task after it finds it ended. */
struct LoadReached : public MainController::UserPresetHandler::Listener
{
    void onUserPresetApplied (const juce::File&) override {}
    void onUserPresetListChanged() override {}

    juce::ValueTree filterPresetBeforeLoad (const juce::ValueTree& preset, const juce::File&) override
    {
        if (preset.hasType ("Preset"))
            reached.store (true);

        return preset;
    }

    std::atomic<bool> reached { false };
};

/** The knob face with the host's knob and a preset and a state of it at one
    value, the host's ear on it and the preset handler watched. */
struct TheKnobAndItsPreset
{
    explicit TheKnobAndItsPreset (float value)
        : knob (theHostsKnobAt (p, value)), preset (presetWithTheKnobAt (p, value)), state (stateWithTheKnobAt (p, value))
    {
        p.plugin->addListener (&ear);
        p.plugin->getUserPresetHandler().addListener (&loadReached);
    }

    ~TheKnobAndItsPreset()
    {
        p.plugin->getUserPresetHandler().removeListener (&loadReached);
        p.plugin->removeListener (&ear);
    }

    /** Until the load asked reached its filter and ended: on the road's one
        thread, a road task after it finds it ended. Not a script task: one
        asked after the restore held before its store waits for it. */
    void waitUntilTheLoadRan()
    {
        {
            const Watchdog watchdog ("the load's run before the restore", 60);

            while (! loadReached.reached.load())
            {
                pumpMessages();
                std::this_thread::yield();
            }
        }

        p.plugin->getJavascriptThreadPool().runOnRoadAndWait ({});
    }

    /** Once the road is idle: what the host read, or what it was told since. */
    float whatTheHostHoldsOnceIdle (float read)
    {
        settleTheRoad (p);
        auto holds = read;

        for (const auto& c : heardOfTheKnob (p, ear))
            if (c.what == "change")
                holds = c.value;

        return holds;
    }

    FacePlugin p { knobFaceMovedByANote() };
    juce::AudioProcessorParameter& knob;
    const juce::ValueTree preset, state;
    HostEar ear;
    LoadReached loadReached;
};

struct Load
{
    const char* name;
    std::function<void (FacePlugin&, const juce::ValueTree&)> ask;
};

std::vector<Load> loads()
{
    return {
        { "a key switch's load", [] (FacePlugin& p, const juce::ValueTree& preset)
          {
              p.onAudioThread ([&] { p.plugin->getUserPresetHandler().loadUserPreset (preset, false); });
          } },
        { "a preset picked on the face", [] (FacePlugin& p, const juce::ValueTree& preset)
          {
              p.plugin->getUserPresetHandler().loadUserPreset (preset, false);
          } },
    };
}
} // namespace keptDragGivingWayToALoad

TEST (AKeptDragGivingWayToALaterLoad, LeavesTheHostHoldingWhatTheKnobHolds)
{
    using namespace keptDragGivingWayToALoad;
    constexpr float ofThePreset = 0.6f, dragged = 0.3f;

    for (const auto& load : loads())
    {
        SCOPED_TRACE (load.name);
        TheKnobAndItsPreset at (ofThePreset);
        ASSERT_TRUE (at.p.script().getLastResult().wasOk()) << at.p.script().getLastResult().getErrorMessage();
        auto& p = at.p;
        auto& knob = at.knob;
        const auto& preset = at.preset;
        const auto& state = at.state;
        auto& ear = at.ear;
        std::atomic<float> readBack { -1.0f };

        {
            const juce::ScopeGuard unhooked { [] { JavascriptThreadPool::onceAControlValueTaskIsStamped.store (nullptr); } };
            HeldOnceStamped restoreHeld (gates[0]);
            std::thread restoring ([&]
            {
                p.restore (state);
                readBack.store (knob.getValue());
            });

            restoreHeld.waitUntilHeld();
            forgetWhatTheHostHeard (p, ear);
            p.faceComponent<juce::Slider> ("Knob").setValue (dragged, juce::sendNotificationSync);
            load.ask (p, preset);

            at.waitUntilTheLoadRan();

            // Another of the host's restores, stamped and held before its
            // store as the first one ends: the first one's end lets nothing
            // kept go, and the host reads its parameter back meanwhile.
            HeldOnceStamped anotherHeld (gates[1]);
            std::thread another ([&] { p.restore (state); });
            anotherHeld.waitUntilHeld();
            restoreHeld.release();

            const Watchdog watchdog ("the restore's return", 60);

            while (readBack.load() < 0.0f)
            {
                pumpMessages();
                std::this_thread::yield();
            }

            restoring.join();
            anotherHeld.release();
            another.join();
        }

        const auto holds = at.whatTheHostHoldsOnceIdle (readBack.load());
        const auto ofTheKnob = (float) (double) p.content().getComponentWithName ("Knob")->getValue();
        EXPECT_NEAR (ofTheKnob, ofThePreset, 1.0e-6) << "the knob: the load was asked last";
        EXPECT_NEAR (readBack.load(), ofThePreset, 1.0e-6) << "what the host read back after its restore";
        EXPECT_NEAR (holds, ofTheKnob, 1.0e-6) << "what the host holds";
        EXPECT_NEAR (knob.getValue(), ofTheKnob, 1.0e-6) << "the host's parameter";
    }
}
// The host reads its parameter while the drag waits and before the load is
// asked: the drag was asked last then. The drag gives way to the load, which
// leaves the knob as it was: the host is told what the knob holds.
TEST (AKeptDragGivingWayToALaterLoad, TellsTheHostWhatTheKnobHoldsWhereItReadTheDragBeforeTheLoad)
{
    using namespace keptDragGivingWayToALoad;
    constexpr float ofThePreset = 0.6f, dragged = 0.3f;

    for (const auto& load : loads())
    {
        SCOPED_TRACE (load.name);
        TheKnobAndItsPreset at (ofThePreset);
        ASSERT_TRUE (at.p.script().getLastResult().wasOk()) << at.p.script().getLastResult().getErrorMessage();
        auto& p = at.p;
        auto& knob = at.knob;
        const auto& preset = at.preset;
        const auto& state = at.state;
        auto& ear = at.ear;
        std::atomic<float> read { -1.0f };

        {
            const juce::ScopeGuard unhooked { [] { JavascriptThreadPool::onceAControlValueTaskIsStamped.store (nullptr); } };
            HeldOnceStamped restoreHeld (gates[0]);
            std::thread restoring ([&] { p.restore (state); });

            restoreHeld.waitUntilHeld();
            forgetWhatTheHostHeard (p, ear);
            p.faceComponent<juce::Slider> ("Knob").setValue (dragged, juce::sendNotificationSync);
            std::thread ([&] { read.store (knob.getValue()); }).join();
            load.ask (p, preset);

            at.waitUntilTheLoadRan();
            restoreHeld.release();
            restoring.join();
        }

        const auto holds = at.whatTheHostHoldsOnceIdle (read.load());
        const auto ofTheKnob = (float) (double) p.content().getComponentWithName ("Knob")->getValue();
        EXPECT_NEAR (read.load(), dragged, 1.0e-6) << "what the host read while the drag waited";
        EXPECT_NEAR (ofTheKnob, ofThePreset, 1.0e-6) << "the knob: the load was asked last";
        EXPECT_NEAR (holds, ofTheKnob, 1.0e-6) << "what the host holds";
        EXPECT_NEAR (knob.getValue(), ofTheKnob, 1.0e-6) << "the host's parameter";
    }
}
} // namespace taiv::test
