#pragma once

#include "widgets/markdown/MarkdownStyleData.h"

namespace taiv
{

/** An attributed text laid out with the markdown engine's own word wrap: runs
    2 px apart, a line break 1.5 font heights down at x 2, words never split.
    Glyphs are sorted into plain, code (the monospace face) and link
    (underlined) groups; code and links get boxes behind them. Message thread,
    or the thread of a parser of its own. */
class MarkdownTextFlow
{
public:
    struct LinkArea
    {
        juce::Range<int> characterRange;
        juce::Rectangle<float> bounds;
    };

    MarkdownTextFlow();
    MarkdownTextFlow (const juce::AttributedString& text, bool keepTextOrder, float width);

    void draw (juce::Graphics& g) const;
    float getHeight() const;

    void moveDown (float dy);
    void moveRight (float dx);

    /** Whether a font sets code: the engine's monospace face. */
    static bool isCodeFont (const juce::Font& f);

    MarkdownStyleData styleData;
    juce::GlyphArrangement plainGlyphs, codeGlyphs;
    std::vector<juce::GlyphArrangement> linkGlyphs;
    juce::RectangleList<float> codeBackgrounds, linkBackgrounds;
    juce::Array<LinkArea> linkAreas;
};

} // namespace taiv
