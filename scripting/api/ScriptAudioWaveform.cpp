/*
 * Lets a script show an audio file's buffer, its own or a module's, and read the part of it in
 * use. The constructor lists the property ids and their defaults first, then puts the stored
 * module and sample index through the property setter, and adds the script methods last. The
 * buffer is not kept here: range reads, restore and reset each ask for the shown data again, so
 * they follow the component when it shows other data. Without an audio buffer the range reads as 0
 * to 0, and restore and reset leave it at that.
 */
#include "scripting/api/ComplexDataScriptComponent.h"

#include "core/valuetree/NumericProperty.h"
#include "modules/ModuleTreeQueries.h"
#include "modules/ModuleTreeWalker.h"
#include "sampler/ModulatorSampler.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

namespace taiv
{
namespace ScriptingApi
{

using WaveformComponent = Content::ScriptAudioWaveform;

namespace WaveformApi
{
const juce::Identifier itemColour3Id ("itemColour3"), opaqueId ("opaque"), showLinesId ("showLines"),
    showFileNameId ("showFileName"), sampleIndexId ("sampleIndex"), enableRangeId ("enableRange"),
    processorId ("processorId"), rangeStartId ("rangeStart"), rangeEndId ("rangeEnd"), fileNameId ("fileName"),
    dataId ("data");

WaveformComponent* asWaveform (ApiClass* o) { return static_cast<WaveformComponent*> (o); }

juce::var getRangeStart (ApiClass* o) { return asWaveform (o)->getRangeStart(); }
juce::var getRangeEnd (ApiClass* o) { return asWaveform (o)->getRangeEnd(); }
} // namespace WaveformApi

WaveformComponent::ScriptAudioWaveform (Content& parent, const juce::Identifier& componentName, int x, int y)
    : ComplexDataScriptComponent (parent, componentName, DataType::AudioFile)
{
    // The ids come before anything that sets a property, because the setters work by index and do
    // nothing for an index outside the list.
    for (auto* id : { &WaveformApi::itemColour3Id, &WaveformApi::opaqueId, &WaveformApi::showLinesId, &WaveformApi::showFileNameId, &WaveformApi::sampleIndexId, &WaveformApi::enableRangeId })
        addPropertyId (*id);

    registerGeometry (x, y, 200, 100);
    registerDefaultValue (WaveformApi::itemColour3Id, 0x22FFFFFF);
    // A colour with an alpha of 0x80 or more does not fit a signed 32-bit int: 0xFF555555 is
    // 4283782485, above 2147483647. The cast keeps it a positive number; 0x22FFFFFF above fits
    // without one.
    registerDefaultValue ("bgColour", (juce::int64) 0xFF555555);
    registerDefaultValue ("itemColour2", (juce::int64) 0xFFCCCCCC);
    registerDefaultValue ("itemColour", (juce::int64) 0xA2181818);
    registerDefaultValue (WaveformApi::opaqueId, true);
    registerDefaultValue (WaveformApi::showLinesId, false);
    registerDefaultValue (WaveformApi::showFileNameId, true);
    registerDefaultValue (WaveformApi::sampleIndexId, -1);
    registerDefaultValue (WaveformApi::enableRangeId, true);
    storeGeometry();

    WaveformComponent::updateDeactivatedProperties();

    // A rebuilt waveform finds its module again, as tables and packs do;
    // otherwise it would show its own buffer until a script named it anew.
    refreshShownData();
    // This passes the stored value, or else the registered default, through the property setter,
    // so it has to follow the defaults above: a tree without "sampleIndex" passes -1.
    initInternalPropertyFromValueTreeOrDefault (WaveformApi::processorId);
    initInternalPropertyFromValueTreeOrDefault (WaveformApi::sampleIndexId);
    refreshShownData();

    addFunction ("referToData", &ComplexDataScriptComponent::referToDataMethod);
    addFunction ("getRangeStart", &WaveformApi::getRangeStart);
    addFunction ("getRangeEnd", &WaveformApi::getRangeEnd);
    addFunction ("registerAtParent", &ComplexDataScriptComponent::registerAtParentMethod);
}

WaveformComponent::~ScriptAudioWaveform()
{
    // Weak references read null from here on, before this class's members and bases are destroyed.
    masterReference.clear();
}

juce::Identifier WaveformComponent::getObjectName() const
{
    static const juce::Identifier typeName ("ScriptAudioWaveform");
    return typeName;
}

MultiChannelAudioBuffer* WaveformComponent::getShownBuffer() const
{
    // The cast gives null for no data as well as for data of another kind, so callers check one
    // pointer for both.
    return dynamic_cast<MultiChannelAudioBuffer*> (getShownData());
}

int WaveformComponent::getRangeStart() const
{
    auto* buffer = getShownBuffer();
    return buffer != nullptr ? buffer->getCurrentRange().getStart() : 0;
}

int WaveformComponent::getRangeEnd() const
{
    auto* buffer = getShownBuffer();
    return buffer != nullptr ? buffer->getCurrentRange().getEnd() : 0;
}

void WaveformComponent::restoreFromValueTree (const juce::ValueTree& v)
{
    // The base goes first and the buffer is asked for afterwards, so the range below is set on
    // what the component shows once the base is done.
    ComplexDataScriptComponent::restoreFromValueTree (v);

    auto* buffer = getShownBuffer();

    if (buffer == nullptr)
        return;

    // Older states name the file in "fileName".
    if (v.hasProperty (WaveformApi::fileNameId) && ! v.hasProperty (WaveformApi::dataId))
        buffer->setFromString (v.getProperty (WaveformApi::fileNameId).toString());

    // An end before the start gives an empty range: start 1000 and end 400 become 1000 to 1000. A
    // state without the two numbers gives 0 to 0.
    const auto start = checkedInt (v.getProperty (WaveformApi::rangeStartId), 0);
    const auto end = checkedInt (v.getProperty (WaveformApi::rangeEndId), 0);
    buffer->setRange ({ start, juce::jmax (start, end) });
}

juce::StringArray WaveformComponent::getOptionsForProperty (const juce::Identifier& id) const
{
    if (id != WaveformApi::processorId)
        return ScriptComponent::getOptionsForProperty (id);

    auto options = ComplexDataScriptComponent::getOptionsForProperty (id);

    if (auto* p = getContent().getProcessor())
    {
        auto* owner = &p->getOwnerProcessor();
        // The search starts at the parent found for the script's module, so samplers beside that
        // module are listed too; without a parent it starts at the module itself.
        auto* synth = ModuleTreeQueries::findParentProcessor (owner, true);
        ModuleTreeWalker<ModulatorSampler> walker (synth != nullptr ? synth : owner);

        while (auto* sampler = walker.getNextProcessor())
            options.add (sampler->getId());
    }

    return options;
}

void WaveformComponent::resetValueToDefault()
{
    // The reset acts on the shown buffer and leaves the component's own value alone.
    if (auto* buffer = getShownBuffer())
        buffer->setFromString ({});
}

void WaveformComponent::updateDeactivatedProperties()
{
    ComplexDataScriptComponent::updateDeactivatedProperties();

    // The same names for every component of the type: made once.
    static const juce::Identifier propertyNames[] = { "text", "min", "max", "defaultValue", "macroControl" };

    // Adding a name twice has no effect, so this may run again. It has to: when a link ends,
    // setLinkTarget takes "min", "max" and "macroControl" off the list and calls this to put them
    // back.
    for (const auto& id : propertyNames)
        deactivatedProperties.addIfNotAlreadyThere (id);
}

} // namespace ScriptingApi
} // namespace taiv
