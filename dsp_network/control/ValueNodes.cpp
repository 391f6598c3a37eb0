/*
 * Turns incoming parameter values into modulation output for five small control nodes. A parameter
 * callback casts its untyped pointer back to the node and calls a setter, which sends through the
 * node's output holder `p` on the calling thread. Setters keep their last inputs in relaxed
 * atomics, so a later change of selection or sample rate can send again without new input. The
 * display getters prefer a value still waiting for the audio thread over the last one set or sent.
 */
#include "dsp_network/control/ValueNodes.h"

#include "core/ids/NetworkTreeIds.h"
#include "dsp_network/NodeBase.h"

#include <cmath>

namespace scriptnode
{

namespace conversion_logic
{

namespace
{
/** Skew that puts the centre value in the middle of the knob. */
double converterSkewForCentre (double start, double end, double centre) noexcept
{
    // The knob position is the range proportion raised to the skew, so solving proportion^skew =
    // 0.5 gives this quotient. For 20 to 20000 with centre 1000 the proportion is 980 / 19980 =
    // 0.049 and the skew about 0.23. The centre must lie strictly between start and end, else a
    // logarithm becomes zero or infinite.
    return std::log (0.5) / std::log ((centre - start) / (end - start));
}
} // namespace

const juce::StringArray& dynamic::getModeNames()
{
    // The position of a name is its Mode value, because setMode stores the index found here.
    // Reordering or inserting a name means changing the enum in the same way.
    static const juce::StringArray names { "Ms2Freq", "Freq2Ms", "Ms2Samples", "Samples2Ms", "Pitch2St", "St2Pitch",
                                           "Pitch2Cent", "Cent2Pitch", "Midi2Freq", "Gain2dB", "db2Gain" };
    return names;
}

dynamic::InputRange dynamic::getInputRange (int m) noexcept
{
    // Each row fills InputRange by position. The pitch rows mirror each other: factors 0.5 to 2
    // give -12 to 12 semitones, which is the input range of the way back. Index -1, from a text
    // that names no mode, lands in the default row.
    switch (m)
    {
        case Ms2Freq:    return { 0.0, 1000.0, 1.0, 1.0, "ms", "Hz" };
        case Freq2Ms:    return { 20.0, 20000.0, 0.1, converterSkewForCentre (20.0, 20000.0, 1000.0), "Hz", "ms" };
        case Ms2Samples: return { 0.0, 1000.0, 1.0, 1.0, "ms", " smp" };
        case Samples2Ms: return { 0.0, 44100.0, 1.0, 1.0, "smp", "ms" };
        case Pitch2St:   return { 0.5, 2.0, 0.0, converterSkewForCentre (0.5, 2.0, 1.0), "", "st" };
        case St2Pitch:   return { -12.0, 12.0, 1.0, 1.0, "st", "" };
        case Pitch2Cent: return { 0.5, 2.0, 0.0, converterSkewForCentre (0.5, 2.0, 1.0), "", "ct" };
        case Cent2Pitch: return { -100.0, 100.0, 0.0, 1.0, "ct", "" };
        case Midi2Freq:  return { 0.0, 127.0, 1.0, 1.0, "", "Hz" };
        case Gain2dB:    return { 0.0, 1.0, 0.0, 1.0, "", "dB" };
        case db2Gain:    return { -100.0, 0.0, 0.1, converterSkewForCentre (-100.0, 0.0, -12.0), "dB", "" };
        default:         return { 0.0, 1.0, 0.0, 1.0, "", "" };
    }
}

void dynamic::initialise (NodeBase* n)
{
    mode.initialise (n);
    // The callback holds a bare `this`, so this object must stay at its address for as long as
    // `mode` can call it.
    mode.setChangeCallback ([this] (juce::Identifier id, juce::var v) { setMode (id, v); }, true);
}

void dynamic::setMode (const juce::Identifier&, const juce::var& newValue)
{
    // The match is case-sensitive, and a text that is not found stores -1. No case label has that
    // value, so convert then takes its default branch and returns the input.
    modeIndex.store (getModeNames().indexOf (newValue.toString(), false), std::memory_order_relaxed);
}

void dynamic::prepare (PrepareSpecs ps) noexcept
{
    sampleRate.store (ps.sampleRate, std::memory_order_relaxed);
}

double dynamic::getValue (double x) const noexcept
{
    // Each atomic is read once, so one conversion works with one mode and one rate, even if either
    // changes meanwhile.
    return convert (getModeIndex(), x, sampleRate.load (std::memory_order_relaxed));
}

double dynamic::convert (int m, double x, double sr) noexcept
{
    switch (m)
    {
        case Ms2Freq:
        // A reciprocal is its own inverse, so one formula serves both directions: 4 ms gives 250
        // Hz and 250 Hz gives 4 ms. Zero returns 0 instead of an infinity, which
        // converter::setValue would not send.
        case Freq2Ms:    return x == 0.0 ? 0.0 : 1000.0 / x;
        case Ms2Samples: return x / 1000.0 * sr;
        // Before the first prepare the rate is 0, and dividing by it would give infinity or NaN.
        // The multiplication in the opposite mode needs no such test and simply yields 0.
        case Samples2Ms: return sr == 0.0 ? 0.0 : x / sr * 1000.0;
        // A factor of 2 gives 12 and 0.5 gives -12. Zero gives minus infinity and a negative
        // factor NaN; neither is caught here, the caller tests the result.
        case Pitch2St:   return 12.0 * std::log2 (x);
        case St2Pitch:   return std::pow (2.0, x / 12.0);
        case Pitch2Cent: return 1200.0 * std::log2 (x);
        case Cent2Pitch: return std::pow (2.0, x / 1200.0);
        case Midi2Freq:
        {
            // Halves away from zero, from the single-precision product.
            const double n = (double) std::round ((float) (x * 127.0));
            return 440.0 * std::pow (2.0, (n - 69.0) / 12.0);
        }
        // The floor of -100 dB pairs with the next mode, which turns -100 and below into exactly
        // 0, so silence survives a round trip. A gain of 0.5 gives about -6.02 dB.
        case Gain2dB:    return x > 0.0 ? juce::jmax (20.0 * std::log10 (x), -100.0) : -100.0;
        case db2Gain:    return x > -100.0 ? std::pow (10.0, x / 20.0) : 0.0;
        default:         return x;
    }
}

} // namespace conversion_logic

namespace control
{

converter::converter()
    : pimpl::templated_mode (getStaticId(), "conversion_logic"),
      pimpl::parameter_node_base<parameter::dynamic_base_holder> (getStaticId())
{
    // The name is the one createParameters gives the parameter; change both together.
    pimpl::no_mod_normalisation::registerNode (getStaticId(), { "Value" });
}

void converter::prepare (PrepareSpecs ps) noexcept
{
    // The new rate has to be stored before the input is sent again. With 10 ms set before the
    // first prepare, Ms2Samples sent 0; at 44100 Hz the repeat sends 441. The other modes do not
    // use the rate, so they send nothing here.
    obj.prepare (ps);
    const int m = obj.getModeIndex();

    if (m == conversion_logic::dynamic::Ms2Samples || m == conversion_logic::dynamic::Samples2Ms)
        setValue (lastInput.load (std::memory_order_relaxed));
}

void converter::setValue (double x) noexcept
{
    // Stored even when the result is not sent, so prepare repeats the latest input and not the
    // latest one that converted well.
    lastInput.store (x, std::memory_order_relaxed);
    const double v = obj.getValue (x);

    if (std::isfinite (v))
        p.call (v);
}

void converter::createParameters (juce::Array<ParameterSpec>& list)
{
    ParameterSpec v (0, "Value", 0.0f, 1.0f, 0.0f);
    // The lambda captures nothing and gets the node as a void pointer. The cast must name the
    // class whose `this` was passed: with several base classes, another type could mean another
    // address.
    v.setCallback (this, [] (void* o, double x) { static_cast<converter*> (o)->setValue (x); });
    list.add (v);
}

//==============================================================================
input_toggle::input_toggle()
    : pimpl::parameter_node_base<parameter::dynamic_base_holder> (getStaticId())
{
    pimpl::no_mod_normalisation::registerNode (getStaticId(), { "Value1", "Value2" });
}

namespace
{
bool selectsValue1 (double x) noexcept { return x < 0.5; }
} // namespace

void input_toggle::setInput (double x) noexcept
{
    const bool first = selectsValue1 (x);
    // The selection is stored before sending, so a value setter that runs afterwards already
    // follows the new choice.
    useValue1.store (first, std::memory_order_relaxed);
    p.call ((first ? value1 : value2).load (std::memory_order_relaxed));
}

void input_toggle::setValue1 (double v) noexcept
{
    // Kept even while the other input is selected, since setInput sends the stored value on a
    // switch. If "Value1" becomes 0.7 while "Value2" is active, nothing goes out until "Input"
    // drops below 0.5.
    value1.store (v, std::memory_order_relaxed);

    if (useValue1.load (std::memory_order_relaxed))
        p.call (v);
}

void input_toggle::setValue2 (double v) noexcept
{
    value2.store (v, std::memory_order_relaxed);

    if (! useValue1.load (std::memory_order_relaxed))
        p.call (v);
}

void input_toggle::createParameters (juce::Array<ParameterSpec>& list)
{
    ParameterSpec in (0, "Input", 0.0f, 1.0f, 0.0f, 1.0f, 1.0f);
    in.setCallback (this, [] (void* o, double x) { static_cast<input_toggle*> (o)->setInput (x); });
    list.add (in);
    // Called while the list holds just "Input", whose index 0 is the one isShowingValue1 looks up.
    parameter::WaitingValues<1>::tellWhenWaiting<input_toggle> (list);

    ParameterSpec a (1, "Value1", 0.0f, 1.0f, 0.0f);
    a.setCallback (this, [] (void* o, double x) { static_cast<input_toggle*> (o)->setValue1 (x); });
    list.add (a);

    ParameterSpec b (2, "Value2", 0.0f, 1.0f, 0.0f);
    b.setCallback (this, [] (void* o, double x) { static_cast<input_toggle*> (o)->setValue2 (x); });
    list.add (b);
}

//==============================================================================
void normaliser::createParameters (juce::Array<ParameterSpec>& list)
{
    ParameterSpec v (0, "Value", 0.0f, 1.0f, 0.0f);
    v.setCallback (this, [] (void* o, double x) { static_cast<normaliser*> (o)->p.call (x); });
    list.add (v);
}

//==============================================================================
void xy::initialise (NodeBase* n)
{
    p.initialise (n);

    // A stored count of another size is reset: the pad has two coordinates.
    n->setNodeProperty (NetworkTreeIds::NumParameters, 2);
    p.updateOutputCount (NetworkTreeIds::NumParameters, 2);
}

void xy::setX (double v) noexcept
{
    // The count is tested per call, because the list may hold fewer outputs than the pad has
    // coordinates.
    if (p.getNumOutputs() >= 1)
        p.call (0, v);
}

void xy::setY (double v) noexcept
{
    if (p.getNumOutputs() >= 2)
        p.call (1, v);
}

bool input_toggle::isShowingValue1() const noexcept
{
    if (auto w = waitingValues.get (0))
        return selectsValue1 (*w);

    return useValue1.load (std::memory_order_relaxed);
}

double xy::getDisplayValue (int output) const noexcept
{
    // This test must come first: the argument of value_or is evaluated even when a waiting value
    // exists, so getLastValue would otherwise see an index outside the list.
    if (! juce::isPositiveAndBelow (output, p.getNumOutputs()))
        return 0.0;

    return waitingValues.get (output).value_or (p.getLastValue (output));
}

void xy::createParameters (juce::Array<ParameterSpec>& list)
{
    ParameterSpec x (0, "X", 0.0f, 1.0f, 0.0f);
    x.setCallback (this, [] (void* o, double v) { static_cast<xy*> (o)->setX (v); });
    list.add (x);

    ParameterSpec y (1, "Y", -1.0f, 1.0f, 0.0f);
    y.setCallback (this, [] (void* o, double v) { static_cast<xy*> (o)->setY (v); });
    list.add (y);
    parameter::WaitingValues<2>::tellWhenWaiting<xy> (list);
}

//==============================================================================
void resetter::sendImpulse() noexcept
{
    // The count rises on every call, whatever value arrived, so repeating the same "Value" still
    // makes an impulse. The 0 must precede the 1, since the rising step is what restarts a gate.
    resetCounter.fetch_add (1, std::memory_order_relaxed);
    p.call (0.0);
    p.call (1.0);
}

void resetter::createParameters (juce::Array<ParameterSpec>& list)
{
    ParameterSpec v (0, "Value", 0.0f, 1.0f, 0.0f);
    v.setCallback (this, [] (void* o, double) { static_cast<resetter*> (o)->sendImpulse(); });
    list.add (v);
}

} // namespace control
} // namespace scriptnode
