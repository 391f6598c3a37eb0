/*
 * Extends JUCE's keyboard state with key colours, a short history of messages and a path for
 * incoming MIDI from the audio thread to the message thread. addIncomingMidi copies short messages
 * into a fixed-size queue and requests an update; dispatchIncomingMidi later drains it through
 * processIncomingMessage, which separates notes from other messages. The history and the listener
 * list each have their own lock, and the audio path takes neither.
 */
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
    // Event positions are milliseconds here: at 10000 this removes stamps 0 to 9499 and keeps
    // 9500. Trimming happens only when a message is added.
    queuedMessages.clear (0, now - 500);
}

juce::MidiBuffer CustomKeyboardState::getQueuedMessages() const
{
    const juce::ScopedLock sl (queueLock);
    return queuedMessages;
}

void CustomKeyboardState::addMessageListener (Listener* l)
{
    addListener (l);
    const juce::ScopedLock sl (messageListenerLock);
    messageListeners.addIfNotAlreadyThere (l);
}

void CustomKeyboardState::removeMessageListener (Listener* l)
{
    removeListener (l);
    const juce::ScopedLock sl (messageListenerLock);
    messageListeners.removeFirstMatchingValue (l);
}

void CustomKeyboardState::processIncomingMessage (const juce::MidiMessage& m)
{
    if (m.isNoteOnOrOff())
    {
        processNextMidiEvent (m);
        return;
    }

    // Held during the calls, so removeMessageListener on another thread waits until no listener is
    // being called.
    const juce::ScopedLock sl (messageListenerLock);

    for (auto* l : messageListeners)
        l->handleMessage (m);
}

void CustomKeyboardState::addIncomingMidi (const juce::MidiBuffer& midi) noexcept
{
    bool queued = false;

    for (const auto meta : midi)
    {
        // The length test comes first, so an empty message's first byte is never read and the copy
        // below fits its three bytes.
        if (meta.numBytes < 1 || meta.numBytes > 3 || meta.data[0] == 0xf0)
            continue;

        IncomingMessage m;
        m.size = (juce::uint8) meta.numBytes;

        for (int i = 0; i < meta.numBytes; ++i)
            m.bytes[i] = meta.data[i];

        if (! incomingMessages.push (m))
            break;

        queued = true;
    }

    if (queued)
        incomingUpdater.triggerAsyncUpdate();
}

int CustomKeyboardState::dispatchIncomingMidi()
{
    int numHandled = 0;
    IncomingMessage m;

    while (incomingMessages.pop (m))
    {
        // The stored size matters: a program change has two bytes, and the third is not part of
        // it. The position in the host's buffer is not carried over.
        processIncomingMessage (juce::MidiMessage (m.bytes, (int) m.size));
        ++numHandled;
    }

    return numHandled;
}

} // namespace taiv
