#include "core/threads/HostAudioCallback.h"
#include "tests/plugin/product/OpenProductEditor.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/Watchdog.h"
#include "widgets/QxSlider.h"
#include "widgets/QxToggleButton.h"

#include <atomic>
#include <chrono>
#include <future>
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
    OpenProductEditor e;
    auto* mix = dynamic_cast<QxSlider*> (e.control ("Mix"));
    ASSERT_NE (mix, nullptr);

    juce::AudioProcessorParameter* hostMix = nullptr;

    for (auto* p : e.processor->getParameters())
        if (p->getName (64) == "Mix")
            hostMix = p;

    ASSERT_NE (hostMix, nullptr);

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
                                   hostMix->setValue (warmUpValues[i]);
                               }

                               set[i].set_value();
                               shown[i].get_future().wait();
                           }

                           const ScopedHostAudioCallback inCallback;
                           test::ScopedAllocationCounter counter;

                           for (auto v : { 0.2f, 0.3f, 0.4f })
                               hostMix->setValue (v);

                           heapCalls = counter.getNumHeapCalls();
                       });

    for (int i = 0; i < 2; ++i)
    {
        set[i].get_future().wait();
        EXPECT_TRUE (e.eventually ([&] { return std::abs (mix->getValue() - warmUpValues[i]) < 0.02; })) << mix->getValue();
        shown[i].set_value();
    }

    audio.join();

    EXPECT_EQ (heapCalls, 0u);
    EXPECT_TRUE (e.eventually ([&] { return std::abs (mix->getValue() - 0.4) < 0.02; })) << mix->getValue();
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

    const test::Watchdog watchdog ("an editor reopened beside compiles and restores", 240);
    std::atomic<bool> stop { false };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;

        while (! stop.load())
        {
            block.clear();
            e.processor->processBlock (block, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    std::thread host ([&]
    {
        while (! stop.load())
        {
            e.restoreStateAsAHostGivesIt (saved);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    // The editor opens at a point of the compile that moves on each round
    // (before it, in its run, after it), and the live face delivers the
    // components' changes while the next one runs.
    for (int round = 0; round < 40; ++round)
    {
        face->compileScript();
        face->compileScript();
        std::this_thread::sleep_for (std::chrono::milliseconds (round % 20));
        e.editor.reset (dynamic_cast<FrontendProcessorEditor*> (e.processor->createEditor()));
        const auto until = juce::Time::getMillisecondCounterHiRes() + 60.0;

        while (juce::Time::getMillisecondCounterHiRes() < until)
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
