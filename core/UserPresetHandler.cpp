/*
 * Builds custom automation slots from script descriptions and passes values between them, module
 * parameters and listeners. A value entering through applyValue is cleaned, clamped, snapped and
 * stored, then written to the connected modules and sent out; refreshFromConnection goes the other
 * way and reads a module. Both keep the last value and the argument array in step, because send
 * hands that array to listeners as it stands. The handler swaps in whole lists of slots, and
 * lookups return plain pointers that do not keep a slot alive.
 */
#include "core/UserPresetHandler.h"

#include "core/threads/LockHelpers.h"
#include "modules/ModuleTreeWalker.h"
#include "modules/Processor.h"

#include <cstring>

namespace taiv
{

using CAD = MainController::UserPresetHandler::CustomAutomationData;

//==============================================================================
CAD::CustomAutomationData (MainController* mc, int i, const juce::var& description)
    : index (i)
{
    const auto idText = description["ID"].toString();

    if (idText.isNotEmpty())
        id = juce::Identifier (idText);
    else
        fallbackName = "No ID";

    allowMidiAutomation = (bool) description.getProperty ("allowMidiAutomation", false);
    allowHostAutomation = (bool) description.getProperty ("allowHostAutomation", false);

    range.start = (float) (double) description.getProperty ("min", 0.0);
    range.end = (float) (double) description.getProperty ("max", 1.0);

    if (description.hasProperty ("middlePosition"))
    {
        const auto middle = (double) description["middlePosition"];
        // The skew puts the middle value at half the normalised range: with 0 to 100 and a middle
        // of 25 the proportion is 0.25, the skew log 0.5 / log 0.25 = 0.5, and 0.25 to the power
        // 0.5 is 0.5. An empty range gives an infinite or NaN proportion, which fails the test
        // below.
        const auto proportion = (middle - range.start) / (double) (range.end - range.start);

        // Only a middle strictly inside the range gives a usable skew.
        if (proportion > 0.0 && proportion < 1.0)
            range.skew = (float) (std::log (0.5) / std::log (proportion));

        range.symmetricSkew = false;
    }

    range.interval = (float) (double) description.getProperty ("stepSize", 0.0);

    if (auto* list = description["connections"].getArray())
    {
        for (const auto& c : *list)
        {
            const auto processorId = c["processorId"].toString();
            const auto parameterId = c["parameterId"].toString();

            if (processorId.isEmpty() || parameterId.isEmpty())
                continue;

            auto* p = findFirstModuleWithId (mc != nullptr ? mc->getMainSynthChain() : nullptr, processorId);

            if (p == nullptr)
                continue;

            if (const auto a = p->getAttributeIndex (parameterId); a != -1)
            {
                // Each connection found overwrites this, so the slot starts at the value of the
                // last one, or at 0 with none.
                lastValue.store (p->getAttribute (a));
                connections.push_back ({ p, a });
            }
        }
    }

    arguments[0] = index;
    arguments[1] = (double) lastValue.load();
    valueBroadcaster.sendMessage (juce::dontSendNotification, index, lastValue.load());
    argumentBroadcaster.sendMessage (juce::dontSendNotification, arguments);
}

CAD::~CustomAutomationData()
{
    connections.clear();
}

float CAD::sanitise (float value) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    // The eight exponent bits without the sign: all clear means zero or subnormal, all set means
    // infinite or NaN. 1.0f has 127 here and passes unchanged.
    const auto exponent = (bits >> 23) & 0xffu;
    return (exponent == 0 || exponent == 0xffu) ? 0.0f : value;
}

float CAD::snap (float v) const noexcept
{
    // The slot's range never carries a snapping function of its own.
    if (range.interval > 0.0f)
        v = range.start + range.interval * std::floor ((v - range.start) / range.interval + 0.5f);

    // Checked after snapping, since a step can overshoot the end: from 0 to 1 in steps of 0.6, the
    // value 1 snaps to 1.2 and comes back to 1. An empty or reversed range always gives its start.
    if (range.start >= range.end || v <= range.start)
        return range.start;

    return v >= range.end ? range.end : v;
}

void CAD::applyValue (float value, bool sendToListeners)
{
    // Comes first because NaN would pass through the comparisons of the clamp. With a range of 1
    // to 10, NaN becomes 0 here and 1 after the clamp.
    auto v = sanitise (value);
    // The bounds are sorted because jlimit needs the lower one first, and a description may give
    // min above max.
    v = snap (juce::jlimit (juce::jmin (range.start, range.end), juce::jmax (range.start, range.end), v));

    lastValue.store (v);
    arguments[0] = index;
    arguments[1] = (double) v;

    if (! sendToListeners)
    {
        valueBroadcaster.sendMessage (juce::dontSendNotification, index, v);
        argumentBroadcaster.sendMessage (juce::dontSendNotification, arguments);
        return;
    }

    for (const auto& c : connections)
    {
        // Connections hold modules weakly: one that is gone, or no longer has that parameter, is
        // passed over and the others are still set.
        if (auto* p = c.processor.get(); p != nullptr && juce::isPositiveAndBelow (c.parameterIndex, p->getNumAttributes()))
        {
            p->setInternalAttribute (c.parameterIndex, v);
            p->sendPooledChangeMessage();
        }
    }

    // Sent last, so that a listener called synchronously finds the modules already set.
    send (v);
}

// The caller must have filled the argument array with the same value. Argument listeners run
// before this returns, value listeners later.
void CAD::send (float v)
{
    argumentBroadcaster.sendMessage (juce::sendNotificationSync, arguments);
    valueBroadcaster.sendMessage (juce::sendNotificationAsync, index, v);
}

void CAD::refreshFromConnection (int preferredConnection)
{
    auto usable = [this] (int i) -> Processor*
    {
        if (! juce::isPositiveAndBelow (i, (int) connections.size()))
            return nullptr;

        const auto& c = connections[(size_t) i];
        auto* p = c.processor.get();
        return p != nullptr && juce::isPositiveAndBelow (c.parameterIndex, p->getNumAttributes()) ? p : nullptr;
    };

    // Only the first connection stands in for an unusable preferred one. If it is unusable too,
    // nothing is read or sent, even when a later connection would work.
    auto i = usable (preferredConnection) != nullptr ? preferredConnection : 0;
    auto* p = usable (i);

    if (p == nullptr)
        return;

    const auto v = sanitise (p->getAttribute (connections[(size_t) i].parameterIndex));
    lastValue.store (v);
    arguments[0] = index;
    arguments[1] = (double) v;
    send (v);
}

//==============================================================================
MainController::UserPresetHandler::UserPresetHandler (MainController& mc)
    : controller (mc)
{
}

MainController::UserPresetHandler::~UserPresetHandler() = default;

void MainController::UserPresetHandler::setCustomAutomationData (const juce::Array<juce::var>& descriptions)
{
    // Built before the lock is taken, so the module searches and allocations do not hold up audio;
    // only the swap happens under it.
    juce::ReferenceCountedArray<CustomAutomationData> fresh;

    for (int i = 0; i < descriptions.size(); ++i)
        fresh.add (new CustomAutomationData (&controller, i, descriptions.getReference (i)));

    {
        // A chunk applying MIDI learn reads the list: it never sees a half-made one.
        LockHelpers::ScopedLockByType sl (&controller, LockHelpers::Type::AudioLock);
        customAutomation.swapWith (fresh);
    }
    // The old slots go here, outside the lock.
}

// An index outside the list gives null. To keep the slot beyond a list swap, hold it in a Ptr.
MainController::UserPresetHandler::CustomAutomationData*
MainController::UserPresetHandler::getCustomAutomationData (int index) const noexcept
{
    return customAutomation.getObjectPointer (index);
}

// With duplicate ids the slot with the lowest index wins.
MainController::UserPresetHandler::CustomAutomationData*
MainController::UserPresetHandler::getCustomAutomationData (const juce::Identifier& id) const noexcept
{
    for (auto* c : customAutomation)
        if (c->getId() == id)
            return c;

    return nullptr;
}

int MainController::UserPresetHandler::getCustomAutomationIndex (const juce::String& id) const noexcept
{
    // A slot without an id has an empty id text, so an empty search would otherwise match it.
    if (id.isEmpty())
        return -1;

    for (auto* c : customAutomation)
        if (c->getId().toString() == id)
            return c->getIndex();

    return -1;
}

} // namespace taiv
