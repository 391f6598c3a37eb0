// A face of more knobs than any fixed number of places the audio thread
// might keep, each a host parameter: the host's automation inside its process
// call holds for a knob far down the face as it holds for one near the top,
// beside a compile, a picked preset's load and a host's restore, and while
// another thread holds the script lock; and no audio block takes anything
// from the heap meanwhile.
#include "scripting/interface_ui/ScriptedControlAudioParameter.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/Watchdog.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <thread>

namespace taiv::test
{
// Named, not anonymous: the unity build puts this file beside others with
// helpers of the same names.
namespace faceOfAnySize
{
constexpr int numKnobs = 600;

juce::String knobName (int index)
{
    return "K" + juce::String (index);
}

/** Knobs K0 to K599, in that order the face's components 0 to 599, each a
    host parameter whose callback keeps its last value in Globals.K<n>. */
FacePlugin::Callbacks faceOfManyKnobs()
{
    return { { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                            "const var knobs = [];\n"
                            "inline function onKnob(c, v) { Globals[c.get(\"id\")] = v; }\n"
                            "for (i = 0; i < "
                                + juce::String (numKnobs)
                                + "; i++)\n"
                                  "{\n"
                                  "    knobs.push(Content.addKnob(\"K\" + i, 0, 0));\n"
                                  "    knobs[i].set(\"isPluginParameter\", true);\n"
                                  "    knobs[i].setControlCallback(onKnob);\n"
                                  "}\n" },
             { JMP::onControl, "function onControl(number, value)\n{\n}\n" } };
}

juce::AudioProcessorParameter& parameterOf (FacePlugin& p, int index)
{
    for (auto* parameter : p.plugin->getParameters())
        if (parameter->getName (64) == knobName (index))
            return *parameter;

    ADD_FAILURE() << "no host parameter " << knobName (index);
    return *p.plugin->getParameters().getFirst();
}

/** Blocks inside the host's process calls on a thread of their own until
    the object goes, each counted for heap calls. */
struct CountedHost
{
    explicit CountedHost (FacePlugin& p)
        : plugin (p), thread ([this]
        {
            juce::AudioBuffer<float> buffer (2, FacePlugin::blockSize);
            juce::MidiBuffer midi;
            midi.ensureSize (256);

            while (playing.load())
            {
                buffer.clear();
                midi.clear();
                size_t heapCalls = 0;

                {
                    const ScopedHostAudioCallback inTheProcessCall;
                    const ScopedAllocationCounter counter;
                    plugin.plugin->processBlock (buffer, midi);
                    heapCalls = counter.getNumHeapCalls();
                }

                mostHeapCalls.store (std::max (mostHeapCalls.load(), heapCalls));
                ++blocks;
            }
        })
    {
        // Until the kill state takes the host for a playing one: a compile
        // and a preset's load go to the road then.
        while (blocks.load() < 4 || ! plugin.plugin->getKillStateHandler().isAudioRunning())
            std::this_thread::yield();
    }

    ~CountedHost() { stop(); }

    void stop()
    {
        playing.store (false);

        if (thread.joinable())
            thread.join();
    }

    FacePlugin& plugin;
    std::atomic<bool> playing { true };
    std::atomic<size_t> mostHeapCalls { 0 };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};

/** The host's automation of the knob inside its process call, on a thread
    of its own: no heap call there. */
void automateInTheProcessCall (FacePlugin& p, int index, float value)
{
    size_t heapCalls = 1;
    auto& parameter = parameterOf (p, index);

    std::thread ([&parameter, value, &heapCalls]
    {
        const ScopedHostAudioCallback inTheProcessCall;
        const ScopedAllocationCounter counter;
        parameter.setValue (value);
        heapCalls = counter.getNumHeapCalls();
    }).join();

    EXPECT_EQ (heapCalls, 0u) << "heap calls of the automation on the audio thread";
}

juce::ValueTree presetWithTheKnobAt (FacePlugin& p, int index, double value)
{
    auto preset = UserPresetFiles::createPresetTree (*p.plugin, p.plugin->getRootContainer());

    for (const auto& content : preset)
        if (auto knob = content.getChildWithProperty ("id", knobName (index)); knob.isValid())
            knob.setProperty ("value", value, nullptr);

    return preset;
}

juce::ValueTree stateWithTheKnobAt (FacePlugin& p, int index, double value)
{
    auto state = p.state().createCopy();
    FacePlugin::faceValues (state).getChildWithProperty ("id", knobName (index)).setProperty ("value", value, nullptr);
    return state;
}

/** What keeps the knob's move from reaching it at once, and the move made
    meanwhile; with the value the move stands beside (a preset's, a state's). */
struct Beside
{
    const char* name;
    std::function<void (FacePlugin&, const std::function<void()>& move, int index)> around;
};

std::vector<Beside> besides()
{
    return {
        { "a compile", [] (FacePlugin& p, const std::function<void()>& move, int)
          {
              // The host's automation inside its process call ends beside the compile's hold.
              const CompileHeldUntilMoved hold (p);
              CountedHost host (p);
              p.script().compileScript();
              {
                  const taiv::test::Watchdog watchdog ("the compile's start on the road", 60);
                  hold.compiling->get_future().wait();
              }
              move();
              hold.moved->set_value();
              host.stop();
              EXPECT_EQ (host.mostHeapCalls.load(), 0u) << "heap calls in an audio block";
          } },
        { "a picked preset's load", [] (FacePlugin& p, const std::function<void()>& move, int index)
          {
              const auto preset = presetWithTheKnobAt (p, index, 0.9);
              CountedHost host (p);
              BusyRoad road (p);
              p.plugin->getUserPresetHandler().loadUserPreset (preset, false);
              move();
              road.release();
              settleTheRoad (p);
              host.stop();
              EXPECT_EQ (host.mostHeapCalls.load(), 0u) << "heap calls in an audio block";
          } },
        { "a host's restore", [] (FacePlugin& p, const std::function<void()>& move, int index)
          {
              const auto state = stateWithTheKnobAt (p, index, 0.9);
              CountedHost host (p);
              BusyRoad road (p);
              std::thread restoring ([&p, &state] { p.restore (state); });

              while (! p.plugin->getJavascriptThreadPool().isAControlValueTaskOnItsWay())
                  std::this_thread::yield();

              move();
              road.release();
              restoring.join();
              settleTheRoad (p);
              host.stop();
              EXPECT_EQ (host.mostHeapCalls.load(), 0u) << "heap calls in an audio block";
          } },
        { "no task, the script lock held on another thread", [] (FacePlugin& p, const std::function<void()>& move, int index)
          {
              CountedHost host (p);
              std::promise<void> held, release;
              auto released = release.get_future().share();

              std::thread holder ([&p, &held, released]
              {
                  const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
                  held.set_value();
                  released.wait();
              });

              held.get_future().wait();
              move();
              EXPECT_NEAR ((double) p.content().getComponent (index)->getValue(), 0.8, 1.0e-6) << "the knob took the move at once";
              release.set_value();
              holder.join();

              // The callback waited for the lock; it comes at the message
              // thread's next tick once the lock is free. Read under the lock
              // the road's callbacks write the script's globals under.
              const auto told = [&p, index]
              {
                  const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
                  return (double) p.global (knobName (index).toRawUTF8());
              };

              {
                  const taiv::test::Watchdog watchdog ("the script's callback of the move", 60);

                  while (std::abs (told() - 0.8) >= 1.0e-6)
                      if (taiv::test::pumpMessages() == 0)
                          std::this_thread::yield();
              }

              EXPECT_NEAR (told(), 0.8, 1.0e-6) << "the script's callback told the move";
              host.stop();
              EXPECT_EQ (host.mostHeapCalls.load(), 0u) << "heap calls in an audio block";
          } },
    };
}
} // namespace faceOfAnySize

// The host automates a knob inside its process call beside each task or
// hold: a knob past the first 512 of the face (550) holds the move after it
// for the knob, the host's parameter and the script's last callback, as one
// near the top does (100).
TEST (AFaceOfAnySizeHoldsEveryMove, TheHostsAutomationHoldsForEveryKnobOfTheFace)
{
    using namespace faceOfAnySize;
    const Watchdog watchdog ("the moves beside the tasks on a face of 600 knobs", 600);

    for (const auto& beside : besides())
    {
        for (const int index : { 100, 550 })
        {
            SCOPED_TRACE (juce::String (beside.name) + ", knob " + juce::String (index));
            FacePlugin p (faceOfManyKnobs());
            ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
            ASSERT_EQ (p.content().getNumComponents(), numKnobs);
            ASSERT_EQ (p.content().getComponent (index)->getName().toString(), knobName (index));
            p.playOnce();

            std::thread ([&p, index] { parameterOf (p, index).setValue (0.2f); }).join();
            settleTheRoad (p);
            ASSERT_NEAR ((double) p.global (knobName (index).toRawUTF8()), 0.2, 1.0e-6);

            ASSERT_NO_FATAL_FAILURE (beside.around (p, [&p, index] { automateInTheProcessCall (p, index, 0.8f); }, index));
            settleTheRoad (p);

            EXPECT_FALSE (p.script().isKeepingControlValues());
            EXPECT_NEAR ((double) p.content().getComponent (index)->getValue(), 0.8, 1.0e-6) << "the knob";
            EXPECT_NEAR (parameterOf (p, index).getValue(), 0.8, 1.0e-6) << "the host's parameter";
            EXPECT_NEAR ((double) p.global (knobName (index).toRawUTF8()), 0.8, 1.0e-6) << "the script's last callback";
        }
    }
}

} // namespace taiv::test
