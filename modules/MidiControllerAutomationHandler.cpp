#include "modules/MidiControllerAutomationHandler.h"
#include "core/util/CheckedNumber.h"

#include "modules/MPEData.h"
#include "modules/MacroControlBroadcaster.h"
#include "modules/CustomAutomationSlots.h"
#include "core/events/TaivEvent.h"
#include "core/threads/LockHelpers.h"
#include "core/util/NumberText.h"
#include "modules/ModuleTreeWalker.h"
#include "modules/Processor.h"
#include "core/valuetree/NumericProperty.h"

namespace taiv
{

namespace
{
Processor* findModule (MainControllerBase* mc, const juce::String& id)
{
    return mc != nullptr ? findFirstModuleWithId (mc->getMainSynthChain(), id) : nullptr;
}

// The id of the custom slot an automation addresses; nothing outside the custom data model.
std::optional<juce::Identifier> customSlotId (MainControllerBase* mc, int index)
{
    if (mc == nullptr || ! mc->getCustomAutomationSlots().isUsingCustomDataModel())
        return std::nullopt;

    return mc->getCustomAutomationSlots().getCustomAutomationId (index);
}

juce::NormalisableRange<double> linearRange (double start, double end, double interval, double skew)
{
    juce::NormalisableRange<double> r;
    r.start = start;
    r.end = end;
    r.interval = interval;
    r.skew = skew;
    r.symmetricSkew = false;
    return r;
}

/** JUCE's snap of a range without snapping function (ours never carry one),
    written out so that an end below the start cannot assert. */
double snapToLegal (const juce::NormalisableRange<double>& r, double x)
{
    if (r.interval > 0.0)
        x = r.start + r.interval * std::floor ((x - r.start) / r.interval + 0.5);

    if (x <= r.start || r.end <= r.start)
        return r.start;

    return x >= r.end ? r.end : x;
}

double proportionToValue (const juce::NormalisableRange<double>& r, double v)
{
    v = juce::jlimit (0.0, 1.0, v);

    if (r.skew != 1.0 && v > 0.0)
        v = std::exp (std::log (v) / r.skew);

    return r.start + (r.end - r.start) * v;
}
} // namespace

//==============================================================================
void MidiControllerAutomationHandler::AutomationData::clear()
{
    processor = nullptr;
    attribute = -1;
    macroIndex = -1;
    controller = -1;
    range = linearRange (0.0, 1.0, 0.0, 1.0);
    fullRange = range;
    inverted = false;
    active = false;
}

juce::ValueTree MidiControllerAutomationHandler::AutomationData::exportAsValueTree() const
{
    juce::ValueTree v ("Controller");
    auto* p = processor.get();

    v.setProperty ("Controller", controller, nullptr);
    v.setProperty ("Processor", p != nullptr ? p->getId() : juce::String(), nullptr);
    v.setProperty ("MacroIndex", macroIndex, nullptr);
    v.setProperty ("Start", range.start, nullptr);
    v.setProperty ("End", range.end, nullptr);
    v.setProperty ("FullStart", fullRange.start, nullptr);
    v.setProperty ("FullEnd", fullRange.end, nullptr);
    v.setProperty ("Skew", range.skew, nullptr);
    v.setProperty ("Interval", range.interval, nullptr);

    juce::String attributeText;

    if (const auto slotId = customSlotId (mainController, attribute))
        attributeText = slotId->toString();
    else if (p != nullptr)
        attributeText = p->getAttributeId (attribute).toString();

    v.setProperty ("Attribute", attributeText, nullptr);
    v.setProperty ("Inverted", inverted, nullptr);
    return v;
}

void MidiControllerAutomationHandler::AutomationData::restoreFromValueTree (const juce::ValueTree& v)
{
    controller = readIntProperty (v, "Controller", 1);
    processor = findModule (mainController, v.getProperty ("Processor", "").toString());
    macroIndex = readIntProperty (v, "MacroIndex", 0);

    auto* p = processor.get();
    const auto attributeText = v.getProperty ("Attribute", juce::String (attribute)).toString();

    if (attributeText.containsAnyOf ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") && p != nullptr)
    {
        if (const auto index = p->getAttributeIndex (attributeText); index != -1)
            attribute = index;
    }
    else
    {
        attribute = numberText::readInt (attributeText);
    }

    const auto start = checkedDouble (v.getProperty ("Start", 0.0), 0.0);
    const auto end = checkedDouble (v.getProperty ("End", 0.0), 0.0);
    const auto skew = checkedDouble (v.getProperty ("Skew", range.skew), 1.0);
    const auto interval = checkedDouble (v.getProperty ("Interval", range.interval), 0.0);
    const auto fullStart = checkedDouble (v.getProperty ("FullStart", start), start);
    const auto fullEnd = checkedDouble (v.getProperty ("FullEnd", end), end);

    // A skew that is not positive and finite would make every mapped value NaN.
    const auto usableSkew = std::isfinite (skew) && skew > 0.0 ? skew : 1.0;
    const auto usableInterval = std::isfinite (interval) && interval > 0.0 ? interval : 0.0;

    range = linearRange (start, end, usableInterval, usableSkew);
    fullRange = linearRange (fullStart, fullEnd, usableInterval, usableSkew);
    active = true;
    inverted = (bool) v.getProperty ("Inverted", false);
}

//==============================================================================
// A list gets its storage with its first assignment, under the audio lock like
// every append: room in all 128 from the start would cost each instance some
// 300 kB for what MIDI learn rarely uses.
MidiControllerAutomationHandler::MidiControllerAutomationHandler (MainControllerBase* mc)
    : mainController (mc),
      mpeData (std::make_unique<MPEData> (mc)),
      assignments (std::make_unique<Lists>())
{
}

MidiControllerAutomationHandler::~MidiControllerAutomationHandler()
{
    learnTimer.stopTimer();
}

bool MidiControllerAutomationHandler::applyControllerEvent (const TaivEvent& e)
{
    const auto number = e.getControllerNumber();

    if (! juce::isPositiveAndBelow (number, numControllers))
        return false;

    // A waiting learn target takes the first controller; the message thread adds it.
    if (bool waiting = true; learnWaiting.compare_exchange_strong (waiting, false))
        learnedController.store (number);

    for (auto& a : (*assignments)[(size_t) number])
    {
        if (! a.active)
            continue;

        auto* p = a.processor.get();

        if (p == nullptr)
            continue;

        auto v = (double) e.getControllerValue() / 127.0;

        if (a.inverted)
            v = 1.0 - v;

        const auto x = snapToLegal (a.range, proportionToValue (a.range, v));

        if (a.macroIndex != -1)
        {
            if (auto* macros = mainController->getMacroLearnState().macroOwner.get())
                macros->setMacroControl (a.macroIndex, (float) e.getControllerValue(), juce::sendNotification);

            return consumeAutomatedControllers.load();
        }

        const auto f = (float) x;
        auto& slots = mainController->getCustomAutomationSlots();

        // News beside the value asked last of the target where it keeps one:
        // another mover (the user's drag, the host, a preset) may have moved
        // it since, and the controller at the same place again moves it back.
        const auto askedLast = slots.isUsingCustomDataModel() ? std::nullopt : p->getAttributeAskedLast (a.attribute);
        const float last = askedLast.value_or (a.lastAppliedValue);

        if (f != last || std::isnan (f) || std::isnan (last))
        {
            if (slots.isUsingCustomDataModel())
            {
                slots.applyCustomAutomationValue (a.attribute, f, true);
            }
            else if (juce::isPositiveAndBelow (a.attribute, p->getNumAttributes()))
            {
                p->setInternalAttribute (a.attribute, f);
                p->sendPooledChangeMessage();
            }

            a.lastAppliedValue = f;
        }

        return consumeAutomatedControllers.load();
    }

    return false;
}

bool MidiControllerAutomationHandler::handleControllerMessage (const TaivEvent& e)
{
    const auto number = e.getControllerNumber();

    if (! e.isController() || ! juce::isPositiveAndBelow (number, numControllers))
        return false;

    applyControllerEvent (e);
    return ! (*assignments)[(size_t) number].isEmpty();
}

juce::ValueTree MidiControllerAutomationHandler::exportAsValueTree() const
{
    if (pendingAutomationTree.isValid())
        return pendingAutomationTree;

    juce::ValueTree v ("MidiAutomation");
    const juce::ScopedLock sl (listLock);

    for (const auto& list : *assignments)
        for (const auto& a : list)
            if (a.active && a.processor.get() != nullptr)
                v.appendChild (a.exportAsValueTree(), nullptr);

    return v;
}

bool MidiControllerAutomationHandler::isUsable (const AutomationData& d) const
{
    if (! juce::isPositiveAndBelow (d.controller, numControllers))
        return false;

    if (d.macroIndex != -1)
        return juce::isPositiveAndBelow (d.macroIndex, MacroControlBroadcaster::numMacros);

    auto* p = d.processor.get();

    // Without a module the entry is kept, but never applied nor written.
    if (p == nullptr)
        return true;

    if (customSlotId (mainController, d.attribute).has_value())
        return true;

    return juce::isPositiveAndBelow (d.attribute, p->getNumAttributes());
}

bool MidiControllerAutomationHandler::isDuplicateIn (const juce::Array<AutomationData>& list, const AutomationData& d)
{
    for (const auto& existing : list)
        if (existing.processor.get() == d.processor.get() && existing.attribute == d.attribute)
            return true;

    return false;
}

void MidiControllerAutomationHandler::restoreFromValueTree (const juce::ValueTree& v)
{
    if (! v.hasType ("MidiAutomation"))
        return;

    // Built aside: the audio thread keeps applying the old lists meanwhile.
    auto fresh = std::make_unique<Lists>();

    for (const auto& child : v)
    {
        AutomationData d;
        d.mainController = mainController;
        d.restoreFromValueTree (child);

        if (! isUsable (d))
        {
            juce::Logger::writeToLog ("MIDI automation entry ignored: controller " + juce::String (d.controller)
                                      + ", macro " + juce::String (d.macroIndex) + ", attribute "
                                      + juce::String (d.attribute));
            continue;
        }

        auto& list = (*fresh)[(size_t) d.controller];

        if (! isDuplicateIn (list, d))
            list.add (d);
    }

    {
        LockHelpers::ScopedLockByType sl (mainController, LockHelpers::Type::AudioLock);
        const juce::ScopedLock readers (listLock);
        std::swap (assignments, fresh);
    }

    // The old lists are freed here, outside the lock.
    fresh.reset();
    sendChangeMessage();
}

void MidiControllerAutomationHandler::clear()
{
    LockHelpers::ScopedLockByType sl (mainController, LockHelpers::Type::AudioLock);
    const juce::ScopedLock readers (listLock);

    for (auto& list : *assignments)
        list.clearQuick();
}

void MidiControllerAutomationHandler::startLearning (Processor* p, int attribute, juce::NormalisableRange<double> range)
{
    cancelLearning();

    if (p == nullptr)
        return;

    learnTarget = {};
    learnTarget.mainController = mainController;
    learnTarget.processor = p;
    learnTarget.attribute = attribute;
    learnTarget.range = range;
    learnTarget.fullRange = range;

    learnedController.store (-1);
    learnWaiting.store (true);
    learnTimer.startTimer (50);
}

void MidiControllerAutomationHandler::cancelLearning()
{
    learnWaiting.store (false);
    learnedController.store (-1);
    learnTimer.stopTimer();
    learnTarget = {};
}

bool MidiControllerAutomationHandler::isLearning (const Processor* p, int attribute) const
{
    return learnWaiting.load() && p != nullptr && learnTarget.processor.get() == p && learnTarget.attribute == attribute;
}

bool MidiControllerAutomationHandler::finishLearning()
{
    const auto number = learnedController.exchange (-1);

    if (number == -1)
    {
        if (! learnWaiting.load())
            learnTimer.stopTimer(); // the target went with a cancel

        return false;
    }

    learnTimer.stopTimer();
    auto target = learnTarget;
    learnTarget = {};

    auto* p = target.processor.get();

    if (p == nullptr)
        return false;

    // One controller per attribute: a new one replaces what was learned before.
    removeAssignments (p, target.attribute, juce::dontSendNotification);
    target.controller = number;
    return addAssignment (target);
}

juce::Array<int> MidiControllerAutomationHandler::getControllersFor (const Processor* p, int attribute) const
{
    juce::Array<int> numbers;

    if (p == nullptr)
        return numbers;

    const juce::ScopedLock sl (listLock);

    for (int i = 0; i < numControllers; ++i)
        for (const auto& a : (*assignments)[(size_t) i])
            if (a.processor.get() == p && a.attribute == attribute && a.macroIndex == -1)
            {
                numbers.add (i);
                break;
            }

    return numbers;
}

juce::String MidiControllerAutomationHandler::getControllerName (int controllerNumber) const
{
    const auto& name = controllerNumberNames[controllerNumber];
    return name.isNotEmpty() ? name : "CC " + juce::String (controllerNumber);
}

bool MidiControllerAutomationHandler::addAssignment (AutomationData data)
{
    data.mainController = mainController;
    data.active = true;

    if (! isUsable (data))
        return false;

    {
        // The append may move the list's storage: never while a chunk reads it.
        LockHelpers::ScopedLockByType sl (mainController, LockHelpers::Type::AudioLock);
        const juce::ScopedLock readers (listLock);
        auto& list = (*assignments)[(size_t) data.controller];

        if (isDuplicateIn (list, data))
            return false;

        list.add (data);
    }

    sendChangeMessage();
    return true;
}

void MidiControllerAutomationHandler::removeAssignments (Processor* p, int attribute, juce::NotificationType n)
{
    {
        LockHelpers::ScopedLockByType sl (mainController, LockHelpers::Type::AudioLock);
        const juce::ScopedLock readers (listLock);

        for (auto& list : *assignments)
        {
            for (int i = 0; i < list.size();)
            {
                const auto& a = list.getReference (i);

                if (a.processor.get() == p && a.attribute == attribute)
                    list.remove (i);
                else
                    ++i;
            }
        }
    }

    if (n == juce::sendNotification)
        sendChangeMessage();
}

bool MidiControllerAutomationHandler::setAssignmentRange (int controllerNumber, int index, juce::NormalisableRange<double> newRange)
{
    if (! juce::isPositiveAndBelow (controllerNumber, numControllers))
        return false;

    LockHelpers::ScopedLockByType sl (mainController, LockHelpers::Type::AudioLock);
    const juce::ScopedLock readers (listLock);
    auto& list = (*assignments)[(size_t) controllerNumber];

    if (! juce::isPositiveAndBelow (index, list.size()))
        return false;

    list.getReference (index).range = newRange;
    return true;
}

bool MidiControllerAutomationHandler::setAssignmentInverted (int controllerNumber, int index, bool shouldBeInverted)
{
    if (! juce::isPositiveAndBelow (controllerNumber, numControllers))
        return false;

    LockHelpers::ScopedLockByType sl (mainController, LockHelpers::Type::AudioLock);
    const juce::ScopedLock readers (listLock);
    auto& list = (*assignments)[(size_t) controllerNumber];

    if (! juce::isPositiveAndBelow (index, list.size()))
        return false;

    list.getReference (index).inverted = shouldBeInverted;
    return true;
}

juce::Array<MidiControllerAutomationHandler::AutomationData> MidiControllerAutomationHandler::getAssignments (int controllerNumber) const
{
    if (! juce::isPositiveAndBelow (controllerNumber, numControllers))
        return {};

    const juce::ScopedLock sl (listLock);
    return (*assignments)[(size_t) controllerNumber];
}

int MidiControllerAutomationHandler::getNumAssignments (int controllerNumber) const
{
    if (! juce::isPositiveAndBelow (controllerNumber, numControllers))
        return 0;

    const juce::ScopedLock sl (listLock);
    return (*assignments)[(size_t) controllerNumber].size();
}

void MidiControllerAutomationHandler::setControllerNumberNames (const juce::String& listName, const juce::StringArray& names)
{
    controllerListName = listName;
    controllerNumberNames = names;
}

} // namespace taiv
