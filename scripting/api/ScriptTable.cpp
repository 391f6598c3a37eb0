/*
 * Connects a script's table component to the table data it shows. The TableApi functions take
 * script values, convert them and forward to member functions; the constructor registers them
 * under the names a script calls. The points are not stored here but reached through
 * getShownData(), which can give null, so the members test it before use. Popup function and snap
 * values are plain script values held by the component, and setting one sends a property message
 * to tell listeners.
 */
#include "scripting/api/ComplexDataScriptComponent.h"
#include "core/util/CheckedNumber.h"

#include "controller/MainController.h"
#include "core/threads/LockHelpers.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/engine/FunctionObject.h"
#include "scripting/engine/InlineFunction.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

namespace taiv
{
namespace ScriptingApi
{

using TableComponent = Content::ScriptTable;

namespace TableApi
{
const juce::Identifier tableIndexId ("tableIndex"), customColoursId ("customColours"), processorId ("processorId"),
    parameterId ("parameterId");

// The cast is unchecked. It holds because the constructor below registers these wrappers on a
// table component, so the object handed in is one.
TableComponent* asTable (ApiClass* o) { return static_cast<TableComponent*> (o); }

juce::var getTableValue (ApiClass* o, const juce::var& position)
{
    return asTable (o)->getTableValue ((double) position);
}

juce::var connectToOtherTable (ApiClass* o, const juce::var& id, const juce::var& index)
{
    asTable (o)->connectToOtherTable (numberText::toText (id), checkedInt (index, -1));
    return juce::var::undefined();
}

juce::var setSnapValues (ApiClass* o, const juce::var& values)
{
    asTable (o)->setSnapValues (values);
    return juce::var::undefined();
}

juce::var setTablePopupFunction (ApiClass* o, const juce::var& f)
{
    asTable (o)->setTablePopupFunction (f);
    return juce::var::undefined();
}

// A script function comes as one of two object types. A value that holds no object gives null to
// both casts, so the answer is false.
bool isFunction (const juce::var& f)
{
    return dynamic_cast<RO::FunctionObject*> (f.getObject()) != nullptr
        || dynamic_cast<RO::InlineFunction::Object*> (f.getObject()) != nullptr;
}
} // namespace TableApi

TableComponent::ScriptTable (Content& parent, const juce::Identifier& componentName, int x, int y)
    : ComplexDataScriptComponent (parent, componentName, DataType::Table)
{
    addPropertyId (TableApi::tableIndexId);
    addPropertyId (TableApi::customColoursId);

    registerGeometry (x, y, 100, 50);
    registerDefaultValue (TableApi::tableIndexId, 0);
    registerDefaultValue (TableApi::customColoursId, 0);
    storeGeometry();

    TableComponent::updateDeactivatedProperties();

    refreshShownData();
    initInternalPropertyFromValueTreeOrDefault (TableApi::processorId);
    initInternalPropertyFromValueTreeOrDefault (TableApi::tableIndexId);
    // The refresh above ran before processorId and tableIndex were initialised; this one can see
    // their values.
    refreshShownData();

    addFunction ("getTableValue", &TableApi::getTableValue);
    addFunction ("connectToOtherTable", &TableApi::connectToOtherTable);
    addFunction ("setSnapValues", &TableApi::setSnapValues);
    addFunction ("referToData", &ComplexDataScriptComponent::referToDataMethod);
    addFunction ("setTablePopupFunction", &TableApi::setTablePopupFunction);
    addFunction ("registerAtParent", &ComplexDataScriptComponent::registerAtParentMethod);
}

TableComponent::~ScriptTable()
{
    tablePopupFunction = juce::var();
    snapValues = juce::var();
    // Makes the weak references to this component read null before the base destructors run.
    masterReference.clear();
}

juce::Identifier TableComponent::getObjectName() const
{
    static const juce::Identifier typeName ("ScriptTable");
    return typeName;
}

void TableComponent::resetValueToDefault()
{
    if (auto* table = dynamic_cast<Table*> (getShownData()))
        table->reset();
}

// A string is taken as the text form of the table and goes to the shown data, while any other type
// is stored as an ordinary component value.
void TableComponent::setValue (const juce::var& newValue)
{
    if (! newValue.isString())
    {
        ScriptComponent::setValue (newValue);
        return;
    }

    if (auto* table = getShownData())
        table->setFromString (newValue.toString());
}

void TableComponent::changed()
{
    auto* p = getContent().getProcessor();

    // The points are in the table already (the user's edit): while values
    // set here are kept (a host's restore on its way would set the table
    // over it), its text form is kept and set after what keeps it, with its
    // callback. An audio thread keeps numbers only, and makes no text.
    if (p != nullptr && p->keepsControlValuesSetHere())
    {
        auto* mc = getContent().getMainController();
        const auto onAudioThread = mc != nullptr && mc->getKillStateHandler().getCurrentThread() == MainController::KillStateHandler::AudioThread;

        if (! onAudioThread)
            if (auto* table = getShownData(); table != nullptr && p->keepChangedValue (getIndexInContent(), table->getAsString()))
                return;
    }

    // Also reached when the value was not kept: on the audio thread, without a table, or when
    // keepChangedValue() refuses it.
    if (! getContent().isInitialised())
        return;

    if (p != nullptr)
        p->controlCallback (this, ScriptComponent::getValue());
}

void TableComponent::onComplexDataEvent (EventType t, const juce::var& value)
{
    changedByAContentEdit (t, value);
}

void TableComponent::updateDeactivatedProperties()
{
    ComplexDataScriptComponent::updateDeactivatedProperties();

    // The same names for every component of the type: made once.
    static const juce::Identifier propertyNames[] = { "max", "min", "defaultValue", "textColour" };

    // The constructor calls this too, so ids are added only once however often it runs.
    for (const auto& id : propertyNames)
        deactivatedProperties.addIfNotAlreadyThere (id);
}

void TableComponent::releaseScriptReferences()
{
    ComplexDataScriptComponent::releaseScriptReferences();
    // From here on isFunction() fails for the popup function, and getTextForTablePopup() shows the
    // default text.
    tablePopupFunction = juce::var::undefined();
}

double TableComponent::getTableValue (double position)
{
    // Interpolated reading needs this table type; with other data or none the result is 0.0.
    auto* table = dynamic_cast<SampleLookupTable*> (getShownData());

    if (table == nullptr)
        return 0.0;

    // The table reads negative positions (and NaN) as its first value.
    return (double) table->getInterpolatedValue (position);
}

void TableComponent::connectToOtherTable (const juce::String& id, int index)
{
    // Through the setter, so the table is shown at once and not only after
    // the next switch of another kind.
    setScriptObjectPropertyWithChangeMessage (TableApi::processorId, id, juce::dontSendNotification);
    // The id above is set silently and this call notifies, so listeners hear once, with both
    // values in place. Notifying at the first would show the new processor with the old index.
    setScriptObjectPropertyWithChangeMessage (TableApi::tableIndexId, index, juce::sendNotification);
}

void TableComponent::setSnapValues (const juce::var& values)
{
    if (! values.isArray())
        reportScriptError ("You must call setSnapValues with an array");

    snapValues = values;
    // Snap values are a member and not a property, so the tree would send nothing by itself.
    getPropertyTree().sendPropertyChangeMessage (TableApi::parameterId);
}

// Takes a value of any type; whether it is a function is tested at each popup, under the script
// lock.
void TableComponent::setTablePopupFunction (const juce::var& f)
{
    tablePopupFunction = f;
    getPropertyTree().sendPropertyChangeMessage (TableApi::parameterId);
}

// Adds one float per entry, so positions match the script's array. Without an array the result is
// empty.
juce::Array<float> TableComponent::getSnapValuesAsFloats() const
{
    juce::Array<float> values;

    if (auto* list = snapValues.getArray())
        for (const auto& v : *list)
            values.add (checkedFloat (v, 0.0f));

    return values;
}

// Each axis picks its converter on its own. Without converters, 0.5 and 0.25 give "0.50 | 0.25".
juce::String TableComponent::getDefaultPopupText (const Table* table, float x, float y)
{
    const auto xText = table != nullptr && table->hasXTextConverter() ? table->getXValueText (x) : juce::String (x, 2);
    const auto yText = table != nullptr && table->hasYTextConverter() ? table->getYValueText (y) : juce::String (y, 2);
    return xText + " | " + yText;
}

// Rounds to whole percent: 0.456 becomes 45.6 and then "46%".
juce::String TableComponent::getCurveText (float curve)
{
    return juce::String (juce::roundToInt (curve * 100.0f)) + "%";
}

juce::String TableComponent::getTextForTablePopup (float x, float y)
{
    // Asked on the message thread while the user drags: a compile or a long
    // task that holds the lock gets a short try, and the default text shows.
    // The function and the engine, which a compile replaces, are read within.
    std::optional<LockHelpers::ScopedLockByType> sl;

    // The lock is tried first, so tablePopupFunction is read only while it is held. It stays held
    // in sl through the script call, until this function returns.
    if (LockHelpers::holdScriptLockWithin (getContent().getMainController(), sl, LockHelpers::ScopedScriptStep::longestPauseMs)
        && TableApi::isFunction (tablePopupFunction))
    {
        auto* jp = dynamic_cast<JavascriptProcessor*> (getContent().getProcessor());

        if (jp != nullptr && jp->getScriptEngine() != nullptr)
        {
            juce::var args[2] = { (double) x, (double) y };
            auto result = juce::Result::ok();
            const auto text = jp->getScriptEngine()->invokeFunctionObject (
                tablePopupFunction, juce::var::NativeFunctionArgs (juce::var (this), args, 2), &result);

            // A script error ends in the default text below, as do a missed lock, a value that is
            // no function and a missing engine.
            if (result.wasOk())
                return numberText::toText (text);
        }
    }

    return getDefaultPopupText (dynamic_cast<Table*> (getShownData()), x, y);
}

} // namespace ScriptingApi
} // namespace taiv
