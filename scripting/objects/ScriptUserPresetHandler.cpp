/*
 * Connects script functions to the loading and saving of user presets and to the custom automation
 * slots. The constructor joins the listener list of the controller's preset handler, which then
 * calls the overrides at the end of the class to run the stored script functions. Automation
 * values take a separate path: updateAutomationValues sets them directly or through an undo
 * action, and both ways end in setAutomationValues. A script has to switch on the custom data
 * model before it can define slots, and a slot has to exist before a callback can be attached to
 * it.
 */
#include "scripting/objects/ScriptUserPresetHandler.h"

#include "controller/MainController.h"
#include "core/ProductInfo.h"
#include "core/threads/ListenerDelivery.h"
#include "core/util/CheckedNumber.h"
#include "scripting/objects/ObjectDebugInformationWithCustomName.h"
#include "scripting/objects/PresetJson.h"
#include "scripting/objects/ScriptFile.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

namespace taiv
{

namespace
{
// The cast is unchecked. It relies on the method table being used by handlers of this class only.
ScriptUserPresetHandler* asHandler (ApiClass* o) { return static_cast<ScriptUserPresetHandler*> (o); }

// Three version numbers that start at zero and stay there unless the text has exactly three parts.
struct Version
{
    int major = 0, minor = 0, patch = 0;

    explicit Version (juce::String text)
    {
        // Drops the letter wherever it stands, so "v1.2.3" and "1.2.3" both give 1, 2 and 3.
        text = text.removeCharacters ("vV");
        const auto parts = juce::StringArray::fromTokens (text, ".", "");

        // Text such as "1.2" has two parts and therefore counts as 0.0.0.
        if (parts.size() != 3)
            return;

        major = numberText::readInt (parts[0]);
        minor = numberText::readInt (parts[1]);
        patch = numberText::readInt (parts[2]);
    }

    // The first part that differs decides, compared as a number: 1.10.0 is above 1.9.5 because 10
    // is above 9, and the patch is not looked at. Equal versions give false.
    bool operator> (const Version& o) const noexcept
    {
        if (major != o.major)
            return major > o.major;

        if (minor != o.minor)
            return minor > o.minor;

        return patch > o.patch;
    }
};

/** A holder for a script function, or none for any other value. */
bool isScriptFunction (ProcessorWithScriptingContent* owner, const juce::var& f)
{
    return WeakCallbackHolder (owner, f, 0).getFunction() != nullptr;
}
} // namespace

//==============================================================================
ScriptUserPresetHandler::AttachedCallback::AttachedCallback (ScriptUserPresetHandler& parent, Slot* s,
                                                             const juce::var& function, bool synchronous)
    : slotId (s->getId().toString()),
      slot (s),
      syncCallback (parent.getScriptProcessor(), synchronous ? function : juce::var(), 2),
      asyncCallback (parent.getScriptProcessor(), synchronous ? juce::var() : function, 2)
{
    // A function literal has no other holder once onInit ends.
    syncCallback.keepFunctionAlive();
    asyncCallback.keepFunctionAlive();

    // Just one of the two holders has received the function, so the callback is entered in the one
    // broadcaster that serves that holder.
    if (synchronous)
    {
        auto& b = slot->getArgumentBroadcaster();
        b.removeDanglingListeners();
        b.addListener<AttachedCallback> (*this, [] (AttachedCallback& a, juce::var* args)
        {
            // The call is told that there are two arguments, so args must point to at least two
            // values.
            a.syncCallback.callSynchronously (args, 2);
        }, false);
    }
    else
    {
        auto& b = slot->getValueBroadcaster();
        b.removeDanglingListeners();
        b.addListener<AttachedCallback> (*this, [] (AttachedCallback& a, int index, float value)
        {
            // This broadcaster delivers a plain index and a float, so the script arguments are
            // built here; the var stores the value as a double.
            juce::var args[2] = { index, (double) value };
            a.asyncCallback.call (args, 2);
        }, false);
    }
}

// Asks both broadcasters to remove this object, since which one it joined is not stored.
ScriptUserPresetHandler::AttachedCallback::~AttachedCallback()
{
    // The entries go with their owner in any case: the broadcasters skip and
    // later drop entries whose owner is gone.
    slot->getArgumentBroadcaster().removeListener (*this);
    slot->getValueBroadcaster().removeListener (*this);
    masterReference.clear();
}

//==============================================================================
ScriptUserPresetHandler::ScriptUserPresetHandler (ProcessorWithScriptingContent* owner)
    : ConstScriptingObject (owner, 0),
      ControlledObject (controllerOf (owner)),
      preCallback (owner, {}, 1),
      postCallback (owner, {}, 1),
      customLoadCallback (owner, {}, 1),
      customSaveCallback (owner, {}, 1)
{
    // Without a main controller there is no list to join. The object can still be built, and
    // methods that need the preset handler then do nothing.
    if (auto* p = presets())
        p->addListener (this);

    using V = const juce::var&;

    // Every handler has the same methods: the first one fills the table and
    // the others share it.
    static const auto methods = [this]
    {
        // The lambdas capture nothing and get the object as their first argument. This is what
        // allows one table to serve every handler; a captured this would tie all of them to the
        // first one.
        addFunction ("isOldVersion", [] (ApiClass*, V v) -> juce::var { return isOldVersion (numberText::toText (v)); });
        addFunction ("setPostCallback", [] (ApiClass* o, V f) -> juce::var { asHandler (o)->setPostCallback (f); return juce::var::undefined(); });
        addFunction ("setPreCallback", [] (ApiClass* o, V f) -> juce::var { asHandler (o)->setPreCallback (f); return juce::var::undefined(); });
        addFunction ("setEnableUserPresetPreprocessing", [] (ApiClass* o, V a, V b) -> juce::var
        {
            asHandler (o)->setEnableUserPresetPreprocessing ((bool) a, (bool) b);
            return juce::var::undefined();
        });
        addFunction ("setCustomAutomation", [] (ApiClass* o, V l) -> juce::var { asHandler (o)->setCustomAutomation (l); return juce::var::undefined(); });
        addFunction ("setUseCustomUserPresetModel", [] (ApiClass* o, V load, V save, V keep) -> juce::var
        {
            asHandler (o)->setUseCustomUserPresetModel (load, save, (bool) keep);
            return juce::var::undefined();
        });
        addFunction ("attachAutomationCallback", [] (ApiClass* o, V id, V f, V sync) -> juce::var
        {
            asHandler (o)->attachAutomationCallback (numberText::toText (id), f, (bool) sync);
            return juce::var::undefined();
        });
        addFunction ("clearAttachedCallbacks", [] (ApiClass* o) -> juce::var { asHandler (o)->clearAttachedCallbacks(); return juce::var::undefined(); });
        addFunction ("updateAutomationValues", [] (ApiClass* o, V data, V send, V undo) -> juce::var
        {
            asHandler (o)->updateAutomationValues (data, (bool) send, (bool) undo);
            return juce::var::undefined();
        });
        addFunction ("setUseUndoForPresetLoading", [] (ApiClass* o, V b) -> juce::var
        {
            asHandler (o)->setUseUndoForPresetLoading ((bool) b);
            return juce::var::undefined();
        });

        return copyMethods();
    }();

    useMethods (methods);
}

ScriptUserPresetHandler::~ScriptUserPresetHandler()
{
    // Leaves the listener list first, so that the preset handler stops calling before the
    // callbacks are taken down.
    if (auto* p = presets())
        p->removeListener (this);

    clearAttachedCallbacks();
    // Undo actions may outlive this object. After this line their weak references give null, and
    // they return false instead of using the handler.
    masterReference.clear();
}

juce::Identifier ScriptUserPresetHandler::getObjectName() const
{
    static const juce::Identifier name ("UserPresetHandler");
    return name;
}

DebugInformationBase::Ptr ScriptUserPresetHandler::getChildElement (int index)
{
    if (index == 0)
        return ObjectDebugInformationWithCustomName::create (preCallback.getFunction(), "preCallback");

    if (index == 1)
        return ObjectDebugInformationWithCustomName::create (postCallback.getFunction(), "postCallback");

    return nullptr;
}

MainControllerBase::UserPresetHandler* ScriptUserPresetHandler::presets() const
{
    // The result is null when there is no main controller, so callers check it before use.
    auto* mc = asMainController (getMainController());
    return mc != nullptr ? &mc->getUserPresetHandler() : nullptr;
}

bool ScriptUserPresetHandler::isOldVersion (const juce::String& version)
{
    // Strictly newer only: for a project at 1.2.0, the text "1.1.9" gives true and "1.2.0" gives
    // false.
    return Version (ProductInfo::version) > Version (version);
}

void ScriptUserPresetHandler::setPreCallback (const juce::var& f)
{
    // The value is not checked first, so one that is no function also replaces the earlier
    // callback.
    preCallback = WeakCallbackHolder (getScriptProcessor(), f, 1);
    // Binding and keeping alive apply to the holder just assigned, so both have to follow the
    // assignment. The script function sees this handler as its this object.
    preCallback.bindThisObject (this);
    preCallback.keepFunctionAlive();
}

void ScriptUserPresetHandler::setPostCallback (const juce::var& f)
{
    postCallback = WeakCallbackHolder (getScriptProcessor(), f, 1);
    postCallback.bindThisObject (this);
    postCallback.keepFunctionAlive();
}

void ScriptUserPresetHandler::setEnableUserPresetPreprocessing (bool shouldProcess, bool shouldUnpack)
{
    // The second flag matters only together with the first, because filterPresetBeforeLoad reads
    // it just for the JSON conversions.
    enablePreprocessing = shouldProcess;
    unpackComplexData = shouldUnpack;
}

void ScriptUserPresetHandler::setUseCustomUserPresetModel (const juce::var& load, const juce::var& save, bool keepOnRestore)
{
    auto* p = presets();

    // Both functions have to be valid before either is stored. Otherwise a new load function could
    // end up paired with an older save function.
    if (p == nullptr || ! isScriptFunction (getScriptProcessor(), load) || ! isScriptFunction (getScriptProcessor(), save))
        return;

    customLoadCallback = WeakCallbackHolder (getScriptProcessor(), load, 1);
    customLoadCallback.keepFunctionAlive();
    customSaveCallback = WeakCallbackHolder (getScriptProcessor(), save, 1);
    customSaveCallback.keepFunctionAlive();
    // Switched on last, when both callbacks are already in place to serve the model.
    p->setUseCustomDataModel (true, keepOnRestore);
}

void ScriptUserPresetHandler::setUseUndoForPresetLoading (bool shouldUse)
{
    if (auto* p = presets())
        p->setUseUndoForPresetLoading (shouldUse);
}

//==============================================================================
void ScriptUserPresetHandler::setCustomAutomation (const juce::var& list)
{
    auto* p = presets();

    // The list is ignored until the custom data model is in use, so setUseCustomUserPresetModel
    // has to be called first.
    if (p == nullptr || ! list.isArray() || ! p->isUsingCustomDataModel())
        return;

    p->setCustomAutomationData (*list.getArray());
}

void ScriptUserPresetHandler::attachAutomationCallback (const juce::String& id, const juce::var& f, bool synchronous)
{
    auto* p = presets();

    if (p == nullptr || ! isScriptFunction (getScriptProcessor(), f))
        return;

    // An empty id is caught here because a juce::Identifier must not be made from an empty string.
    auto slot = id.isNotEmpty() ? p->getCustomAutomationDataPtr (juce::Identifier (id)) : nullptr;

    if (slot == nullptr)
        return;

    // Attaching to the same id again replaces the earlier callback. This runs only after the slot
    // was found, so a failed call leaves existing callbacks alone. Counting down keeps the
    // remaining indices valid while entries are removed.
    for (int i = attachedCallbacks.size(); --i >= 0;)
        if (attachedCallbacks.getUnchecked (i)->slotId == id)
            attachedCallbacks.remove (i);

    attachedCallbacks.add (new AttachedCallback (*this, slot.get(), f, synchronous));
}

void ScriptUserPresetHandler::clearAttachedCallbacks()
{
    while (! attachedCallbacks.isEmpty())
        attachedCallbacks.removeLast();
}

void ScriptUserPresetHandler::updateAutomationValues (const juce::var& data, bool sendMessage, bool useUndoManager)
{
    auto* p = presets();

    if (p == nullptr)
        return;

    // An integer is not a set of values: it is passed to each slot's refreshFromConnection, and
    // the send and undo flags play no part.
    if (data.isInt() || data.isInt64())
    {
        for (auto* slot : p->getCustomAutomationSnapshot())
            slot->refreshFromConnection (checkedInt (data, -1));

        return;
    }

    if (useUndoManager)
    {
        auto* mc = asMainController (getMainController());

        if (auto* um = mc != nullptr ? mc->getControlUndoManager() : nullptr)
        {
            // The undo manager takes ownership of the action and performs it at once, which sets
            // the values. Hence the return: going on would set them a second time. With no undo
            // manager the code falls through to the direct call.
            um->perform (new AutomationValueUndoAction (*this, data, sendMessage));
            return;
        }
    }

    setAutomationValues (data, sendMessage);
}

// Records no undo step itself, which is why the undo action can call it in both directions. Names
// without a slot are skipped, and data that is no object changes nothing.
void ScriptUserPresetHandler::setAutomationValues (const juce::var& data, bool sendMessage)
{
    auto* p = presets();
    auto* obj = data.getDynamicObject();

    if (p == nullptr || obj == nullptr)
        return;

    // A value that is no finite number counts as 0, which the slot then
    // clamps into its range.
    for (const auto& prop : obj->getProperties())
        if (auto slot = p->getCustomAutomationDataPtr (prop.name))
            slot->applyValue (checkedFloat (prop.value, 0.0f), sendMessage);
}

//==============================================================================
void ScriptUserPresetHandler::onUserPresetApplied (const juce::File& currentPreset)
{
    if (! postCallback.isCallable())
        return;

    // Stays undefined when the preset is not an existing file; the function is still called with
    // this one argument.
    juce::var arg;

    if (currentPreset.existsAsFile())
        arg = juce::var (new ScriptingObjects::ScriptFile (getScriptProcessor(), currentPreset));

    // Handed on past the presets' listener lock: the call may run the script
    // at once, under the script lock, under which handlers join that list.
    // The copy of the callback lets the call outlive this handler.
    ListenerDelivery::callAfterDelivery ([callback = postCallback, arg]() mutable
    {
        callback.call (&arg, 1);
    });
}

juce::ValueTree ScriptUserPresetHandler::filterPresetBeforeLoad (const juce::ValueTree& preset, const juce::File&)
{
    // Without a callable function the preset passes through untouched, even with preprocessing on.
    if (! preCallback.isCallable())
        return preset;

    juce::var arg;

    if (enablePreprocessing)
        arg = PresetJson::presetToJson (preset, unpackComplexData);

    // A failing function still lets the preset load.
    preCallback.callSynchronously (&arg, 1);

    // The function edits the JSON object that arg refers to, and that object is turned back into a
    // preset here. With preprocessing off the function still runs, but with an undefined argument,
    // and the preset is returned as it came.
    return enablePreprocessing ? PresetJson::presetFromJson (preset, arg, unpackComplexData) : preset;
}

void ScriptUserPresetHandler::restoreCustomPresetData (const juce::var& data)
{
    if (! customLoadCallback.isCallable())
        return;

    // A deep copy, so that changes made by the script function do not reach the caller's data.
    juce::var arg (data.clone());
    customLoadCallback.callSynchronously (&arg, 1);
}

juce::var ScriptUserPresetHandler::collectCustomPresetData (const juce::String& name)
{
    if (! customSaveCallback.isCallable())
        return {};

    juce::var arg (name);
    // Receives the function's return value, which is passed on as the data to save.
    juce::var result;
    customSaveCallback.callSynchronously (&arg, 1, &result);
    return result;
}

//==============================================================================
AutomationValueUndoAction::AutomationValueUndoAction (ScriptUserPresetHandler& h, const juce::var& data, bool send)
    : handler (&h), newData (data.clone()), sendMessage (send)
{
    // The old values are read while the action is built, so it has to be created before the new
    // ones are applied. If a slot is at 0.2 and the data says 0.7, this object stores 0.2,
    // perform() sets 0.7 and undo() returns to 0.2.
    auto* old = new juce::DynamicObject();
    oldData = juce::var (old);

    auto* mc = asMainController (h.getMainController());

    // Names without a slot have no old value and are left out, so undo touches only slots that
    // existed at this point.
    if (auto* obj = data.getDynamicObject(); obj != nullptr && mc != nullptr)
        for (const auto& prop : obj->getProperties())
            if (auto slot = mc->getUserPresetHandler().getCustomAutomationDataPtr (prop.name))
                old->setProperty (prop.name, slot->getLastValue());
}

bool AutomationValueUndoAction::perform()
{
    auto* h = handler.get();

    if (h == nullptr)
        return false;

    // Calls setAutomationValues rather than updateAutomationValues, which could put a further
    // action on the undo manager. On a redo this applies the cloned data, whatever the script has
    // since done to its own object.
    h->setAutomationValues (newData, sendMessage);
    return true;
}

bool AutomationValueUndoAction::undo()
{
    auto* h = handler.get();

    if (h == nullptr)
        return false;

    h->setAutomationValues (oldData, sendMessage);
    return true;
}

} // namespace taiv
