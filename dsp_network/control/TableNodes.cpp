/*
 * Control nodes that send an input through external data: an interpolated table, a stepped slider
 * pack, or a bank that scales its sliders by the input; a further node resizes a pack. Attached
 * data goes through value_view::assign, which swaps pointer and count under a write lock, and
 * lookups read both through a Reader whose ok() they test first. The nodes that send keep their
 * last input, so attaching new data can send again without waiting for a new value. Resizes asked
 * for on the audio thread are passed to an asynchronous update.
 */
#include "dsp_network/control/TableNodes.h"
#include "core/util/CheckedNumber.h"

#include "core/ids/NetworkTreeIds.h"
#include "dsp_network/NodeBase.h"
#include "dsp_network/containers/NodeContainer.h"

#include <cmath>

namespace scriptnode::control
{

namespace ids = NetworkTreeIds;

namespace pimpl
{

// Replaces pointer, count and owner in one write hold, so a reader never pairs an old count with
// new values. Null or empty data leaves the view with no values and a count of 0.
void value_view::assign (const snex::ExternalData& d)
{
    const taiv::ReadWriteSpinLock::ScopedWriteLock sl (lock);

    // Kept before the old ones go: their last references drop here, never in a reader.
    keptObject = d.obj;
    keptBuffer = nullptr;
    object = d.obj;
    values = nullptr;
    numValues = 0;

    if (d.numSamples <= 0 || d.data == nullptr)
        return;

    using DT = snex::ExternalData::DataType;

    if (d.dataType == DT::AudioFile || d.dataType == DT::DisplayBuffer)
    {
        // These types hand over an array of channel pointers; the view keeps the first channel.
        values = static_cast<float* const*> (d.data)[0];
    }
    else if (auto* pack = dynamic_cast<taiv::SliderPackData*> (d.obj))
    {
        // The pack swaps its buffer before its slot hands the new one over: the
        // kept buffer outlives that gap.
        keptBuffer = pack->getDataArray();

        if (keptBuffer == nullptr || keptBuffer->size <= 0)
            return;

        values = keptBuffer->getReadPointer();
        // The count comes from the kept buffer, not from d, so that it matches the pointer taken
        // from the same buffer.
        numValues = keptBuffer->size;
        return;
    }
    else
    {
        values = static_cast<const float*> (d.data);
    }

    numValues = values != nullptr ? d.numSamples : 0;
}

} // namespace pimpl

//==============================================================================
float cable_table::lookup (const float* v, double x) noexcept
{
    // Needs 512 values. An input of 0.3 gives position 153.6: the value at 153 plus 0.6 of the way
    // to the one at 154. An input of 1 gives 512, past the end, and returns the value at 511; NaN
    // returns the value at 0.
    const double p = 512.0 * x;

    // Positions beyond int's range truncate to the nearest end of the table.
    const int i = p >= 2147483520.0 ? 511 : (p <= -2147483520.0 || std::isnan (p) ? -1 : (int) p);
    const int i0 = juce::jlimit (0, 511, i);
    const int i1 = i < 0 ? 0 : (i <= 510 ? i + 1 : 511);
    // Past either end both neighbours are the same value: no fraction (an
    // infinite one would turn the zero difference into NaN).
    const float f = (i < 0 || i > 510) ? 0.0f : (float) (p - (double) i);
    return (float) ((double) v[i0] + ((double) v[i1] - (double) v[i0]) * (double) f);
}

void cable_table::sendLookup (double x) noexcept
{
    // Held to the end of the method, so the values cannot be swapped while the lookup reads them.
    pimpl::value_view::Reader r (view);

    // The lookup indexes up to 511, so a shorter table sends nothing.
    if (! r.ok() || view.numValues < 512)
        return;

    p.call ((double) lookup (view.values, x));

    if (auto* o = view.object)
        o->getUpdater().postDisplayValue ((float) x);
}

void cable_table::setValue (double x) noexcept
{
    {
        // This hold ends with its block, before sendLookup takes its own. If it is not granted,
        // the input is stored all the same, and attachExternalData can send it later.
        pimpl::value_view::Reader r (view);

        // Inputs that arrive while there is no table are ignored, not stored.
        if (r.ok() && view.numValues == 0)
            return;
    }

    lastInput.store (x, std::memory_order_relaxed);
    sendLookup (x);
}

void cable_table::showWaitingValue (int, const parameter::dynamic_base& waiting) noexcept
{
    pimpl::value_view::Reader r (view);

    // Where a lookup would send, the ruler shows the input.
    if (r.ok() && view.numValues >= 512)
        if (auto* o = view.object)
            o->getUpdater().postFollowedDisplayValue ([&waiting]() -> std::optional<float>
            {
                if (auto x = waiting.getWaitingValue())
                    return (float) *x;

                return {};
            });
}

void cable_table::attachExternalData (const snex::ExternalData& d, int index)
{
    data::base::attachExternalData (d, index);
    view.assign (d);

    if (view.numValues > 0)
        sendLookup (lastInput.load (std::memory_order_relaxed));
}

void cable_table::createParameters (juce::Array<ParameterSpec>& list)
{
    ParameterSpec v (0, "Value", 0.0f, 1.0f, 0.0f);
    v.setCallback (this, [] (void* o, double x) { static_cast<cable_table*> (o)->setValue (x); });
    list.add (v);
    parameter::WaitingValues<1>::tellWhenWaiting<cable_table> (list);
}

//==============================================================================
int cable_pack::getStepIndex (int n, double x) noexcept
{
    // Needs n above 0, which the callers check. With 8 sliders an input of 0.3 gives 2.4 and so
    // index 2; an input of 1 gives 8 and so the last index, 7.
    const double k = (double) n * x;

    // A negated test, so that NaN goes to the first step along with negative positions.
    if (! (k >= 0.0))
        return 0;

    // Compared as a double before the cast, so a huge position never reaches the conversion to
    // int.
    return k < (double) n ? (int) k : n - 1;
}

void cable_pack::setValue (double x) noexcept
{
    // Stored before the view is tested, unlike in cable_table: an input that arrives without a
    // pack is sent when one is attached.
    lastInput.store (x, std::memory_order_relaxed);

    pimpl::value_view::Reader r (view);

    if (! r.ok() || view.numValues <= 0)
        return;

    const auto index = getStepIndex (view.numValues, x);
    p.call ((double) view.values[index]);

    if (auto* o = view.object)
        o->getUpdater().postDisplayValue ((float) index);
}

void cable_pack::showWaitingValue (int, const parameter::dynamic_base& waiting) noexcept
{
    pimpl::value_view::Reader r (view);

    if (r.ok() && view.numValues > 0)
        if (auto* o = view.object)
            o->getUpdater().postFollowedDisplayValue ([&waiting, n = view.numValues]() -> std::optional<float>
            {
                // n was copied when the lambda was made, so the index is worked out without
                // reading the view again.
                if (auto x = waiting.getWaitingValue())
                    return (float) getStepIndex (n, *x);

                return {};
            });
}

void cable_pack::attachExternalData (const snex::ExternalData& d, int index)
{
    data::base::attachExternalData (d, index);
    view.assign (d);
    setValue (lastInput.load (std::memory_order_relaxed));
}

void cable_pack::createParameters (juce::Array<ParameterSpec>& list)
{
    ParameterSpec v (0, "Value", 0.0f, 1.0f, 0.0f);
    v.setCallback (this, [] (void* o, double x) { static_cast<cable_pack*> (o)->setValue (x); });
    list.add (v);
    parameter::WaitingValues<1>::tellWhenWaiting<cable_pack> (list);
}

//==============================================================================
int pack_resizer::getNumSliders (double x) noexcept
{
    if (std::isnan (x))
        return 1;

    // With the default rounding mode 2.5 gives 2 and 3.5 gives 4. The limit of a million makes an
    // infinite input finite before the rounding; NaN would pass through it, hence the test above.
    return taiv::checkedInt (std::nearbyint (juce::jlimit (-1.0e6, 1.0e6, x)), 1, 1, 128);
}

void pack_resizer::attachExternalData (const snex::ExternalData& d, int index)
{
    data::base::attachExternalData (d, index);
    pack = d.obj;
}

void pack_resizer::setNumSliders (double x)
{
    const auto n = getNumSliders (x);

    // A resize allocates and waits for the pack's readers: never on the audio thread.
    if (node != nullptr && NetworkWriteScope::isAudioThread (node->getRootNetwork()))
    {
        // A later request overwrites an earlier one, so the update uses the newest count.
        pendingSize.store (n);
        triggerAsyncUpdate();
        return;
    }

    // Drops a count still waiting from the audio thread, so it cannot undo this newer one. With 16
    // waiting and 8 set here, handleAsyncUpdate finds 0 and does nothing.
    pendingSize.store (0);
    resize (n);
}

void pack_resizer::handleAsyncUpdate()
{
    // The exchange takes the count and leaves 0, the mark for nothing pending, so a request is
    // carried out once.
    if (const auto n = pendingSize.exchange (0); n > 0)
        resize (n);
}

void pack_resizer::resize (int n)
{
    if (auto* p = dynamic_cast<taiv::SliderPackData*> (pack.get()))
        p->setNumSliders (n);
}

void pack_resizer::createParameters (juce::Array<ParameterSpec>& list)
{
    ParameterSpec v (-1, "NumSliders", 0.0f, 128.0f, 0.0f, 1.0f, 1.0f);
    v.setCallback (this, [] (void* o, double x) { static_cast<pack_resizer*> (o)->setNumSliders (x); });
    // The resize swaps the pack under its own lock, and off the audio thread only.
    v.guardsItself = true;
    list.add (v);
}

//==============================================================================
sliderbank::~sliderbank()
{
    if (auto* o = listenedPack.get())
        o->getUpdater().removeEventListener (this);
}

void sliderbank::sendAll (double x) noexcept
{
    pimpl::value_view::Reader r (view);

    if (! r.ok())
        return;

    // Sliders beyond maxOutputs or beyond the present outputs are skipped. Sliders at 0.5 and 1
    // with an input of 0.5 send 0.25 and 0.5.
    const int n = juce::jmin (view.numValues, maxOutputs);
    const auto numOutputs = p.getNumOutputs();

    for (int i = 0; i < n && i < numOutputs; ++i)
        p.call (i, (double) view.values[i] * x);
}

void sliderbank::setValue (double x) noexcept
{
    lastInput.store (x, std::memory_order_relaxed);
    sendAll (x);
}

void sliderbank::attachExternalData (const snex::ExternalData& d, int index)
{
    // Leaves the old pack first; otherwise its edits would still arrive here and send values of
    // the new one.
    if (auto* o = listenedPack.get())
        o->getUpdater().removeEventListener (this);

    listenedPack = nullptr;
    data::base::attachExternalData (d, index);
    view.assign (d);

    if (view.numValues <= 0)
        return;

    if (auto* pack = dynamic_cast<taiv::SliderPackData*> (d.obj))
    {
        pack->getUpdater().addEventListener (this);
        listenedPack = pack;
    }

    sendAll (lastInput.load (std::memory_order_relaxed));
}

void sliderbank::onComplexDataEvent (taiv::ComplexDataUIUpdaterBase::EventType t, const juce::var& value)
{
    if (t != taiv::ComplexDataUIUpdaterBase::EventType::ContentEdit)
        return;

    // The event carries the index of the edited slider, and just that output is sent again. The
    // fallback of -1 fails the range test below.
    const int i = taiv::checkedInt (value, -1);

    // Read under the view's hold too: a resize may be swapping the values.
    pimpl::value_view::Reader r (view);

    if (r.ok() && i >= 0 && i < maxOutputs && i < view.numValues && i < p.getNumOutputs())
        p.call (i, (double) view.values[i] * lastInput.load (std::memory_order_relaxed));
}

void sliderbank::createParameters (juce::Array<ParameterSpec>& list)
{
    ParameterSpec v (0, "Value", 0.0f, 1.0f, 0.0f);
    v.setCallback (this, [] (void* o, double x) { static_cast<sliderbank*> (o)->setValue (x); });
    list.add (v);
}

void sliderbank_pack::initialise (NodeBase* n)
{
    sliderpack::initialise (n);
    switchTargets = n->getValueTree().getChildWithName (ids::SwitchTargets);

    if (switchTargets.isValid())
        outputListener.setCallback (switchTargets, taiv::valuetree::AsyncMode::Synchronous,
                                    [this] (juce::ValueTree, bool) { followOutputs(); });

    followOutputs();
}

void sliderbank_pack::followOutputs()
{
    // One slider per child of SwitchTargets: three targets give three sliders. An invalid tree has
    // no children, so the count is then 0.
    if (auto* pack = getSliderPack (0))
        pack->setNumSliders (switchTargets.getNumChildren());
}

} // namespace scriptnode::control
