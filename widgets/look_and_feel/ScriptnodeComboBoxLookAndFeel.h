#pragma once

#include "widgets/look_and_feel/PopupLookAndFeel.h"

namespace taiv
{

/** The small combo boxes of the node editors: a dark pill with a down arrow at its
    right end in the box's text colour; the popup style in every other respect. */
class ScriptnodeComboBoxLookAndFeel : public PopupLookAndFeel
{
public:
    ScriptnodeComboBoxLookAndFeel();
    ~ScriptnodeComboBoxLookAndFeel() override;

    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    juce::Label* createComboBoxTextBox (juce::ComboBox& box) override;

    /** Where a box of this size draws its arrow. */
    static juce::Rectangle<float> getArrowArea (float width, float height) noexcept;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScriptnodeComboBoxLookAndFeel)
};

} // namespace taiv
