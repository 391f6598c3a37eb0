// A report to the host of a value other than the one a task keeps for the
// knob (a change overtaken before it was told: a drag waits for the task to
// be set on it) tells the host nothing; what overtook it is what the host
// holds or hears.
#include "tests/plugin/KnobMovedDuringATask.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/MessageLoop.h"

#include "controller/SampleManager.h"
#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/SampleThreadPool.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace taiv::test
{
// Every task: the user drags the knob while the task waits, the host reads
// its parameter (the drag, which it holds then), and a report of the value
// the knob holds until the drag is set is told meanwhile: the host hears
// nothing of the knob, then or after the task.
TEST (AReportOfAChangeOvertaken, TellsTheHostNothingWhileADragWaitsForATask)
{
    constexpr float before = 0.1f, dragged = 0.6f, ofTheTask = 0.9f;
    const auto drag = movers().front();

    for (const auto& task : valueTasks())
    {
        SCOPED_TRACE (task.name);
        FacePlugin p (knobFaceMovedByANote());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        auto& knob = theHostsKnobAt (p, before);

        const auto preset = presetWithTheKnobAt (p, ofTheTask);
        const auto state = stateWithTheKnobAt (p, ofTheTask);
        HostEar ear;
        p.plugin->addListener (&ear);
        juce::String toldMeanwhile;

        aroundATaskOnABusyRoad (p, task, preset, state, [&] { forgetWhatTheHostHeard (p, ear); }, [&]
        {
            drag.move (p, dragged);
            std::thread ([&knob] { knob.getValue(); }).join();
            ear.taken();
            ScriptedControlAudioParameter::reportComponentChange (*p.plugin, "Knob", (float) (double) p.content().getComponentWithName ("Knob")->getValue());
            p.plugin->getLockFreeDispatcher().timerCallback();
            pumpMessages();

            for (const auto& c : ear.taken())
                if (c.index == knob.getParameterIndex())
                    toldMeanwhile << c.what << " " << juce::String (c.value, 2) << ", ";
        });

        EXPECT_TRUE (toldMeanwhile.isEmpty()) << "the host was told while the drag waited: " << toldMeanwhile;
        const auto toldAfter = toldOfTheKnob (p, ear);
        EXPECT_TRUE (toldAfter.isEmpty()) << "the host, holding the drag it read, was told of the knob after the task: " << toldAfter;
        EXPECT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), dragged, 1.0e-6) << "the knob";
        EXPECT_NEAR (knob.getValue(), dragged, 1.0e-6) << "the host's parameter";
        EXPECT_NEAR ((double) scriptGlobal (p, "knob"), dragged, 1.0e-6) << "the script's last callback";
        p.plugin->removeListener (&ear);
    }
}

namespace
{
std::atomic<int> roadsReport { 0 };

/** Holds the callback of the road's value (0.6) before the host hears of it, once, until let go. */
void holdTheRoadsReport (int, float value)
{
    if (std::abs (value - 0.6f) > 1.0e-4f || roadsReport.load() != 0)
        return;

    roadsReport.store (1);

    while (roadsReport.load() != 2)
        std::this_thread::yield();
}
} // namespace

// The road moves the knob and, before its callback's report waits for the
// message thread, the host's automation in its process call sets the knob
// (its callback waits for the road's script lock): the report waits with a
// value the knob no longer holds. At its tick it tells the host nothing: the
// host holds what the knob holds, its own value.
TEST (AReportOfAChangeOvertaken, ByTheHostsValueBeforeTheReportWaitedTellsTheHostNothing)
{
    constexpr float before = 0.1f, ofTheRoad = 0.6f, ofTheHost = 0.3f;
    const auto automation = movers().back();
    FacePlugin p (knobFaceMovedByANote());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    auto& knob = theHostsKnobAt (p, before);
    HostEar ear;
    p.plugin->addListener (&ear);
    forgetWhatTheHostHeard (p, ear);

    roadsReport.store (0);
    ProcessorWithScriptingContent::beforeTheHostHearsOfACallback.store (&holdTheRoadsReport);
    auto setOnTheRoad = setTheKnobOnTheRoad (p, ofTheRoad);

    {
        const Watchdog watchdog ("the road's callback held before its report", 60);

        while (roadsReport.load() != 1)
            std::this_thread::yield();
    }

    automation.move (p, ofTheHost);
    roadsReport.store (2);
    setOnTheRoad.wait();
    ProcessorWithScriptingContent::beforeTheHostHearsOfACallback.store (nullptr);

    // The host's callback waited for the script lock; it runs at its updater's tick.
    EXPECT_TRUE (pumpUntil ([&p] { return std::abs ((double) scriptGlobal (p, "knob") - ofTheHost) < 1.0e-6; }, 60000))
        << "the script's last callback";
    settleTheRoad (p);

    const auto told = toldOfTheKnob (p, ear);
    EXPECT_TRUE (told.isEmpty()) << "the host was told of a value the knob no longer held, and its own back: " << told;
    EXPECT_NEAR ((double) p.content().getComponentWithName ("Knob")->getValue(), ofTheHost, 1.0e-6) << "the knob";
    EXPECT_NEAR (knob.getValue(), ofTheHost, 1.0e-6) << "the host's parameter";
    p.plugin->removeListener (&ear);
}

namespace overtakenByADrag
{
/** A sampler's load on the sample loading thread: a script task it asks
    there runs at once, setting the knob. Ready once the knob was set. */
struct TheLoadersTask : public SampleThreadPool::Job
{
    TheLoadersTask (FacePlugin& p, float v) : Job ("the loader's task of the knob"), plugin (p), value (v) {}

    JobStatus runJob() override
    {
        const auto index = plugin.content().getComponentWithName ("Knob")->getIndexInContent();
        plugin.plugin->getJavascriptThreadPool().addJob (JavascriptThreadPool::Task::HighPriority, &plugin.script(),
                                                         [this, index] (JavascriptProcessor*)
        {
            plugin.script().setControlValue (index, value);
            return juce::Result::ok();
        });

        set.set_value();
        return jobHasFinished;
    }

    FacePlugin& plugin;
    const float value;
    std::promise<void> set;
};

struct SetterOffTheMessageThread
{
    const char* name;
    std::function<void (FacePlugin&, float)> setAndWait;
};

std::vector<SetterOffTheMessageThread> settersOffTheMessageThread()
{
    return { { "the road's script task", [] (FacePlugin& p, float v) { setTheKnobOnTheRoad (p, v).wait(); } },
             { "the sample loading thread's script task, run at once", [] (FacePlugin& p, float v)
               {
                   TheLoadersTask task (p, v);
                   auto set = task.set.get_future();
                   p.plugin->getSampleManager().getGlobalSampleThreadPool().addJob (&task);
                   set.wait();

                   // The job lives on this stack: the loading thread marks it
                   // ended after its run returned, past the promise.
                   while (task.isQueued() || task.isRunning())
                       std::this_thread::yield();

                   p.waitForTheLoadingThread();
               } },
             { "the script's own set on the road, its callback asked there (a timer's tick)", [] (FacePlugin& p, float v)
               {
                   auto ran = std::make_shared<std::promise<void>>();
                   auto set = ran->get_future();
                   p.plugin->getJavascriptThreadPool().addJob (JavascriptThreadPool::Task::HighPriority, &p.script(),
                                                               [&p, ran, v] (JavascriptProcessor*)
                   {
                       auto* knob = p.content().getComponentWithName ("Knob");
                       knob->setValue (v);
                       knob->changed();
                       ran->set_value();
                       return juce::Result::ok();
                   });
                   set.wait();
               } } };
}
} // namespace overtakenByADrag

// Another thread sets the knob, and before its callback's report waits for
// the message thread the user drags the knob on, told the host at once: the
// older report, reaching its slot after the drag was told, tells the host
// nothing. The host holds the drag, as the knob, the script and a save do.
TEST (AReportOfAChangeOvertaken, ByADragToldBeforeTheReportWaitedTellsTheHostNothing)
{
    constexpr float before = 0.1f, ofTheTask = 0.6f, dragged = 0.3f;
    const auto drag = movers().front();

    for (const auto& setter : overtakenByADrag::settersOffTheMessageThread())
    {
        SCOPED_TRACE (setter.name);
        FacePlugin p (knobFaceMovedByANote());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        theHostsKnobAt (p, before);
        HostEar ear;
        p.plugin->addListener (&ear);
        forgetWhatTheHostHeard (p, ear);

        roadsReport.store (0);
        ProcessorWithScriptingContent::beforeTheHostHearsOfACallback.store (&holdTheRoadsReport);
        std::thread setting ([&p, &setter] { setter.setAndWait (p, ofTheTask); });

        {
            const Watchdog watchdog ("the task's callback held before its report", 60);

            while (roadsReport.load() != 1)
                std::this_thread::yield();
        }

        drag.move (p, dragged);
        roadsReport.store (2);
        setting.join();
        ProcessorWithScriptingContent::beforeTheHostHearsOfACallback.store (nullptr);
        settleTheRoad (p);

        expectTheKnobEverywhere (p, ear, drag, dragged);
        p.plugin->removeListener (&ear);
    }
}

namespace overtakenByADrag
{
std::atomic<const std::function<void()>*> asTheDragIsTold { nullptr };

/** Runs the setter once, on the message thread, as the drag's callback
    (of the value dragged) is about to tell the host. */
void setAsTheDragIsTold (int, float value)
{
    if (std::abs (value - 0.3f) > 1.0e-4f || ! juce::MessageManager::existsAndIsCurrentThread())
        return;

    if (const auto* set = asTheDragIsTold.exchange (nullptr))
        (*set)();
}
} // namespace overtakenByADrag

// The user drags the knob on, and before the drag's callback tells the host
// another thread sets the knob, whose report waits for the message thread:
// it is told first, as it waited, and the drag's report after it is of a
// change overtaken. It tells what the knob holds (nothing: the host holds
// it), so the host holds the later set, as the knob, the script and a save do.
TEST (AReportOfAChangeOvertaken, ByASetBeforeTheDragWasToldLeavesTheHostAtTheLaterSet)
{
    constexpr float before = 0.1f, dragged = 0.3f, ofTheOther = 0.6f;
    const auto drag = movers().front();

    for (const auto& setter : overtakenByADrag::settersOffTheMessageThread())
    {
        SCOPED_TRACE (setter.name);
        FacePlugin p (knobFaceMovedByANote());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        theHostsKnobAt (p, before);
        HostEar ear;
        p.plugin->addListener (&ear);
        forgetWhatTheHostHeard (p, ear);

        bool setMeanwhile = false;
        const std::function<void()> set = [&] { setter.setAndWait (p, ofTheOther); setMeanwhile = true; };
        overtakenByADrag::asTheDragIsTold.store (&set);
        ProcessorWithScriptingContent::beforeTheHostHearsOfACallback.store (&overtakenByADrag::setAsTheDragIsTold);
        drag.move (p, dragged);
        ProcessorWithScriptingContent::beforeTheHostHearsOfACallback.store (nullptr);
        overtakenByADrag::asTheDragIsTold.store (nullptr);
        ASSERT_TRUE (setMeanwhile) << "the drag's callback was never about to tell the host";
        settleTheRoad (p);

        expectTheKnobEverywhere (p, ear, drag, ofTheOther);
        p.plugin->removeListener (&ear);
    }
}

namespace
{
/** A host that reads the parameter back as it hears an edit of it. */
struct ReadsAsItHears : public juce::AudioProcessorListener
{
    explicit ReadsAsItHears (juce::AudioProcessorParameter& p) : parameter (p) {}

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        if (index == parameter.getParameterIndex())
            parameter.getValue();
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::AudioProcessorParameter& parameter;
};
} // namespace

// The road moves the knob, and its report waits for the message thread; the
// user drags the knob on, and the drag's report is made there at once, the
// waiting one told first. A host that reads the parameter back as it hears
// that older edit holds the older value once told: the drag is news to it.
TEST (AReportOfAChangeOvertaken, ByALaterReportLeavesAHostThatReadsAsItHearsTheOlderOneAtTheLaterValue)
{
    constexpr float before = 0.1f, ofTheRoad = 0.6f, dragged = 0.3f;
    const auto drag = movers().front();
    FacePlugin p (knobFaceMovedByANote());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    auto& knob = theHostsKnobAt (p, before);
    HostEar ear;
    ReadsAsItHears reader (knob);
    p.plugin->addListener (&ear);
    p.plugin->addListener (&reader);
    forgetWhatTheHostHeard (p, ear);

    // Reported from the road: it waits, the message thread runs nothing meanwhile.
    setTheKnobOnTheRoad (p, ofTheRoad).wait();
    p.waitForTheScriptThread();
    drag.move (p, dragged);
    settleTheRoad (p);

    expectTheKnobEverywhere (p, ear, drag, dragged);
    p.plugin->removeListener (&reader);
    p.plugin->removeListener (&ear);
}

} // namespace taiv::test
