#include "core/threads/HostAudioCallback.h"
#include "core/threads/LockHelpers.h"
#include "core/threads/PooledUIUpdater.h"
#include "scripting/interface_ui/ScriptedControlAudioParameter.h"
// Before the face plug-in, whose helpers check with it.
#include <gtest/gtest.h>

#include "tests/plugin/FacePlugin.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/JuceAssertionTrap.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// What the host hears of the knob's parameter, and when: reports made off
// the message thread wait for its tick, the host's own changes (restores,
// automation) supersede them, and a host's change between blocks meets a
// MIDI callback that holds the script lock for long.

using namespace taiv;

// Apart from the other files' helpers of the same names, built in one unit with them.
namespace review3
{
namespace
{
using taiv::test::FacePlugin;
using taiv::test::Watchdog;
using JMP = JavascriptMidiProcessor;
using KSH = MainController::KillStateHandler;

/** A host-parameter knob "Knob" (0..1) whose control callback keeps its last
    value in Globals.knob. A note-on spins for Globals.spin rounds under the
    script lock, then, while Globals.noteKnob is at least 0, sets the knob to
    it and (unless Globals.quiet is 1) runs its callback, which reports to
    the host. */
FacePlugin::Callbacks reportFace()
{
    return { { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                            "if (Globals.spin == undefined) { Globals.spin = 0; Globals.noteKnob = -1; Globals.notes = 0; }\n"
                            "const var Knob = Content.addKnob(\"Knob\", 0, 0);\n"
                            "Knob.set(\"isPluginParameter\", true);\n"
                            "inline function onKnob(c, v) { Globals.knob = v; }\n"
                            "Knob.setControlCallback(onKnob);\n" },
             { JMP::onControl, "function onControl(number, value)\n{\n}\n" },
             { JMP::onNoteOn, "function onNoteOn()\n{\n"
                              "    Globals.turns = 0;\n"
                              "    while (Globals.turns < Globals.spin) Globals.turns = Globals.turns + 1;\n"
                              "    if (Globals.noteKnob >= 0) { Knob.setValue(Globals.noteKnob); if (Globals.quiet != 1) Knob.changed(); }\n"
                              "    Globals.notes = Globals.notes + 1;\n}\n" } };
}

void setGlobal (FacePlugin& p, const char* name, const juce::var& value)
{
    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
    p.plugin->getGlobalVariableObject()->setProperty (name, value);
}

juce::var globalOf (FacePlugin& p, const char* name)
{
    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
    return p.plugin->getGlobalVariableObject()->getProperty (name);
}

/** n blocks on the calling thread inside the host's callback, each with a
    note-on when notes is set. */
void renderInCallbacks (FacePlugin& p, int n, bool notes)
{
    for (int i = 0; i < n; ++i)
    {
        juce::AudioBuffer<float> buffer (2, FacePlugin::blockSize);
        juce::MidiBuffer midi;
        buffer.clear();

        if (notes)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);

        const ScopedHostAudioCallback inCallback;
        p.plugin->processBlock (buffer, midi);
    }
}

/** A note-on the face's MIDI callback handles on an audio thread of its
    own, inside the host's callback, under the script lock as a block takes it. */
void noteInACallback (FacePlugin& p)
{
    p.onAudioThread ([&p]
    {
        const ScopedHostAudioCallback inCallback;
        TaivEvent e (TaivEvent::Type::NoteOn, 1, 60, 100);
        p.script().processEvent (e);
    });
}

void playOnce (FacePlugin& p)
{
    std::thread ([&p] { renderInCallbacks (p, 4, false); }).join();
}

double knobOnTheFace (FacePlugin& p)
{
    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
    return (double) p.content().getComponentWithName ("Knob")->getValue();
}

juce::ValueTree stateWithKnob (const juce::ValueTree& state, double value)
{
    auto v = state.createCopy();
    FacePlugin::faceValues (v).getChildWithProperty ("id", "Knob").setProperty ("value", value, nullptr);
    return v;
}

ScriptedControlAudioParameter& knobParameter (FacePlugin& p)
{
    return *dynamic_cast<ScriptedControlAudioParameter*> (p.plugin->getParameters().getFirst());
}

/** Until the road, the script thread and the message thread's ticks (a
    control callback asked on an audio thread, the waiting reports) have run
    what was asked. */
void settle (FacePlugin& p)
{
    for (int i = 0; i < 3; ++i)
    {
        taiv::test::pumpMessages();
        p.plugin->getJavascriptThreadPool().runOnRoadAndWait ({});
        p.waitForTheScriptThread();
        p.content().getUpdateDispatcher().timerCallback();
        knobParameter (p).deliverPendingReport();
        p.plugin->getGlobalUIUpdater()->timerCallback();
    }

    taiv::test::pumpMessages();
}

/** The host's own idea of the parameter: what it set or restored last, or
    what it was told since. A host that keeps what it hears, as a recording
    host's automation lane does. */
struct HostsView : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float v) override
    {
        const std::lock_guard<std::mutex> l (mutex);
        value = v;
        ++told;
        history << " " << juce::String (v, 3);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override {}

    /** The host made this change itself. */
    void hostSet (float v)
    {
        const std::lock_guard<std::mutex> l (mutex);
        value = v;
    }

    float get() const
    {
        const std::lock_guard<std::mutex> l (mutex);
        return value;
    }

    /** What it was told since the last call, for a failure's message. */
    juce::String takeHistory()
    {
        const std::lock_guard<std::mutex> l (mutex);
        return std::exchange (history, {});
    }

    mutable std::mutex mutex;
    float value = -1.0f;
    juce::String history;
    std::atomic<int> told { 0 }, gestures { 0 };
};
} // namespace

// On a host's audio thread, inside its callback: the host's automation of the
// knob and a report of a change the plug-in made itself (the script's, on
// that thread) touch no heap, block after block; a note whose script sets the
// knob and reports it costs no more than the same note leaving the knob.
TEST (RoadReview3, HostAutomationAndAReportInsideTheAudioCallbackTakeNothingFromTheHeap)
{
    struct Case
    {
        const char* what;
        bool automation, report, scriptChange;
        double noteKnob;
        bool quiet = false;
    };

    // A note that leaves the knob tells what the script's own steps cost.
    const std::vector<Case> cases {
        { "the host's automation", true, false, false, -1.0 },
        { "a report of the plug-in's own change", false, true, false, -1.0 },
        { "both, the report after the automation", true, true, false, -1.0 },
        { "the host's automation and a note that leaves the knob", true, false, true, -1.0 },
        { "a note whose callback sets the knob", false, false, true, 0.6 },
        { "a note whose callback sets the knob without running its callback", false, false, true, 0.6, true },
        { "a note whose callback sets the knob to changing values", false, false, true, -2.0 },
        { "the host's automation and a note whose callback sets the knob", true, false, true, 0.6 } };

    for (const auto& c : cases)
    {
        FacePlugin p (reportFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        ASSERT_FALSE (p.plugin->getParameters().isEmpty());
        playOnce (p);
        auto& parameter = knobParameter (p);
        setGlobal (p, "noteKnob", c.noteKnob);
        setGlobal (p, "quiet", c.quiet ? 1 : 0);
        const Watchdog watchdog (c.what, 60);
        HostsView host;
        p.plugin->addListener (&host);
        std::vector<size_t> heapCalls, noteAlone;

        std::thread ([&]
        {
            auto& globals = *p.plugin->getGlobalVariableObject();

            auto note = [&p]
            {
                TaivEvent e (TaivEvent::Type::NoteOn, 1, 60, 100);
                p.script().processEvent (e);
            };

            for (int i = 0; i < 20; ++i)
            {
                juce::AudioBuffer<float> buffer (2, FacePlugin::blockSize);
                juce::MidiBuffer midi;
                buffer.clear();
                const ScopedHostAudioCallback inCallback;

                // What the note's own script costs, the knob left alone (the
                // script's variables are set outside the counts).
                size_t alone = 0;

                if (c.scriptChange)
                {
                    globals.setProperty ("noteKnob", -1.0);
                    const taiv::test::ScopedAllocationCounter counter;
                    note();
                    alone = counter.getNumHeapCalls();
                }

                globals.setProperty ("noteKnob", c.noteKnob == -2.0 ? (i % 2 == 0 ? 0.4 : 0.6) : c.noteKnob);
                const taiv::test::ScopedAllocationCounter counter;

                if (c.automation)
                    parameter.setValue (i % 2 == 0 ? 0.2f : 0.8f);

                if (c.report)
                    ScriptedControlAudioParameter::reportComponentChange (*p.plugin, "Knob", i % 2 == 0 ? 0.3f : 0.7f);

                p.plugin->processBlock (buffer, midi);

                if (c.scriptChange)
                    note();

                // The first blocks may warm what the callback keeps.
                if (i >= 4)
                {
                    heapCalls.push_back (counter.getNumHeapCalls());
                    noteAlone.push_back (alone);
                }
            }
        }).join();

        settle (p);
        p.plugin->removeListener (&host);

        if (c.report || (c.scriptChange && c.noteKnob != -1.0 && ! c.quiet))
            EXPECT_GT (host.told.load(), 0) << c.what << ": the host never heard of the plug-in's change";

        for (size_t i = 0; i < heapCalls.size(); ++i)
            EXPECT_EQ (heapCalls[i], noteAlone[i]) << c.what << ": block " << i + 4 << " called the heap "
                                                   << heapCalls[i] << " times, a note alone " << noteAlone[i];
    }
}

// A report made off the message thread still waits for its tick when the
// plug-in goes: the tick never comes for a parameter that is gone, and the
// message loop goes on.
TEST (RoadReview3, AReportStillWaitingWhenThePlugInGoesIsNeverDelivered)
{
    enum class From { audioThread, hostThread, underTheScriptLock };

    struct Case
    {
        const char* what;
        From from;
    };

    const std::vector<Case> cases {
        { "a report from an audio callback", From::audioThread },
        { "a report from a host's thread", From::hostThread },
        { "a report on the message thread under the script lock", From::underTheScriptLock } };

    for (const auto& c : cases)
    {
        HostsView host;

        {
            FacePlugin p (reportFace());
            ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
            playOnce (p);
            settle (p);
            p.plugin->addListener (&host);
            auto* mc = p.plugin.get();

            switch (c.from)
            {
                case From::audioThread:
                    std::thread ([&]
                    {
                        renderInCallbacks (p, 1, false);
                        const ScopedHostAudioCallback inCallback;
                        ScriptedControlAudioParameter::reportComponentChange (*p.plugin, "Knob", 0.9f);
                        p.plugin->getKillStateHandler().unregisterAudioThread();
                    }).join();
                    break;
                case From::hostThread:
                    std::thread ([&] { ScriptedControlAudioParameter::reportComponentChange (*p.plugin, "Knob", 0.9f); }).join();
                    break;
                case From::underTheScriptLock:
                {
                    const LockHelpers::ScopedLockByType sl (mc, LockHelpers::Type::ScriptLock);
                    ScriptedControlAudioParameter::reportComponentChange (*p.plugin, "Knob", 0.9f);
                    break;
                }
            }

            EXPECT_TRUE (knobParameter (p).isReportPending()) << c.what << ": the report waits";
            EXPECT_EQ (host.told.load(), 0) << c.what << ": the host was told at once, off its thread";
        }

        // The plug-in's teardown may still tell the host (it is there until
        // its destructor returns, and a slow machine reaches the poll first);
        // nothing may reach the host after it.
        const auto toldBeforeItWent = host.told.load();

        // Past the updater's poll: a tick of a parameter that is gone would run here.
        const auto end = juce::Time::getMillisecondCounterHiRes() + 120.0;
        taiv::test::pumpUntil ([&] { return juce::Time::getMillisecondCounterHiRes() >= end; }, 1000);

        EXPECT_EQ (host.told.load(), toldBeforeItWent) << c.what << ": the host heard from a plug-in that was gone";
    }
}

// A host changes the knob's parameter on its own thread between two blocks
// while a MIDI callback holds the script lock for long (and in one case also
// reports a change of the knob, or a restore is on the road meanwhile): the
// host's call ends, its value reaches the knob's callback, and the host is
// not told of it as a gesture.
TEST (RoadReview3, AHostsParameterChangeDuringALongMidiCallbackEnds)
{
    struct Case
    {
        const char* what;
        double noteKnob;
        bool restoreMeanwhile, onTheMessageThread;
    };

    const std::vector<Case> cases {
        { "a host thread's change", -1.0, false, false },
        { "a host thread's change while the note reports a change", 0.1, false, false },
        { "a host thread's change while a restore is on the road", -1.0, true, false },
        { "the message thread's change", -1.0, false, true } };

    for (const auto& c : cases)
    {
        FacePlugin p (reportFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        playOnce (p);
        settle (p);
        const auto base = p.state();
        HostsView host;
        p.plugin->addListener (&host);
        auto& parameter = knobParameter (p);
        auto* mc = p.plugin.get();
        setGlobal (p, "spin", 300000);
        setGlobal (p, "noteKnob", c.noteKnob);
        taiv::test::JuceAssertionTrap assertions;
        std::atomic<bool> hostReturned { false }, audioEnded { false };

        {
            const Watchdog watchdog (c.what, 90);

            std::thread audio ([&]
            {
                noteInACallback (p);
                audioEnded.store (true);
            });

            // Until the note's callback holds the lock.
            while (mc->getKillStateHandler().getLockOwner ((int) LockHelpers::Type::ScriptLock) != KSH::AudioThread
                   && ! audioEnded.load())
                std::this_thread::yield();

            const bool heldWhenAsked = ! audioEnded.load();
            std::thread restorer;

            if (c.restoreMeanwhile)
                restorer = std::thread ([&] { p.restore (stateWithKnob (base, 0.9)); });

            if (c.onTheMessageThread)
                parameter.setValue (0.6f);
            else
                std::thread ([&] { parameter.setValue (0.6f); }).join();

            hostReturned.store (true);
            host.hostSet (0.6f);

            audio.join();

            if (restorer.joinable())
                restorer.join();

            EXPECT_TRUE (heldWhenAsked) << c.what << ": the note's callback ended before the host's change; spin longer (notes "
                                        << globalOf (p, "notes").toString() << ", spin " << globalOf (p, "spin").toString() << ")";
        }

        settle (p);
        p.plugin->removeListener (&host);
        auto fired = assertions.takeFired();

        EXPECT_TRUE (hostReturned.load()) << c.what;
        EXPECT_TRUE (fired.isEmpty()) << c.what << ": JUCE's checks fired: " << fired.joinIntoString (", ");

        if (! c.restoreMeanwhile && c.noteKnob < 0)
        {
            EXPECT_NEAR ((double) globalOf (p, "knob"), 0.6, 1.0e-4) << c.what << ": the host's value did not reach the knob's callback";
            EXPECT_NEAR (knobOnTheFace (p), 0.6, 1.0e-4) << c.what;
            EXPECT_EQ (host.gestures.load(), 0) << c.what << ": the host was told of its own change";
        }

        // The host's change came after the note's: the note's waiting report is superseded.
        if (! c.restoreMeanwhile)
            EXPECT_NEAR (host.get(), knobOnTheFace (p), 1.0e-4) << c.what << ": the host holds " << host.get()
                                                                 << ", the knob " << knobOnTheFace (p);
    }
}

} // namespace review3
