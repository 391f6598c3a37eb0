/*
 * Expands each name list into the array its getAll() returns, in list order, and fits requested
 * display buffer sizes into the limits of a display.
 */
#include "core/ids/DocumentIds.h"

namespace taiv
{

juce::Array<juce::Identifier> MarkdownStyleIds::getAll() { return TAIV_IDENTIFIER_LIST (TAIV_MARKDOWN_STYLE_IDS); }
juce::Array<juce::Identifier> MarkdownDatabaseIds::getAll() { return TAIV_IDENTIFIER_LIST (TAIV_MARKDOWN_DATABASE_IDS); }
juce::Array<juce::Identifier> DisplayBufferIds::getAll() { return TAIV_IDENTIFIER_LIST (TAIV_DISPLAY_BUFFER_IDS); }
juce::Array<juce::Identifier> valuetree::ListenerIds::getAll() { return TAIV_IDENTIFIER_LIST (TAIV_LISTENER_IDS); }
juce::Array<juce::Identifier> TransportInfoIds::getAll() { return TAIV_IDENTIFIER_LIST (TAIV_TRANSPORT_INFO_IDS); }
juce::Array<juce::Identifier> TimeSignatureIds::getAll() { return TAIV_IDENTIFIER_LIST (TAIV_TIME_SIGNATURE_IDS); }

namespace DisplayBufferIds
{

int Limits::constrainLength (int requested) const noexcept
{
    int length = juce::jlimit (minLength, maxLength, requested);

    // Rounds up after clamping: for fft, 3000 becomes 4096 and 40000 is first cut to 32768. The
    // result stays within maxLength only while maxLength is itself a power of two.
    if (lengthIsPowerOfTwo)
        length = juce::nextPowerOfTwo (length);

    return length;
}

int Limits::constrainChannels (int requested) const noexcept
{
    return juce::jlimit (minChannels, maxChannels, requested);
}

} // namespace DisplayBufferIds

} // namespace taiv
