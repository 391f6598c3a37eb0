/*
 * Implements the base of the scripted interface components: their properties, their value and the
 * script methods for both. A property read looks in the component's tree node, then in its own
 * defaults, then in a table shared by its type. A property set by name first has its side effects
 * (link, parent, module, cable) and is then stored by index. A value set goes into the saved
 * state's slot and on to linked components, and views hear of it at a later tick. changed() asks
 * for the control callback, run in place on the scripting thread and by a tick elsewhere, unless a
 * task keeps the value.
 */
#include "scripting/api/ScriptingApiContent.h"
#include "core/util/CheckedNumber.h"
#include "core/util/IdentifierCache.h"
#include "core/valuetree/NumericProperty.h"

#include "controller/MainController.h"
#include "core/threads/KillStateHandler.h"
#include "data/MultiChannelAudioBuffer.h"
#include "data/SliderPackData.h"
#include "dsp_network/routing/GlobalRoutingManager.h"
#include "modules/ModuleTreeQueries.h"
#include "modules/ModuleTreeWalker.h"
#include "scripting/api/ComplexDataScriptComponent.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/api/UndoableControlEvent.h"
#include "scripting/engine/InlineFunction.h"
#include "scripting/look_and_feel/ScriptedLookAndFeel.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <typeindex>

namespace taiv
{
namespace ScriptingApi
{

using SC = Content::ScriptComponent;

namespace PropertyIds
{
// Pooled once per process, so property scans compare pointers.
static const juce::Identifier text ("text"), visible ("visible"), enabled ("enabled"), locked ("locked"), x ("x"),
    y ("y"), width ("width"), height ("height"), min ("min"), max ("max"), defaultValue ("defaultValue"),
    tooltip ("tooltip"), bgColour ("bgColour"), itemColour ("itemColour"), itemColour2 ("itemColour2"),
    textColour ("textColour"), macroControl ("macroControl"), saveInPreset ("saveInPreset"),
    isPluginParameter ("isPluginParameter"), pluginParameterName ("pluginParameterName"),
    isMetaParameter ("isMetaParameter"), linkedTo ("linkedTo"), automationID ("automationID"),
    useUndoManager ("useUndoManager"), parentComponent ("parentComponent"), processorId ("processorId"),
    parameterId ("parameterId");

// Names used in the trees for nodes and their attributes. They are not in the list of component
// properties, so a script's set() refuses them.
static const juce::Identifier id ("id"), type ("type"), value ("value"), control ("Control"), component ("Component"),
    data ("data"), rangeMin ("rangeMin"), rangeMax ("rangeMax"), rangeStart ("rangeStart"), rangeEnd ("rangeEnd");
} // namespace PropertyIds

namespace
{
namespace P = PropertyIds;

using V = const juce::var&;

// No check is made: these functions are put into the method tables of components, so the object
// they get is one.
SC* self (ApiClass* o) { return static_cast<SC*> (o); }

// A stored id may be any number: compared as the project's text of it, as
// JUCE's comparison with a text converts a NaN without a defined result.
juce::ValueTree findNodeWithId (const juce::ValueTree& root, const juce::String& idText)
{
    if (! root.isValid())
        return {};

    // The root is tested before its children and each child's branch is searched to its end before
    // the next, so of several nodes with one id the first in tree order is found.
    if (numberText::toText (root.getProperty (P::id)) == idText)
        return root;

    for (const auto& child : root)
        if (auto found = findNodeWithId (child, idText); found.isValid())
            return found;

    return {};
}

//==============================================================================
juce::var set (ApiClass* o, V name, V v) { return self (o)->setScriptProperty (name, v); }
juce::var get (ApiClass* o, V name) { return self (o)->getScriptProperty (name); }
juce::var getValue (ApiClass* o) { return self (o)->getValue(); }

juce::var setValue (ApiClass* o, V v)
{
    auto* c = self (o);
    // The value is set before the record below is written, because that reads it back with
    // getValue. With a processor, the value ends in one of two places: kept for after the running
    // task, or, when nothing keeps values or keepSetValue refuses it, noted as the script's set.
    c->setValue (v);
    c->valueSetByTheScript (v);

    // While a task that sets control values (or a compile) keeps the values
    // set on this thread, it would set the component over: the script asked
    // last, so its value is kept too, to be set again after it.
    // Otherwise it is in the record as every mover's set is.
    if (auto* p = c->getContent().getProcessor(); p != nullptr)
        if (! (p->keepsControlValuesSetHere() && p->keepSetValue (c->getIndexInContent(), c->getValue())))
            p->noteTheScriptsSet (c->getIndexInContent(), c->getValue());

    return juce::var::undefined();
}

juce::var setValueNormalized (ApiClass* o, V v)
{
    // What is no finite number leaves the value as it is.
    if (isFiniteNumber (v))
        self (o)->setValueNormalized (checkedDouble (v, 0.0));
    return juce::var::undefined();
}

juce::var setValueWithUndo (ApiClass* o, V v)
{
    self (o)->setValueWithUndo (v);
    return juce::var::undefined();
}

juce::var getValueNormalized (ApiClass* o) { return self (o)->getValueNormalized(); }

juce::var setColour (ApiClass* o, V colourId, V colour)
{
    // The script names a colour by its place here: 0 is the background, 1 and 2 the item colours,
    // 3 the text. Any other index changes nothing.
    static const juce::Identifier* ids[] = { &P::bgColour, &P::itemColour, &P::itemColour2, &P::textColour };
    const auto index = checkedInt (colourId, -1);

    // The low 32 bits are kept and then read as a signed number: 0xFF000000 is stored as
    // -16777216, 0x55FFFFFF as 1442840575.
    if (juce::isPositiveAndBelow (index, 4))
        self (o)->getPropertyTree().setProperty (*ids[index], (juce::int64) (int) (juce::uint32) checkedInt64 (colour, 0), nullptr);

    return juce::var::undefined();
}

juce::var setPosition (ApiClass* o, V x, V y, V w, V h)
{
    auto& tree = self (o)->getPropertyTree();
    tree.setProperty (P::x, checkedInt (x, 0), nullptr);
    tree.setProperty (P::y, checkedInt (y, 0), nullptr);
    tree.setProperty (P::width, checkedInt (w, 0), nullptr);
    tree.setProperty (P::height, checkedInt (h, 0), nullptr);
    return juce::var::undefined();
}

juce::var setTooltip (ApiClass* o, V text)
{
    auto* c = self (o);
    c->setScriptObjectProperty (c->getPropertyIndex (P::tooltip), numberText::toText (text), juce::dontSendNotification);
    return juce::var::undefined();
}

juce::var showControl (ApiClass* o, V shouldBeVisible)
{
    self (o)->setScriptObjectPropertyWithChangeMessage (P::visible, (bool) shouldBeVisible, juce::sendNotification);
    return juce::var::undefined();
}

juce::var addToMacroControl (ApiClass* o, V index)
{
    self (o)->setMacroIndex (checkedInt (index, -1));
    return juce::var::undefined();
}

juce::var getWidth (ApiClass* o) { return checkedInt (self (o)->getScriptObjectProperty (P::width), 0); }
juce::var getHeight (ApiClass* o) { return checkedInt (self (o)->getScriptObjectProperty (P::height), 0); }

juce::var getLocalBounds (ApiClass* o, V reduceAmount)
{
    auto* c = self (o);
    const auto r = checkedFloat (reduceAmount, 0.0f);
    const auto w = (float) checkedInt (c->getScriptObjectProperty (P::width), 0);
    const auto h = (float) checkedInt (c->getScriptObjectProperty (P::height), 0);

    // A size of 128 by 28 reduced by 5 gives [5, 5, 118, 18]. Reduced by 20 the height would be
    // -12, so it is held at 0: [20, 20, 88, 0].
    return juce::Array<juce::var> { (double) r, (double) r, (double) juce::jmax (0.0f, w - 2.0f * r),
                                    (double) juce::jmax (0.0f, h - 2.0f * r) };
}

juce::var getChildComponents (ApiClass* o)
{
    juce::Array<juce::var> list;

    // The list holds the component itself and its descendants at any depth; the component is left
    // out here.
    for (auto* child : self (o)->getChildComponentList())
        if (child != self (o))
            list.add (juce::var (child));

    return list;
}

juce::var changed (ApiClass* o)
{
    self (o)->changed();
    return juce::var::undefined();
}

int globalPosition (SC* c, const juce::Identifier& id)
{
    const auto own = checkedInt (c->getScriptObjectProperty (id), 0);

    // The positions of all parents are added up: x 10 in a panel at 100 within a panel at 50 gives
    // 160. The test against c ends the recursion when the parent's name leads back to this
    // component. The sum is made in doubles, so it cannot overflow before checkedInt bounds it.
    if (auto* parent = c->getParentScriptComponent(); parent != nullptr && parent != c)
        return checkedInt ((double) own + (double) globalPosition (parent, id), 0);

    return own;
}

juce::var getGlobalPositionX (ApiClass* o) { return globalPosition (self (o), P::x); }
juce::var getGlobalPositionY (ApiClass* o) { return globalPosition (self (o), P::y); }

juce::var setControlCallback (ApiClass* o, V f)
{
    self (o)->setControlCallback (f);
    return juce::var::undefined();
}

juce::var getAllProperties (ApiClass* o)
{
    juce::Array<juce::var> list;

    // Deactivated properties are left out of the script's list, though set() and get() still take
    // their names.
    for (const auto& id : self (o)->getPropertyIds())
        if (! self (o)->isPropertyDeactivated (id))
            list.add (id.toString());

    return list;
}

juce::var setZLevel (ApiClass* o, V level)
{
    self (o)->setZLevel (numberText::toText (level));
    return juce::var::undefined();
}

juce::var setKeyPressCallback (ApiClass* o, V f);

juce::var loseFocus (ApiClass* o)
{
    self (o)->loseFocus();
    return juce::var::undefined();
}

juce::var setLocalLookAndFeel (ApiClass* o, V lookAndFeel)
{
    self (o)->setLocalLookAndFeel (lookAndFeel);
    return juce::var::undefined();
}

juce::var sendRepaintMessage (ApiClass* o)
{
    self (o)->repaintBroadcaster.sendMessage (juce::sendNotificationAsync, true);
    return juce::var::undefined();
}
} // namespace

//==============================================================================
SC::AsyncControlCallbackSender::AsyncControlCallbackSender (ScriptComponent& c, UpdateDispatcher* d)
    : UpdateDispatcher::Listener (d), component (c)
{
}

void SC::AsyncControlCallbackSender::handleAsyncUpdate()
{
    // A change asked while nothing kept values runs in its place in the
    // road's order, before a task that sets control values asked after it;
    // one asked while values were kept that could not be kept there, and
    // one a compile's keeping meets now, go after what keeps them.
    // Cleared before anything is read: a change asked from here on gets a
    // tick of its own, though this one's callback still runs.
    changePending.store (false);

    if (auto* p = component.getContent().getProcessor())
    {
        // All three are read after the flag is cleared. A change asked in between may already be
        // in them, and its own tick then runs as well.
        const auto stamp = askedAt.load();
        const auto kept = askedWhileKept.load();
        const auto value = component.getValue();

        // At its place for the keep too: the script's change, no user's edit,
        // also where a change asked on the script thread meanwhile cleared
        // the place before it was read here.
        const JavascriptThreadPool::ScopedAskedAt asked (stamp);
        const ProcessorWithScriptingContent::ScopedNoUsersEdit theScripts;

        // The value is handed to the keeper when values are being kept now or were when the change
        // was asked. If nothing keeps them, or keepChangedValue refuses, the callback runs here
        // with the value read above.
        if (! ((kept || p->isKeepingControlValues()) && p->keepChangedValue (component.getIndexInContent(), value)))
            p->controlCallback (&component, value);
    }
}

//==============================================================================
SC::ScriptComponent (Content& parent, const juce::Identifier& componentName, int numConstants)
    : ConstScriptingObject (numConstants),
      UpdateDispatcher::Listener (&parent.getUpdateDispatcher()),
      name (componentName),
      content (parent),
      controlSender (*this, &parent.getUpdateDispatcher())
{
    // Weak references are made from the message, scripting and audio threads;
    // their shared pointer is made lazily and unguarded, so make it here,
    // before another thread can see this component.
    masterReference.getSharedPointer (this);

    // A script callback on the audio thread may ask for a repaint: the
    // wrappers hear it at the interface tick, without a message posted.
    if (auto* mc = content.getMainController())
        repaintBroadcaster.enableLockFreeUpdate (mc->getGlobalUIUpdater());

    // A named component works on its node in the interface's own tree, so what it stores is in
    // that tree at once. A name without a node leaves this tree invalid: reads then give the
    // defaults and setScriptObjectProperty stores nothing. A component without a name gets a node
    // of its own, outside the interface's tree.
    propertyTree = name.isValid() ? findNodeWithId (content.getPropertyTree(), name.toString())
                                  : juce::ValueTree (P::component);

    for (auto* id : { &P::text, &P::visible, &P::enabled, &P::locked, &P::x, &P::y, &P::width, &P::height, &P::min,
                      &P::max, &P::defaultValue, &P::tooltip, &P::bgColour, &P::itemColour, &P::itemColour2,
                      &P::textColour, &P::macroControl, &P::saveInPreset, &P::isPluginParameter,
                      &P::pluginParameterName, &P::isMetaParameter, &P::linkedTo, &P::automationID,
                      &P::useUndoManager, &P::parentComponent, &P::processorId, &P::parameterId })
        propertyIds.add (*id);

    // A virtual call made here would not reach a derived class, so each type calls its own version
    // in its constructor.
    ScriptComponent::updateDeactivatedProperties();

    // The default text is the component's name, so this default usually differs between components
    // of one type; see shareProperties.
    defaultValues.set (P::text, name.toString());
    defaultValues.set (P::visible, true);
    defaultValues.set (P::enabled, true);
    defaultValues.set (P::locked, false);

    // Held in the properties' order, which look-ups by index rely on; each
    // type's own geometry replaces them.
    for (auto* id : { &P::x, &P::y, &P::width, &P::height })
        defaultValues.set (*id, 0);

    defaultValues.set (P::min, 0.0);
    defaultValues.set (P::max, 1.0);
    defaultValues.set (P::defaultValue, 0);
    defaultValues.set (P::tooltip, "");
    defaultValues.set (P::bgColour, (juce::int64) 0x55FFFFFF);
    defaultValues.set (P::itemColour, (juce::int64) 0x66333333);
    defaultValues.set (P::itemColour2, (juce::int64) 0xFB111111);
    defaultValues.set (P::textColour, (juce::int64) 0xFFFFFFFF);
    defaultValues.set (P::macroControl, -1);
    defaultValues.set (P::saveInPreset, true);
    defaultValues.set (P::isPluginParameter, false);
    defaultValues.set (P::pluginParameterName, "");
    defaultValues.set (P::isMetaParameter, false);
    defaultValues.set (P::linkedTo, "");
    defaultValues.set (P::automationID, "");
    defaultValues.set (P::useUndoManager, false);
    defaultValues.set (P::parentComponent, "");
    // A single space stands for no module. It is the first choice in getOptionsForProperty, and
    // connectToProcessor treats it like an empty text.
    defaultValues.set (P::processorId, " ");
    defaultValues.set (P::parameterId, "");

    // Every component has these methods: their table and its names are made once.
    static const auto methods = []
    {
        ApiClass::MethodTable::Ptr t = new ApiClass::MethodTable();
        t->addFunction ("set", &ScriptingApi::set);
        t->addFunction ("get", &ScriptingApi::get);
        t->addFunction ("getValue", &ScriptingApi::getValue);
        t->addFunction ("setValue", &ScriptingApi::setValue);
        t->addFunction ("setValueNormalized", &ScriptingApi::setValueNormalized);
        t->addFunction ("setValueWithUndo", &ScriptingApi::setValueWithUndo);
        t->addFunction ("getValueNormalized", &ScriptingApi::getValueNormalized);
        t->addFunction ("setColour", &ScriptingApi::setColour);
        t->addFunction ("setPosition", &ScriptingApi::setPosition);
        t->addFunction ("setTooltip", &ScriptingApi::setTooltip);
        t->addFunction ("showControl", &ScriptingApi::showControl);
        t->addFunction ("addToMacroControl", &ScriptingApi::addToMacroControl);
        t->addFunction ("getWidth", &ScriptingApi::getWidth);
        t->addFunction ("getHeight", &ScriptingApi::getHeight);
        t->addFunction ("getLocalBounds", &ScriptingApi::getLocalBounds);
        t->addFunction ("getChildComponents", &ScriptingApi::getChildComponents);
        t->addFunction ("changed", &ScriptingApi::changed);
        t->addFunction ("getGlobalPositionX", &ScriptingApi::getGlobalPositionX);
        t->addFunction ("getGlobalPositionY", &ScriptingApi::getGlobalPositionY);
        t->addFunction ("setControlCallback", &ScriptingApi::setControlCallback);
        t->addFunction ("getAllProperties", &ScriptingApi::getAllProperties);
        t->addFunction ("setZLevel", &ScriptingApi::setZLevel);
        t->addFunction ("setKeyPressCallback", &ScriptingApi::setKeyPressCallback);
        t->addFunction ("loseFocus", &ScriptingApi::loseFocus);
        t->addFunction ("setLocalLookAndFeel", &ScriptingApi::setLocalLookAndFeel);
        t->addFunction ("sendRepaintMessage", &ScriptingApi::sendRepaintMessage);
        return t;
    }();

    useMethods (methods);
}

/** A component's link to one global cable: a target that takes nothing, so
    the component's own value is never echoed back to it. */
class SC::GlobalCableConnection : public scriptnode::routing::GlobalRoutingManager::CableTargetBase
{
public:
    using Manager = scriptnode::routing::GlobalRoutingManager;

    GlobalCableConnection (SC& c) : component (c)
    {
        // Without a main controller the manager stays null, and connectTo then joins no cable.
        if (auto* mc = c.getContent().getMainController())
            manager = Manager::acquireForController (mc);
    }

    ~GlobalCableConnection() override
    {
        // Leaves the cable first, as it would otherwise go on holding a target that no longer
        // exists.
        connectTo ({});
    }

    /** Leaves the current cable and joins the one of that name (none for empty). */
    void connectTo (const juce::String& cableId)
    {
        // The old cable is left before the new one is looked up. Joining the same name again still
        // finds the same slot, since unused ones are cleared at the end.
        if (cable != nullptr)
            cable->unregisterTarget (this);

        cable = nullptr;

        if (manager != nullptr)
        {
            if (cableId.isNotEmpty())
            {
                // The manager makes the slot when no one has used the name yet, so the first
                // component to name a cable creates it.
                cable = dynamic_cast<Manager::Cable*> (manager->findOrCreateSlot (Manager::SlotType::Cable, cableId).get());
                cable->registerTarget (this);
            }

            // Runs after the new cable has this target, so that one is in use by now, while the
            // cable just left may have no connection any more.
            manager->removeUnconnectedSlots (Manager::SlotType::Cable);
        }
    }

    void selectCallback() override {}

    juce::String getTargetId() const override
    {
        juce::String processorName;

        if (auto* p = component.getContent().getProcessor())
            processorName = p->getOwnerProcessor().getId();

        // For a component "Knob1" in a script module "Interface" this gives "Control:
        // Interface.Knob1".
        return "Control: " + processorName + "." + component.getName().toString();
    }

    // A component only sends into its cable.
    void sendValue (double) override {}

    Manager::Cable* getCable() const noexcept { return cable.get(); }

private:
    SC& component;
    Manager::Ptr manager;
    Manager::Cable::Ptr cable;
};

juce::String SC::getGlobalCableTargetId() const
{
    return globalConnection != nullptr ? globalConnection->getTargetId() : juce::String();
}

bool SC::sendValueToGlobalCable (const juce::var& v)
{
    auto* c = globalConnection != nullptr ? globalConnection->getCable() : nullptr;

    // False tells the caller that no cable took the value, either because no connection was made
    // or because it has no cable.
    if (c == nullptr)
        return false;

    // The connection goes along as the sender, so the cable can tell where the value came from.
    c->sendValue (sanitiseCableValue (v), globalConnection.get());
    return true;
}

SC::~ScriptComponent()
{
    // The connection holds a plain reference to this component and leaves its cable as it is
    // destroyed, so it goes while the component is still whole.
    globalConnection.reset();

    // The target is held weakly and may have gone first; then there is no list left to leave.
    if (auto* target = linkTarget.get())
        target->linkedComponents.removeAllInstancesOf (this);

    // Both ticks are cancelled, the one for views and the one for the control callback, so that
    // neither comes for a component that is gone.
    cancelPendingUpdate();
    controlSender.cancelPendingUpdate();
    masterReference.clear();
}

namespace
{
juce::var setKeyPressCallback (ApiClass* o, V f)
{
    self (o)->setKeyPressCallback (f);
    return juce::var::undefined();
}
} // namespace

//==============================================================================
void SC::releaseScriptReferences()
{
    // A callback asked but not yet run would call into a script that is being let go. It is
    // cancelled, and the processor is told the component's index, so that it knows of the callback
    // that did not run.
    if (controlSender.changePending.load())
    {
        controlSender.cancelPendingUpdate();

        if (auto* p = content.getProcessor())
            p->noteCallbackDropped (getIndexInContent());
    }

    controlSender.changePending.store (false);
    localLookAndFeel = juce::var();
    // The flag goes down before the callback is released, the reverse of the order in
    // setControlCallback, so that a set flag stands for a callback that is there.
    customCallbackSet.store (false);
    customControlCallback = juce::var();
    keyPressCallback = juce::var();
    scriptChangedProperties.clear();
}

void SC::registerGeometry (int x, int y, int w, int h)
{
    registerDefaultValue (P::x, x);
    registerDefaultValue (P::y, y);
    registerDefaultValue (P::width, w);
    registerDefaultValue (P::height, h);
}

void SC::storeGeometry()
{
    // Position and size are written to the tree even when they equal the defaults, so that the
    // node states them itself. What the tree holds already is left as it is, which is how a
    // rebuilt component keeps its place.
    for (auto* id : { &P::x, &P::y, &P::width, &P::height })
        if (! propertyTree.hasProperty (*id))
            setScriptObjectProperty (getPropertyIndex (*id), getScriptObjectProperty (*id), juce::dontSendNotification);
}

void SC::initInternalPropertyFromValueTreeOrDefault (const juce::Identifier& id)
{
    // The value is unchanged, but passing it through the setter has the side effects of a set: the
    // link is made, the module is looked up, a type's image or item count is refreshed.
    setScriptObjectPropertyWithChangeMessage (id, getScriptObjectProperty (id), juce::dontSendNotification);
}

bool SC::isClickable() const
{
    return (bool) getScriptObjectProperty (P::enabled);
}

void SC::updateDeactivatedProperties()
{
    // Off unless a type takes the name from the list again in its own version, as buttons and
    // combo boxes do.
    deactivatedProperties.addIfNotAlreadyThere (P::isPluginParameter);
}

bool SC::isShowing (bool checkParents) const
{
    if (! (bool) getScriptObjectProperty (P::visible))
        return false;

    // With checkParents one hidden parent at any level hides the component; without it only the
    // component's own flag counts.
    if (checkParents)
        if (auto* parent = getParentScriptComponent(); parent != nullptr && parent != this)
            return parent->isShowing (true);

    return true;
}

void SC::assign (int index, const juce::var& newValue)
{
    // An index outside the list is ignored, such as the -1 that resolveIndex gives for an unknown
    // or deactivated property.
    if (juce::isPositiveAndBelow (index, getPropertyIds().size()))
        setScriptObjectProperty (index, newValue, juce::dontSendNotification);
}

juce::String SC::getDebugValue() const
{
    return numberText::toText (getValue());
}

int SC::resolveIndex (const juce::var& key) const
{
    // A JUCE identifier must not be empty, so "-" takes the place of an empty name and is looked
    // up like any other.
    const juce::Identifier id (numberText::toText (key).isEmpty() ? juce::String ("-") : numberText::toText (key));

    if (deactivatedProperties.contains (id))
        return -1;

    return getPropertyIds().indexOf (id);
}

//==============================================================================
juce::var SC::getValue() const
{
    if (! valueLock.isEnabled())
        return savedSlot->value;

    // The copy is made under the read side, because another thread may exchange the value
    // meanwhile and release the text or object being copied.
    const ReadWriteSpinLock::ScopedReadLock sl (valueLock);
    return savedSlot->value;
}

void SC::setValue (const juce::var& newValue)
{
    {
        // Numbers replacing numbers could go without the lock, but a number
        // replacing a text would release it under a reader: every exchange
        // takes the write side, which never allocates and waits only for a copy.
        juce::var old (newValue);
        exchangeValue (old);
    } // the previous value dies here, outside the lock

    // Linked components take the value through their own setValue, so it also reaches those linked
    // to them. Entries are weak, and one whose component has gone is skipped.
    for (auto& linked : linkedComponents)
        if (auto* c = linked.get())
            c->setValue (newValue);

    // Views are told at a later tick, where several sets may arrive as one change with the latest
    // value.
    triggerAsyncUpdate();
}

void SC::handleAsyncUpdate()
{
    sendSynchronousChangeMessage();

    // What an audio thread's gives replaced is freed here, on the message
    // thread, before a long stretch of them fills the room kept for it.
    content.savedState.freeRetired();
}

void SC::changed()
{
    // During a build no callback is asked for, so a script that calls changed() while it makes its
    // components gets none.
    if (! content.isInitialised())
        return;

    auto* mc = content.getMainController();
    const auto onTheScriptThread = mc != nullptr && mc->getKillStateHandler().getCurrentThread() == MainController::KillStateHandler::ScriptingThread;

    // Kept as it is asked, not at the tick: a task that sets control values
    // may run in between and set the component, and the change came after
    // it. Otherwise the tick's callback keeps the change's place in the order.
    if (! onTheScriptThread)
    {
        auto* p = content.getProcessor();
        const auto kept = mc != nullptr && p != nullptr && p->keepsControlValuesSetHere();

        // Once the value is kept, nothing is asked here: no note is made and no tick is triggered.
        // If keepChangedValue refuses, the change goes on below, marked as asked while values were
        // kept.
        if (kept && p->keepChangedValue (getIndexInContent(), getValue()))
            return;

        // Both are stored before changePending is raised below, while the tick clears that flag
        // first and reads them after. So a request either is seen by the tick already pending or
        // starts a new one.
        controlSender.askedWhileKept.store (kept);
        controlSender.askedAt.store (mc != nullptr ? mc->getJavascriptThreadPool().stampRequest() : 0);
    }

    // What nothing kept is in the record as the script's set, unless the
    // record holds it already (a changed() alone, of a value set elsewhere).
    if (auto* p = content.getProcessor(); mc != nullptr && p != nullptr)
        p->noteTheScriptsSet (getIndexInContent(), getValue(), true);

    // Several changes before one tick share it. The callback reads the value when it runs, so it
    // gets the latest one.
    if (controlSender.changePending.exchange (true))
        return;

    if (onTheScriptThread)
    {
        // Run here and now, at no place in the order; a change whose tick is
        // still to come keeps its place, and one asked here joins it.
        controlSender.askedWhileKept.store (false);
        // 0 stands for no place in the order, as it does above without a main controller.
        controlSender.askedAt.store (0);
        controlSender.handleAsyncUpdate();
    }
    else
    {
        controlSender.triggerAsyncUpdate();
    }
}

//==============================================================================
juce::var SC::getScriptObjectProperty (int index) const
{
    if (! juce::isPositiveAndBelow (index, getPropertyIds().size()))
        return {};

    const auto& id = getPropertyIds().getReference (index);

    // What the tree holds comes before any default, even when the two are equal.
    if (auto* v = propertyTree.getPropertyPointer (id))
        return *v;

    // Defaults are mostly registered in index order: a wrapper reading every
    // property by index would otherwise search the whole list for each one.
    // A component sharing its type's defaults holds a few of its own first.
    auto findHinted = [&id, index] (const juce::NamedValueSet& set) -> const juce::var*
    {
        // For example "width" is the seventh id and the seventh default, both at index 6, so one
        // comparison finds it. When another name stands there, the whole list is searched.
        if (index < set.size())
            if (const auto& hint = set.begin()[index]; hint.name == id)
                return &hint.value;

        return set.getVarPointer (id);
    };

    const juce::var* v = nullptr;

    // With a shared table the component's own defaults are few and no longer at their property's
    // index, so they are searched by name first. The hint is then used on the type's full table.
    if (sharedProperties == nullptr)
        v = findHinted (defaultValues);
    else if ((v = defaultValues.getVarPointer (id)) == nullptr)
        v = findHinted (sharedProperties->defaults);

    return v != nullptr ? *v : juce::var();
}

const juce::var* SC::findDefault (const juce::Identifier& id) const
{
    // The component's own default hides the one in the type's table.
    if (auto* v = defaultValues.getVarPointer (id))
        return v;

    return sharedProperties != nullptr ? sharedProperties->defaults.getVarPointer (id) : nullptr;
}

void SC::shareProperties()
{
    if (sharedProperties != nullptr)
        return;

    // One table per type, made from its first component; a component whose
    // ids or whose defaults' order differ from it keeps its own.
    static std::mutex tablesLock;
    static std::map<std::type_index, std::shared_ptr<const SharedProperties>> tables;

    std::shared_ptr<const SharedProperties> table;

    {
        const std::lock_guard<std::mutex> sl (tablesLock);
        // The key is the object's actual type. While a constructor runs, typeid names the class
        // being constructed, so sharing has to wait until the component is complete.
        auto& entry = tables[std::type_index (typeid (*this))];

        if (entry == nullptr)
        {
            auto made = std::make_shared<SharedProperties>();
            made->ids = propertyIds;
            made->defaults = defaultValues;
            entry = std::move (made);
        }

        // The lock covers only the map. A table is not changed once it is made, so it is compared
        // and read below without the lock.
        table = entry;
    }

    if (table->ids != propertyIds || table->defaults.size() != defaultValues.size())
        return;

    juce::NamedValueSet own;

    for (int i = 0; i < defaultValues.size(); ++i)
    {
        const auto& mine = defaultValues.begin()[i];
        const auto& theirs = table->defaults.begin()[i];

        // Defaults are compared pair by pair at the same place, so a single name out of order
        // means nothing is shared. Nothing of this component has been changed up to here.
        if (mine.name != theirs.name)
            return;

        // Alike only when of one kind too: 0 and 0.0 and "0" compare equal.
        if (! (mine.value.hasSameTypeAs (theirs.value) && mine.value == theirs.value))
            own.set (mine.name, mine.value);
    }

    // Only now are the component's own lists replaced. For a second button at x 140, where the
    // first is at 0, the list left holds "x" and its own "text"; sizes, colours and the rest come
    // from the table.
    sharedProperties = std::move (table);
    propertyIds = {};
    defaultValues = std::move (own);
}

void SC::unshareProperties()
{
    if (sharedProperties == nullptr)
        return;

    // Starts from the type's table and puts the component's own values over it. Setting a name
    // that is already there keeps its place, so the order that look-ups by index use is kept.
    auto all = sharedProperties->defaults;

    for (const auto& nv : defaultValues)
        all.set (nv.name, nv.value);

    propertyIds = sharedProperties->ids;
    defaultValues = std::move (all);
    // Dropped last, since the lines above still read from the table.
    sharedProperties = nullptr;
}

juce::var SC::getScriptObjectProperty (const juce::Identifier& id) const
{
    if (auto* v = propertyTree.getPropertyPointer (id))
        return *v;

    if (auto* v = findDefault (id))
        return *v;

    return {};
}

void SC::registerDefaultValue (int index, const juce::var& v)
{
    defaultValues.set (juce::isPositiveAndBelow (index, getPropertyIds().size()) ? getPropertyIds()[index] : juce::Identifier(), v);
}

void SC::setScriptObjectProperty (int index, const juce::var& newValue, juce::NotificationType notify)
{
    // Without a valid node there is nowhere to store the value, so the call does nothing, as for
    // an index outside the list.
    if (! juce::isPositiveAndBelow (index, getPropertyIds().size()) || ! propertyTree.isValid())
        return;

    storeProperty (index, newValue, notify);

    // The saved form is made again only for a property that goes into it, so moving or recolouring
    // a component costs no such work.
    if (isSavedProperty (getPropertyIds()[index]))
        saveProperties();
}

bool SC::isSavedProperty (const juce::Identifier& id) const
{
    // The text matters only for a type whose saved value is not the exchanged one; for the others
    // it is a caption and is not saved with the control.
    return id == P::saveInPreset || (id == P::text && ! exportsExchangedValue());
}

void SC::storeProperty (int index, const juce::var& newValue, juce::NotificationType notify)
{
    const auto id = getPropertyIds()[index];
    const auto isGeometry = id == P::x || id == P::y || id == P::width || id == P::height;
    const auto* defaultValue = findDefault (id);

    // The interface lays components out in ints and adds positions and sizes:
    // one far beyond any screen is kept clamped, so that no sum overflows, and
    // a NaN as 0; fractions stay as they are.
    constexpr int maxGeometry = 1 << 24;
    const auto isNumber = newValue.isInt() || newValue.isInt64() || newValue.isDouble();
    // A NaN fails this comparison too, so it counts as not fitting. An x of 20000000 is stored as
    // 16777216, while 10.5 stays 10.5.
    const auto fits = ! isNumber || std::abs ((double) newValue) <= (double) maxGeometry;
    const auto v = isGeometry && ! fits ? juce::var (checkedInt (newValue, 0, -maxGeometry, maxGeometry)) : newValue;

    // A value equal to its default is taken out of the tree, so that the tree holds what differs.
    // Geometry is exempt, because storeGeometry wants it stated. For a property without a default
    // the comparison is with a void value.
    if (removePropertyIfDefault && ! isGeometry && v == (defaultValue != nullptr ? *defaultValue : juce::var()))
    {
        propertyTree.removeProperty (id, nullptr);

        // Removing a property that the tree did not hold tells no listener, so the message is sent
        // here as well.
        if (notify != juce::dontSendNotification)
            propertyTree.sendPropertyChangeMessage (id);

        return;
    }

    if (notify == juce::dontSendNotification && propertyTree.hasProperty (id))
    {
        // A tree calls its listeners on a changed property whatever the caller wants, so the flag
        // is up for the time of the write to mark it as a silent one. A property the tree does not
        // hold yet is written in the ordinary way below.
        const juce::ScopedValueSetter<bool> svs (writingSilently, true);
        propertyTree.setProperty (id, v, nullptr);
        return;
    }

    propertyTree.setProperty (id, v, nullptr);
}

void SC::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& v,
                                                   juce::NotificationType notify)
{
    if (id == P::macroControl)
    {
        // "No MacroControl" gives -1, "Macro n" n - 1, any other text -2.
        connectedMacroIndex = getOptionsForProperty (P::macroControl).indexOf (numberText::toText (v)) - 1;
    }
    else if (id == P::linkedTo)
    {
        setLinkTarget (numberText::toText (v));
    }
    else if (id == P::parentComponent)
    {
        // A parent that was refused leaves the property as it was, so the stored name agrees with
        // the node's place in the tree.
        if (! setParentComponent (numberText::toText (v)))
            return;
    }
    else if (id == P::visible)
    {
        // Panels below repaint when the flag flips; there are none yet.
        setScriptObjectProperty (getPropertyIndex (P::visible), v, juce::dontSendNotification);
    }
    else if (id == P::processorId)
    {
        connectToProcessor (numberText::toText (v));
    }
    else if (id == P::parameterId)
    {
        connectToParameter (numberText::toText (v));
    }

    // Side effects come first and the value is stored last. They also happen when the value equals
    // the stored one, which initInternalPropertyFromValueTreeOrDefault relies on.
    setScriptObjectProperty (getPropertyIndex (id), v, notify);
}

void SC::setLinkTarget (const juce::String& targetName)
{
    ScriptComponent* newTarget = targetName.isNotEmpty() ? content.getComponentWithName (targetName) : nullptr;

    // A link to itself counts as none; otherwise setValue would call itself without end through
    // the list of linked components.
    if (newTarget == this)
        newTarget = nullptr;

    // The previous target must forget this component, or it would go on passing its values here.
    if (auto* previous = linkTarget.get(); previous != nullptr && previous != newTarget)
        previous->linkedComponents.removeAllInstancesOf (this);

    linkTarget = newTarget;

    if (newTarget != nullptr)
        newTarget->linkedComponents.addIfNotAlreadyThere (this);

    const auto pairs = getLinkProperties();

    if (auto* target = linkTarget.get())
    {
        auto* o = new juce::DynamicObject();
        juce::var object (o);

        for (const auto& [index, pairValue] : pairs)
        {
            const auto pairId = getPropertyIds()[index];
            // Undefined means the target's present value is copied, as for "min" and "max"; any
            // other value is given to the linked component as it stands, such as -1 for its macro
            // control.
            o->setProperty (pairId, pairValue.isUndefined() ? target->getScriptObjectProperty (pairId) : pairValue);
        }

        // Going through the setters gives the copied values their side effects: the empty
        // "processorId", for one, drops a module or cable this component had.
        setPropertiesFromObject (object);

        for (const auto& p : pairs)
            deactivatedProperties.addIfNotAlreadyThere (getPropertyIds()[p.first]);

        // The link starts with equal values; from here on the target's setValue passes its values
        // along.
        setValue (target->getValue());
    }
    else
    {
        for (const auto& p : pairs)
            deactivatedProperties.removeAllInstancesOf (getPropertyIds()[p.first]);

        // The loop also removes names that the type itself keeps deactivated, such as
        // "isPluginParameter", so the type puts its own back.
        updateDeactivatedProperties();
    }
}

bool SC::setParentComponent (const juce::String& parentName)
{
    auto root = content.getPropertyTree();

    if (! propertyTree.isValid())
        return false;

    if (parentName.isNotEmpty())
    {
        auto newParent = findNodeWithId (root, parentName);

        // An unknown parent is refused, and so are the component itself and its own descendants,
        // since a node placed below itself would make a ring.
        if (! newParent.isValid() || newParent == propertyTree || newParent.isAChildOf (propertyTree))
            return false;

        // A component already under this parent is not moved, so it keeps its place among its
        // siblings.
        if (propertyTree.getParent() != newParent)
        {
            // A node can have one parent at a time, so it leaves the old one before it is added to
            // the new one.
            if (auto oldParent = propertyTree.getParent(); oldParent.isValid())
                oldParent.removeChild (propertyTree, nullptr);

            newParent.appendChild (propertyTree, nullptr);
        }

        return true;
    }

    // An empty name moves the component to the top level, at the end of the root's children. One
    // that is there already stays where it is.
    if (root.isValid() && propertyTree.getParent() != root)
    {
        if (auto oldParent = propertyTree.getParent(); oldParent.isValid())
            oldParent.removeChild (propertyTree, nullptr);

        root.appendChild (propertyTree, nullptr);
    }

    return true;
}

void SC::connectToProcessor (const juce::String& processorId)
{
    if (processorId == "GlobalCable")
    {
        connectedProcessor = nullptr;
        connectedParameterIndex = -1;

        if (globalConnection == nullptr)
            globalConnection = std::make_unique<GlobalCableConnection> (*this);

        // With a cable, "parameterId" holds the cable's name. The one stored now is joined here,
        // and a name set later is joined by connectToParameter, so the two properties may be set
        // in either order.
        globalConnection->connectTo (numberText::toText (getScriptObjectProperty (P::parameterId)));
        return;
    }

    // Any other choice of processor leaves the cable. This comes first, so that the empty
    // parameter set below is taken as a module's parameter and not as a cable's name.
    globalConnection.reset();

    if (processorId == " " || processorId.isEmpty())
    {
        connectedProcessor = nullptr;
        // Through the setter, so that connectedParameterIndex goes back to -1 together with the
        // stored text.
        setScriptObjectPropertyWithChangeMessage (P::parameterId, juce::String(), juce::sendNotification);
        return;
    }

    auto* mc = content.getMainController();
    // An id that no module has gives null, and so does a missing main controller.
    connectedProcessor = mc != nullptr ? findFirstModuleWithId (mc->getMainSynthChain(), processorId) : nullptr;
}

void SC::connectToParameter (const juce::String& parameterId)
{
    if (globalConnection != nullptr)
    {
        globalConnection->connectTo (parameterId);
        connectedParameterIndex = -1;
        return;
    }

    // Indices from 0 up are the module's attributes, -1 is none, and -2 to -4 are three fixed
    // names. Those are tested before the module is asked, so an attribute with one of these names
    // is not reached, and they need no module here.
    if (parameterId.isEmpty())
        connectedParameterIndex = -1;
    else if (parameterId == "Intensity")
        connectedParameterIndex = -2;
    else if (parameterId == "Bypass")
        connectedParameterIndex = -3;
    else if (parameterId == "Enabled")
        connectedParameterIndex = -4;
    else if (auto* module = connectedProcessor.get())
        connectedParameterIndex = ModuleTreeQueries::getAttributeIndexForId (module, parameterId);
    else
        connectedParameterIndex = -1;
}

Processor* SC::getConnectedProcessor() const
{
    return connectedProcessor.get();
}

juce::Array<std::pair<int, juce::var>> SC::getLinkProperties() const
{
    juce::Array<std::pair<int, juce::var>> pairs;

    auto add = [&] (const juce::Identifier& id, const juce::var& v)
    {
        // A property the type does not have is skipped, because setLinkTarget uses the index to
        // read the id without checking it.
        if (const auto index = getPropertyIds().indexOf (id); index != -1)
            pairs.add ({ index, v });
    };

    // Undefined asks setLinkTarget to copy the value from the target; the values below are given
    // as they are.
    add (P::min, juce::var::undefined());
    add (P::max, juce::var::undefined());
    add (P::saveInPreset, false);
    add (P::macroControl, -1);
    add (P::isPluginParameter, false);
    add (P::pluginParameterName, "");
    add (P::isMetaParameter, false);
    add (P::processorId, "");
    add (P::parameterId, "");
    return pairs;
}

void SC::setPropertiesFromObject (const juce::var& object)
{
    auto* o = object.getDynamicObject();

    if (o == nullptr)
        return;

    // Priority properties come first in their own order and the others follow in the order of the
    // property list, not of the object. The names in the object that are no properties are
    // ignored.
    for (const auto& id : priorityProperties)
        if (o->hasProperty (id))
            setScriptObjectPropertyWithChangeMessage (id, o->getProperty (id), juce::sendNotification);

    for (const auto& id : getPropertyIds())
        if (! priorityProperties.contains (id) && o->hasProperty (id))
            setScriptObjectPropertyWithChangeMessage (id, o->getProperty (id), juce::sendNotification);
}

juce::StringArray SC::getOptionsForProperty (const juce::Identifier& id) const
{
    juce::StringArray options;

    if (id == P::macroControl)
    {
        // The setter takes a choice's place less one as the macro index, so this entry must stay
        // first: "Macro 3" at place 3 gives 2.
        options.add ("No MacroControl");

        for (int i = 1; i <= 8; ++i)
            options.add ("Macro " + juce::String (i));
    }
    else if (id == P::parentComponent || id == P::linkedTo)
    {
        options.add ("");

        for (int i = 0; i < content.getNumComponents(); ++i)
        {
            auto* c = content.getComponent (i);

            // Only components before this one are offered, so choosing from these lists cannot
            // make two components each other's parent or link target.
            if (c == this)
                break;

            // Any earlier component may be a parent, but a link needs one of the same type.
            if (id == P::parentComponent || c->getObjectName() == getObjectName())
                options.add (c->getName().toString());
        }
    }
    else if (id == P::processorId)
    {
        options.add (" ");

        if (auto* mc = content.getMainController())
        {
            ModuleTreeWalker<Processor> walker (mc->getMainSynthChain());
            // The script's own module is left out of the choices.
            auto* own = content.getProcessor() != nullptr ? &content.getProcessor()->getOwnerProcessor() : nullptr;

            while (auto* p = walker.getNextProcessor())
                if (p != own)
                    options.add (p->getId());
        }

        options.add ("GlobalCable");
    }
    else if (id == P::parameterId)
    {
        // Without a connected module the list is empty, which includes a connection to a global
        // cable.
        if (auto* module = connectedProcessor.get())
        {
            options.addArray ({ "Bypass", "Enabled" });

            for (int i = 0; i < module->getNumAttributes(); ++i)
                options.add (module->getAttributeId (i).toString());
        }
    }

    return options;
}

SC* SC::getParentScriptComponent() const
{
    const auto parentNode = propertyTree.getParent();

    // A parent node that is no component node means the component is at the top level.
    if (! parentNode.isValid() || ! parentNode.hasType (P::component))
        return nullptr;

    // Compared as text: making an identifier of it would search the string pool.
    const auto parentName = numberText::toText (parentNode.getProperty (P::id));

    for (int i = 0; i < content.getNumComponents(); ++i)
        if (auto* c = content.getComponent (i); c != nullptr && c->getName().toString() == parentName)
            return c;

    // Also reached when the parent's node is in the tree but its component is not made yet, so
    // callers check for null even for a nested node.
    return nullptr;
}

juce::Array<SC*> SC::getChildComponentList() const
{
    juce::Array<SC*> list;

    for (int i = 0; i < content.getNumComponents(); ++i)
    {
        auto* c = content.getComponent (i);

        // Two trees are equal when they refer to the same node, so this component is in its own
        // list. Descendants of any depth follow in the order of the content's components.
        if (c->propertyTree == propertyTree || c->propertyTree.isAChildOf (propertyTree))
            list.add (c);
    }

    return list;
}

//==============================================================================
SC::SavedValue SC::getCurrentSavedValue() const
{
    SavedValue s;
    s.inPreset = (bool) getScriptObjectProperty (P::saveInPreset);
    // Each type adds what it saves besides the value, such as a range or its data.
    fillSavedValue (s);
    s.value = getSavedFormOfValue();
    return s;
}

juce::var SC::getSavedFormOfValue() const
{
    // A slider pack's value is written from its data, not kept (and it has
    // none without data).
    if (dynamic_cast<const ScriptSliderPack*> (this) != nullptr)
        return juce::var::undefined();

    return SavedState::toSavedForm (getValue());
}

juce::ValueTree SC::exportAsValueTree() const
{
    return SavedState::createControl (getObjectName(), name, getCurrentSavedValue());
}

void SC::restoreFromValueTree (const juce::ValueTree& v)
{
    // The stored form is decoded first, since an object or array is saved as text. Undefined here
    // means that the state has no usable value.
    juce::var restored (decodeStoredValue (v));

    // A control with a range holds a number: one stored as none is missing.
    if (restored.isUndefined() && Content::holdsOnlyNumbers (*this))
    {
        resetValueToDefault();
        return;
    }

    // Restores run no callback and do not reach linked components.
    exchangeValueQuietly (restored);
}

void SC::exchangeValue (juce::var& v)
{
    // v goes in as the new value and comes back as the previous one, so that the caller frees it
    // outside the slot's lock.
    content.savedState.give (*savedSlot, v, exportsExchangedValue());
}

void SC::saveProperties()
{
    SavedValue current;
    current.inPreset = (bool) getScriptObjectProperty (P::saveInPreset);
    fillSavedValue (current);

    // A type whose value is no exchanged one saves it with its properties.
    const auto ownValue = ! exportsExchangedValue();

    // For other types the value is left out: give() keeps its saved form up to date, and
    // saveProperties leaves that alone when ownValue is false.
    if (ownValue)
        current.value = getSavedFormOfValue();

    content.savedState.saveProperties (*savedSlot, current, ownValue);
}

void SC::registerSavedValue()
{
    content.savedState.registerSlot (*savedSlot, getObjectName(), name, exportsExchangedValue(), getCurrentSavedValue());
}

//==============================================================================
juce::var SC::setScriptProperty (const juce::var& propertyName, const juce::var& v)
{
    const auto id = IdentifierCache::get (numberText::toText (propertyName).isEmpty() ? juce::String ("-") : numberText::toText (propertyName));

    // A name outside the type's list is reported and nothing is stored, so a misspelt property
    // does not end up in the tree.
    if (! getPropertyIds().contains (id))
    {
        reportScriptError ("the property doesn't exist");
        return juce::var::undefined();
    }

    recordScriptChange (id);
    // While the interface is being built the property is stored without a notification; afterwards
    // views are told of it.
    setScriptObjectPropertyWithChangeMessage (id, v, content.isBuilding() ? juce::dontSendNotification
                                                                          : juce::sendNotification);
    return juce::var::undefined();
}

juce::var SC::getScriptProperty (const juce::var& propertyName) const
{
    const auto text = numberText::toText (propertyName);

    if (text.isNotEmpty())
    {
        const juce::Identifier id (text);

        // The node is asked by name and not through the property list, so get() also reads
        // attributes such as "id" and "type", which set() refuses.
        if (propertyTree.hasProperty (id))
            return propertyTree.getProperty (id);

        if (auto* v = findDefault (id))
            return *v;
    }

    reportScriptError ("Property " + text + " not found.");
    return juce::var::undefined();
}

void SC::setControlCallback (const juce::var& f)
{
    if (auto* inlineFunction = dynamic_cast<RO::InlineFunction::Object*> (f.getObject()))
    {
        // A function with another number of parameters is reported, and the callback set before
        // stays in use.
        if (inlineFunction->parameterNames.size() == 2)
        {
            // The callback is in place before the flag says so. Removing it below goes the other
            // way round.
            customControlCallback = f;
            customCallbackSet.store (true);
        }
        else
            reportScriptError ("Control Callback function must have 2 parameters: component and value");

        return;
    }

    if (! f.isUndefined() && ! f.isVoid())
    {
        reportScriptError ("Control Callback function must be a inline function");
        return;
    }

    customCallbackSet.store (false);
    customControlCallback = juce::var();
}

void SC::setValueWithUndo (const juce::var& newValue)
{
    auto* p = content.getProcessor();
    auto* mc = content.getMainController();

    // Without an undo manager nothing happens at all: the value is not set some other way.
    if (p == nullptr || mc == nullptr || mc->getControlUndoManager() == nullptr)
        return;

    const auto index = content.getComponentIndex (name);
    const auto oldValue = Content::sanitizeFloat (getValue());

    // The undo manager takes ownership of the event and performs it at once, which is what sets
    // the new value. Both values are passed through sanitizeFloat, so that the event can go back
    // to the old one.
    mc->getControlUndoManager()->perform (new UndoableControlEvent (&p->getOwnerProcessor(), index,
                                                                    Content::sanitizeFloat (newValue), oldValue));
}

void SC::setZLevel (const juce::String& levelName)
{
    // The level is the name's place in this list: "Back" is 0, "Default" 1, "Front" 2 and
    // "AlwaysOnTop" 3.
    const auto level = juce::StringArray { "Back", "Default", "Front", "AlwaysOnTop" }.indexOf (levelName);

    if (level == -1)
        reportScriptError ("Invalid z-Index: " + levelName);

    // Listeners hear of a change, not of the same level set again.
    if (level == zLevel)
        return;

    zLevel = level;

    for (auto& l : zLevelListeners)
        if (auto* listener = l.get())
            listener->zLevelChanged (level);
}

void SC::loseFocus()
{
    for (auto& l : zLevelListeners)
        if (auto* listener = l.get())
            listener->focusLossRequested();
}

void SC::setLocalLookAndFeel (const juce::var& lookAndFeel)
{
    // Anything that is no look and feel object, undefined included, clears the one set on this
    // component.
    if (dynamic_cast<ScriptingObjects::ScriptedLookAndFeel*> (lookAndFeel.getObject()) == nullptr)
    {
        localLookAndFeel = juce::var();
        return;
    }

    // The list holds this component too.
    for (auto* c : getChildComponentList())
        c->localLookAndFeel = lookAndFeel;
}

std::shared_ptr<juce::LookAndFeel> SC::createLocalLookAndFeel()
{
    using LocalLaf = ScriptingObjects::ScriptedLookAndFeel::LocalLaf;
    auto* object = dynamic_cast<ScriptingObjects::ScriptedLookAndFeel*> (localLookAndFeel.getObject());

    if (object == nullptr)
        return nullptr;

    // One look and feel is kept for each script object and shared by the components that use it,
    // so many components with the same object need a single instance.
    auto& shared = content.getSharedLookAndFeels();

    // One whose object has gone draws only the defaults: no view needs it again.
    shared.erase (std::remove_if (shared.begin(), shared.end(), [] (const auto& l)
                                  {
                                      // An entry of another class is kept, since only a LocalLaf
                                      // can tell whether its object is still there.
                                      auto* local = dynamic_cast<LocalLaf*> (l.get());
                                      return local != nullptr && local->getLookAndFeelObject() == nullptr;
                                  }),
                  shared.end());

    for (const auto& l : shared)
        if (auto* local = dynamic_cast<LocalLaf*> (l.get()); local != nullptr && local->getLookAndFeelObject() == object)
            return l;

    auto laf = std::make_shared<LocalLaf> (*object);
    // Kept in the content's list as well as returned, so that the next component with the same
    // object finds it in the loop above.
    shared.push_back (laf);
    return laf;
}

} // namespace ScriptingApi
} // namespace taiv
