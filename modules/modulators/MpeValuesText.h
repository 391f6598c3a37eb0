#pragma once

#include "modules/modulators/MpeModulator.h"

namespace taiv
{

/** The MPE values of one modulator as the clipboard carries them: its
    "Processor" state as an XML document. Message thread. */
namespace MpeValuesText
{
/** Pasted text beyond this is refused unread. */
constexpr int maxTextLength = 64 * 1024;

/** UTF-8 XML document, lines wrapped at 60 characters. */
juce::String write (const MPEModulator& m);

/** Restores the modulator from the text under its own id. Only a "Processor"
    element of the type "MPEModulator" with an "ID" is taken; anything else
    fails and leaves the modulator as it was. */
juce::Result paste (MPEModulator& m, const juce::String& text);

/** Whether the text would be taken by paste. */
bool isValid (const juce::String& text);
} // namespace MpeValuesText

} // namespace taiv
