/*
 * Ties a widget to one parameter of a processor and lets a macro slot, a MIDI controller and the
 * undo history act on it. setup must come first: it stores the processor, through which the
 * controller and the macro broadcaster are found, and registers for connection changes. From then
 * on the badge follows the broadcaster's reports, while questions about the connection are
 * answered by searching the slots afresh. The processor, controller and broadcaster can each be
 * null, before setup for instance, so the methods check them on use.
 */
#include "widgets/MacroControlledObject.h"

#include "controller/MainController.h"
#include "core/dialogs/DialogService.h"
#include "core/util/CheckedNumber.h"
#include "modules/MidiControllerAutomationHandler.h"
#include "widgets/look_and_feel/GlobalTaivLookAndFeel.h"
#include "widgets/look_and_feel/LookAndFeelColours.h"

namespace taiv
{

namespace
{

/** The tag's look without a scripted one: the global style with the default badge. */
struct MacroTagLookAndFeel : public GlobalTaivLookAndFeel,
                             public NumberTag::LookAndFeelMethods
{
};

} // namespace

MacroControlledObject::UndoableControlEvent::UndoableControlEvent (Processor* p, int index, float nv, float ov, bool set)
    : processor (p), parameterIndex (index), newValue (nv), oldValue (ov), setAlready (set)
{
}

bool MacroControlledObject::UndoableControlEvent::apply (float v)
{
    // A step can stay in the undo history after its processor has gone; false then reports that
    // nothing was set.
    auto* p = processor.get();

    if (p == nullptr)
        return false;

    p->setAttribute (parameterIndex, v, juce::sendNotification);
    return true;
}

//==============================================================================
MacroControlledObject::MacroControlledObject()
    : numberTag (std::make_unique<NumberTag> (3.0f, 14.0f, juce::Colour (numberTagColour)))
{
}

MacroControlledObject::~MacroControlledObject()
{
    // Uses the broadcaster stored by setup, not the current one: the macro owner may have changed
    // since, and the listener sits with the old one.
    if (auto* b = registeredBroadcaster.get())
        b->removeMacroConnectionListener (this);

    // The tag goes before the look-and-feel it may be using.
    numberTag = nullptr;
    slafOwned = nullptr;
}

MainController* MacroControlledObject::getMainController() const
{
    if (auto* p = processor.get())
        return asMainController (p->getMainController());

    return nullptr;
}

MacroControlBroadcaster* MacroControlledObject::getMacroBroadcaster() const
{
    if (auto* mc = getMainController())
        return mc->getMacroLearnState().macroOwner.get();

    return nullptr;
}

void MacroControlledObject::setup (Processor* p, int parameterIndex, const juce::String& parameterName)
{
    processor = p;
    parameter = parameterIndex;
    name = parameterName;

    // Takes the old look off the tag before deleting it; JUCE expects a look-and-feel to be unused
    // when it is destroyed.
    numberTag->setLookAndFeel (nullptr);
    slafOwned = nullptr;
    numberTag->setLookAndFeel (findTagLookAndFeel());

    // A repeated setup may lead to another broadcaster, so the old registration ends first and
    // changes are not reported from two.
    if (auto* old = registeredBroadcaster.get())
        old->removeMacroConnectionListener (this);

    registeredBroadcaster = getMacroBroadcaster();

    if (auto* b = registeredBroadcaster.get())
        b->addMacroConnectionListener (this);
}

juce::LookAndFeel* MacroControlledObject::findTagLookAndFeel()
{
    // A script that draws the interface draws the badges too: its look-and-feel
    // is the controller's main one and knows the badge.
    if (auto* mc = getMainController(); mc != nullptr && mc->getScriptLookAndFeelObject() != nullptr)
        if (auto* main = mc->getMainLookAndFeel(); dynamic_cast<NumberTag::LookAndFeelMethods*> (main) != nullptr)
            return main;

    slafOwned = std::make_unique<MacroTagLookAndFeel>();
    return slafOwned.get();
}

void MacroControlledObject::setEngineColours (juce::Component& c) const
{
    LookAndFeelColours::set (c, outlineColourId, juce::Colour (0x00000000));

    // The script's colours follow at once: defaults would only be overwritten.
    if (colouredByScript)
        return;

    LookAndFeelColours::set (c, itemColourId, juce::Colour (0x66333333));
    LookAndFeelColours::set (c, itemColour2Id, juce::Colour (0xfb111111));
    LookAndFeelColours::set (c, backgroundColourId, juce::Colour (0x4cffffff));
    LookAndFeelColours::set (c, textColourId, juce::Colour (0xffffffff));
}

void MacroControlledObject::placeNumberTag (juce::Component& owner)
{
    numberTag->setBounds (owner.getLocalBounds());
}

void MacroControlledObject::onMacroConnectionChanged (int macroIndexOfChange, Processor* p, int parameterIndex, bool wasAdded)
{
    if (p != processor.get() || parameterIndex != parameter)
        return;

    if (wasAdded)
        enableMacroControlledComponent (macroIndexOfChange);
    else
        disableMacroControlledComponent();

    if (auto* c = dynamic_cast<juce::Component*> (this))
        c->repaint();

    updateValue (juce::dontSendNotification);
}

void MacroControlledObject::enableMacroControlledComponent (int index)
{
    // The badge counts from 1: slot 0 shows a 1, and 0 stands for no connection.
    numberTag->number = index + 1;
    numberTag->setVisible (true);
    numberTag->repaint();
    macroIndex = index;
}

void MacroControlledObject::disableMacroControlledComponent()
{
    numberTag->number = 0;
    numberTag->setVisible (false);
    macroIndex = -1;
}

void MacroControlledObject::setAutomationId (const juce::Identifier& id)
{
    automationId = id;
    updateValue (juce::sendNotificationAsync);

    // Searched only after the id is stored, because findConnection chooses its way of matching by
    // the id; the new id may belong to another slot or none.
    const auto index = getMacroIndex();

    if (index != -1)
        enableMacroControlledComponent (index);
    else
        disableMacroControlledComponent();
}

const MacroControlBroadcaster::MacroControlledParameterData* MacroControlledObject::findConnection (int& slotIndex) const
{
    // Set before any return, so callers read -1 whenever null comes back; the first match in slot
    // order wins.
    slotIndex = -1;
    auto* macros = getMacroBroadcaster();
    auto* p = processor.get();

    if (macros == nullptr)
        return nullptr;

    for (int i = 0; i < MacroControlBroadcaster::numMacros; ++i)
    {
        auto* slot = macros->getMacroControlData (i);

        if (slot == nullptr)
            continue;

        for (int c = 0; c < slot->getNumParameters(); ++c)
        {
            auto* d = slot->getParameter (c);

            if (d == nullptr)
                continue;

            // With an automation id only custom entries of that name match, whatever their
            // processor; without one only ordinary entries with the same processor and index do.
            // Parameter 3 is thus not mistaken for a custom entry that also carries index 3.
            const bool matches = automationId.isValid()
                                     ? (d->customAutomation && d->parameterName == automationId.toString())
                                     : (! d->customAutomation && p != nullptr && d->getProcessor() == p
                                        && d->parameterIndex == parameter);

            if (matches)
            {
                slotIndex = i;
                return d;
            }
        }
    }

    return nullptr;
}

int MacroControlledObject::getMacroIndex() const
{
    int slot = -1;
    findConnection (slot);
    return slot;
}

bool MacroControlledObject::isReadOnly() const
{
    int slotIndex = -1;
    findConnection (slotIndex);

    auto* macros = getMacroBroadcaster();

    // No connection counts as read-only, so callers that treat an unconnected widget differently
    // must test getMacroIndex first.
    if (slotIndex == -1 || macros == nullptr)
        return true;

    if (auto* slot = macros->getMacroControlData (slotIndex))
        for (int c = 0; c < slot->getNumParameters(); ++c)
            if (auto* d = slot->getParameter (c); d != nullptr && d->getProcessor() == processor.get() && d->parameterName == name)
                return d->readOnly;

    return true;
}

bool MacroControlledObject::shouldBeEnabled() const
{
    if (! enabledForGestures)
        return false;

    // The order matters: isReadOnly is also true without a connection, and an unconnected widget
    // has to stay usable.
    return getMacroIndex() == -1 || ! isReadOnly();
}

bool MacroControlledObject::checkLearnMode()
{
    auto* mc = getMainController();
    auto* macros = getMacroBroadcaster();
    auto* p = processor.get();

    if (mc == nullptr || macros == nullptr || p == nullptr)
        return false;

    const auto learning = mc->getMacroLearnState().macroIndexForConnecting;

    if (learning == -1)
        return false;

    macros->addControlledParameter (learning, p->getId(), parameter, name, getRange());
    return true;
}

bool MacroControlledObject::showMidiLearnMenu (juce::Component& widget)
{
    auto* mc = getMainController();
    auto* p = processor.get();

    if (! midiLearnEnabled || mc == nullptr || p == nullptr)
        return false;

    auto& handler = mc->getMidiControllerAutomationHandler();
    const auto learned = handler.getControllersFor (p, parameter);

    juce::PopupMenu m;
    m.addSectionHeader ("MIDI Learn");
    m.addItem (learnMidiId, "Learn MIDI CC", true, handler.isLearning (p, parameter));

    if (! learned.isEmpty())
    {
        juce::StringArray names;

        for (auto n : learned)
            names.add (handler.getControllerName (n));

        m.addItem (removeMidiId, "Remove " + names.joinIntoString (", "));
    }

    const auto& offered = handler.getControllerNumbersInPopup();

    if (! offered.isZero())
    {
        juce::PopupMenu controllers;

        // findNextSetBit gives -1 after the last set bit, which ends the loop just as a number
        // beyond the controllers would.
        for (int n = offered.findNextSetBit (0); juce::isPositiveAndBelow (n, MidiControllerAutomationHandler::numControllers);
             n = offered.findNextSetBit (n + 1))
            controllers.addItem (assignControllerOffset + n, handler.getControllerName (n), true, learned.contains (n));

        m.addSubMenu (handler.getControllerListName(), controllers);
    }

    // The widget is this object as a component: while it lives, so does self.
    juce::Component::SafePointer<juce::Component> safeWidget (&widget);
    auto* self = this;

    // The choice comes back through a callback, and the widget may be gone by then; the safe
    // pointer reads null in that case and self is not touched.
    mc->getDialogService().showMenu (
        m, juce::PopupMenu::Options().withTargetComponent (&widget),
        [safeWidget, self] (int chosen)
        {
            if (safeWidget != nullptr)
                self->applyMidiLearnMenuChoice (chosen);
        },
        [safeWidget] { return safeWidget != nullptr; });

    return true;
}

void MacroControlledObject::applyMidiLearnMenuChoice (int chosenId)
{
    auto* mc = getMainController();
    auto* p = processor.get();

    // The processor is looked up again since it can go while the menu is open; 0 is what JUCE
    // reports for a menu closed without a choice.
    if (mc == nullptr || p == nullptr || chosenId == 0)
        return;

    auto& handler = mc->getMidiControllerAutomationHandler();

    if (chosenId == learnMidiId)
    {
        if (handler.isLearning (p, parameter))
            handler.cancelLearning();
        else
            handler.startLearning (p, parameter, getRange());
    }
    else if (chosenId == removeMidiId)
    {
        handler.removeAssignments (p, parameter, juce::sendNotification);
    }
    else if (juce::isPositiveAndBelow (chosenId - assignControllerOffset, MidiControllerAutomationHandler::numControllers))
    {
        MidiControllerAutomationHandler::AutomationData d;
        d.processor = p;
        d.attribute = parameter;
        d.range = d.fullRange = getRange();
        // Undoes the offset that showMidiLearnMenu added: item assignControllerOffset + 7 is
        // controller 7.
        d.controller = chosenId - assignControllerOffset;

        // Clears the earlier assignments first so that the new controller replaces them; this half
        // of the change sends no notification.
        handler.removeAssignments (p, parameter, juce::dontSendNotification);
        handler.addAssignment (d);
    }
}

void MacroControlledObject::driveMacro (double normalisedValue)
{
    const auto index = getMacroIndex();

    if (index == -1 || isReadOnly())
        return;

    // The macro gets its value on a scale of 0 to 127, so 0.5 becomes 63.5.
    if (auto* macros = getMacroBroadcaster())
        macros->setMacroControl (index, (float) (checkedFloat<double> (normalisedValue, 0.0, 0.0, 1.0) * 127.0),
                                 juce::sendNotificationSync);
}

void MacroControlledObject::setAttributeWithUndo (float newValue, bool useGivenOldValue, float givenOldValue)
{
    auto* p = processor.get();

    if (p == nullptr)
        return;

    auto* mc = getMainController();
    auto* um = mc != nullptr ? mc->getControlUndoManager() : nullptr;

    if (useUndoManagerForEvents && um != nullptr)
    {
        // A given old value serves when the attribute has already moved, for example during a
        // drag; undo would otherwise return to a value in between.
        const auto oldValue = useGivenOldValue ? givenOldValue : p->getAttribute (parameter);
        um->beginNewTransaction();
        um->perform (new UndoableControlEvent (p, parameter, newValue, oldValue));
    }
    else
    {
        p->setInternalAttribute (parameter, newValue);
    }
}

void MacroControlledObject::beginUsersGesture()
{
    // Nested gestures count as one: begin, begin, end, end opens at the first begin and closes at
    // the last end.
    if (usersGestureDepth++ > 0)
        return;

    if (auto* p = processor.get())
        usersGesture = p->beginUsersGesture (parameter);
}

void MacroControlledObject::endUsersGesture()
{
    // The test for more than 0 ignores a surplus end. Without it the count would drop to -1, and
    // the next gesture would open but not close.
    if (usersGestureDepth > 0 && --usersGestureDepth == 0)
        usersGesture = nullptr;
}

void MacroControlledObject::addUndoStepOfTheSetsMade (float newValue, float oldValue)
{
    auto* p = processor.get();
    auto* mc = getMainController();
    auto* um = mc != nullptr ? mc->getControlUndoManager() : nullptr;

    if (p == nullptr || ! useUndoManagerForEvents || um == nullptr)
        return;

    um->beginNewTransaction();
    // The true marks the value as set already: the parameter holds newValue when the step is
    // recorded, and oldValue is what it held before the sets.
    um->perform (new UndoableControlEvent (p, parameter, newValue, oldValue, true));
}

} // namespace taiv
