/*
 * Follows the MPE data through mode switches, connections, removals, restores and rebuilds that
 * run beside audio or other threads. The recording listener turns each callback into a short text,
 * so a test can compare one ordered list of events. Mode changes arrive at once, while connection
 * and reload events may wait for the message loop or the dispatcher's timer, so tests run those by
 * hand before they look. Several tests clear the list after joining, because the listener is told
 * the current mode right then.
 */
#include "AutomationFixtures.h"

#include "modules/GlobalAsyncModuleHandler.h"
#include "core/notify/CustomKeyboardState.h"
#include "core/threads/LockFreeDispatcher.h"
#include "tests/core/threads/ThreadTestHelpers.h"

#include <thread>

using namespace taiv;
using namespace taiv::test;

using MPEData = MidiControllerAutomationHandler::MPEData;

namespace
{
struct RecordingMpeListener : public MPEData::Listener
{
    void onMpeModeChanged (bool on) override { events.add (on ? "mode:on" : "mode:off"); }

    void onMpeModulatorConnection (Processor* m, bool connected) override
    {
        // The id is copied out during the call, so the record stays readable after the module is
        // deleted.
        events.add ((connected ? "added:" : "removed:") + (m != nullptr ? m->getId() : juce::String ("-")));
    }

    void onMpeDataReloaded() override { events.add ("reloaded"); }
    void onMpeConnectionMissing() override { events.add ("missing"); }

    juce::StringArray events;
};

// One text of hex bytes per message, such as "b0 4a 40". Reading does not empty the queue, so the
// number grows from switch to switch.
juce::StringArray queuedMessages (MainController& mc)
{
    juce::StringArray hex;

    for (const auto m : mc.getKeyboardState().getQueuedMessages())
        hex.add (juce::String::toHexString (m.data, m.numBytes));

    return hex;
}

// "Enabled" is either true or left out. The children carry just an id and the bypass flag, so what
// else a modulator gets back must have been added by the restore.
juce::ValueTree mpeTree (std::initializer_list<const char*> ids, bool withEnabled = true)
{
    juce::ValueTree v ("MPEData");

    if (withEnabled)
        v.setProperty ("Enabled", true, nullptr);

    for (auto* id : ids)
    {
        juce::ValueTree c ("Processor");
        c.setProperty ("ID", id, nullptr);
        c.setProperty ("Bypassed", false, nullptr);
        v.appendChild (c, nullptr);
    }

    return v;
}
} // namespace

TEST (MpeData, WithoutConnectionsItWritesOnlyTheMode)
{
    AutomationFixture f;
    const auto v = f.mpe().exportAsValueTree();
    EXPECT_TRUE (v.hasType ("MPEData"));
    EXPECT_EQ (v.getNumProperties(), 1);
    EXPECT_FALSE ((bool) v["Enabled"]);
    EXPECT_EQ (v.getNumChildren(), 0);
}

TEST (MpeData, SwitchingTheModeQueuesTheResetMessagesEvenWithoutAChange)
{
    AutomationFixture f;
    RecordingMpeListener listener;
    f.mpe().addListener (&listener);
    EXPECT_EQ (listener.events, juce::StringArray ({ "mode:off" })); // told at once when added

    f.mpe().setMpeMode (false);
    // On channel 1, controller 74 (4a) goes to 64 (40), and the pitch wheel to its centre: 40 hex
    // as the high seven bits gives 64 * 128 = 8192.
    EXPECT_EQ (queuedMessages (f.mc), juce::StringArray ({ "b0 4a 40", "e0 00 40" }));
    EXPECT_EQ (listener.events.size(), 1);

    f.mpe().setMpeMode (true);
    // Two more messages on top of the first two, and this time the listener hears of it too, since
    // the mode did change.
    EXPECT_EQ (queuedMessages (f.mc).size(), 4);
    EXPECT_EQ (listener.events, juce::StringArray ({ "mode:off", "mode:on" }));
    EXPECT_TRUE (f.mpe().isMpeEnabled());

    // The data was given a plain pointer to a local object, so it is taken out before the listener
    // goes out of scope.
    f.mpe().removeListener (&listener);
}

TEST (MpeData, ARestoreConnectsTheModulatorsItNamesAndSkipsTheRest)
{
    AutomationFixture f;
    auto* pressure = f.addModule<FakeMpeModulator> ("MPEPressure");
    auto* slide = f.addModule<FakeMpeModulator> ("MPESlide");
    RecordingMpeListener listener;
    f.mpe().addListener (&listener);
    listener.events.clear();

    // "MPESlide" can be connected, "Osc" exists but is no MPE modulator, and "Nowhere" does not
    // exist. The last two are passed over without stopping the restore.
    f.mpe().restoreFromValueTree (mpeTree ({ "MPESlide", "Osc", "Nowhere" }));

    EXPECT_TRUE (f.mpe().isMpeEnabled());
    EXPECT_TRUE (f.mpe().isConnected (slide));
    EXPECT_FALSE (f.mpe().isConnected (pressure));
    EXPECT_EQ (f.mpe().getNumConnections(), 1);

    // The modulator gets its tree back with what the writer took out.
    ASSERT_EQ (slide->restoredTrees.size(), 1);
    const auto given = slide->restoredTrees.getFirst();
    EXPECT_EQ (given["Type"].toString(), "MPEModulator");
    EXPECT_DOUBLE_EQ ((double) given["Intensity"], 1.0);
    EXPECT_TRUE (given.getChildWithName ("ChildProcessors").isValid());
    EXPECT_EQ (slide->connectionCalls, juce::Array<bool> ({ true }));

    // The module that is no MPE modulator is left untouched.
    EXPECT_FALSE (f.osc->isBypassed());
    EXPECT_EQ (f.mpe().getListOfUnconnectedModulators (false), juce::StringArray ({ "MPEPressure" }));
    // With true the names come in their display form, without the "MPE".
    EXPECT_EQ (f.mpe().getListOfUnconnectedModulators (true), juce::StringArray ({ "Pressure" }));

    pumpMessages();
    // The rebuild is reported as a whole: one "reloaded" and no "added:MPESlide".
    EXPECT_EQ (listener.events, juce::StringArray ({ "mode:on", "reloaded" }));

    // What it wrote is the modulator's tree without editor states, children, type and intensity.
    const auto written = f.mpe().exportAsValueTree();
    ASSERT_EQ (written.getNumChildren(), 1);
    EXPECT_EQ (written.getChild (0)["ID"].toString(), "MPESlide");
    EXPECT_FALSE (written.getChild (0).hasProperty ("Type"));
    EXPECT_FALSE (written.getChild (0).getChildWithName ("EditorStates").isValid());
    EXPECT_FALSE (written.getChild (0).getChildWithName ("ChildProcessors").isValid());

    // No "Enabled": MPE off, and the reset messages still go out.
    const auto queuedBefore = queuedMessages (f.mc).size();
    f.mpe().restoreFromValueTree (mpeTree ({}, false));
    EXPECT_FALSE (f.mpe().isMpeEnabled());
    EXPECT_EQ (queuedMessages (f.mc).size(), queuedBefore + 2);
    EXPECT_EQ (f.mpe().getNumConnections(), 0);
    // The restore that no longer names the modulator disconnects it and leaves it bypassed.
    EXPECT_TRUE (slide->isBypassed());

    f.mpe().removeListener (&listener);
}

TEST (MpeData, WhileTheAudioRunsTheRebuildRunsOnTheLoadingThreadInSilence)
{
    AutomationFixture f;
    auto* slide = f.addModule<FakeMpeModulator> ("MPESlide");

    FakeAudioThread audio (f.mc);
    // Rendering has to be under way before the restore is asked for, or it would not have to move
    // to the loading thread.
    audio.waitForChunks (2);

    f.mpe().restoreFromValueTree (mpeTree ({ "MPESlide" }));

    // The restore may return before the rebuild has run, so the test waits for the connection to
    // appear. In the tests without running audio it is finished when the call returns.
    while (! f.mpe().isConnected (slide))
        std::this_thread::yield();

    audio.stop();

    EXPECT_EQ (slide->restoredOnThread.load(), (int) KillState::SampleLoadingThread);
    EXPECT_EQ (slide->stateWhenRestored.load(), (int) KillState::Suspended);
}

TEST (MpeData, AddingTwiceKeepsOneEntryAndOneNotification)
{
    AutomationFixture f;
    auto* m = f.addModule<FakeMpeModulator> ("MPELift");
    RecordingMpeListener listener;
    f.mpe().addListener (&listener);
    listener.events.clear();

    f.mpe().addConnection (m, juce::sendNotification);
    f.mpe().addConnection (m, juce::sendNotification);
    f.mpe().addConnection (f.osc, juce::sendNotification); // no MPE modulator
    pumpMessages();

    EXPECT_EQ (f.mpe().getNumConnections(), 1);
    // The second add finds its entry in place and the plain generator is refused, so three calls
    // leave one event.
    EXPECT_EQ (listener.events, juce::StringArray ({ "added:MPELift" }));

    // Removing tells the modulator and the listeners; an unconnected one asks for a refresh.
    f.mpe().removeConnection (m);
    f.mpe().removeConnection (m);
    pumpMessages();
    // The second removal finds no entry and gives "missing"; the modulator itself is told of the
    // disconnection once.
    EXPECT_EQ (listener.events, juce::StringArray ({ "added:MPELift", "removed:MPELift", "missing" }));
    EXPECT_EQ (m->connectionCalls, juce::Array<bool> ({ true, false }));

    f.mpe().removeListener (&listener);
}

TEST (MpeData, ADeletedModulatorLeavesTheListWithANotification)
{
    AutomationFixture f;
    auto* m = f.addModule<FakeMpeModulator> ("MPEGlide");
    // Connected without a notification, so the one event expected at the end can come from the
    // deletion alone.
    f.mpe().addConnection (m, juce::dontSendNotification);
    RecordingMpeListener listener;
    f.mpe().addListener (&listener);
    listener.events.clear();

    f.mc.getGlobalAsyncModuleHandler().removeAsync (m, [&f] (Processor* p)
    {
        f.root->getHandler()->remove (p, false);
        return SafeFunctionCall::Done;
    });

    pumpMessages();
    f.mc.getLockFreeDispatcher().timerCallback();

    EXPECT_EQ (f.mpe().getNumConnections(), 0);
    // The event still carries the id, so the listener was told while the module could be read.
    EXPECT_EQ (listener.events, juce::StringArray ({ "removed:MPEGlide" }));

    f.mpe().removeListener (&listener);
}

TEST (MpeData, NotificationsForAModuleDeletedBeforeDeliveryAreDropped)
{
    AutomationFixture f;
    auto* m = f.addModule<FakeMpeModulator> ("MPEPress");
    RecordingMpeListener listener;
    f.mpe().addListener (&listener);
    listener.events.clear();

    // Posted from another thread, so it waits for the dispatcher's tick.
    std::thread ([&] { f.mpe().addConnection (m, juce::sendNotification); }).join();

    // The thread has been joined, so the notification is already waiting when the module goes. The
    // tick then has to notice that its subject is gone and drop it, not hand out a dangling
    // pointer.
    f.root->getHandler()->remove (m);
    f.mc.getLockFreeDispatcher().timerCallback();
    pumpMessages();

    EXPECT_TRUE (listener.events.isEmpty());

    // A dead entry leaves the list when asked by null.
    EXPECT_EQ (f.mpe().getNumConnections(), 1);
    f.mpe().removeConnection (nullptr);
    EXPECT_EQ (f.mpe().getNumConnections(), 0);

    f.mpe().removeListener (&listener);
}

TEST (MpeData, ClearAndReset)
{
    AutomationFixture f;
    auto* a = f.addModule<FakeMpeModulator> ("MPEA");
    auto* b = f.addModule<FakeMpeModulator> ("MPEB");
    f.mpe().setMpeMode (true);
    f.mpe().addConnection (a, juce::dontSendNotification);

    RecordingMpeListener listener;
    f.mpe().addListener (&listener);
    listener.events.clear();

    // Both modulators go back to their defaults, but just the connected one is bypassed. The mode
    // stays on and no listener is told.
    f.mpe().clear();
    EXPECT_TRUE (a->isBypassed());
    EXPECT_FALSE (b->isBypassed());
    EXPECT_EQ (a->numResets, 1);
    EXPECT_EQ (b->numResets, 1);
    EXPECT_TRUE (f.mpe().isMpeEnabled());
    EXPECT_TRUE (listener.events.isEmpty());

    // Goes further than clear(): the mode is switched off as well, and the listener hears of that.
    f.mpe().reset();
    pumpMessages();
    EXPECT_FALSE (f.mpe().isMpeEnabled());
    EXPECT_EQ (listener.events, juce::StringArray ({ "mode:off" }));

    f.mpe().removeListener (&listener);
}

TEST (MpeData, PrettyNames)
{
    // "MPE" is taken out wherever it stands, and a space goes between a small letter and a
    // capital: "SlideMPEGlideMPE" becomes "Slide Glide". "ALLCAPS" has no such place and stays as
    // it is.
    const std::pair<const char*, const char*> cases[] = {
        { "MPEPressure", "Pressure" },
        { "GlideSlide", "Glide Slide" },
        { "SlideMPEGlideMPE", "Slide Glide" },
        { "myMPELift", "my Lift" },
        { "ALLCAPS", "ALLCAPS" },
        { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (MPEData::getPrettyName (c.first), c.second) << c.first;
}

TEST (MpeData, ARebuildOnAnotherThreadWhileTheMessageThreadReads)
{
    AutomationFixture f;
    auto* a = f.addModule<FakeMpeModulator> ("MPEA");
    f.addModule<FakeMpeModulator> ("MPEB");

    RecordingMpeListener listener;
    f.mpe().addListener (&listener);

    std::atomic<bool> done { false };

    std::thread loader ([&]
    {
        // Odd rounds connect both modulators with the mode on, even rounds just "MPEB" with the
        // mode off. The last round, 99, is odd, which is why two connections are expected at the
        // end.
        for (int i = 0; i < 100; ++i)
            f.mpe().restoreFromValueTree ((i & 1) ? mpeTree ({ "MPEA", "MPEB" }) : mpeTree ({ "MPEB" }, false));

        done.store (true);
    });

    int reads = 0;

    // What these reads return depends on how far the rebuild has come, so they are merely added
    // up; the point is that they run beside it. The timer call delivers waiting events in the
    // meantime.
    while (! done.load())
    {
        reads += f.mpe().isConnected (a) ? 1 : 0;
        reads += f.mpe().getNumConnections();
        reads += f.mpe().isMpeEnabled() ? 1 : 0;
        f.mc.getLockFreeDispatcher().timerCallback();
    }

    loader.join();
    // Once the loader has finished, a last tick delivers what its final rounds left waiting.
    f.mc.getLockFreeDispatcher().timerCallback();

    EXPECT_GE (reads, 0);
    EXPECT_EQ (f.mpe().getNumConnections(), 2);
    EXPECT_TRUE (listener.events.contains ("reloaded"));

    f.mpe().removeListener (&listener);
}
