// The host sets the knob on a thread of its own, or the user drags it on the
// face; a busy machine holds that set once the record took it and before
// the knob takes it, and meanwhile the script's MIDI callback sets the knob
// on an audio thread (setValue() alone, or with changed()). The held set
// then reaches the knob. The script's set was asked after it: it holds on the knob,
// in the record of the value asked last and for the host's read (with
// changed(), in its callback and what the host holds too), and a learned
// MIDI controller then moved to the script's value leaves it there.
#include "modules/MidiControllerAutomationHandler.h"
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/plugin/TrafficFixtures.h"

namespace taiv::test::aScriptsSetBesideASetCrossingItsKnob
{
namespace
{
constexpr float crossing = 0.71f;
constexpr int controllerNumber = 20;

constexpr int setValueAlone = 60, withChanged = 61, settingNothing = 62;

/** The knob face whose note-on sets the knob to 1, asking for its callback
    on the second note number, but for the third. */
FacePlugin::Callbacks knobSetByANote()
{
    auto callbacks = FacePlugin::knobFace (true);
    callbacks.push_back ({ JMP::onNoteOn, "function onNoteOn()\n{\n    if (Message.getNoteNumber() != 62)\n        Knob.setValue(1.0);\n"
                                          "    if (Message.getNoteNumber() == 61)\n        Knob.changed();\n}\n" });
    return callbacks;
}

/** While it lives, the set of the crossing value runs what it is given, on
    a thread of its own, at the content's hook given: once the record took
    that value and before the knob takes it, or once the knob took it. */
struct TheCrossingSetHeld
{
    using Hook = std::atomic<ProcessorWithScriptingContent::BeforeTheComponentTakesIt>;

    TheCrossingSetHeld (Hook& hookToHoldAt, std::function<void()> meanwhile) : hook (hookToHoldAt)
    {
        during = std::move (meanwhile);
        ran.store (false);
        hook.store (&hold);
    }

    ~TheCrossingSetHeld()
    {
        hook.store (nullptr);
        during = {};
    }

    static inline std::atomic<bool> ran { false };

private:
    static void hold (int, float value)
    {
        if (std::abs (value - crossing) > 1.0e-6f || ran.exchange (true))
            return;

        std::thread t (during);
        const Watchdog watchdog ("the script's set beside the held one", 120);
        t.join();
    }

    static inline std::function<void()> during;
    Hook& hook;
};

/** The note's callback on an audio thread; the heap calls it made. */
size_t noteOnTheAudioThread (FacePlugin& p, int note)
{
    return p.onAudioThread ([&p, note]
    {
        TaivEvent e (TaivEvent::Type::NoteOn, 1, note, 100);
        p.script().processEvent (e);
    });
}

} // namespace

struct Crossing
{
    const char* name;
    std::function<void (FacePlugin&, HostCopy&)> set;
};

TEST (AScriptsSetBesideASetCrossingItsKnob, HoldsWhereverTheValueAskedLastIsRead)
{
    const Crossing crossings[] = {
        { "the host's set on its thread", [] (FacePlugin&, HostCopy& host)
          {
              std::thread hostsThread ([&host] { host.set (0, crossing); });
              const Watchdog watchdog ("the host's set", 120);
              hostsThread.join();
          } },
        { "the user's drag", [] (FacePlugin& p, HostCopy&)
          { p.faceComponent<juce::Slider> ("Knob").setValue (crossing, juce::sendNotificationSync); } },
    };

    for (const auto& c : crossings)
    {
        for (const auto note : { setValueAlone, withChanged })
        {
            SCOPED_TRACE (juce::String (c.name) + (note == withChanged ? ", setValue() and changed()" : ", setValue() alone"));
            FacePlugin p (knobSetByANote());
            ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
            auto& knob = theHostsKnobAt (p, 0.11f);
            learnTheKnob (p, controllerNumber);
            HostCopy host (p, { "Knob" });
            const auto index = p.content().getComponentWithName ("Knob")->getIndexInContent();
            // What the note's callback takes from the heap beside the set (the
            // event's way outside a block): the set adds nothing to it.
            const auto heapCallsOfANoteSettingNothing = noteOnTheAudioThread (p, settingNothing);
            size_t heapCallsOfTheNote = 0;

            {
                const TheCrossingSetHeld held (ProcessorWithScriptingContent::beforeTheComponentTakesIt,
                                               [&p, note, &heapCallsOfTheNote]
                {
                    heapCallsOfTheNote = noteOnTheAudioThread (p, note);
                });
                c.set (p, host);
                EXPECT_TRUE (TheCrossingSetHeld::ran.load()) << "the script's set beside the held one";
            }

            settle (p, host);
            EXPECT_EQ (heapCallsOfTheNote, heapCallsOfANoteSettingNothing) << "heap calls of the script's set on the audio thread";

            const auto recorded = p.script().getRecordedValueAskedLast (index);
            ASSERT_TRUE (recorded.has_value()) << "the knob's record";
            EXPECT_NEAR ((double) *recorded, p.knobOnTheFace(), 1.0e-6) << "the record beside the knob";
            EXPECT_NEAR (p.knobOnTheFace(), 1.0, 1.0e-6) << "the knob";
            EXPECT_NEAR (knob.getValue(), 1.0, 1.0e-6) << "the host's read";

            if (note == withChanged)
            {
                EXPECT_NEAR ((double) scriptGlobal (p, "knob"), 1.0, 1.0e-6) << "the knob's last callback";
                EXPECT_NEAR (host.held[0].load(), 1.0, 1.0e-6) << "what the host holds";
            }

            // The controller at the script's value: news unless the knob holds it.
            const auto heapCalls = p.onAudioThread ([&p]
            {
                const ScopedHostAudioCallback inCallback;
                p.plugin->getMidiControllerAutomationHandler().applyControllerEvent (
                    TaivEvent (TaivEvent::Type::Controller, 1, (uint8_t) controllerNumber, (uint8_t) 127));
            });
            settle (p, host);

            EXPECT_EQ (heapCalls, 0u) << "heap calls of the controller on the audio thread";
            EXPECT_NEAR (p.knobOnTheFace(), 1.0, 1.0e-6) << "the knob after the controller";
            EXPECT_NEAR (knob.getValue(), 1.0, 1.0e-6) << "the host's read after the controller";
        }
    }
}

// The host sets the knob while a preset's load waits on the busy road: its
// value is kept for the load and set as the load ends. Once the knob took
// it, before that set ends (its callback still to come), the script's MIDI
// callback sets the knob on an audio thread. The script's set reaches the
// knob last; once idle the record should hold what the knob holds, and the
// host read it.
TEST (AScriptsSetBesideAKeptValueBeingSet, LeavesTheRecordAtWhatTheKnobHolds)
{
    for (const auto note : { setValueAlone, withChanged })
    {
        SCOPED_TRACE (note == withChanged ? "setValue() and changed()" : "setValue() alone");
        FacePlugin p (knobSetByANote());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        auto& knob = theHostsKnobAt (p, 0.11f);
        HostCopy host (p, { "Knob" });
        const auto index = p.content().getComponentWithName ("Knob")->getIndexInContent();
        const auto preset = presetWithTheKnobAt (p, 0.3);
        const auto state = stateWithTheKnobAt (p, 0.3);

        {
            const TheCrossingSetHeld held (ProcessorWithScriptingContent::afterTheComponentTookIt,
                                           [&p, note] { noteOnTheAudioThread (p, note); });
            aroundATaskOnABusyRoad (p, valueTasks()[0], preset, state, [] {}, [&host]
            {
                std::thread hostsThread ([&host] { host.set (0, crossing); });
                const Watchdog watchdog ("the host's set", 120);
                hostsThread.join();
            });
            EXPECT_TRUE (TheCrossingSetHeld::ran.load()) << "the script's set beside the kept one";
        }

        settle (p, host);

        const auto recorded = p.script().getRecordedValueAskedLast (index);
        ASSERT_TRUE (recorded.has_value()) << "the knob's record";
        EXPECT_NEAR (p.knobOnTheFace(), 1.0, 1.0e-6) << "the knob";
        EXPECT_NEAR ((double) *recorded, p.knobOnTheFace(), 1.0e-6) << "the record beside the knob";
        EXPECT_NEAR (knob.getValue(), 1.0, 1.0e-6) << "the host's read";

        if (note == withChanged)
        {
            EXPECT_NEAR ((double) scriptGlobal (p, "knob"), 1.0, 1.0e-6) << "the knob's last callback";
            EXPECT_NEAR (host.held[0].load(), 1.0, 1.0e-6) << "what the host holds";
        }
    }
}
} // namespace taiv::test::aScriptsSetBesideASetCrossingItsKnob
