#pragma once

#include <juce_core/juce_core.h>

namespace taiv
{
namespace ApiHelpers
{

/** The alignment names that labels and viewports offer, in their fixed order:
    "left", "right", "top", "bottom", "centred", "centredTop", "centredBottom",
    "topLeft", "topRight", "bottomLeft", "bottomRight". Built once; any thread. */
juce::StringArray getJustificationNames();

/** Whether JUCE's reader of memory-block Base-64 text (the byte count, ".",
    six bits a character) can take the text safely: it sizes the block to the
    stated count before it reads a character, and takes a negative or
    overflowing count as gigabytes. A count the characters after the dot
    could not fill is refused; a text without a dot the reader refuses itself.
    Texts from scripts, presets and the clipboard are checked with this. */
bool base64BlockFits (const juce::String& text);

} // namespace ApiHelpers
} // namespace taiv
