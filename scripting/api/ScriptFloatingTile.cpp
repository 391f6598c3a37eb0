#include "scripting/api/ScriptFloatingTile.h"
#include "core/util/Utf8.h"
#include "core/util/NumberText.h"

#include "controller/MainController.h"

namespace taiv
{
namespace ScriptingApi
{

using Tile = Content::ScriptFloatingTile;

namespace FloatingTileApi
{
const juce::Identifier itemColour3Id ("itemColour3"), updateAfterInitId ("updateAfterInit"),
    contentTypeId ("ContentType"), fontId ("Font"), fontSizeId ("FontSize"), dataId ("Data"), typeId ("Type"),
    colourDataId ("ColourData"), bgColourId ("bgColour"), textColourId ("textColour"), itemColourId ("itemColour"),
    itemColour1Id ("itemColour1"), itemColour2Id ("itemColour2");

juce::var setContentData (ApiClass* o, const juce::var& data)
{
    static_cast<Tile*> (o)->setContentData (data);
    return juce::var::undefined();
}
} // namespace FloatingTileApi

Tile::ScriptFloatingTile (Content& parent, const juce::Identifier& componentName, int x, int y)
    : ScriptComponent (parent, componentName)
{
    using namespace FloatingTileApi;

    for (const auto& id : { itemColour3Id, updateAfterInitId, contentTypeId, fontId, fontSizeId, dataId })
        addPropertyId (id);

    priorityProperties.add (contentTypeId);

    registerDefaultValue (itemColour3Id, 0);
    registerGeometry (x, y, 200, 100);
    registerDefaultValue ("saveInPreset", false);
    registerDefaultValue (updateAfterInitId, true);
    registerDefaultValue (contentTypeId, "Empty");
    registerDefaultValue (fontId, "Default");
    registerDefaultValue (fontSizeId, 14.0);
    registerDefaultValue (dataId, "{\n}");
    storeGeometry();

    Tile::updateDeactivatedProperties();

    addFunction ("setContentData", &FloatingTileApi::setContentData);
}

Tile::~ScriptFloatingTile()
{
    juce::var old;

    {
        const ReadWriteSpinLock::ScopedWriteLock sl (getValueLock());
        std::swap (old, contentData);
    }
}

juce::Identifier Tile::getObjectName() const
{
    static const juce::Identifier typeName ("ScriptFloatingTile");
    return typeName;
}

const juce::StringArray& Tile::getFrontendContentTypes()
{
    static const juce::StringArray names { "Empty", "PresetBrowser", "AboutPagePanel", "Keyboard", "PerformanceLabel",
                                           "MidiOverlayPanel", "ActivityLed", "CustomSettings", "MidiSources",
                                           "MidiChannelList", "TooltipPanel", "MidiLearnPanel", "FrontendMacroPanel",
                                           "AudioAnalyser", "Waveform", "FilterDisplay", "DraggableFilterPanel",
                                           "MPEPanel", "AHDSRGraph", "MarkdownPanel" };
    return names;
}

juce::StringArray Tile::getOptionsForProperty (const juce::Identifier& id) const
{
    if (id == FloatingTileApi::contentTypeId)
        return getFrontendContentTypes();

    if (id == FloatingTileApi::fontId)
        return ScriptLabel::getFontNameChoices (getContent().getMainController());

    return ScriptComponent::getOptionsForProperty (id);
}

void Tile::updateDeactivatedProperties()
{
    // The same names for every component of the type: made once.
    static const juce::Identifier propertyNames[] = { "saveInPreset", "macroControl", "isPluginParameter", "min", "max", "defaultValue",
        "pluginParameterName", "text", "tooltip", "useUndoManager", "processorId", "parameterId",
        "isMetaParameter", "linkedTo", "automationID" };

    for (const auto& id : propertyNames)
        deactivatedProperties.addIfNotAlreadyThere (id);
}

juce::DynamicObject& Tile::ensureContentObject()
{
    if (auto* o = contentData.getDynamicObject())
        return *o;

    auto* o = new juce::DynamicObject();
    contentData = juce::var (o);
    return *o;
}

void Tile::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& v,
                                                     juce::NotificationType notify)
{
    using namespace FloatingTileApi;

    const bool isColour = id == bgColourId || id == textColourId || id == itemColourId || id == itemColour2Id
                          || id == itemColour3Id;

    if (id == contentTypeId || id == dataId || isColour || id == fontId || id == fontSizeId)
    {
        // Parsed outside the lock: the lock only guards the exchange. A text
        // that is refused changes nothing, and says why.
        juce::var parsed;

        if (id == dataId)
            if (const auto r = utf8::parseJson (numberText::toText (v), parsed); r.failed())
                reportScriptError (getName().toString().quoted() + ": its Data is not read: " + r.getErrorMessage());

        if (id != dataId || parsed.getDynamicObject() != nullptr)
        {
            const ReadWriteSpinLock::ScopedWriteLock sl (getValueLock());
            auto& data = ensureContentObject();

            if (id == contentTypeId)
            {
                data.setProperty (typeId, numberText::toText (v));
            }
            else if (id == dataId)
            {
                for (const auto& p : parsed.getDynamicObject()->getProperties())
                    data.setProperty (p.name, p.value);
            }
            else if (isColour)
            {
                auto colours = data.getProperty (colourDataId);

                if (colours.getDynamicObject() == nullptr)
                {
                    colours = juce::var (new juce::DynamicObject());
                    data.setProperty (colourDataId, colours);
                }

                colours.getDynamicObject()->setProperty (id == itemColourId ? itemColour1Id : id, v);
            }
            else
            {
                data.setProperty (id, v);
            }
        }
    }

    ScriptComponent::setScriptObjectPropertyWithChangeMessage (id, v, notify);
}

void Tile::setValue (const juce::var& newValue)
{
    exchangeValueQuietly (newValue);
}

void Tile::setContentData (const juce::var& data)
{
    {
        juce::var old (data);
        const ReadWriteSpinLock::ScopedWriteLock sl (getValueLock());
        std::swap (contentData, old);
    }

    if (auto* o = data.getDynamicObject())
    {
        const auto index = getPropertyIndex (FloatingTileApi::contentTypeId);
        const auto type = o->getProperty (FloatingTileApi::typeId).toString();

        // Through an empty type, so listeners always hear of a change.
        setScriptObjectProperty (index, juce::String(), juce::dontSendNotification);
        setScriptObjectProperty (index, type, juce::sendNotification);
    }
}

juce::var Tile::copyContentData() const
{
    const ReadWriteSpinLock::ScopedReadLock sl (getValueLock());
    return contentData.clone();
}

} // namespace ScriptingApi
} // namespace taiv
