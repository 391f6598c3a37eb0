// A knob's moves that wait on the road (the audio plays, so the message
// thread queues their callbacks) and a host's restore asked after them: the
// restore is what the host asked last, so it holds for the knob and for
// what the script last heard.
#include "core/threads/HostAudioCallback.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/support/MessageLoop.h"

#include <future>
#include <thread>

namespace taiv::test
{
namespace
{
void renderInCallbacks (FacePlugin& p, int n)
{
    for (int i = 0; i < n; ++i)
    {
        juce::AudioBuffer<float> buffer (2, FacePlugin::blockSize);
        juce::MidiBuffer midi;
        buffer.clear();
        const ScopedHostAudioCallback inCallback;
        p.plugin->processBlock (buffer, midi);
    }
}
} // namespace

TEST (KnobMovesBeforeARestore, TheRestoreAskedAfterQueuedMovesHoldsForTheKnobAndTheScript)
{
    FacePlugin p (FacePlugin::knobFace (true));
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    std::thread ([&p] { renderInCallbacks (p, 4); }).join();

    auto restored = p.state().createCopy();
    FacePlugin::faceValues (restored).getChildWithProperty ("id", "Knob").setProperty ("value", 0.25, nullptr);

    auto* knob = p.content().getComponentWithName ("Knob");
    auto& pool = p.plugin->getJavascriptThreadPool();

    // The road is kept busy so that what is asked meanwhile waits in turn.
    std::promise<void> release, started;
    auto ends = release.get_future().share();
    pool.postToRoad ([&started, ends] { started.set_value(); ends.wait(); }, false);
    started.get_future().wait();

    {
        // Blocks keep coming: the message thread queues the moves' callbacks.
        std::atomic<bool> playing { true };
        std::thread audio ([&] { while (playing.load()) renderInCallbacks (p, 1); });

        for (const auto value : { 0.6, 0.7 })
        {
            knob->setValue (value);
            p.script().controlCallback (knob, value);
        }

        playing.store (false);
        audio.join();
    }

    ASSERT_EQ (pool.getNumPendingJobs(), 2) << "the moves ran at once: nothing to order";

    std::atomic<bool> asked { false };
    std::thread host ([&] { asked.store (true); p.restore (restored); });

    // The restore is queued within moments of being asked; should it come
    // after the road's release, it comes last anyway.
    while (! asked.load())
        std::this_thread::yield();

    const auto until = juce::Time::getMillisecondCounterHiRes() + 50.0;

    while (juce::Time::getMillisecondCounterHiRes() < until)
        std::this_thread::yield();

    release.set_value();
    host.join();
    p.waitForTheScriptThread();
    pumpMessages();

    EXPECT_NEAR ((double) knob->getValue(), 0.25, 1.0e-6) << "the knob";
    EXPECT_NEAR ((double) p.plugin->getGlobalVariableObject()->getProperty ("knob"), 0.25, 1.0e-6)
        << "the script's last callback";
}
} // namespace taiv::test
