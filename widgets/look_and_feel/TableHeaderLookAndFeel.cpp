/*
 * Paints each table header column as a flat cell with its name, from the public font and colours,
 * which can be changed after construction.
 */
#include "widgets/look_and_feel/TableHeaderLookAndFeel.h"

#include "core/ids/Typefaces.h"

namespace taiv
{

TableHeaderLookAndFeel::TableHeaderLookAndFeel()
    : headerFont (Typefaces::getBoldFont (14.0f))
{
}

TableHeaderLookAndFeel::~TableHeaderLookAndFeel() = default;

// Left empty on purpose, so the gaps between the cells show whatever lies behind the header.
void TableHeaderLookAndFeel::drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&)
{
}

void TableHeaderLookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent&,
                                                    const juce::String& columnName, int, int width, int height, bool,
                                                    bool, int)
{
    if (width <= 0)
        return;

    g.setColour (columnBackgroundColour);
    // The fill stops one pixel short of the column's right edge, which makes the gap: a column 50
    // wide fills 49.
    g.fillRect (0.0f, 0.0f, (float) (width - 1), (float) height);

    g.setFont (headerFont);
    g.setColour (columnTextColour);
    g.drawText (columnName, juce::Rectangle<float> (3.0f, 0.0f, (float) (width - 3), (float) height),
                juce::Justification::centredLeft, true);
}

} // namespace taiv
