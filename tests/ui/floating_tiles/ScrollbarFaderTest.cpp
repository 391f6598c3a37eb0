/*
 * Tests the fader by calling its timer callback directly, so no message loop or waiting is needed.
 * A move of any watched bar sets all of them to full alpha and starts a delay; the first tick
 * after it switches to short steps that lower the alpha until the timer stops. The bars belong to
 * the tests and may be destroyed while being watched, or outlive the fader. The drawing tests read
 * single pixels from an image to find the thumb's edges and alpha.
 */
#include "ui/floating_tiles/ScrollbarFader.h"

#include <gtest/gtest.h>

using namespace taiv;

namespace
{

/** Runs the fader's ticks until it stops; returns how many there were. */
int runFade (ScrollbarFader& fader, int limit = 100)
{
    int ticks = 0;

    // The limit turns a fade that never ends into a failed check instead of a hanging test.
    while (fader.isTimerRunning() && ticks < limit)
    {
        fader.timerCallback();
        ++ticks;
    }

    return ticks;
}

juce::Image paintBar (juce::ScrollBar& bar)
{
    juce::Image image (juce::Image::ARGB, bar.getWidth(), bar.getHeight(), true);
    juce::Graphics g (image);
    // Passing true ignores the component's own alpha, so the pixels show only what the look and
    // feel drew.
    bar.paintEntireComponent (g, true);
    return image;
}

} // namespace

TEST (ScrollbarFader, MovingOneBarShowsBothThenBothFadeTogether)
{
    ScrollbarFader fader;
    juce::ScrollBar first (true), second (false);
    // Two different start values, so the checks can tell that adding a bar leaves its alpha alone
    // and that a move brings both to the same level. JUCE keeps alpha in 8 bits, hence the
    // tolerance of 0.005.
    first.setAlpha (0.5f);
    second.setAlpha (0.7f);

    fader.addScrollBarToAnimate (first);
    fader.addScrollBarToAnimate (second);

    // Nothing changes before the first move.
    EXPECT_NEAR (first.getAlpha(), 0.5f, 0.005f);
    EXPECT_FALSE (fader.isTimerRunning());

    fader.scrollBarMoved (&second, 10.0);
    EXPECT_EQ (first.getAlpha(), 1.0f);
    EXPECT_EQ (second.getAlpha(), 1.0f);
    EXPECT_EQ (fader.getTimerInterval(), ScrollbarFader::delayBeforeFade);

    // The first tick switches to 30 ms steps of 0.05 down to a tenth.
    fader.timerCallback();
    EXPECT_TRUE (fader.isFading());
    EXPECT_EQ (fader.getTimerInterval(), ScrollbarFader::fadeStepInterval);
    // The tick that ends the delay already takes the first step, from 1.0 to 0.95.
    EXPECT_NEAR (first.getAlpha(), 0.95f, 0.005f);
    EXPECT_EQ (first.getAlpha(), second.getAlpha());

    // A move while fading shows them again and waits anew.
    fader.scrollBarMoved (&first, 0.0);
    EXPECT_EQ (second.getAlpha(), 1.0f);
    EXPECT_FALSE (fader.isFading());

    const auto ticks = runFade (fader);
    // From 1.0 to 0.1 in steps of 0.05 takes 18 ticks, counting the one that ends the delay.
    // Rounding the alpha to 8 bits at each step can shift that slightly, so a small range is
    // accepted.
    EXPECT_GE (ticks, 17);
    EXPECT_LE (ticks, 20);
    EXPECT_NEAR (first.getAlpha(), 0.1f, 0.005f);
    EXPECT_EQ (first.getAlpha(), second.getAlpha());
    EXPECT_FALSE (fader.isFading());
}

TEST (ScrollbarFader, AFaderFollowsTheFirstBarStillAliveAndStopsWithoutBars)
{
    ScrollbarFader empty;
    empty.timerCallback();
    EXPECT_FALSE (empty.isTimerRunning());

    ScrollbarFader fader;
    auto first = std::make_unique<juce::ScrollBar> (true);
    juce::ScrollBar second (true);
    fader.addScrollBarToAnimate (*first);
    fader.addScrollBarToAnimate (second);
    fader.scrollBarMoved (first.get(), 0.0);

    // The first bar going no longer stalls the fade: the second leads.
    first.reset();
    runFade (fader);
    EXPECT_FALSE (fader.isTimerRunning());
    EXPECT_NEAR (second.getAlpha(), 0.1f, 0.005f);

    // With every bar gone the timer stops at its next tick.
    {
        ScrollbarFader lonely;
        auto bar = std::make_unique<juce::ScrollBar> (false);
        lonely.addScrollBarToAnimate (*bar);
        lonely.scrollBarMoved (bar.get(), 0.0);
        bar.reset();
        lonely.timerCallback();
        EXPECT_FALSE (lonely.isTimerRunning());
    }
}

TEST (ScrollbarFader, ThumbsAndResizerBarsByState)
{
    ScrollbarFader::Laf laf;

    struct Case
    {
        bool over, down;
        float alpha;
    };

    // Pressed without hover gives 0.5, so being down does not depend on the mouse being over the
    // bar.
    for (const auto& c : { Case { false, false, 0.3f }, Case { true, false, 0.4f }, Case { false, true, 0.5f } })
    {
        juce::Image image (juce::Image::ARGB, 20, 200, true);
        juce::Graphics g (image);
        juce::ScrollBar bar (true);
        laf.drawScrollbar (g, bar, 0, 0, 20, 200, true, 50, 100, c.over, c.down);

        // The thumb is inset by 4 on each side; the track stays clear.
        EXPECT_NEAR (image.getPixelAt (10, 100).getAlpha(), juce::roundToInt (c.alpha * 255.0f), 1) << c.alpha;
        EXPECT_EQ (image.getPixelAt (10, 52).getAlpha(), 0) << c.alpha;
        EXPECT_EQ (image.getPixelAt (2, 100).getAlpha(), 0) << c.alpha;
        EXPECT_EQ (image.getPixelAt (10, 10).getAlpha(), 0) << c.alpha;
    }

    for (const auto& c : { Case { false, false, 0.0f }, Case { true, false, 0.3f }, Case { true, true, 0.6f } })
    {
        juce::Image image (juce::Image::ARGB, 10, 100, true);
        juce::Graphics g (image);
        laf.drawStretchableLayoutResizerBar (g, 10, 100, true, c.over, c.down);
        const auto centre = image.getPixelAt (5, 50);
        EXPECT_NEAR (centre.getAlpha(), juce::roundToInt (c.alpha * 255.0f), 1) << c.alpha;

        // An invisible pixel has no colour to compare. The image stores colours multiplied by
        // alpha, so at 0.3 the recovered channels are a little off, which the tolerance of 3
        // allows for.
        if (c.alpha > 0.0f)
        {
            EXPECT_NEAR (centre.getRed(), 0x90, 3);
            EXPECT_NEAR (centre.getGreen(), 0xff, 3);
            EXPECT_NEAR (centre.getBlue(), 0xb1, 3);
        }

        EXPECT_EQ (image.getPixelAt (0, 50).getAlpha(), 0);
    }
}

TEST (ScrollbarFader, WatchedBarsDrawWithTheFadersLookAndFeelUntilItGoes)
{
    juce::ScrollBar bar (true);
    bar.setSize (20, 200);
    bar.setRangeLimits (0.0, 100.0);
    // Half of the range is visible from its start, so the thumb fills about the upper half of the
    // 200 pixels and the sample at y = 50 hits it.
    bar.setCurrentRange (0.0, 50.0);

    {
        ScrollbarFader fader;
        fader.addScrollBarToAnimate (bar);
        EXPECT_EQ (&bar.getLookAndFeel(), &fader.getLookAndFeel());

        const auto image = paintBar (bar);
        EXPECT_NEAR (image.getPixelAt (10, 50).getAlpha(), juce::roundToInt (0.3f * 255.0f), 1);
    }

    // The cast gives back the same address only if the bar still uses a fader's look and feel. A
    // component does not own its look and feel, so the fader has to detach it on destruction or
    // the bar would be left with a dangling one.
    EXPECT_NE (dynamic_cast<ScrollbarFader::Laf*> (&bar.getLookAndFeel()), &bar.getLookAndFeel());
}
