#include "scripting/api/ComplexDataScriptComponent.h"

#include "controller/MainController.h"
#include "core/threads/KillStateHandler.h"
#include "core/valuetree/NumericProperty.h"
#include "modules/ModuleTreeQueries.h"
#include "modules/ProcessorWithDynamicExternalData.h"
#include "sampler/ModulatorSampler.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/objects/ScriptComplexDataReference.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

namespace taiv
{
namespace ScriptingApi
{

using CDC = Content::ComplexDataScriptComponent;

namespace ComplexDataIds
{
static const juce::Identifier processorId ("processorId"), data ("data");
} // namespace ComplexDataIds

namespace
{
/** The own object: set up as the script processor sets up its objects (pooled
    updater, undo manager, audio-file provider); without one, a bare object
    that reads absolute paths. */
ComplexDataUIBase* createOwnDataObject (Content& content, snex::ExternalData::DataType t)
{
    if (auto* p = content.getProcessor())
        if (auto* holder = dynamic_cast<ProcessorWithExternalData*> (&p->getOwnerProcessor()))
            if (auto* created = holder->createDataObject (t))
                return created;

    auto* created = snex::ExternalData::create (t);

    if (auto* af = dynamic_cast<MultiChannelAudioBuffer*> (created))
        af->setProvider (new AbsoluteFileDataProvider());

    if (auto* mc = content.getMainController(); mc != nullptr && created != nullptr)
    {
        created->setGlobalUIUpdater (mc->getGlobalUIUpdater());
        created->setUndoManager (mc->getControlUndoManager());
    }

    return created;
}
} // namespace

CDC::ComplexDataScriptComponent (Content& parent, const juce::Identifier& componentName, DataType type)
    : ScriptComponent (parent, componentName),
      dataType (type),
      ownData (createOwnDataObject (parent, type))
{
    // Until the type has its data-index property the own object is all there is.
    jassert (ownData != nullptr);
    shownData = ownData.get();
}

CDC::~ComplexDataScriptComponent()
{
    if (auto* shown = shownData.get())
        shown->getUpdater().removeEventListener (this);

    ComplexDataScriptComponent::masterReference.clear();
}

//==============================================================================
ComplexDataUIBase* CDC::resolveShownData (DataType t)
{
    if (t != dataType)
        return nullptr;

    auto* holder = borrowedHolder.get();

    if (holder == nullptr)
    {
        // A sampler holds group-fade tables, not audio: a waveform connected
        // to it keeps its own buffer (its wrapper shows the sampler's sounds).
        if (dataType == DataType::AudioFile && dynamic_cast<ModulatorSampler*> (getConnectedProcessor()) != nullptr)
            return ownData.get();

        holder = dynamic_cast<snex::ExternalDataHolder*> (getConnectedProcessor());
    }

    if (holder != nullptr)
        return holder->getComplexBaseType (dataType, getDataIndex());

    return ownData.get();
}

void CDC::refreshShownData()
{
    auto* newData = resolveShownData (dataType);

    if (auto* old = shownData.get())
        old->getUpdater().removeEventListener (this);

    shownData = newData;

    if (newData != nullptr)
        newData->getUpdater().addEventListener (this);

    sourceWatcher.setNewSource (newData);

    // What it shows is what a state saves, whoever edits it.
    saveProperties();
}

void CDC::fillSavedValue (SavedValue& s) const
{
    // The own object is held with the entry; another holder's (a module,
    // another component) goes with its holder, and a reader finds it only
    // while it lives. Either is read as it is, whoever edited it.
    auto* shown = shownData.get();

    if (shown != nullptr && shown == ownData.get())
        s.ownData = ownData;
    else
        s.otherData = shownData;
}

int CDC::getDataIndex() const
{
    return checkedInt (getScriptObjectProperty (getIndexPropertyIndex()), 0);
}

Table* CDC::getTable (int)
{
    return dataType == DataType::Table ? dynamic_cast<Table*> (resolveShownData (dataType)) : nullptr;
}

SliderPackData* CDC::getSliderPack (int)
{
    return dataType == DataType::SliderPack ? dynamic_cast<SliderPackData*> (resolveShownData (dataType)) : nullptr;
}

MultiChannelAudioBuffer* CDC::getAudioFile (int)
{
    return dataType == DataType::AudioFile ? dynamic_cast<MultiChannelAudioBuffer*> (resolveShownData (dataType))
                                           : nullptr;
}

//==============================================================================
void CDC::restoreFromValueTree (const juce::ValueTree& v)
{
    ScriptComponent::restoreFromValueTree (v);

    // A text the object does not take leaves it as it was.
    if (auto* shown = shownData.get())
        shown->setFromString (v.getProperty (ComplexDataIds::data, juce::String()).toString());
}

juce::StringArray CDC::getOptionsForProperty (const juce::Identifier& id) const
{
    if (id != ComplexDataIds::processorId)
        return ScriptComponent::getOptionsForProperty (id);

    auto* p = getContent().getProcessor();

    if (p == nullptr)
        return {};

    auto* owner = &p->getOwnerProcessor();
    auto* synth = ModuleTreeQueries::findParentProcessor (owner, true);
    return ModuleTreeQueries::getIdsOfProcessorsWithData (synth != nullptr ? synth : owner, dataType);
}

void CDC::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& value,
                                                    juce::NotificationType notify)
{
    ScriptComponent::setScriptObjectPropertyWithChangeMessage (id, value, notify);

    if (id == ComplexDataIds::processorId || id == getPropertyIds()[getIndexPropertyIndex()])
        refreshShownData();
}

void CDC::updateDeactivatedProperties()
{
    // The same names for every component of the type: made once.
    static const juce::Identifier propertyNames[] = { "macroControl", "parameterId", "linkedTo", "isMetaParameter", "isPluginParameter",
        "pluginParameterName", "automationID" };

    for (const auto& id : propertyNames)
        deactivatedProperties.addIfNotAlreadyThere (id);
}

void CDC::changedByAContentEdit (EventType t, const juce::var& value)
{
    if (t != EventType::ContentEdit)
        return;

    ScriptComponent::setValue (checkedInt (value, -1));

    // Delivered by the data's updater: a script's set or a restore as well
    // as the user's edit, so the host's session is not marked for it.
    const ProcessorWithScriptingContent::ScopedNoUsersEdit notTheUsers;
    changed();
}

//==============================================================================
bool CDC::wouldReferToItself (snex::ExternalDataHolder* candidate) const
{
    auto* next = candidate;

    for (int depth = 0; next != nullptr && depth < maxReferralDepth; ++depth)
    {
        if (next == static_cast<const snex::ExternalDataHolder*> (this))
            return true;

        auto* component = dynamic_cast<ComplexDataScriptComponent*> (next);
        next = component != nullptr ? component->borrowedHolder.get() : nullptr;
    }

    // A chain this long is treated as one that comes back.
    return next != nullptr;
}

void CDC::referToData (const juce::var& data)
{
    if (auto* reference = dynamic_cast<ScriptingObjects::ScriptComplexDataReferenceBase*> (data.getObject()))
    {
        if (reference->getDataType() != dataType)
            reportScriptError ("Data Type mismatch");

        if (wouldReferToItself (reference->getHolder()))
        {
            reportScriptError ("referToData: the data refers back to this component");
            return;
        }

        borrowedHolder = reference->getHolder();
        setScriptObjectPropertyWithChangeMessage (getPropertyIds()[getIndexPropertyIndex()], reference->getIndex(),
                                                  juce::sendNotification);
        refreshShownData();
        return;
    }

    if (auto* other = dynamic_cast<ComplexDataScriptComponent*> (data.getObject()))
    {
        if (other->dataType != dataType)
            reportScriptError ("Data Type mismatch");

        if (wouldReferToItself (other))
        {
            reportScriptError ("referToData: the data refers back to this component");
            return;
        }

        borrowedHolder = static_cast<snex::ExternalDataHolder*> (other);
        refreshShownData();
        return;
    }

    if ((data.isInt() || data.isInt64()) && (juce::int64) data == -1)
    {
        borrowedHolder = nullptr;
        refreshShownData();
    }
}

juce::var CDC::registerAtParent (int index)
{
    auto* p = getContent().getProcessor();
    auto* holder = p != nullptr ? dynamic_cast<ProcessorWithDynamicExternalData*> (&p->getOwnerProcessor()) : nullptr;

    if (holder == nullptr)
        return juce::var::undefined();

    // The own object has to sit at exactly this index, or the script and its
    // networks would read another object than the one the user edits.
    if (! holder->setExternalObject (dataType, index, ownData.get()))
    {
        reportScriptError ("registerAtParent: the index must be between 0 and "
                           + juce::String (ProcessorWithDynamicExternalData::maxObjectIndex - 1));
        return juce::var::undefined();
    }

    borrowedHolder = static_cast<snex::ExternalDataHolder*> (holder);
    setScriptObjectProperty (getIndexPropertyIndex(), index, juce::sendNotification);
    refreshShownData();

    switch (dataType)
    {
        case DataType::Table: return new ScriptingObjects::ScriptTableData (p, index);
        case DataType::SliderPack: return new ScriptingObjects::ScriptSliderPackData (p, index);
        case DataType::AudioFile: return new ScriptingObjects::ScriptAudioFile (p, index);
        case DataType::FilterCoefficients:
        case DataType::DisplayBuffer:
        case DataType::numDataTypes:
        case DataType::ConstantLookup:
        default: return juce::var::undefined();
    }
}

juce::var CDC::referToDataMethod (ApiClass* o, const juce::var& data)
{
    static_cast<CDC*> (o)->referToData (data);
    return juce::var::undefined();
}

juce::var CDC::registerAtParentMethod (ApiClass* o, const juce::var& index)
{
    return static_cast<CDC*> (o)->registerAtParent (checkedInt (index, -1));
}

} // namespace ScriptingApi
} // namespace taiv
