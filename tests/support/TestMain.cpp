#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Every test runs on a thread that JUCE knows as its message thread, with no
// event loop of its own: tests pump messages and timers by hand.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
