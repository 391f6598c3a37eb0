#include "ui/floating_tiles/VisibilityToggleBar.h"

#include "core/valuetree/NumericProperty.h"

namespace taiv
{

VisibilityToggleBar::VisibilityToggleBar (FloatingTile* parent)
    : FloatingTileContent (parent)
{
}

juce::var VisibilityToggleBar::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();
    storePropertyInObject (object, IconIds, juce::var (juce::Array<juce::var>()));
    storePropertyInObject (object, Alignment, alignment);
    return object;
}

void VisibilityToggleBar::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);
    alignment = toClampedInt (getPropertyWithDefault (object, Alignment), 0);

    if (auto* ids = getPropertyWithDefault (object, IconIds).getArray())
        for (const auto& id : *ids)
            pendingIds.add (id.toString());
}

juce::var VisibilityToggleBar::getDefaultProperty (int index) const
{
    switch (index)
    {
        case Alignment: return 36;
        case IconIds: return juce::var (juce::Array<juce::var>());
        default: return FloatingTileContent::getDefaultProperty (index);
    }
}

juce::Identifier VisibilityToggleBar::getDefaultablePropertyId (int index) const
{
    static const juce::Identifier alignmentId ("Alignment"), iconIdsId ("IconIds");

    switch (index)
    {
        case Alignment: return alignmentId;
        case IconIds: return iconIdsId;
        default: return FloatingTileContent::getDefaultablePropertyId (index);
    }
}

} // namespace taiv
