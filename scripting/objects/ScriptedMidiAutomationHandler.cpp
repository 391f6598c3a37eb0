/*
 * Gives scripts access to the controller's MIDI automation: they can read and replace the
 * assignments as arrays of objects, set options and names, and be told about changes. The
 * constructor fetches the automation handler and registers as its change listener, and the script
 * methods forward to that handler after converting their arguments. A change travels back through
 * changeListenerCallback to the one stored update function. Without a main controller the handler
 * stays null and the forwarding methods do nothing.
 */
#include "scripting/objects/ScriptedMidiAutomationHandler.h"

#include "controller/MainController.h"
#include "core/util/CheckedNumber.h"
#include "core/valuetree/TreeConversion.h"
#include "modules/MidiControllerAutomationHandler.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

namespace taiv::ScriptingObjects
{

namespace
{
ScriptedMidiAutomationHandler* asHandler (ApiClass* o) { return static_cast<ScriptedMidiAutomationHandler*> (o); }
} // namespace

ScriptedMidiAutomationHandler::ScriptedMidiAutomationHandler (ProcessorWithScriptingContent* owner)
    : ConstScriptingObject (owner, 0),
      updateCallback (owner, {}, 0)
{
    // Joining the change list here must be matched by the removal in the destructor, as the list
    // belongs to the automation handler.
    if (auto* mc = getScriptMainController())
    {
        handler = &mc->getMidiControllerAutomationHandler();
        handler->addChangeListener (this);
    }

    using V = const juce::var&;

    addFunction ("getAutomationDataObject", [] (ApiClass* o) -> juce::var { return asHandler (o)->getAutomationDataObject(); });
    addFunction ("setAutomationDataFromObject", [] (ApiClass* o, V d) -> juce::var
    {
        asHandler (o)->setAutomationDataFromObject (d);
        return {};
    });
    addFunction ("setControllerNumbersInPopup", [] (ApiClass* o, V n) -> juce::var
    {
        asHandler (o)->setControllerNumbersInPopup (n);
        return {};
    });
    addFunction ("setExclusiveMode", [] (ApiClass* o, V b) -> juce::var
    {
        if (auto* h = asHandler (o)->getHandler())
            h->setExclusiveMode ((bool) b);

        return {};
    });
    addFunction ("setUpdateCallback", [] (ApiClass* o, V f) -> juce::var { asHandler (o)->setUpdateCallback (f); return {}; });
    addFunction ("setConsumeAutomatedControllers", [] (ApiClass* o, V b) -> juce::var
    {
        if (auto* h = asHandler (o)->getHandler())
            h->setConsumeAutomatedControllers ((bool) b);

        return {};
    });
    addFunction ("setControllerNumberNames", [] (ApiClass* o, V name, V names) -> juce::var
    {
        asHandler (o)->setControllerNumberNames (name, names);
        return {};
    });
}

ScriptedMidiAutomationHandler::~ScriptedMidiAutomationHandler()
{
    // Leaves the change list before the callback is cleared, so that no further change is reported
    // to an object being destroyed.
    if (handler != nullptr)
        handler->removeChangeListener (this);

    updateCallback.clear();
    masterReference.clear();
}

juce::Identifier ScriptedMidiAutomationHandler::getObjectName() const
{
    static const juce::Identifier name ("MidiAutomationHandler");
    return name;
}

juce::var ScriptedMidiAutomationHandler::getAutomationDataObject() const
{
    juce::Array<juce::var> result;

    if (handler == nullptr)
        return result;

    // Each child of the exported tree becomes one object with the child's properties, so the array
    // keeps the order of the tree.
    for (const auto& child : handler->exportAsValueTree())
    {
        juce::var entry (new juce::DynamicObject());
        TreeConversion::copyTreePropertiesToObject (child, entry);
        result.add (entry);
    }

    return result;
}

void ScriptedMidiAutomationHandler::setAutomationDataFromObject (const juce::var& data)
{
    // The two names are the type of the root and of each child in the tree built from the array.
    if (handler != nullptr)
        handler->restoreFromValueTree (TreeConversion::objectArrayToTree (data, "MidiAutomation", "Controller"));
}

void ScriptedMidiAutomationHandler::setControllerNumbersInPopup (const juce::var& numbers)
{
    if (handler == nullptr)
        return;

    juce::BigInteger bits;

    // Numbers outside 0 to 127 are skipped and duplicates fall on the same bit: [7, 7, 200] sets
    // bit 7 alone. A value that is no array leaves the set empty, and the empty set is still
    // passed on.
    if (auto* list = numbers.getArray())
        for (const auto& n : *list)
            if (const auto number = checkedInt (n, -1); juce::isPositiveAndBelow (number, 128))
                bits.setBit (number);

    handler->setControllerNumbersInPopup (bits);
}

void ScriptedMidiAutomationHandler::setUpdateCallback (const juce::var& f)
{
    // Tested as a separate holder first, so a value that is no function leaves the present
    // callback in place.
    WeakCallbackHolder candidate (getScriptProcessor(), f, 0);

    if (candidate.getFunction() == nullptr)
        return;

    updateCallback = std::move (candidate);
    // Has to come after the move, since it acts on the holder that is now stored.
    updateCallback.keepFunctionAlive();
    updateCallback.bindThisObject (this);
}

void ScriptedMidiAutomationHandler::setControllerNumberNames (const juce::var& name, const juce::var& names)
{
    if (handler == nullptr)
        return;

    juce::StringArray list;

    // Each entry is turned into text and keeps its position. Anything but an array gives an empty
    // list, which is still handed on.
    if (auto* a = names.getArray())
        for (const auto& n : *a)
            list.add (numberText::toText (n));

    handler->setControllerNumberNames (numberText::toText (name), list);
}

void ScriptedMidiAutomationHandler::changeListenerCallback (SafeChangeBroadcaster*)
{
    // Changes can arrive before a script has set a function, and are then ignored. The function
    // gets no arguments and has to fetch the data itself.
    if (updateCallback.isCallable())
        updateCallback.call (nullptr, 0);
}

} // namespace taiv::ScriptingObjects
