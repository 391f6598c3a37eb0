/*
 * Follows one macro slot and turns its position into a gliding modulation signal. setMacroIndex
 * connects the MacroValue attribute to a slot; setting that attribute then stores a target, passed
 * through the table if wanted, and calculateBlock glides towards it. The target is the one value
 * handed from the setting thread to the audio thread. The broadcaster also reports connections
 * made elsewhere, which keeps the stored index in step with the real connection.
 */
#include "modules/modulators/MacroModulator.h"
#include "core/util/CheckedNumber.h"

#include "core/MainControllerBase.h"

namespace taiv
{

MacroModulator::MacroModulator (MainControllerBase* mc, const juce::String& id, int, Modulation::Mode m)
    : Modulation (m),
      TimeVariantModulator (mc, id, 1),
      LookupTableProcessor (mc, 1)
{
    // The names stand in the order of the Parameters enum, so a new parameter needs the same
    // position in both.
    for (auto* name : { "MacroIndex", "SmoothTime", "UseTable", "MacroValue" })
    {
        parameterNames.add (name);
        parameterDescriptions.add ({});
    }

    smoother.setSmoothingTime (smoothTime);

    if (auto* b = getBroadcaster())
    {
        // The broadcaster is remembered weakly, so the destructor unregisters from the very object
        // used here and does nothing if that object has already gone.
        b->addMacroConnectionListener (this);
        registeredWith = b;
    }
}

MacroModulator::~MacroModulator()
{
    if (auto* b = registeredWith.get())
        b->removeMacroConnectionListener (this);
}

MacroControlBroadcaster* MacroModulator::getBroadcaster() const
{
    auto* mc = getMainController();
    return mc != nullptr ? dynamic_cast<MacroControlBroadcaster*> (mc->getMainSynthChain()) : nullptr;
}

juce::ValueTree MacroModulator::exportAsValueTree() const
{
    auto v = TimeVariantModulator::exportAsValueTree();

    // MacroValue is not stored because the connected slot supplies it. A disconnected modulator
    // stores -1 as its index, which keeps it distinct from a state that lacks the property.
    for (auto index : { UseTable, MacroIndex, SmoothTime })
        v.setProperty (getAttributeId (index), getAttribute (index), nullptr);

    if (auto* t = const_cast<MacroModulator*> (this)->getTable (0))
        v.setProperty ("MacroTableData", t->exportData(), nullptr);

    return v;
}

void MacroModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    TimeVariantModulator::restoreFromValueTree (v);

    // A state without "MacroIndex" connects to slot 0, as it always did.
    for (auto index : { UseTable, MacroIndex, SmoothTime })
        setInternalAttribute (index, checkedFloat (v.getProperty (getAttributeId (index), 0.0f), 0.0f));

    if (auto* t = getTable (0))
        t->restoreData (v.getProperty ("MacroTableData", juce::String()).toString());
}

float MacroModulator::getAttribute (int index) const
{
    switch (index)
    {
        case MacroIndex: return (float) macroIndex;
        case SmoothTime: return smoothTime;
        case UseTable: return useTable ? 1.0f : 0.0f;
        case MacroValue: return 1.0f;
        default: return -1.0f;
    }
}

void MacroModulator::setInternalAttribute (int index, float newValue)
{
    switch (index)
    {
        case MacroIndex: setMacroIndex (checkedInt (newValue, (int) getDefaultValue (MacroIndex))); break;

        case SmoothTime:
            smoothTime = juce::jmax (0.0f, newValue);
            smoother.setSmoothingTime (smoothTime);
            break;

        case UseTable: useTable = newValue != 0.0f; break;

        case MacroValue:
        {
            inputValue = juce::jlimit (0.0f, 1.0f, newValue);

            auto* t = useTable ? dynamic_cast<SampleLookupTable*> (getTable (0)) : nullptr;
            // The table is read here and not in the audio block, which needs just the finished
            // number. Relaxed order is enough because no other data is published along with this
            // value.
            targetValue.store (t != nullptr ? t->getInterpolatedValue ((double) inputValue) : newValue, std::memory_order_relaxed);
            break;
        }

        default: break;
    }
}

void MacroModulator::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    Processor::prepareToPlay (sampleRate, samplesPerBlock);
    prepareToModulate (sampleRate);
    smoother.prepareToPlay (sampleRate);

    // The time is applied again once the smoother knows the new sample rate.
    if (sampleRate != -1.0)
        setInternalAttribute (SmoothTime, smoothTime);
}

void MacroModulator::calculateBlock (int startSample, int numSamples)
{
    glideToTarget (internalBuffer.getWritePointer (0, startSample), numSamples, targetValue, currentValue, smoother);
}

void MacroModulator::setMacroIndex (int index)
{
    // No ninth slot exists: anything outside the eight disconnects.
    if (! juce::isPositiveAndBelow (index, MacroControlBroadcaster::numMacros))
        index = -1;

    if (index == macroIndex)
        return;

    // Stored before the connections change: the callback for the new connection then finds the
    // same index and returns at once, which prevents endless recursion.
    macroIndex = index;

    auto* b = getBroadcaster();

    if (b == nullptr)
        return;

    // All slots are cleared, not just the old one, so the modulator never hangs on two macros.
    // Going from slot 2 to slot 5 removes it from 2 and adds it to 5. The callbacks for removals
    // are ignored and leave the new index alone.
    for (int i = 0; i < MacroControlBroadcaster::numMacros; ++i)
        if (auto* slot = b->getMacroControlData (i))
            slot->removeConnectionsOf (this);

    if (auto* owner = b->getMacroOwner())
        owner->sendChangeMessage();

    // With index -1 the work ends after the removal, and the modulator stays disconnected.
    if (index != -1)
        b->addControlledParameter (index, getId(), MacroValue, "Macro Modulator", getValueRange());
}

void MacroModulator::onMacroConnectionChanged (int index, Processor* p, int parameterIndex, bool wasAdded)
{
    // A connection made elsewhere moves the index along; a removal leaves it.
    if (wasAdded && p == this && parameterIndex == MacroValue)
        setMacroIndex (index);
}

} // namespace taiv
