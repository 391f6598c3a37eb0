/*
 * Turns MIDI events into control values in two ways. In midi_logic::dynamic, getMidiValue reads
 * note events by mode and returns false for those the mode ignores; the midi node around it passes
 * on values that changed. midi_cc filters for one event type and, for controllers, one number,
 * then sends each match at once. The settings that event handling reads are relaxed atomics, so
 * changing them takes no lock.
 */
#include "dsp_network/control/MidiNodes.h"
#include "core/util/CheckedNumber.h"

#include <cmath>

namespace scriptnode
{

namespace midi_logic
{

const juce::StringArray& dynamic::getModeNames()
{
    // The order must match the Mode enum, because updateMode stores the index in this list as the
    // mode.
    static const juce::StringArray names { "Gate", "Velocity", "NoteNumber", "Frequency", "Custom" };
    return names;
}

void dynamic::initialise (NodeBase* n)
{
    parentNode = n;
    mode.initialise (n);
    mode.setChangeCallback ([this] (juce::Identifier id, juce::var v) { updateMode (id, v); }, true);
}

juce::Identifier dynamic::getId() const
{
    static const juce::Identifier id ("midi");
    return id;
}

void dynamic::prepare (PrepareSpecs)
{
    NodeBase::checkMidiParent (parentNode.get());
}

void dynamic::updateMode (const juce::Identifier&, const juce::var& newValue)
{
    const int index = getModeNames().indexOf (newValue.toString(), false);

    if (index != -1)
        modeIndex.store (index, std::memory_order_relaxed);
}

bool dynamic::getMidiValue (const taiv::TaivEvent& e, double& v) const noexcept
{
    switch (getModeIndex())
    {
        case Gate:
            if (! e.isNoteOn() && ! e.isNoteOff())
                return false;

            v = e.isNoteOn() ? 1.0 : 0.0;
            return true;

        case Velocity:
            if (! e.isNoteOn())
                return false;

            v = (double) ((float) e.getVelocity() / 127.0f);
            return true;

        case NoteNumber:
            if (! e.isNoteOn())
                return false;

            v = (double) e.getNoteNumber() / 127.0;
            return true;

        case Frequency:
        {
            if (! e.isNoteOn())
                return false;

            // Note 69 without transposing gives 440 Hz, and note 81 gives 880.
            double f = 440.0 * std::pow (2.0, (double) (e.getNoteNumber() + e.getTransposeAmount() - 69) / 12.0);

            // Coarse detune counts semitones and fine detune cents: 1 and -50 raise the pitch by
            // half a semitone.
            if (e.getCoarseDetune() != 0 || e.getFineDetune() != 0)
                f *= std::pow (2.0, ((double) e.getCoarseDetune() + (double) e.getFineDetune() / 100.0) / 12.0);

            // Full scale is 20 kHz, so 440 Hz becomes 0.022.
            v = f / 20000.0;
            return true;
        }

        case Custom:
            v = 0.0;
            return true;

        default:
            return false;
    }
}

} // namespace midi_logic

namespace control
{

juce::StringArray midi_cc::getCCNames()
{
    juce::StringArray names;

    // The position in the list is the number itself, so special names replace entries and must not
    // be inserted. 128 to 131 lie past the MIDI controllers and stand for the other event types in
    // getEventTypeForNumber.
    for (int i = 0; i < NumNumbers; ++i)
        names.add ("CC " + juce::String (i));

    names.set (1, "Modwheel");
    names.set (2, "Breath Control");
    names.set (7, "Volume");
    names.set (11, "Expression");
    names.set (64, "Sustain");
    names.set (128, "Pitchbend");
    names.set (129, "Aftertouch");
    names.set (130, "Stroke");
    names.set (131, "Release");
    return names;
}

taiv::TaivEvent::Type midi_cc::getEventTypeForNumber (int n) noexcept
{
    using T = taiv::TaivEvent::Type;

    switch (n)
    {
        case 128: return T::PitchBend;
        case 129: return T::Aftertouch;
        case 130: return T::NoteOn;
        case 131: return T::NoteOff;
        default:  return T::Controller;
    }
}

void midi_cc::setCCNumber (double v) noexcept
{
    // Halves go to the even neighbour (7.5 and 8.5 both pick 8); numbers out of
    // range listen to controllers of that number.
    const double r = std::nearbyint (v);
    // NaN fails the comparison just as huge numbers do, so both give -1, which picks the
    // Controller type.
    const int n = std::abs (r) < 2.0e9 ? taiv::checkedInt (r, -1) : -1;
    ccNumber.store (n, std::memory_order_relaxed);
    eventType.store ((int) getEventTypeForNumber (n), std::memory_order_relaxed);
}

void midi_cc::setDefaultValue (double v) noexcept
{
    defaultValue.store (v, std::memory_order_relaxed);
    // Sent at once, so the output gets a value without waiting for a matching event.
    p.call (v);
}

void midi_cc::handleEvent (taiv::TaivEvent& e) noexcept
{
    using T = taiv::TaivEvent::Type;
    const auto type = e.getType();

    if ((int) type != eventType.load (std::memory_order_relaxed))
        return;

    double v = 0.0;

    switch (type)
    {
        case T::Controller:
            if (e.getControllerNumber() != getCCNumber())
                return;

            v = (double) e.getControllerValue() / 127.0;
            break;

        case T::NoteOn:
        case T::NoteOff:
            v = (double) e.getVelocity() / 127.0;
            break;

        case T::PitchBend:
            // Two 7-bit halves form 14 bits, with getValue() as the upper one: 64 and 0 give 8192
            // / 16384 = 0.5, while the highest, 127 and 127, stays just below 1.
            v = (double) (e.getValue() * 128 + e.getNumber()) / 16384.0;
            break;

        case T::Aftertouch:
            v = (double) e.getNumber() / 127.0;
            break;

        default:
            return;
    }

    // Called for each match even when the value repeats, unlike the midi node.
    p.call (v);
}

void midi_cc::createParameters (juce::Array<ParameterSpec>& list)
{
    const auto names = getCCNames();
    ParameterSpec cc (0, "CCNumber", 0.0f, (float) (names.size() - 1), 1.0f, 1.0f, 1.0f);
    cc.valueNames = names;
    // The callback receives the object as a void pointer, so the cast must name the class that was
    // passed as this.
    cc.setCallback (this, [] (void* o, double x) { static_cast<midi_cc*> (o)->setCCNumber (x); });
    list.add (cc);

    ParameterSpec mpe (1, "EnableMPE", 0.0f, 1.0f, 0.0f, 1.0f, 1.0f);
    mpe.valueNames = { "Off", "On" };
    mpe.setCallback (this, [] (void* o, double x) { static_cast<midi_cc*> (o)->setEnableMPE (x); });
    list.add (mpe);

    ParameterSpec d (2, "DefaultValue", 0.0f, 1.0f, 0.0f);
    d.setCallback (this, [] (void* o, double x) { static_cast<midi_cc*> (o)->setDefaultValue (x); });
    list.add (d);
}

} // namespace control
} // namespace scriptnode
