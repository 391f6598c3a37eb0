#pragma once

#include "ui/floating_tiles/FloatingTileContent.h"

namespace taiv
{

/** A bar of icon buttons that show or hide sibling tiles. Least version: keeps
    "Alignment" and the tile ids it was given, shows no icons yet and resolves
    no ids (so it writes "IconIds" empty, as a bar still waiting for its tiles does). */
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

    explicit VisibilityToggleBar (FloatingTile* parent);

    TAIV_TILE_TYPE_ID ("VisibilityToggleBar")

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numToggleBarPropertyIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    int getAlignment() const noexcept { return alignment; }
    const juce::StringArray& getPendingIds() const noexcept { return pendingIds; }

private:
    int alignment = 36;
    juce::StringArray pendingIds;
};

} // namespace taiv
