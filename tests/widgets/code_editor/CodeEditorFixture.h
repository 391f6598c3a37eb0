/*
 * Gives tests a text document laid out on a code document, without an editor around it, and a
 * printable form of points for their failure messages.
 */
#pragma once

#include "widgets/code_editor/TextEditor.h"

#include <gtest/gtest.h>

namespace taiv::test
{

/** A document over its own code document, laid out after every new text. */
struct CodeDocumentFixture : public ::testing::Test
{
    void setText (const juce::String& text, int wrapColumns = -1)
    {
        code.replaceAllContent (text);
        code.clearUndoHistory();
        // Columns become pixels, rounded to whole ones; a negative count switches wrapping off.
        doc.lines.wrapWidth = wrapColumns < 0 ? -1 : juce::roundToInt ((float) wrapColumns * w());
        doc.lines.markAllForLayout();
        doc.invalidateBounds();
        doc.updateRowPositions();
        // Selections and the remembered column belong to the old text.
        doc.selections.clearQuick();
        doc.rememberedColumn = -1;
    }

    float w() const { return doc.getCharacterBox().getWidth(); }
    float h() const { return doc.getFont().getHeight(); }
    const mcl::LineLayout& layout (int line) const { return *doc.lines.layouts[line]; }

    juce::CodeDocument code;
    mcl::TextDocument doc { code };
};

inline std::string str (juce::Point<int> p)
{
    return "(" + std::to_string (p.x) + ", " + std::to_string (p.y) + ")";
}

} // namespace taiv::test
