#include "core/threads/HostAudioCallback.h"
#include "tests/plugin/product/OpenProductEditor.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/HostEar.h"

#include "tests/support/Watchdog.h"
#include "widgets/QxSlider.h"
#include "widgets/QxToggleButton.h"

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <string>
#include <thread>

using taiv::test::OpenProductEditor;

namespace
{

using namespace taiv;

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, juce::Point<float> down)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), pos, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f,
             0.0f, 0.0f, &c, &c, now, down, now, 1, pos != down };
}

TEST (ProductEditor, ShowsItsKnobsAndTheLinkButtonWhereTheScriptPutsThem)
{
    OpenProductEditor e;
    ASSERT_NE (e.editor, nullptr);
    auto* cc = e.interfaceComponent();
    ASSERT_NE (cc, nullptr);
    EXPECT_EQ (cc->getBounds(), juce::Rectangle<int> (0, 0, 813, 306));

    auto* page = e.control ("SettingsPage");
    ASSERT_NE (page, nullptr);

    // The four host parameters on the face, the two stored controls on the settings page.
    const std::tuple<const char*, juce::Point<int>, juce::Component*> knobs[] = {
        { "Input", { 44, 96 }, cc },  { "Release", { 190, 96 }, cc },     { "Mix", { 336, 96 }, cc },
        { "Output", { 482, 96 }, cc }, { "Drive", { 30, 52 }, page }, { "SidechainHPF", { 156, 52 }, page } };

    const auto image = e.snapshot();

    for (const auto& [name, position, parent] : knobs)
    {
        SCOPED_TRACE (name);
        auto* knob = dynamic_cast<QxSlider*> (e.control (name));
        ASSERT_NE (knob, nullptr);
        EXPECT_TRUE (knob->isVisible());
        EXPECT_TRUE (knob->isEnabled());
        EXPECT_EQ (knob->getPosition(), position);
        EXPECT_EQ (knob->getParentComponent(), parent);

        if (parent != cc)
            continue;

        // Something is drawn on the knob's area beyond the interface background.
        bool drawn = false;

        for (int y = knob->getY(); y < knob->getBottom() && ! drawn; ++y)
            for (int px = knob->getX(); px < knob->getRight() && ! drawn; ++px)
                drawn = image.getPixelAt (px, y) != juce::Colour (0xff252525);

        EXPECT_TRUE (drawn);
    }

    auto* link = dynamic_cast<QxToggleButton*> (e.control ("Link"));
    ASSERT_NE (link, nullptr);
    EXPECT_EQ (link->getPosition(), juce::Point<int> (300, 70));
    EXPECT_EQ (link->getParentComponent(), page);
}

TEST (ProductEditor, DraggingAKnobDrivesTheEffectAndUndoFollowsTheScriptsChoice)
{
    OpenProductEditor e;
    auto* mix = dynamic_cast<QxSlider*> (e.control ("Mix"));
    ASSERT_NE (mix, nullptr);
    EXPECT_NEAR (mix->getValue(), 1.0, 1.0e-6);

    auto* undo = e.processor->getControlUndoManager();
    undo->clearUndoHistory();

    auto dragDown = [mix] (float pixels)
    {
        const auto centre = mix->getLocalBounds().getCentre().toFloat();
        const auto end = centre + juce::Point<float> (0.0f, pixels);
        mix->mouseDown (mouseAt (*mix, centre, centre));
        mix->mouseDrag (mouseAt (*mix, end, centre));
        mix->mouseUp (mouseAt (*mix, end, centre));
        return (float) mix->getValue();
    };

    // The product's knobs leave "useUndoManager" off: a drag only moves the effect.
    const auto first = dragDown (100.0f);
    EXPECT_LT (first, 0.9f);
    EXPECT_TRUE (e.eventually ([&] { return std::abs (e.rootAttribute ("MIX") - first) < 0.01f; })) << e.rootAttribute ("MIX");
    EXPECT_FALSE (undo->canUndo());

    // With it on, the next drag is one undo step back to where it started.
    auto* content = e.getInterface()->getScriptingContent();
    content->getComponentWithName ("Mix")->setScriptObjectPropertyWithChangeMessage ("useUndoManager", true);
    content->getUpdateDispatcher().timerCallback();
    ASSERT_TRUE (mix->usesUndoManagerForEvents());

    const auto second = dragDown (50.0f);
    EXPECT_LT (second, first);
    EXPECT_TRUE (e.eventually ([&] { return std::abs (e.rootAttribute ("MIX") - second) < 0.01f; }));

    ASSERT_TRUE (undo->canUndo());
    undo->undo();
    EXPECT_TRUE (e.eventually ([&] { return std::abs (e.rootAttribute ("MIX") - first) < 0.01f; })) << e.rootAttribute ("MIX");
    EXPECT_FALSE (undo->canUndo());
}

TEST (ProductEditor, HostAutomationOnAnAudioThreadReachesTheOpenEditorWithoutAllocating)
{
    // Input with Link on moves Output too and asks for Output's callback.
    struct Case
    {
        const char* knobName;
        bool linked;
    };

    for (const auto& c : { Case { "Mix", false }, Case { "Input", true } })
    {
        SCOPED_TRACE (c.knobName);
        OpenProductEditor e;
        auto* knob = dynamic_cast<QxSlider*> (e.control (c.knobName));
        auto* output = dynamic_cast<QxSlider*> (e.control ("Output"));
        ASSERT_NE (knob, nullptr);
        ASSERT_NE (output, nullptr);

        juce::AudioProcessorParameter* hostParameter = nullptr;

        for (auto* p : e.processor->getParameters())
            if (p->getName (64) == c.knobName)
                hostParameter = p;

        ASSERT_NE (hostParameter, nullptr);

        if (c.linked)
        {
            dynamic_cast<QxToggleButton*> (e.control ("Link"))->setToggleState (true, juce::sendNotificationSync);
            ASSERT_TRUE (e.eventually ([&] { return e.getInterface()->getScriptingContent()->getComponentWithName ("Link")->getValue() == juce::var (1.0); }));
        }

        const auto shows = [knob] (float normalised) { return std::abs (knob->valueToProportionOfLength (knob->getValue()) - normalised) < 0.02; };
        const auto outputBefore = output->getValue();

        // One audio thread for the whole run, as a host keeps it: it renders,
        // and automates inside its audio callback (the VST3 client marks the
        // whole process call, whose parameter changes come before the block;
        // between two calls the thread is no audio thread). The first values
        // make what is made once per object and per thread (the update queue's
        // slot for the thread, taken by the first request the thread queues);
        // each waits until the editor shows it, so that the next one is queued
        // anew. The later values are counted.
        const float warmUpValues[] = { 0.7f, 0.6f };
        std::promise<void> set[2], shown[2];
        size_t heapCalls = 0;
        std::thread audio ([&]
                           {
                               juce::AudioBuffer<float> block (2, 512);
                               block.clear();
                               juce::MidiBuffer midi;
                               e.processor->processBlock (block, midi);

                               for (int i = 0; i < 2; ++i)
                               {
                                   {
                                       const ScopedHostAudioCallback inCallback;
                                       hostParameter->setValue (warmUpValues[i]);
                                   }

                                   set[i].set_value();
                                   shown[i].get_future().wait();
                               }

                               const ScopedHostAudioCallback inCallback;
                               test::ScopedAllocationCounter counter;

                               for (auto v : { 0.2f, 0.3f, 0.4f })
                                   hostParameter->setValue (v);

                               heapCalls = counter.getNumHeapCalls();
                           });

        for (int i = 0; i < 2; ++i)
        {
            set[i].get_future().wait();
            EXPECT_TRUE (e.eventually ([&] { return shows (warmUpValues[i]); })) << knob->getValue();
            shown[i].set_value();
        }

        audio.join();

        EXPECT_EQ (heapCalls, 0u);
        EXPECT_TRUE (e.eventually ([&] { return shows (0.4f); })) << knob->getValue();

        if (c.linked)
            EXPECT_NE (output->getValue(), outputBefore);
    }
}

TEST (ProductEditor, WithLinkOnTheHostHearsWhereOutputWentWhoeverMovedInput)
{
    OpenProductEditor e;
    auto* input = dynamic_cast<QxSlider*> (e.control ("Input"));
    auto* output = dynamic_cast<QxSlider*> (e.control ("Output"));
    auto* link = dynamic_cast<QxToggleButton*> (e.control ("Link"));
    ASSERT_NE (input, nullptr);
    ASSERT_NE (output, nullptr);
    ASSERT_NE (link, nullptr);

    juce::AudioProcessorParameter* hostInput = nullptr;
    juce::AudioProcessorParameter* hostOutput = nullptr;

    for (auto* p : e.processor->getParameters())
        (p->getName (64) == "Input" ? hostInput : p->getName (64) == "Output" ? hostOutput : p) = p;

    ASSERT_NE (hostInput, nullptr);
    ASSERT_NE (hostOutput, nullptr);

    link->setToggleState (true, juce::sendNotificationSync);
    ASSERT_TRUE (e.eventually ([&] { return e.getInterface()->getScriptingContent()->getComponentWithName ("Link")->getValue() == juce::var (1.0); }));

    // A VST3 host's controller keeps a copy of each value: what it read at
    // the start and each edit it heard since. A host sends it back while it
    // stands still.
    test::HostEar ear;
    e.processor->addListener (&ear);
    std::map<int, float> hostCopy { { hostInput->getParameterIndex(), hostInput->getValue() },
                                    { hostOutput->getParameterIndex(), hostOutput->getValue() } };

    // The audio thread a host automates on: it renders once to be known as one.
    auto automate = [&] (float normalised)
    {
        std::thread ([&]
                     {
                         juce::AudioBuffer<float> block (2, 512);
                         block.clear();
                         juce::MidiBuffer midi;
                         e.processor->processBlock (block, midi);
                         const ScopedHostAudioCallback inCallback;
                         hostInput->setValue (normalised);
                     })
            .join();
    };

    struct Step
    {
        const char* how;
        float inputDb;
        std::function<void (float normalised)> move;
        bool byTheHost;
    };

    const Step steps[] = {
        { "a face move", 3.69f, [&] (float n) { juce::ignoreUnused (n); input->setValue (3.69, juce::sendNotificationSync); }, false },
        { "the host on its message thread", 1.69f, [&] (float n) { hostInput->setValue (n); }, true },
        { "automation in the process call", 4.69f, automate, true },
    };

    float inputDb = 5.69f, outputDb = 0.0f;

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.how);
        outputDb -= step.inputDb - inputDb;
        inputDb = step.inputDb;
        const auto outputNormalised = hostOutput->getValueForText (juce::String (outputDb));
        ear.taken();

        const auto inputNormalised = hostInput->getValueForText (juce::String (inputDb));
        step.move (inputNormalised);

        if (step.byTheHost)
            hostCopy[hostInput->getParameterIndex()] = inputNormalised;

        std::vector<test::HostEar::Call> calls;
        const auto told = e.eventually ([&]
                                        {
                                            for (auto& c : ear.taken())
                                            {
                                                calls.push_back (c);

                                                if (c.what == "change")
                                                    hostCopy[c.index] = c.value;
                                            }

                                            return std::abs (hostCopy[hostOutput->getParameterIndex()] - outputNormalised) < 1.0e-4f
                                                   && ! calls.empty() && calls.back().what == "end";
                                        });

        EXPECT_TRUE (told) << "the host holds " << hostCopy[hostOutput->getParameterIndex()] << " for Output";
        EXPECT_NEAR (output->getValue(), outputDb, 0.01);
        EXPECT_NEAR (e.rootAttribute ("OUTPUT"), outputDb, 0.01f);
        EXPECT_NEAR (hostOutput->getValue(), outputNormalised, 1.0e-4f);

        const auto heard = test::HostEar::of (calls, hostOutput->getParameterIndex());
        ASSERT_EQ (heard.size(), 3u);
        EXPECT_EQ (heard[0].what, "begin");
        EXPECT_EQ (heard[1].what, "change");
        EXPECT_EQ (heard[2].what, "end");

        for (const auto& c : heard)
            EXPECT_TRUE (c.onMessageThread) << c.what;

        // The host's own value of Input is not handed back to it.
        EXPECT_EQ (test::HostEar::of (calls, hostInput->getParameterIndex()).size(), step.byTheHost ? 0u : 3u);

        // The host stops and sends what it holds: the link stays.
        hostOutput->setValue (hostCopy[hostOutput->getParameterIndex()]);
        hostInput->setValue (hostCopy[hostInput->getParameterIndex()]);
        e.settle();
        EXPECT_NEAR (output->getValue(), outputDb, 0.01);
        EXPECT_NEAR (e.rootAttribute ("OUTPUT"), outputDb, 0.01f);
        EXPECT_NEAR (e.rootAttribute ("INPUT"), inputDb, 0.01f);
    }

    e.processor->removeListener (&ear);
}

// A host restores its state on a thread of its own and the user closes and
// opens the editor again while the face compiles on the road: the editor,
// the live face and its wrappers read the interface only where no compile
// writes it, and the reopened face shows the last compile's interface.
TEST (ProductEditor, ReopenedBesideCompilesAndRestoresTheEditorReadsTheFaceTheCompileLeft)
{
    OpenProductEditor e;
    const auto saved = e.stateTree();
    auto* face = e.getInterface();
    ASSERT_NE (face, nullptr);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, restores { 0 };
    int round = 0;
    const test::Watchdog watchdog ("an editor reopened beside compiles and restores", 240, [&]
    {
        return "round " + std::to_string (round) + ", audio blocks " + std::to_string (blocks.load()) + ", restores "
             + std::to_string (restores.load());
    });

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;

        while (! stop.load())
        {
            block.clear();
            e.processor->processBlock (block, midi);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    std::thread host ([&]
    {
        while (! stop.load())
        {
            e.restoreStateAsAHostGivesIt (saved);
            ++restores;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    // The editor opens at a point of the compile that moves on each round
    // (before it, in its run, after it), and the live face delivers the
    // components' changes while the next one runs: until the audio and the
    // host went on a few rounds beside the open editor.
    for (; round < 40; ++round)
    {
        face->compileScript();
        face->compileScript();

        for (const auto opensAt = blocks.load() + round % 10; blocks.load() < opensAt;)
            std::this_thread::yield();

        e.editor.reset (dynamic_cast<FrontendProcessorEditor*> (e.processor->createEditor()));
        const auto blocksThen = blocks.load(), restoresThen = restores.load();

        for (int pumps = 0; pumps < 20 || blocks.load() < blocksThen + 10 || restores.load() < restoresThen + 2; ++pumps)
        {
            test::pumpMessages();
            std::this_thread::yield();
        }

        if (round % 2 == 0)
            e.editor.reset();
    }

    stop.store (true);
    host.join();
    audio.join();

    e.editor.reset (dynamic_cast<FrontendProcessorEditor*> (e.processor->createEditor()));
    e.settle();
    ASSERT_NE (e.interfaceComponent(), nullptr);
    EXPECT_EQ (e.interfaceComponent()->getBounds(), juce::Rectangle<int> (0, 0, 813, 306));
    EXPECT_NE (e.control ("Input"), nullptr);
}

} // namespace
