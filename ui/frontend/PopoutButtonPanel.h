#pragma once

#include "ui/floating_tiles/FloatingTileContent.h"
#include "widgets/look_and_feel/BlackTextButtonLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** The panel "PopupButton": one text button that opens a popup on the root
    tile holding a whole tile layout built from "PopoutData". Each click builds
    a fresh tile from a copy of the data. Message thread. */
class PopoutButtonPanel : public juce::Component,
                          public FloatingTileContent,
                          public juce::Button::Listener
{
public:
    enum SpecialPanelIds
    {
        ButtonText = FloatingTileContent::numPropertyIds,
        Width,
        Height,
        PopoutData,
        numSpecialPanelIds
    };

    explicit PopoutButtonPanel (FloatingTile* parent);
    ~PopoutButtonPanel() override;

    TAIV_TILE_TYPE_ID ("PopupButton")

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    bool showTitleInPresentationMode() const override { return false; }

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    int getNumDefaultableProperties() const override { return numSpecialPanelIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;
    juce::var getDefaultProperty (int index) const override;

    juce::TextButton& getButton() noexcept { return button; }
    const juce::var& getPopoutData() const noexcept { return popoutData; }
    int getPopoutWidth() const noexcept { return width; }
    int getPopoutHeight() const noexcept { return height; }

private:
    BlackTextButtonLookAndFeel buttonLookAndFeel;
    juce::TextButton button { "Unused" };
    juce::var popoutData;
    int width = 300, height = 300;
};

} // namespace taiv
