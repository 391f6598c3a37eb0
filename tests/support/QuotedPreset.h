#pragma once

#include <juce_core/juce_core.h>

namespace taiv::test
{

/** The text of a user preset file of `bytes` bytes, give or take one piece,
    whose interface `processor` gives its knob "Knob" a stored JSON value of
    one text full of quotes: in XML one attribute of entities, each of which
    JUCE's reader adds to the attribute's text on its own. */
inline juce::String presetOfQuotes (size_t bytes, const juce::String& processor = "Interface")
{
    const juce::String head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset Version=\"1.0.0\"><Content Processor=\""
                              + processor + "\"><Control type=\"ScriptSlider\" id=\"Knob\" value=\"JSON[&quot;";
    const juce::String tail = "&quot;]\"/></Content></Preset>\n";
    const juce::String piece = "\\&quot;";

    juce::MemoryOutputStream out (bytes + 64);
    out << head;

    for (auto written = head.length() + tail.length(); written + (size_t) piece.length() <= bytes; written += (size_t) piece.length())
        out << piece;

    out << tail;
    return out.toString();
}

} // namespace taiv::test
