#pragma once

#include "core/ids/Typefaces.h"

namespace taiv
{

/** How rendered markdown looks: fonts, size and colours. A plain value, copied
    freely; a fresh one is the engine's documentation style. */
struct MarkdownStyleData
{
    /** The bold form of a style font (headlines, strong text). */
    static juce::Font getBoldFont (const juce::Font& font) { return Typefaces::getBoldVersion (font); }

    juce::Font f { Typefaces::getRegularFont (13.0f) };
    juce::Font boldFont { juce::Font() };
    float fontSize = 18.0f;

    juce::Colour codebackgroundColour { 0x33888888 };
    juce::Colour linkBackgroundColour { 0x008888FF };
    juce::Colour textColour { 0xFFFFFFFF };
    juce::Colour codeColour { 0xFFFFFFFF };
    juce::Colour linkColour { 0xFFAAAAFF };
    juce::Colour headlineColour { 0xFF90FFB1 };
    juce::Colour backgroundColour { 0xFF333333 };
    juce::Colour tableBgColour { 0x33808080 };
    juce::Colour tableHeaderBackgroundColour { 0x33808080 };
    juce::Colour tableLineColour { 0x33808080 };

    bool useSpecialBoldFont = false;
};

} // namespace taiv
