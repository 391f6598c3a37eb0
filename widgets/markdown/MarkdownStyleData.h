#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** The drawing style of rendered markdown. */
struct MarkdownStyleData
{
    /** The bold form of a style font. */
    static juce::Font getBoldFont (const juce::Font& f);

    juce::Font f;     // regular: the engine's Oxygen regular face at 13
    juce::Font boldFont;
    float fontSize = 18.0f;
    juce::uint32 codeBgColour = 0x33888888, linkBgColour = 0x008888FF, textColour = 0xFFFFFFFF,
                 codeColour = 0xFFFFFFFF, linkColour = 0xFFAAAAFF, headlineColour = 0xFF90FFB1,
                 backgroundColour = 0xFF333333, tableBgColour = 0x33808080, tableHeaderBgColour = 0x33808080,
                 tableLineColour = 0x33808080;
    bool useSpecialBoldFont = false;

    MarkdownStyleData();
};

} // namespace taiv
