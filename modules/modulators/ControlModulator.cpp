/*
 * Turns MIDI input into a smoothed modulation signal between 0 and 1, once for a selectable
 * controller, aftertouch or pitch wheel and once for the pitch wheel alone. In both classes
 * handleEvent normalises the message, optionally maps it through a table, optionally inverts it
 * and stores the result in targetValue. calculateBlock then glides from currentValue to that
 * target, so events never write audio themselves. prepareToPlay hands the sample rate to the
 * smoother and applies the smoothing time again.
 */
#include "modules/modulators/ControlModulator.h"
#include "core/util/CheckedNumber.h"

#include "core/MainControllerBase.h"

namespace taiv
{

namespace
{
// The main controller may be null, in which case nothing is registered; unregisterMpeListener
// makes the same test, so the two calls stay paired.
void registerMpeListener (MainControllerBase* mc, MidiControllerAutomationHandler::MPEData::Listener* l)
{
    if (mc != nullptr)
        mc->getMidiControllerAutomationHandler().getMPEData().addListener (l);
}

void unregisterMpeListener (MainControllerBase* mc, MidiControllerAutomationHandler::MPEData::Listener* l)
{
    if (mc != nullptr)
        mc->getMidiControllerAutomationHandler().getMPEData().removeListener (l);
}

// Fetches the table from the holder on each call instead of using a stored pointer. Without a
// table of the expected type the value passes through unchanged.
float lookUp (snex::ExternalDataHolder& holder, float v) noexcept
{
    if (auto* t = dynamic_cast<SampleLookupTable*> (holder.getTable (0)))
        return t->getInterpolatedValue ((double) v);

    return v;
}
} // namespace

//==============================================================================
ControlModulator::ControlModulator (MainControllerBase* mc, const juce::String& id, int, Modulation::Mode m)
    : Modulation (m),
      TimeVariantModulator (mc, id, 1),
      LookupTableProcessor (mc, 1)
{
    // Called by hand to fetch the initial table and give it its text converter.
    linkedDataChanged (DataType::Table, 0);

    parameterNames.add ("Inverted");
    parameterDescriptions.add ("inverts the output");
    parameterNames.add ("UseTable");
    parameterDescriptions.add ("maps the value through the table");
    parameterNames.add ("ControllerNumber");
    parameterDescriptions.add ("the controller number; 128 aftertouch, 129 pitch wheel");
    parameterNames.add ("SmoothTime");
    parameterDescriptions.add ("the smoothing time in milliseconds");
    parameterNames.add ("DefaultValue");
    parameterDescriptions.add ("the MIDI value before any event");

    smoother.setSmoothingTime (smoothTime);
    // Registered last, when the names, the table and the smoother are already set up.
    registerMpeListener (mc, this);
}

ControlModulator::~ControlModulator()
{
    // Has to happen before the members go, or the MPE data would keep a pointer to a destroyed
    // listener.
    unregisterMpeListener (getMainController(), this);
    table = nullptr;
}

juce::ValueTree ControlModulator::exportAsValueTree() const
{
    auto v = TimeVariantModulator::exportAsValueTree();

    for (auto index : { UseTable, Inverted, ControllerNumber, SmoothTime, DefaultValue })
        v.setProperty (getAttributeId (index), getAttribute (index), nullptr);

    // The table is written just when it is in use, so the curve of a switched-off table is not
    // saved.
    if (useTable && table != nullptr)
        v.setProperty ("ControllerTableData", table->exportData(), nullptr);

    return v;
}

void ControlModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    TimeVariantModulator::restoreFromValueTree (v);

    // The order matters: DefaultValue comes last because setting it sends an event through
    // handleEvent, which reads the controller number, the table switch and the inversion restored
    // before it. A missing property counts as 0.
    for (auto index : { UseTable, Inverted, ControllerNumber, SmoothTime, DefaultValue })
        setInternalAttribute (index, checkedFloat (v.getProperty (getAttributeId (index), 0.0f), 0.0f));

    // Depends on the UseTable value restored above, matching the condition under which the data is
    // exported.
    if (useTable && table != nullptr)
        table->restoreData (v.getProperty ("ControllerTableData", juce::String()).toString());
}

float ControlModulator::getAttribute (int index) const
{
    switch (index)
    {
        case Inverted: return inverted ? 1.0f : 0.0f;
        case UseTable: return useTable ? 1.0f : 0.0f;
        case ControllerNumber: return (float) controllerNumber;
        case SmoothTime: return smoothTime;
        case DefaultValue: return defaultValue;
        default: return -1.0f;
    }
}

void ControlModulator::setInternalAttribute (int index, float newValue)
{
    switch (index)
    {
        case Inverted: inverted = newValue != 0.0f; break;
        case UseTable: useTable = newValue != 0.0f; break;
        case ControllerNumber: controllerNumber = checkedInt (newValue, (int) getDefaultValue (ControllerNumber)); break;

        case SmoothTime:
            // Negative times become 0, and the member keeps the limited value, so getAttribute
            // reports what the smoother was given.
            smoothTime = juce::jmax (0.0f, newValue);
            smoother.setSmoothingTime (smoothTime);
            break;

        // The default takes effect at once by playing it as a controller event: 64 gives 64 / 127,
        // about 0.504, before table and inversion. Channel 1 is used because handleEvent drops
        // other channels while MPE is enabled. The event value is limited to 0 to 127, but the
        // attribute keeps the number as given.
        case DefaultValue:
        {
            defaultValue = newValue;
            // Numbers 128 and 129 ride on a controller event too, so the default applies to every source.
            TaivEvent e (TaivEvent::Type::Controller, 1, (juce::uint8) controllerNumber, (juce::uint8) checkedInt (newValue, 0, 0, 127));
            handleEvent (e);
            break;
        }

        default: break;
    }
}

void ControlModulator::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    Processor::prepareToPlay (sampleRate, samplesPerBlock);
    prepareToModulate (sampleRate);
    smoother.prepareToPlay (sampleRate);

    // Passes the smoothing time to the smoother again now that it has the new rate. A rate of -1
    // is skipped.
    if (sampleRate != -1.0)
        setInternalAttribute (SmoothTime, smoothTime);
}

void ControlModulator::handleEvent (const TaivEvent& e)
{
    // With MPE enabled the other channels carry per-note data, so just channel 1 reaches this
    // modulator.
    if (mpeEnabled.load (std::memory_order_relaxed) && e.getChannel() != 1)
        return;

    // Learning takes the source of the first suitable event and then switches itself off. It runs
    // before the value is read, so the same event already moves the modulator; notes and other
    // events leave learning active.
    if (learnMode.load (std::memory_order_relaxed))
    {
        auto learned = -1;

        if (e.isAftertouch())
            learned = aftertouchNumber;
        else if (e.isPitchBend())
            learned = pitchWheelNumber;
        else if (e.isController())
            learned = e.getControllerNumber();

        if (learned != -1)
        {
            controllerNumber = learned;
            learnMode = false;
            sendChangeMessage();
        }
    }

    // The first two branches also test the event type, so the controller event sent for
    // DefaultValue with number 128 or 129 falls through to the third. An event that matches none
    // leaves the target as it was.
    float input = 0.0f;

    if (controllerNumber == aftertouchNumber && e.isAftertouch())
        input = (float) e.getValue() / 127.0f;
    else if (controllerNumber == pitchWheelNumber && e.isPitchBend())
        input = (float) (e.getNumber() + 128 * e.getValue()) / 16383.0f;
    else if (e.isController() && e.getControllerNumber() == controllerNumber)
        input = (float) e.getControllerValue() / 127.0f;
    else
        return;

    inputValue = juce::jlimit (0.0f, 1.0f, input);

    const auto result = useTable ? lookUp (*this, inputValue) : inputValue;

    // Inversion follows the table, so it flips the mapped result: a table output of 0.25 becomes
    // 0.75.
    targetValue.store (inverted ? 1.0f - result : result, std::memory_order_relaxed);
}

void ControlModulator::calculateBlock (int startSample, int numSamples)
{
    // currentValue and the smoother persist between calls, so a glide continues across block
    // borders.
    glideToTarget (internalBuffer.getWritePointer (0, startSample), numSamples, targetValue, currentValue, smoother);
}

// Refreshes the stored pointer used for saving and restoring, whichever table or type is reported.
// It becomes null if the table is not a SampleLookupTable, and the users of the pointer check for
// that.
void ControlModulator::linkedDataChanged (DataType, int)
{
    table = dynamic_cast<SampleLookupTable*> (getTable (0));

    if (table != nullptr)
        table->setXTextConverter (midiValueToText);
}

//==============================================================================
PitchwheelModulator::PitchwheelModulator (MainControllerBase* mc, const juce::String& id, int, Modulation::Mode m)
    : Modulation (m),
      TimeVariantModulator (mc, id, 1),
      LookupTableProcessor (mc, 1)
{
    // The table is not stored in a member here; each later use asks for it again, so a replaced
    // table needs no pointer update.
    if (auto* t = getTable (0))
        t->setXTextConverter (pitchWheelValueToText);

    parameterNames.add ("Inverted");
    parameterDescriptions.add ("inverts the output");
    parameterNames.add ("UseTable");
    parameterDescriptions.add ("maps the value through the table");
    parameterNames.add ("SmoothTime");
    parameterDescriptions.add ("the smoothing time in milliseconds");

    smoother.setSmoothingTime (smoothTime);
    registerMpeListener (mc, this);
}

PitchwheelModulator::~PitchwheelModulator()
{
    // Pairs with the registration in the constructor and keeps the listener list free of a
    // dangling pointer.
    unregisterMpeListener (getMainController(), this);
}

juce::ValueTree PitchwheelModulator::exportAsValueTree() const
{
    auto v = TimeVariantModulator::exportAsValueTree();

    for (auto index : { UseTable, Inverted, SmoothTime })
        v.setProperty (getAttributeId (index), getAttribute (index), nullptr);

    if (useTable)
        if (auto* t = const_cast<PitchwheelModulator*> (this)->getTable (0))
            v.setProperty ("PitchwheelTableData", t->exportData(), nullptr);

    return v;
}

void PitchwheelModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    TimeVariantModulator::restoreFromValueTree (v);

    // UseTable must be restored before the test below, which decides whether the table data is
    // read. Missing properties count as 0, so the switches end up off and smoothing at 0.
    for (auto index : { UseTable, Inverted, SmoothTime })
        setInternalAttribute (index, checkedFloat (v.getProperty (getAttributeId (index), 0.0f), 0.0f));

    if (useTable)
        if (auto* t = getTable (0))
            t->restoreData (v.getProperty ("PitchwheelTableData", juce::String()).toString());
}

float PitchwheelModulator::getAttribute (int index) const
{
    switch (index)
    {
        case Inverted: return inverted ? 1.0f : 0.0f;
        case UseTable: return useTable ? 1.0f : 0.0f;
        case SmoothTime: return smoothTime;
        default: return -1.0f;
    }
}

void PitchwheelModulator::setInternalAttribute (int index, float newValue)
{
    switch (index)
    {
        case Inverted: inverted = newValue != 0.0f; break;
        case UseTable: useTable = newValue != 0.0f; break;

        case SmoothTime:
            smoothTime = juce::jmax (0.0f, newValue);
            smoother.setSmoothingTime (smoothTime);
            break;

        default: break;
    }
}

void PitchwheelModulator::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    Processor::prepareToPlay (sampleRate, samplesPerBlock);
    prepareToModulate (sampleRate);
    smoother.prepareToPlay (sampleRate);

    // Repeats the smoothing time after the smoother has its rate, unless the rate is -1.
    if (sampleRate != -1.0)
        setInternalAttribute (SmoothTime, smoothTime);
}

void PitchwheelModulator::handleEvent (const TaivEvent& e)
{
    // Wheel events from channels other than 1 are ignored while MPE is enabled, because there they
    // bend single notes.
    if (! e.isPitchBend() || (mpeEnabled.load (std::memory_order_relaxed) && e.getChannel() != 1))
        return;

    // The value is the high half and the number the low half: 127 * 128 + 127 is 16383, so the
    // full wheel gives 1 and 7-bit halves cannot exceed it.
    inputValue = (float) (e.getValue() * 128 + e.getNumber()) / 16383.0f;

    auto v = inputValue;

    if (useTable)
        v = lookUp (*this, v);

    // calculateBlock picks the target up later; storing it does not touch currentValue, so a wheel
    // jump is heard as a glide.
    targetValue.store (inverted ? 1.0f - v : v, std::memory_order_relaxed);
}

void PitchwheelModulator::calculateBlock (int startSample, int numSamples)
{
    glideToTarget (internalBuffer.getWritePointer (0, startSample), numSamples, targetValue, currentValue, smoother);
}

} // namespace taiv
