#include "core/notify/CustomKeyboardState.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace taiv;

namespace
{
struct Listener : public SafeChangeListener
{
    void changeListenerCallback (SafeChangeBroadcaster*) override { ++calls; }
    int calls = 0;
};

TEST (CustomKeyboardState, KeyColoursAndTheirNotification)
{
    struct Case { int key; bool stored; };

    for (auto c : { Case { 0, true }, Case { 126, true }, Case { 127, false }, Case { -1, false } })
    {
        CustomKeyboardState state;
        Listener l;
        state.addChangeListener (&l);

        state.setKeyColour (c.key, juce::Colours::red);
        EXPECT_EQ (l.calls, 0) << "told on the message thread";
        taiv::test::pumpMessages();

        EXPECT_EQ (l.calls, 1) << c.key;
        EXPECT_EQ (state.getColourForSingleKey (c.key) == juce::Colours::red, c.stored) << c.key;
    }
}

TEST (CustomKeyboardState, LowestKeyIsStoredWithoutNotification)
{
    CustomKeyboardState state;
    Listener l;
    state.addChangeListener (&l);
    EXPECT_EQ (state.getLowestKeyToDisplay(), 40);

    state.setLowestKeyToDisplay (24);
    taiv::test::pumpMessages();
    EXPECT_EQ (state.getLowestKeyToDisplay(), 24);
    EXPECT_EQ (l.calls, 0);
}

} // namespace
