#include "core/notify/CustomKeyboardState.h"

namespace taiv
{

CustomKeyboardState::CustomKeyboardState()
    : SafeChangeBroadcaster (juce::String())
{
    for (auto& c : keyColours)
        c = juce::Colours::transparentBlack;
}

void CustomKeyboardState::setKeyColour (int keyNumber, juce::Colour colour)
{
    if (juce::isPositiveAndBelow (keyNumber, numColouredKeys))
        keyColours[keyNumber] = colour;

    sendChangeMessage();
}

juce::Colour CustomKeyboardState::getColourForSingleKey (int keyNumber) const
{
    return juce::isPositiveAndBelow (keyNumber, numColouredKeys) ? keyColours[keyNumber]
                                                                 : juce::Colours::transparentBlack;
}

void CustomKeyboardState::addMessageToQueue (const juce::MidiMessage& m)
{
    const auto now = (int) juce::Time::getMillisecondCounter();
    const juce::ScopedLock sl (queueLock);
    queuedMessages.addEvent (m, now);
    queuedMessages.clear (0, now - 500);
}

juce::MidiBuffer CustomKeyboardState::getQueuedMessages() const
{
    const juce::ScopedLock sl (queueLock);
    return queuedMessages;
}

} // namespace taiv
