/*
 * Tests the displays that sit on an analyser effect: which one an index makes, where colours and
 * sample rate come from, what gets painted, and reading while audio is written. Audio goes through
 * applyEffect into the effect's ring buffer, and a synchronous content event then tells the
 * display about it before the picture is taken. A display owns neither the effect nor the hosting
 * panel: it finds its colours through its parents and must cope with the effect being gone.
 */
#include "widgets/data_editors/AudioAnalyserComponent.h"

#include "controller/MainController.h"
#include "modules/effects/AnalyserEffect.h"
#include "modules/effects/EmptyFX.h"
#include "tests/support/MessageLoop.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace taiv
{
namespace
{

using EventType = ComplexDataUIUpdaterBase::EventType;

// The controller is declared before the effect that is built on it, so it is constructed first and
// destroyed last. Preparing at 48000 Hz gives the rate checks a value that differs from the 44100
// Hz fallback.
struct AnalyserDisplayRig
{
    AnalyserDisplayRig() { fx.prepareToPlay (48000.0, 512); }

    // Hands the raw pointer from createDisplay to the caller as an owner; the result is null for
    // an index outside 0 to 2.
    std::unique_ptr<juce::Component> make (int index)
    {
        return std::unique_ptr<juce::Component> (AudioAnalyserComponent::createDisplay (&fx, index));
    }

    MainController mc;
    AnalyserEffect fx { &mc, "Analyser1" };
};

/** A stand-in for the hosting tile: opaque red background, green and blue items. */
struct ColourHost : public juce::Component, public AudioAnalyserComponent::ColourSource
{
    // Ids 12, 13 and 14 come out as red, green and blue, none of which is a colour the displays
    // fall back to outside a panel, so a match proves that the panel was asked.
    juce::Colour getAnalyserPanelColour (int colourId) const override
    {
        switch (colourId)
        {
            case RingBufferComponentBase::bgColour: return juce::Colour (0xFFFF0000);
            case RingBufferComponentBase::fillColour: return juce::Colour (0xFF00FF00);
            default: return juce::Colour (0xFF0000FF);
        }
    }
};

TEST (AudioAnalyserDisplays, EachIndexMakesItsDisplayOnTheModulesBuffer)
{
    AnalyserDisplayRig rig;

    struct Row
    {
        int index;
        bool (*isKind) (juce::Component*);
    };

    const Row rows[] = {
        { 0, [] (juce::Component* c) { return dynamic_cast<Goniometer*> (c) != nullptr; } },
        { 1, [] (juce::Component* c) { return dynamic_cast<Oscilloscope*> (c) != nullptr; } },
        { 2, [] (juce::Component* c) { return dynamic_cast<FFTDisplay*> (c) != nullptr; } },
    };

    for (const auto& r : rows)
    {
        auto c = rig.make (r.index);
        ASSERT_NE (c, nullptr) << r.index;
        EXPECT_TRUE (r.isKind (c.get())) << r.index;

        auto* base = dynamic_cast<RingBufferComponentBase*> (c.get());
        ASSERT_NE (base, nullptr);
        EXPECT_EQ (base->getRingBuffer(), rig.fx.getRingBuffer()) << r.index;

        auto* frame = dynamic_cast<AudioAnalyserComponent*> (c.get());
        ASSERT_NE (frame, nullptr);
        EXPECT_EQ (frame->getAnalyser(), &rig.fx);
        EXPECT_TRUE (frame->isTimerRunning());
        EXPECT_EQ (frame->getTimerInterval(), 30);
    }

    // Above 2 and below 0 no display is made; a module without an analyser buffer and a null
    // module end the same way.
    EXPECT_EQ (rig.make (3), nullptr);
    EXPECT_EQ (rig.make (-1), nullptr);

    EmptyFX other (&rig.mc, "Empty");
    EXPECT_EQ (AudioAnalyserComponent::getAnalyserBuffer (&rig.fx), rig.fx.getRingBuffer());
    EXPECT_EQ (AudioAnalyserComponent::getAnalyserBuffer (&other), nullptr);
    EXPECT_EQ (AudioAnalyserComponent::createDisplay (&other, 0), nullptr);
    EXPECT_EQ (AudioAnalyserComponent::createDisplay (nullptr, 0), nullptr);
}

TEST (AudioAnalyserDisplays, ColoursComeFromTheHostingPanel)
{
    AnalyserDisplayRig rig;
    auto c = rig.make (1);
    auto* frame = dynamic_cast<AudioAnalyserComponent*> (c.get());
    ASSERT_NE (frame, nullptr);

    // Outside a panel.
    EXPECT_EQ (frame->getAnalyserColour (12), juce::Colours::transparentBlack);
    EXPECT_EQ (frame->getAnalyserColour (13), juce::Colour (0xFF555555));
    EXPECT_EQ (frame->getAnalyserColour (14), juce::Colour (0xFF555555));
    EXPECT_EQ (frame->getAnalyserColour (0), juce::Colours::transparentBlack);
    EXPECT_EQ (frame->getAnalyserColour (15), juce::Colours::transparentBlack);

    // Inside one, at any depth; the display's drawing colours follow.
    ColourHost host;
    juce::Component middle;
    host.addAndMakeVisible (middle);
    middle.addAndMakeVisible (*c);

    EXPECT_EQ (frame->getAnalyserColour (12), juce::Colour (0xFFFF0000));
    EXPECT_EQ (frame->getAnalyserColour (13), juce::Colour (0xFF00FF00));
    EXPECT_EQ (frame->getAnalyserColour (14), juce::Colour (0xFF0000FF));
    // Id 3 stays transparent although the host's default case would answer blue, so the host's
    // answer is not used for it.
    EXPECT_EQ (frame->getAnalyserColour (3), juce::Colours::transparentBlack);
    EXPECT_EQ (dynamic_cast<RingBufferComponentBase*> (c.get())->getDisplayColour (13), juce::Colour (0xFF00FF00));

    middle.removeChildComponent (c.get());
}

TEST (AudioAnalyserDisplays, DisplaysPaintThePanelBackground)
{
    AnalyserDisplayRig rig;

    // The goniometer draws no background of its own: only its diagonals.
    for (int index = 0; index < 3; ++index)
    {
        ColourHost host;
        host.setSize (200, 100);
        auto c = rig.make (index);
        host.addAndMakeVisible (*c);
        c->setBounds (host.getLocalBounds());

        const auto image = c->createComponentSnapshot (c->getLocalBounds());

        if (index == 0)
        {
            // At 200 by 100 the diagonals cross at (100, 50), inside the 4 by 4 square checked
            // next; the 40 columns at the left stay empty, background included.
            EXPECT_FALSE (test::anyPainted (image, { 0, 0, 40, 100 }));
            EXPECT_TRUE (test::anyPainted (image, { 98, 48, 4, 4 }));
        }
        else
        {
            EXPECT_TRUE (test::areaIs (image, { 0, 0, 4, 4 }, juce::Colour (0xFFFF0000))) << index;
            EXPECT_TRUE (test::areaIs (image, { 196, 96, 4, 4 }, juce::Colour (0xFFFF0000))) << index;
        }

        host.removeChildComponent (c.get());
    }
}

TEST (AudioAnalyserDisplays, TheOscilloscopeDrawsTheAnalysersAudio)
{
    AnalyserDisplayRig rig;
    rig.fx.setAttribute (AnalyserEffect::PreviewType, 3.0f, juce::dontSendNotification);
    rig.fx.setAttribute (AnalyserEffect::BufferSize, 1024.0f, juce::dontSendNotification);

    ColourHost host;
    host.setSize (200, 100);
    auto c = rig.make (1);
    host.addAndMakeVisible (*c);
    c->setBounds (host.getLocalBounds());

    const auto silent = c->createComponentSnapshot (c->getLocalBounds());

    juce::AudioBuffer<float> block (2, 1024);

    for (int i = 0; i < 1024; ++i)
        for (int ch = 0; ch < 2; ++ch)
            block.setSample (ch, i, 0.9f * std::sin ((float) i * 0.03f));

    rig.fx.applyEffect (block, 0, 1024);
    rig.fx.getRingBuffer()->getUpdater().sendEvent (EventType::ContentEdit, 0, juce::sendNotificationSync, true);

    const auto drawn = c->createComponentSnapshot (c->getLocalBounds());
    EXPECT_FALSE (test::sameImages (silent, drawn));

    host.removeChildComponent (c.get());
}

TEST (AudioAnalyserDisplays, AFreshAnalyserShowsTheSpectrumOfASine)
{
    // No network was ever made here: the analyser's buffer still draws a spectrum.
    AnalyserDisplayRig rig;
    rig.fx.setAttribute (AnalyserEffect::PreviewType, 4.0f, juce::dontSendNotification);

    auto c = rig.make (2);
    c->setSize (376, 200);
    juce::AudioBuffer<float> block (2, 512);

    // 32 blocks of 512 make 16384 samples. The phase runs on with start + i, because a 2000 Hz
    // period is 24 samples at 48000 Hz and does not divide 512: restarting it in each block would
    // break the sine and smear the spectrum.
    for (int start = 0; start < 16384; start += 512)
    {
        for (int i = 0; i < 512; ++i)
            for (int ch = 0; ch < 2; ++ch)
                block.setSample (ch, i, 0.9f * std::sin (juce::MathConstants<float>::twoPi * 2000.0f * (float) (start + i) / 48000.0f));

        rig.fx.applyEffect (block, 0, 512);
    }

    rig.fx.getRingBuffer()->getUpdater().sendEvent (EventType::ContentEdit, 0, juce::sendNotificationSync, true);
    const auto image = test::paintComponent (*c);
    const int h = c->getHeight();

    // The frequency axis is logarithmic from 20 Hz to 20 kHz, a factor of 1000, with 2.5 pixels
    // left free on each side. At width 376, 2000 Hz is at 2.5 + 2/3 * 371, rounded to 250; 150 Hz
    // falls on 111 and 5000 Hz on 299.
    auto xOf = [&] (double f) { return juce::roundToInt (2.5 + std::log (f / 20.0) / std::log (1000.0) * (c->getWidth() - 5.0)); };
    // The grid marks 100 Hz, 1 kHz and 10 kHz: the areas here keep clear of it.
    EXPECT_TRUE (test::anyPainted (image, { xOf (2000.0) - 2, h * 3 / 5, 4, h * 2 / 5 - 2 }));
    // Strips of 12 pixels on both sides of the peak must be empty in the lower half, so a spectrum
    // that is raised everywhere fails.
    EXPECT_FALSE (test::anyPainted (image, { xOf (150.0) - 6, h / 2, 12, h / 2 - 2 }));
    EXPECT_FALSE (test::anyPainted (image, { xOf (5000.0) - 6, h / 2, 12, h / 2 - 2 }));
}

TEST (AudioAnalyserDisplays, TheSpectrumUsesTheAnalysersRate)
{
    auto rig = std::make_unique<AnalyserDisplayRig>();
    auto c = rig->make (2);
    auto* spectrum = dynamic_cast<FFTDisplay*> (c.get());
    ASSERT_NE (spectrum, nullptr);

    EXPECT_DOUBLE_EQ (spectrum->getDisplaySampleRate(), 48000.0);
    // The display follows the effect's rate: a new prepareToPlay shows up with no event sent and
    // no new display made.
    rig->fx.prepareToPlay (96000.0, 256);
    EXPECT_DOUBLE_EQ (spectrum->getDisplaySampleRate(), 96000.0);

    // The display holds the module weakly; the buffer lives on with the display.
    rig.reset();
    // The rate falls back to 44100 Hz once the weak reference reads null, and the closing paint
    // checks that drawing gets by without the module.
    EXPECT_EQ (spectrum->getAnalyser(), nullptr);
    EXPECT_DOUBLE_EQ (spectrum->getDisplaySampleRate(), 44100.0);
    EXPECT_NE (spectrum->getRingBuffer(), nullptr);
    test::paintComponent (*c);
}

TEST (AudioAnalyserDisplays, TheTimerRepaintsAndTheListFindsAnalysers)
{
    AnalyserDisplayRig rig;
    auto c = rig.make (0);
    c->setSize (50, 50);
    auto* frame = dynamic_cast<AudioAnalyserComponent*> (c.get());
    // Called directly, so the test need not wait for the 30 ms timer.
    frame->timerCallback();

    juce::Array<juce::WeakReference<Processor>> list;
    AudioAnalyserComponent::collectAnalysers (&rig.fx, list);
    ASSERT_EQ (list.size(), 1);
    EXPECT_EQ (list[0].get(), &rig.fx);

    // An analyser passed in is listed itself, as above; a module of another kind and a null
    // pointer add nothing.
    EmptyFX other (&rig.mc, "Empty");
    list.clear();
    AudioAnalyserComponent::collectAnalysers (&other, list);
    AudioAnalyserComponent::collectAnalysers (nullptr, list);
    EXPECT_TRUE (list.isEmpty());
}

TEST (AudioAnalyserDisplays, DisplaysReadWhileTheAnalyserWritesAndResizes)
{
    AnalyserDisplayRig rig;
    ColourHost host;
    host.setSize (120, 80);
    auto displays = std::make_unique<juce::OwnedArray<juce::Component>>();

    for (int i = 0; i < 3; ++i)
    {
        auto* c = displays->add (AudioAnalyserComponent::createDisplay (&rig.fx, i));
        host.addAndMakeVisible (c);
        c->setBounds (host.getLocalBounds());
    }

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> b (2, 256);

        for (int i = 0; i < 256; ++i)
            for (int ch = 0; ch < 2; ++ch)
                b.setSample (ch, i, std::sin ((float) i * 0.1f));

        // At least one block is written even if stop is set before the thread gets going, so the
        // count checked at the end cannot be 0.
        while (! stop.load() || blocks.load() < 1)
        {
            rig.fx.applyEffect (b, 0, 256);
            ++blocks;
        }
    });

    // Twelve rounds use each size three times, growing and shrinking the buffer while the other
    // thread writes; 600 is the one size that is not a power of two.
    const float sizes[] = { 1024.0f, 4096.0f, 600.0f, 16384.0f };

    for (int round = 0; round < 12; ++round)
    {
        rig.fx.setAttribute (AnalyserEffect::BufferSize, sizes[round % 4], juce::dontSendNotification);
        rig.fx.getRingBuffer()->getUpdater().sendEvent (EventType::ContentEdit, 0, juce::sendNotificationSync, true);

        for (auto* c : *displays)
            test::paintComponent (*c);
    }

    stop = true;
    // The thread works on locals by reference, so it has to end before they are destroyed.
    audio.join();
    EXPECT_GT (blocks.load(), 0);

    host.removeAllChildren();
}

} // namespace
} // namespace taiv
