/*
 * Feeds a list box from a string array and turns row choices into script values. setItems() swaps
 * the array that painting and the row count read, and leaves the refresh to its caller, who learns
 * from the result whether anything changed. Clicks and the return key meet in
 * selectRowOfComponent(), which stores the row before it announces the change.
 */
#include "ui/interface/ColumnListBoxModel.h"

#include "core/ids/Typefaces.h"
#include "widgets/ShownText.h"

namespace taiv
{
namespace ScriptCreatedComponentWrappers
{

ColumnListBoxModel::ColumnListBoxModel (ScriptingApi::Content::ScriptComponent* viewport)
    : font (Typefaces::getBoldFont (14.0f)),
      component (viewport)
{
}

ColumnListBoxModel::~ColumnListBoxModel() = default;

void ColumnListBoxModel::paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    // JUCE also asks for rows past the last one when the list is taller than its content; these
    // stay unpainted.
    if (rowNumber >= items.size())
        return;

    // One pixel stays free above and below, so neighbouring fills are two pixels apart.
    const juce::Rectangle<float> area (0.0f, 1.0f, (float) width, (float) (height - 2));

    g.setColour (rowIsSelected ? itemColour : bgColour);
    g.fillRect (area);

    if (rowIsSelected)
    {
        g.setColour (itemColour2);
        g.drawRect (area, 1.0f);
    }

    g.setColour (textColour);
    g.setFont (font);
    g.drawText (getRowText (rowNumber), juce::Rectangle<int> (10, 0, width - 20, height), juce::Justification (justification),
                true);
}

juce::String ColumnListBoxModel::getRowText (int row) const
{
    return items[row].substring (0, maxShownLineCharacters);
}

void ColumnListBoxModel::selectRowOfComponent (int row)
{
    if (auto* c = component.get())
    {
        c->setValue (row);
        c->changed();
    }
}

void ColumnListBoxModel::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    selectRowOfComponent (row);
}

void ColumnListBoxModel::returnKeyPressed (int lastRowSelected)
{
    selectRowOfComponent (lastRowSelected);
}

bool ColumnListBoxModel::setItems (const juce::StringArray& newItems)
{
    if (newItems == items)
        return false;

    items = newItems;
    return true;
}

int ColumnListBoxModel::getRowHeightForFont (const juce::Font& f)
{
    return juce::jmax (1, (int) f.getHeight() + 15);
}

} // namespace ScriptCreatedComponentWrappers
} // namespace taiv
