#pragma once

#include "ui/floating_tiles/FloatingTileContent.h"

namespace taiv
{

class FloatingTileContainer;

/** A bar of icon buttons beside the tiles of its container; each icon shows
    or hides one tile by flipping its "Visible". It controls every sibling
    (automatic mode) or the tiles "IconIds" names, which it resolves at the next
    sibling change and keeps retrying while one is missing. Message thread. */
class VisibilityToggleBar : public juce::Component,
                            public FloatingTileContent
{
public:
    enum ToggleBarPropertyId
    {
        Alignment = FloatingTileContent::numPropertyIds,
        IconIds,
        numToggleBarPropertyIds
    };

    /** One tile's button: opaque white while the tile is shown, faint while hidden. */
    class Icon : public juce::Component,
                 public juce::Button::Listener
    {
    public:
        Icon (FloatingTile* target);

        void buttonClicked (juce::Button* b) override;
        void resized() override;
        void refreshColour();

        bool isActive() const noexcept { return active; }
        FloatingTile* getTarget() const noexcept { return target.getComponent(); }
        juce::ShapeButton& getButton() noexcept { return button; }

    private:
        bool active = true;
        juce::ShapeButton button;
        juce::Component::SafePointer<FloatingTile> target;
    };

    explicit VisibilityToggleBar (FloatingTile* parent);

    TAIV_TILE_TYPE_ID ("VisibilityToggleBar")

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numToggleBarPropertyIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    bool showTitleInPresentationMode() const override { return false; }
    void siblingContentChanged() override;
    int getFixedWidth() const override { return 32; }
    int getFixedHeight() const override { return 26; }

    void refreshIcons();

    int getAlignment() const noexcept { return alignment; }
    const juce::StringArray& getPendingIds() const noexcept { return pendingIds; }
    int getNumIcons() const noexcept { return icons.size(); }
    Icon* getIcon (int index) const noexcept { return icons[index]; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void addIcon (FloatingTile* tile);

    juce::StringArray pendingIds;
    int alignment = 36;
    FloatingTileContainer* getContainer() const;

    // The container's component: containers are no components themselves.
    juce::Component::SafePointer<juce::Component> containerComponent;
    juce::Array<juce::Component::SafePointer<FloatingTile>> targets;
    juce::OwnedArray<Icon> icons;
};

} // namespace taiv
