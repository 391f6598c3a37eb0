#pragma once

#include "scripting/api/ScriptFloatingTile.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/interface/ScriptCreatedComponentWrapper.h"

namespace taiv
{
namespace ScriptCreatedComponentWrappers
{

/** A script floating tile: a live FloatingTile whose panel is built from a copy
    of the component's content data, and built again when the panel type, its
    data, colours or font change. State an old panel holds outside the content
    data is lost with each rebuild. Message thread only. */
class FloatingTileWrapper : public ScriptCreatedComponentWrapper
{
public:
    enum Property
    {
        itemColour3Index = numBaseProperties,
        updateAfterInitIndex,
        contentTypeIndex,
        fontIndex,
        fontSizeIndex,
        dataIndex
    };

    FloatingTileWrapper (ScriptContentComponent& content, int index);
    ~FloatingTileWrapper() override;

    void updateComponent() override {}
    void updateComponentProperty (int index, const juce::var& newValue) override;

    /** Ignores the value: rebuilds the panel when "updateAfterInit" is set. */
    void updateValue (const juce::var& newValue) override;

    FloatingTile* getTile() const { return dynamic_cast<FloatingTile*> (getComponent()); }

private:
    ScriptingApi::Content::ScriptFloatingTile* getFloatingTile() const;
    void rebuildContent();

    // The property listener does not run at construction here (the content data
    // alone builds the panel), so the local look-and-feel is kept by this wrapper.
    std::shared_ptr<juce::LookAndFeel> tileLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE (FloatingTileWrapper)
};

} // namespace ScriptCreatedComponentWrappers
} // namespace taiv
