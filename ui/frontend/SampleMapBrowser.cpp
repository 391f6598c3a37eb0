/*
 * Lays added components out as equal cells in a single row and writes the sampler id and sample
 * list into the tile's JSON object. The constructor climbs the parent chain once to find the
 * enclosing script interface; adding a component triggers resized, which shares out the width
 * again.
 */
#include "ui/frontend/SampleMapBrowser.h"

#include "scripting/processors/JavascriptProcessor.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/interface/ScriptContentComponent.h"

namespace taiv
{

SampleMapBrowser::SampleMapBrowser (FloatingTile* parent)
    : FloatingTileContent (parent)
{
    for (juce::Component* c = parent; c != nullptr; c = c->getParentComponent())
    {
        if (auto* content = dynamic_cast<ScriptContentComponent*> (c))
        {
            // Other processors are ignored, so processor stays null unless the nearest
            // ScriptContentComponent belongs to a JavascriptProcessor; the search ends there
            // either way.
            if (dynamic_cast<JavascriptProcessor*> (content->getProcessor()) != nullptr)
                processor = content->getProcessor();

            break;
        }
    }

    getColourHolder().setDefaultColour (ColourHolder::bgColour, juce::Colour (0xf7000000));
    getColourHolder().setDefaultColour (ColourHolder::itemColour1, juce::Colour (0xff90ffb1));
}

SampleMapBrowser::~SampleMapBrowser() = default;

void SampleMapBrowser::addRowComponent (juce::Component* c)
{
    children.add (c);
    addAndMakeVisible (c);
    resized();
}

void SampleMapBrowser::resized()
{
    if (children.isEmpty())
        return;

    // Width 300 with three children gives w = 100: the cells start at x = 3, 103 and 203 and are
    // 94 wide. The early return keeps this division from hitting zero.
    const int w = getWidth() / children.size();

    for (int i = 0; i < children.size(); ++i)
        children[i]->setBounds (3 + i * w, 3, juce::jmax (0, w - 6), juce::jmax (0, getHeight() - 6));
}

juce::var SampleMapBrowser::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();

    storePropertyInObject (object, SamplerId, samplerId, getDefaultProperty (SamplerId));

    juce::Array<juce::var> list;

    for (const auto& s : sampleList)
        list.add (s);

    storePropertyInObject (object, SampleList, list);
    return object;
}

juce::Identifier SampleMapBrowser::getDefaultablePropertyId (int index) const
{
    // Lower indices belong to the base class, whose ids end where SamplerId begins.
    if (index < FloatingTileContent::numPropertyIds)
        return FloatingTileContent::getDefaultablePropertyId (index);

    switch (index)
    {
        case SamplerId: return "SamplerId";
        case SampleList: return "SampleList";
        default: return {};
    }
}

juce::var SampleMapBrowser::getDefaultProperty (int index) const
{
    if (index < FloatingTileContent::numPropertyIds)
        return FloatingTileContent::getDefaultProperty (index);

    switch (index)
    {
        case SamplerId: return juce::String();
        case SampleList: return juce::Array<juce::var>();
        default: return {};
    }
}

} // namespace taiv
