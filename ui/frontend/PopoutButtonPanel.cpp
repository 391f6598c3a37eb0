#include "ui/frontend/PopoutButtonPanel.h"

#include "ui/floating_tiles/FloatingTile.h"

namespace taiv
{

PopoutButtonPanel::PopoutButtonPanel (FloatingTile* parent)
    : FloatingTileContent (parent)
{
    addAndMakeVisible (button);
    button.addListener (this);
    button.setLookAndFeel (&buttonLookAndFeel);
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
}

PopoutButtonPanel::~PopoutButtonPanel()
{
    button.setLookAndFeel (nullptr);
}

void PopoutButtonPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void PopoutButtonPanel::resized()
{
    if (auto* tile = getParentTile())
        button.setBounds (tile->getContentBounds());
    else
        button.setBounds (getLocalBounds());
}

void PopoutButtonPanel::buttonClicked (juce::Button*)
{
    auto* tile = getParentTile();

    if (tile == nullptr)
        return;

    auto popupTile = std::make_unique<FloatingTile> (tile->getMainController(), nullptr, popoutData.clone());
    popupTile->setSize (width, height);
    popupTile->setName (popupTile->getLayoutData().getID().toString());

    // The popup owns the tile from here on.
    tile->showComponentInRootPopup (popupTile.release(), &button, { button.getWidth() / 2, button.getHeight() });
}

juce::var PopoutButtonPanel::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();

    storePropertyInObject (object, ButtonText, button.getButtonText());
    storePropertyInObject (object, PopoutData, popoutData);
    storePropertyInObject (object, Width, width);
    storePropertyInObject (object, Height, height);

    return object;
}

void PopoutButtonPanel::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);

    button.setButtonText (numberText::toText (getPropertyWithDefault (object, ButtonText)));
    popoutData = getPropertyWithDefault (object, PopoutData);
    width = checkedInt (getPropertyWithDefault (object, Width), 300, 0, largestLayoutPixels);
    height = checkedInt (getPropertyWithDefault (object, Height), 300, 0, largestLayoutPixels);
}

juce::Identifier PopoutButtonPanel::getDefaultablePropertyId (int index) const
{
    if (index < FloatingTileContent::numPropertyIds)
        return FloatingTileContent::getDefaultablePropertyId (index);

    switch (index)
    {
        case ButtonText: return "ButtonText";
        case Width: return "Width";
        case Height: return "Height";
        case PopoutData: return "PopoutData";
        default: return {};
    }
}

juce::var PopoutButtonPanel::getDefaultProperty (int index) const
{
    if (index < FloatingTileContent::numPropertyIds)
        return FloatingTileContent::getDefaultProperty (index);

    switch (index)
    {
        case ButtonText: return "Popout Button";
        case Width: return 300;
        case Height: return 300;
        case PopoutData: return {};
        default: return {};
    }
}

} // namespace taiv
