/*
 * Builds the live tile for a script's floating tile component and keeps its panel in step with
 * that component. The constructor creates an empty tile, hands it to the base class and fills it
 * after that, since rebuildContent finds the tile through the base. Property changes that affect
 * the panel and, when the script asks for it, value updates lead to the same rebuild from a fresh
 * copy of the content data.
 */
#include "ui/interface/FloatingTileWrapper.h"

#include "controller/MainController.h"
#include "ui/floating_tiles/FloatingTileContent.h"
#include "ui/interface/ScriptContentComponent.h"

namespace taiv
{
namespace ScriptCreatedComponentWrappers
{

namespace
{

void setLookAndFeelOfTileTree (juce::Component& c, juce::LookAndFeel* laf)
{
    c.setLookAndFeel (laf);

    // Set on the children too and not left to inheritance, so a child with a look-and-feel of its
    // own is switched as well.
    for (auto* child : c.getChildren())
        setLookAndFeelOfTileTree (*child, laf);
}

} // namespace

FloatingTileWrapper::FloatingTileWrapper (ScriptContentComponent& cc, int i)
    : ScriptCreatedComponentWrapper (cc, i)
{
    auto* st = getFloatingTile();

    if (st == nullptr)
        return;

    auto tile = std::make_unique<FloatingTile> (cc.getMainController(), nullptr, juce::var());
    tile->setName (st->getName().toString());
    tile->setOpaque (false);
    setComponent (std::move (tile));

    rebuildContent();

    if (auto laf = st->createLocalLookAndFeel())
    {
        // Applied after the content is built, so the panel's components are already in the tree to
        // be walked.
        setLookAndFeelOfTileTree (*getComponent(), laf.get());
        tileLookAndFeel = std::move (laf);
    }
}

FloatingTileWrapper::~FloatingTileWrapper()
{
    // The panel's components may still use the look-and-feel.
    if (tileLookAndFeel != nullptr)
        if (auto* c = getComponent())
            setLookAndFeelOfTileTree (*c, nullptr);

    setComponent (nullptr);
}

ScriptingApi::Content::ScriptFloatingTile* FloatingTileWrapper::getFloatingTile() const
{
    return dynamic_cast<ScriptingApi::Content::ScriptFloatingTile*> (getScriptComponent());
}

void FloatingTileWrapper::rebuildContent()
{
    auto* tile = getTile();
    auto* st = getFloatingTile();

    if (tile == nullptr || st == nullptr)
        return;

    // A refused description leaves the panel as it was.
    if (tile->setContent (st->copyContentData()).wasOk())
        tile->refreshParentLayouts();
}

void FloatingTileWrapper::updateComponentProperty (int index, const juce::var& newValue)
{
    ScriptCreatedComponentWrapper::updateComponentProperty (index, newValue);

    auto* tile = getTile();

    if (tile == nullptr || dynamic_cast<FloatingTileContent*> (tile->getCurrentFloatingPanel()) == nullptr)
        return;

    // The new value is not used: the rebuild reads the content data, so the component must hold
    // the change before this runs.
    switch (index)
    {
        case bgColourIndex:
        case itemColourIndex:
        case itemColour2Index:
        case textColourIndex:
        case contentTypeIndex:
        case fontIndex:
        case fontSizeIndex:
        case dataIndex: rebuildContent(); break;
        default: break;
    }
}

void FloatingTileWrapper::updateValue (const juce::var&)
{
    if ((bool) getProperty (updateAfterInitIndex))
        rebuildContent();
}

} // namespace ScriptCreatedComponentWrappers
} // namespace taiv
