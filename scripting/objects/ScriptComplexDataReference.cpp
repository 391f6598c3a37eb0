#include "scripting/objects/ScriptComplexDataReference.h"

#include "modules/Processor.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

namespace taiv::ScriptingObjects
{

namespace
{
using V = const juce::var&;

ScriptComplexDataReferenceBase* asReference (ApiClass* o) { return static_cast<ScriptComplexDataReferenceBase*> (o); }
ScriptTableData* asTable (ApiClass* o) { return static_cast<ScriptTableData*> (o); }
ScriptSliderPackData* asPack (ApiClass* o) { return static_cast<ScriptSliderPackData*> (o); }
ScriptAudioFile* asAudio (ApiClass* o) { return static_cast<ScriptAudioFile*> (o); }

float clamped01 (const juce::var& v)
{
    const auto f = v.isVoid() || v.isUndefined() ? 0.0f : (float) v;
    return std::isfinite (f) ? juce::jlimit (0.0f, 1.0f, f) : 0.0f;
}
} // namespace

ScriptComplexDataReferenceBase::ScriptComplexDataReferenceBase (ProcessorWithScriptingContent* owner, int slotIndex,
                                                                DataType type, snex::ExternalDataHolder* explicitHolder)
    : ConstScriptingObject (owner, 0),
      displayCallback (owner, {}, 1),
      contentCallback (owner, {}, 1),
      dataType (type),
      index (slotIndex)
{
    auto* h = explicitHolder;

    if (h == nullptr && owner != nullptr)
        h = dynamic_cast<snex::ExternalDataHolder*> (&owner->getOwnerProcessor());

    holder = h;

    if (h != nullptr)
        listenTo (h->getComplexBaseType (type, slotIndex));
}

ScriptComplexDataReferenceBase::~ScriptComplexDataReferenceBase()
{
    if (auto* d = dataObject.get())
        d->getUpdater().removeEventListener (this);

    masterReference.clear();
}

juce::Identifier ScriptComplexDataReferenceBase::getObjectName() const
{
    return juce::Identifier (snex::ExternalData::getDataTypeName (dataType));
}

void ScriptComplexDataReferenceBase::listenTo (ComplexDataUIBase* newObject)
{
    if (auto* old = dataObject.get())
        old->getUpdater().removeEventListener (this);

    dataObject = newObject;

    if (newObject != nullptr)
        newObject->getUpdater().addEventListener (this);
}

void ScriptComplexDataReferenceBase::onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, const juce::var& value)
{
    // Never script code here: this may be an audio or the message thread.
    juce::var arg (value);

    if (t == ComplexDataUIUpdaterBase::EventType::DisplayValue && displayCallback.isCallable())
    {
        displayCallback.call (&arg, 1);
        return;
    }

    if (contentCallback.isCallable())
        contentCallback.call (&arg, 1);
}

void ScriptComplexDataReferenceBase::setCallback (WeakCallbackHolder& target, const juce::var& f)
{
    WeakCallbackHolder candidate (getScriptProcessor(), f, 1);

    if (candidate.getFunction() == nullptr)
        return;

    target = std::move (candidate);
    target.bindThisObject (this);
    target.keepFunctionAlive();
}

void ScriptComplexDataReferenceBase::setDisplayCallback (const juce::var& f) { setCallback (displayCallback, f); }
void ScriptComplexDataReferenceBase::setContentCallback (const juce::var& f) { setCallback (contentCallback, f); }

float ScriptComplexDataReferenceBase::getCurrentlyDisplayedIndex() const noexcept
{
    auto* d = dataObject.get();
    return d != nullptr ? d->getUpdater().getLastDisplayValue() : 0.0f;
}

void ScriptComplexDataReferenceBase::linkTo (const juce::var& other)
{
    auto* o = dynamic_cast<ScriptComplexDataReferenceBase*> (other.getObject());

    if (o == nullptr || o->dataType != dataType)
        return;

    auto* own = holder.get();
    auto* otherHolder = o->holder.get();

    if (own == nullptr || otherHolder == nullptr || otherHolder->getComplexBaseType (dataType, o->index) == nullptr)
        return;

    if (auto* old = dataObject.get())
        old->getUpdater().removeEventListener (this);

    dataObject = nullptr;
    own->linkTo (dataType, *otherHolder, o->index, index);
    listenTo (own->getComplexBaseType (dataType, index));
}

void ScriptComplexDataReferenceBase::addCallbackFunctions()
{
    addFunction ("setDisplayCallback", [] (ApiClass* o, V f) -> juce::var { asReference (o)->setDisplayCallback (f); return {}; });
    addFunction ("setContentCallback", [] (ApiClass* o, V f) -> juce::var { asReference (o)->setContentCallback (f); return {}; });
}

void ScriptComplexDataReferenceBase::addDisplayedIndexFunction()
{
    addFunction ("getCurrentlyDisplayedIndex", [] (ApiClass* o) -> juce::var
    {
        return (double) asReference (o)->getCurrentlyDisplayedIndex();
    });
}

void ScriptComplexDataReferenceBase::addLinkFunction()
{
    addFunction ("linkTo", [] (ApiClass* o, V other) -> juce::var { asReference (o)->linkTo (other); return {}; });
}

//==============================================================================
ScriptTableData::ScriptTableData (ProcessorWithScriptingContent* owner, int index, snex::ExternalDataHolder* holder)
    : ScriptComplexDataReferenceBase (owner, index, DataType::Table, holder)
{
    addFunction ("reset", [] (ApiClass* o) -> juce::var
    {
        if (auto* t = asTable (o)->getTable())
            t->reset();

        return {};
    });
    addFunction ("addTablePoint", [] (ApiClass* o, V x, V y) -> juce::var
    {
        if (auto* t = asTable (o)->getTable())
            t->addTablePoint ((float) x, (float) y);

        return {};
    });
    addFunction ("setTablePoint", [] (ApiClass* o, V i, V x, V y, V c) -> juce::var
    {
        if (auto* t = asTable (o)->getTable())
            t->setTablePoint ((int) i, (float) x, (float) y, (float) c);

        return {};
    });
    addFunction ("getTableValueNormalised", [] (ApiClass* o, V x) -> juce::var
    {
        return (double) asTable (o)->getTableValueNormalised ((double) x);
    });
    addDisplayedIndexFunction();
    addCallbackFunctions();
    addFunction ("setTablePointsFromArray", [] (ApiClass* o, V points) -> juce::var
    {
        asTable (o)->setTablePointsFromArray (points);
        return {};
    });
    addFunction ("getTablePointsAsArray", [] (ApiClass* o) -> juce::var { return asTable (o)->getTablePointsAsArray(); });
    addLinkFunction();
}

float ScriptTableData::getTableValueNormalised (double input)
{
    auto* t = dynamic_cast<SampleLookupTable*> (getDataObject());

    if (t == nullptr)
        return 0.0f;

    return t->getInterpolatedValue ((double) (float) input);
}

void ScriptTableData::setTablePointsFromArray (const juce::var& points)
{
    auto* t = getTable();

    if (t == nullptr || ! points.isArray())
        return;

    juce::Array<Table::GraphPoint> list;

    for (const auto& p : *points.getArray())
        if (auto* a = p.getArray())
            list.add ({ clamped01 ((*a)[0]), clamped01 ((*a)[1]), clamped01 ((*a)[2]) });

    if (list.size() < 2)
        return;

    list.getReference (0).x = 0.0f;
    list.getReference (list.size() - 1).x = 1.0f;
    t->setGraphPoints (list, list.size(), true);
}

juce::var ScriptTableData::getTablePointsAsArray() const
{
    auto* t = getTable();

    if (t == nullptr)
        return {};

    juce::Array<juce::var> result;

    for (const auto& p : t->getGraphPoints())
        result.add (juce::Array<juce::var> { p.x, p.y, p.curve });

    return result;
}

//==============================================================================
ScriptSliderPackData::ScriptSliderPackData (ProcessorWithScriptingContent* owner, int index, snex::ExternalDataHolder* holder)
    : ScriptComplexDataReferenceBase (owner, index, DataType::SliderPack, holder)
{
    addFunction ("setValue", [] (ApiClass* o, V i, V v) -> juce::var
    {
        if (auto* s = asPack (o)->getSliderPack())
            s->setValue ((int) i, (float) v, juce::sendNotification, false);

        return {};
    });
    addFunction ("setNumSliders", [] (ApiClass* o, V n) -> juce::var
    {
        if (auto* s = asPack (o)->getSliderPack())
            s->setNumSliders ((int) n);

        return {};
    });
    addFunction ("getValue", [] (ApiClass* o, V i) -> juce::var
    {
        auto* s = asPack (o)->getSliderPack();
        return s != nullptr ? (double) s->getValue ((int) i) : 0.0;
    });
    addFunction ("getNumSliders", [] (ApiClass* o) -> juce::var
    {
        auto* s = asPack (o)->getSliderPack();
        return s != nullptr ? s->getNumSliders() : 0;
    });
    addFunction ("setRange", [] (ApiClass* o, V mn, V mx, V step) -> juce::var
    {
        if (auto* s = asPack (o)->getSliderPack())
            s->setRange ((double) mn, juce::jmax ((double) mn, (double) mx), (double) step);

        return {};
    });
    addDisplayedIndexFunction();
    addCallbackFunctions();
    addLinkFunction();
}

//==============================================================================
ScriptAudioFile::ScriptAudioFile (ProcessorWithScriptingContent* owner, int index, snex::ExternalDataHolder* holder)
    : ScriptComplexDataReferenceBase (owner, index, DataType::AudioFile, holder)
{
    addFunction ("setRange", [] (ApiClass* o, V start, V end) -> juce::var
    {
        asAudio (o)->setRange ((int) start, (int) end);
        return {};
    });
    addFunction ("loadFile", [] (ApiClass* o, V reference) -> juce::var
    {
        if (auto* b = asAudio (o)->getBuffer())
            b->setFromString (reference.toString());

        return {};
    });
    addFunction ("getContent", [] (ApiClass* o) -> juce::var { return asAudio (o)->getContent(); });
    addFunction ("update", [] (ApiClass* o) -> juce::var
    {
        if (auto* b = asAudio (o)->getBuffer())
            b->getUpdater().sendEvent (ComplexDataUIUpdaterBase::EventType::ContentEdit, -1, juce::sendNotificationAsync);

        return {};
    });
    addFunction ("getNumSamples", [] (ApiClass* o) -> juce::var
    {
        auto* b = asAudio (o)->getBuffer();
        return b != nullptr ? b->getBuffer().getNumSamples() : 0;
    });
    addFunction ("getSampleRate", [] (ApiClass* o) -> juce::var
    {
        auto* b = asAudio (o)->getBuffer();
        return b != nullptr ? b->getSampleRate() : 0.0;
    });
    addDisplayedIndexFunction();
    addCallbackFunctions();
    addLinkFunction();
}

void ScriptAudioFile::setRange (int start, int end)
{
    auto* b = getBuffer();

    if (b == nullptr)
        return;

    const auto& current = b->getBuffer();

    if (current.getNumChannels() == 0)
    {
        b->setFromString ({});
        return;
    }

    start = juce::jmax (0, start);
    end = juce::jmin (end, current.getNumSamples());

    if (start == end)
    {
        b->setFromString ({});
        return;
    }

    b->setRange ({ start, juce::jmax (start, end) });
}

juce::var ScriptAudioFile::getContent() const
{
    juce::Array<juce::var> channels;

    if (auto* b = getBuffer())
    {
        auto& current = const_cast<juce::AudioBuffer<float>&> (b->getBuffer());

        for (int c = 0; c < current.getNumChannels(); ++c)
            channels.add (juce::var (new juce::VariantBuffer (current.getWritePointer (c), current.getNumSamples())));
    }

    return channels;
}

} // namespace taiv::ScriptingObjects
