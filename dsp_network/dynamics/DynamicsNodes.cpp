/*
 * Turns the envelope follower's attack and release times into smoothing coefficients, describes
 * its parameters and registers the four dynamics nodes with the factory. The setters store a time
 * and recompute once a positive sample rate is known; prepare supplies that rate and so catches up
 * on times set before it. The per-sample step then reads the two coefficients, never the times.
 */
#include "dsp_network/dynamics/DynamicsNodes.h"

#include "core/util/CheckedNumber.h"

#include <limits>
#include "dsp_network/InterpretedNode.h"
#include "dsp_network/NodeFactory.h"
#include "dsp_network/data/DataWrapper.h"

namespace scriptnode::dynamics
{

void envelope_follower::prepare (PrepareSpecs ps)
{
    display_buffer_base<true>::prepare (ps);
    sampleRate = ps.sampleRate;

    if (sampleRate != -1.0)
        updateCoefficients();
}

void envelope_follower::updateCoefficients() noexcept
{
    // ln 0.01: a step is 99 % done after the time; a time of 0 follows at once.
    auto coefficient = [this] (double ms)
    {
        // The time in samples: 20 ms at 44100 Hz give d = 882 and a coefficient of about 0.99479,
        // the share of the distance to the input that one step keeps; after 882 steps 1 % is left.
        const double d = sampleRate * ms * 0.001;
        return d != 0.0 ? std::exp (-4.605170185988091 / d) : 0.0;
    };

    attackCoefficient = coefficient (attack);
    releaseCoefficient = coefficient (release);
}

void envelope_follower::setAttack (double v) noexcept
{
    // A time that is no number would leave the envelope NaN for good: the last one stays.
    if (! std::isfinite (v))
        return;

    attack = taiv::checkedFloat (v, attack, 0.0f, std::numeric_limits<float>::max());

    // Zero needs no sample rate, so it takes effect even before prepare.
    if (v == 0.0)
        attackCoefficient = 0.0;
    else if (sampleRate > 0.0)
        updateCoefficients();
}

void envelope_follower::setRelease (double v) noexcept
{
    if (! std::isfinite (v))
        return;

    release = taiv::checkedFloat (v, release, 0.0f, std::numeric_limits<float>::max());

    if (sampleRate > 0.0)
        updateCoefficients();
}

void envelope_follower::createParameters (juce::Array<ParameterSpec>& list)
{
    ParameterSpec a (0, "Attack", 0.0f, 1000.0f, 20.0f, 1.0f, 0.1f);
    a.setSkewForCentre (50.0f);
    // The callback gets the object as void*, so the pointer passed here must have exactly the type
    // it casts back to.
    a.setCallback (this, [] (void* o, double v) { static_cast<envelope_follower*> (o)->setAttack (v); });
    list.add (a);

    ParameterSpec r (1, "Release", 0.0f, 1000.0f, 20.0f, 1.0f, 0.1f);
    r.setSkewForCentre (50.0f);
    r.setCallback (this, [] (void* o, double v) { static_cast<envelope_follower*> (o)->setRelease (v); });
    list.add (r);

    ParameterSpec p (2, "ProcessSignal", 0.0f, 1.0f, 0.0f);
    p.setCallback (this, [] (void* o, double v) { static_cast<envelope_follower*> (o)->setProcessSignal (v); });
    list.add (p);
}

namespace
{
/** The node object with its display buffer slot, fed with the ducking or the envelope. */
template <typename T> using WithDisplay = wrap::data<T, data::dynamic::displaybuffer>;

template <typename T> void registerWithIllegalPoly (NodeFactory& f, const char* id)
{
    // The polyphonic item wraps T in illegal_poly, which offers the same parameters but raises an
    // error in prepare.
    f.registerPolyItem (id, InterpretedModNode::createNode<WithDisplay<illegal_poly<T>>, true>);
    f.registerMonoItem (id, InterpretedModNode::createNode<WithDisplay<T>, false>);
}
} // namespace

void registerNodes (NodeFactory& f)
{
    registerWithIllegalPoly<gate> (f, "gate");
    registerWithIllegalPoly<comp> (f, "comp");
    registerWithIllegalPoly<limiter> (f, "limiter");
    // Registered as a mono item only, without an illegal_poly form.
    f.registerMonoItem ("envelope_follower", InterpretedModNode::createNode<WithDisplay<envelope_follower>, false>);
}

} // namespace scriptnode::dynamics
