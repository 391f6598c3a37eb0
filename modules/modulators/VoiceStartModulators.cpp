/*
 * Computes the value a voice receives when its note starts, from the velocity, the note number, a
 * random number or a slider pack. Each calculateVoiceStartValue derives a number from the event or
 * the generator and may then map it through a table. The velocity and array classes keep a pointer
 * to their data, which linkedDataChanged renews, whereas the key and random classes look up their
 * table for each note. Export and restore call the base class first and then handle their own
 * properties.
 */
#include "modules/modulators/VoiceStartModulators.h"
#include "core/util/CheckedNumber.h"

#include "modules/modulators/ValueSmoother.h"

#include <chrono>
#include <cmath>

namespace taiv
{

namespace
{
// Null when there is no table or it has another type, so callers test the result.
SampleLookupTable* firstTableOf (snex::ExternalDataHolder& holder)
{
    return dynamic_cast<SampleLookupTable*> (holder.getTable (0));
}
} // namespace

//==============================================================================
VelocityModulator::VelocityModulator (MainControllerBase* mc, const juce::String& id, int numVoices, Modulation::Mode m)
    : Modulation (m),
      VoiceStartModulator (mc, id, numVoices),
      LookupTableProcessor (mc, 1)
{
    // Fetches the table and labels its axis just as a later relink does; within a constructor the
    // call reaches this class's own version.
    linkedDataChanged (DataType::Table, 0);

    parameterNames.add ("Inverted");
    parameterDescriptions.add ("uses 1 - velocity");
    parameterNames.add ("UseTable");
    parameterDescriptions.add ("maps the value through the table");
    parameterNames.add ("DecibelMode");
    parameterDescriptions.add ("applies a decibel curve");
}

juce::ValueTree VelocityModulator::exportAsValueTree() const
{
    auto v = VoiceStartModulator::exportAsValueTree();
    v.setProperty ("UseTable", getAttribute (UseTable), nullptr);
    v.setProperty ("Inverted", getAttribute (Inverted), nullptr);
    v.setProperty ("DecibelMode", getAttribute (DecibelMode), nullptr);

    // The curve is stored only while the table is in use; the flag itself is written in either
    // case.
    if (useTable && table != nullptr)
        v.setProperty ("VelocityTableData", table->exportData(), nullptr);

    return v;
}

void VelocityModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceStartModulator::restoreFromValueTree (v);

    // The flags come before the table data, because the restored UseTable decides below whether
    // that data is read.
    setInternalAttribute (UseTable, checkedFloat (v.getProperty ("UseTable", 0.0f), 0.0f));
    setInternalAttribute (Inverted, checkedFloat (v.getProperty ("Inverted", 0.0f), 0.0f));
    setInternalAttribute (DecibelMode, checkedFloat (v.getProperty ("DecibelMode", 0.0f), 0.0f));

    if (useTable && table != nullptr)
        table->restoreData (v.getProperty ("VelocityTableData", juce::String()).toString());
}

float VelocityModulator::getAttribute (int index) const
{
    switch (index)
    {
        case Inverted: return inverted ? 1.0f : 0.0f;
        case UseTable: return useTable ? 1.0f : 0.0f;
        case DecibelMode: return decibelMode ? 1.0f : 0.0f;
        default: return 0.0f;
    }
}

void VelocityModulator::setInternalAttribute (int index, float newValue)
{
    switch (index)
    {
        // Inverted and UseTable turn on only at exactly 1.0, DecibelMode from 0.5 upwards: 0.7
        // switches the first two off and the last one on. NaN switches each of them off.
        case Inverted: inverted = newValue == 1.0f; break;
        case UseTable: useTable = newValue == 1.0f; break;
        case DecibelMode: decibelMode = newValue >= 0.5f; break;
        default: break;
    }
}

float VelocityModulator::calculateVoiceStartValue (const TaivEvent& e)
{
    // Maps velocity 127 to 1.0; the inversion comes before the table, so the table sees the
    // inverted value.
    const auto r = (float) e.getVelocity() / 127.0f;
    auto v = inverted ? 1.0f - r : r;

    if (useTable && table != nullptr)
        v = table->getInterpolatedValue ((double) v);

    if (decibelMode)
    {
        // Spreads 0..1 over -100..0 dB: 0.5 becomes -50 dB, a gain of about 0.003, and 1.0 stays
        // 1.0. At -100 dB and below the result is exactly 0 instead of a tiny remainder.
        const auto d = v * 100.0f - 100.0f;
        v = d > -100.0f ? std::pow (10.0f, 0.05f * d) : 0.0f;
    }

    return v;
}

void VelocityModulator::linkedDataChanged (DataType, int)
{
    // The stored pointer must follow the link, or notes would go on reading the former table. The
    // newly linked table also needs its axis converter.
    table = firstTableOf (*this);

    if (table != nullptr)
        table->setXTextConverter (midiValueToText);
}

//==============================================================================
ConstantModulator::ConstantModulator (MainControllerBase* mc, const juce::String& id, int numVoices, Modulation::Mode m)
    : Modulation (m),
      VoiceStartModulator (mc, id, numVoices)
{
}

//==============================================================================
KeyModulator::KeyModulator (MainControllerBase* mc, const juce::String& id, int numVoices, Modulation::Mode m)
    : Modulation (m),
      VoiceStartModulator (mc, id, numVoices),
      LookupTableProcessor (mc, 1)
{
    if (auto* t = getTable (0))
        t->setXTextConverter (getNoteNameText);
}

juce::String KeyModulator::getNoteNameText (float x)
{
    static const char* names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const auto n = juce::roundToInt (x * 127.0f);

    // Keeps the array index valid, as a negative number would give a negative remainder. Note 0
    // reads "C-2" and 127 reads "G8".
    if (! juce::isPositiveAndBelow (n, 128))
        return {};

    return juce::String (names[n % 12]) + juce::String (n / 12 - 2);
}

juce::ValueTree KeyModulator::exportAsValueTree() const
{
    auto v = VoiceStartModulator::exportAsValueTree();

    // The cast allows getTable to be called from this const method.
    if (auto* t = const_cast<KeyModulator*> (this)->getTable (0))
        v.setProperty ("MidiTableData", t->exportData(), nullptr);

    return v;
}

void KeyModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceStartModulator::restoreFromValueTree (v);

    if (auto* t = getTable (0))
        t->restoreData (v.getProperty ("MidiTableData", juce::String()).toString());
}

float KeyModulator::calculateVoiceStartValue (const TaivEvent& e)
{
    const auto k = (double) e.getNoteNumber() / 127.0;

    // Without a table the note number maps straight to 0..1, so note 127 gives 1.0.
    if (auto* t = firstTableOf (*this))
        return t->getInterpolatedValue (k);

    return (float) k;
}

//==============================================================================
RandomModulator::RandomModulator (MainControllerBase* mc, const juce::String& id, int numVoices, Modulation::Mode m)
    : Modulation (m),
      VoiceStartModulator (mc, id, numVoices),
      LookupTableProcessor (mc, 1),
      random (getClockSeed())
{
    parameterNames.add ("UseTable");
    parameterDescriptions.add ("maps the random value through the table");
}

juce::int64 RandomModulator::getClockSeed()
{
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds> (
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // Milliseconds since the clock's epoch, put together from whole seconds and the rest: 1234567
    // microseconds give 1 * 1000 + 234 = 1234.
    return (juce::int64) (micros / 1000000) * 1000 + (juce::int64) (micros % 1000000) / 1000;
}

juce::ValueTree RandomModulator::exportAsValueTree() const
{
    auto v = VoiceStartModulator::exportAsValueTree();
    v.setProperty ("UseTable", getAttribute (0), nullptr);

    if (auto* t = const_cast<RandomModulator*> (this)->getTable (0))
        v.setProperty ("RandomTableData", t->exportData(), nullptr);

    return v;
}

void RandomModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceStartModulator::restoreFromValueTree (v);
    setInternalAttribute (0, checkedFloat (v.getProperty ("UseTable", 0.0f), 0.0f));

    if (auto* t = getTable (0))
        t->restoreData (v.getProperty ("RandomTableData", juce::String()).toString());
}

float RandomModulator::getAttribute (int index) const
{
    // The flag is the only attribute; other indices give -1.
    return index == 0 ? (useTable ? 1.0f : 0.0f) : -1.0f;
}

void RandomModulator::setInternalAttribute (int index, float newValue)
{
    if (index == 0)
        useTable = newValue != 0.0f; // NaN too
}

float RandomModulator::calculateVoiceStartValue (const TaivEvent&)
{
    // One number is drawn per note whether or not the table is used, so with a given seed
    // switching the table does not shift the sequence.
    auto x = random.nextFloat();

    if (useTable)
        if (auto* t = firstTableOf (*this))
            x = t->getInterpolatedValue ((double) x);

    return x;
}

//==============================================================================
ArrayModulator::ArrayModulator (MainControllerBase* mc, const juce::String& id, int numVoices, Modulation::Mode m)
    : Modulation (m),
      VoiceStartModulator (mc, id, numVoices),
      SliderPackProcessor (mc, 1)
{
    pack = getSliderPack (0);

    if (pack != nullptr)
    {
        // The size is set before the values, so that each of the 128 notes has a slider to write
        // to. The sliders start at 1.0, and no listener is told during construction.
        pack->setNumSliders (numNotes);
        pack->setRange (0.0, 1.0, 0.001);

        for (int i = 0; i < numNotes; ++i)
            pack->setValue (i, 1.0f, juce::dontSendNotification);
    }
}

juce::ValueTree ArrayModulator::exportAsValueTree() const
{
    auto v = VoiceStartModulator::exportAsValueTree();

    if (pack != nullptr)
        v.setProperty ("SliderPackData", pack->getAsString(), nullptr);

    return v;
}

void ArrayModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceStartModulator::restoreFromValueTree (v);

    // An empty text or one that holds no values keeps what the pack has.
    if (pack != nullptr)
        pack->setFromString (v.getProperty ("SliderPackData", juce::String()).toString());
}

float ArrayModulator::getAttribute (int index) const
{
    return pack != nullptr ? pack->getValue (index) : 0.0f;
}

void ArrayModulator::setInternalAttribute (int index, float newValue)
{
    // Indices outside the pack are ignored. Listeners are notified asynchronously, so they do not
    // run inside the caller's setter.
    if (pack != nullptr && juce::isPositiveAndBelow (index, pack->getNumSliders()))
        pack->setValue (index, newValue, juce::sendNotificationAsync);
}

float ArrayModulator::calculateVoiceStartValue (const TaivEvent& e)
{
    const auto n = e.getNoteNumber();

    // Without a pack each note gets 0.
    if (pack == nullptr)
        return 0.0f;

    pack->setDisplayedIndex (n);
    return pack->getValue (n);
}

void ArrayModulator::linkedDataChanged (DataType, int)
{
    // A newly linked pack is brought to 128 sliders and the range 0..1, but unlike in the
    // constructor its values are not set to 1.0.
    pack = getSliderPack (0);

    if (pack != nullptr)
    {
        pack->setNumSliders (numNotes);
        pack->setRange (0.0, 1.0, 0.001);
    }
}

} // namespace taiv
