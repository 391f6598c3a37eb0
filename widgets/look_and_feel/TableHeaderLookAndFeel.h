#pragma once

#include "widgets/look_and_feel/PopupLookAndFeel.h"

namespace taiv
{

/** Header rows of the engine's tables: flat dark column cells with one-pixel gaps and
    bold, half-transparent names; no sort arrows. Message thread only. */
class TableHeaderLookAndFeel : public PopupLookAndFeel
{
public:
    TableHeaderLookAndFeel();
    ~TableHeaderLookAndFeel() override;

    void drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header) override;
    void drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;

    juce::Font headerFont;
    juce::Colour columnBackgroundColour { 0xff474747 };
    juce::Colour columnTextColour { 0xa2ffffff };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TableHeaderLookAndFeel)
};

} // namespace taiv
