#pragma once

#include "scripting/api/ScriptingApiContent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{
namespace ScriptCreatedComponentWrappers
{

/** The rows of a script viewport in list mode: one line of its "items" each,
    drawn in the viewport's colours and font. It shares the viewport's lines,
    however many, and draws of a row what a row shows. Clicking a row (or pressing
    Return) makes the row index the component's value and asks for its control
    callback; a selection made by the value itself runs nothing. Owned by the
    viewport's wrapper; message thread only. */
class ColumnListBoxModel : public juce::ListBoxModel
{
public:
    /** The script viewport whose value the rows set; held weakly. */
    explicit ColumnListBoxModel (ScriptingApi::Content::ScriptComponent* viewport);
    ~ColumnListBoxModel() override;

    int getNumRows() override { return items.size(); }

    /** Fills (0, 1, width, height - 2) with itemColour when selected (with an
        itemColour2 outline), else bgColour; the text in textColour inside
        (10, 0, width - 20, height), shortened with an ellipsis. */
    void paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected) override;

    /** What a row draws of its line: the part a row shows. */
    juce::String getRowText (int row) const;

    void listBoxItemClicked (int row, const juce::MouseEvent& e) override;
    void returnKeyPressed (int lastRowSelected) override;

    /** Takes the lines when they differ from the rows shown; true when they did. */
    bool setItems (const juce::StringArray& newItems);

    /** The list row height for a font: its height truncated, plus 15, at least 1. */
    static int getRowHeightForFont (const juce::Font& f);

    int justification = juce::Justification::centredLeft;
    juce::Colour bgColour { 0u }, itemColour { 0u }, itemColour2 { 0u }, textColour { 0u };
    juce::Font font;
    juce::StringArray items;

private:
    void selectRowOfComponent (int row);

    juce::WeakReference<ScriptingApi::Content::ScriptComponent> component;

    JUCE_DECLARE_NON_COPYABLE (ColumnListBoxModel)
};

} // namespace ScriptCreatedComponentWrappers
} // namespace taiv
