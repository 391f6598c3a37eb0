#pragma once

#include "ui/floating_tiles/FloatingTileContent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

class Processor;

/** The panel "SampleMapBrowser": remembers the sampler and the sample maps
    it is meant for and lays the components it holds out in one row. Keeps the
    script processor of the interface it sits in by weak reference. Message
    thread. */
class SampleMapBrowser : public juce::Component,
                         public FloatingTileContent
{
public:
    enum SpecialPanelIds
    {
        SamplerId = FloatingTileContent::numPropertyIds,
        SampleList,
        numSpecialPanelIds
    };

    explicit SampleMapBrowser (FloatingTile* parent);
    ~SampleMapBrowser() override;

    TAIV_TILE_TYPE_ID ("SampleMapBrowser")

    void resized() override;

    /** The base's properties, "SamplerId" (left out while empty) and "SampleList". */
    juce::var toDynamicObject() const override;

    /** Reads nothing: the panel keeps what it was built with. */
    void fromDynamicObject (const juce::var&) override {}

    int getNumDefaultableProperties() const override { return numSpecialPanelIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;
    juce::var getDefaultProperty (int index) const override;

    /** Takes a child into the row (owned from here on). */
    void addRowComponent (juce::Component* c);

    const juce::String& getSamplerId() const noexcept { return samplerId; }
    const juce::StringArray& getSampleList() const noexcept { return sampleList; }
    Processor* getScriptProcessor() const noexcept { return processor.get(); }

private:
    juce::String samplerId;
    juce::StringArray sampleList;
    juce::WeakReference<Processor> processor;
    juce::OwnedArray<juce::Component> children;
};

} // namespace taiv
