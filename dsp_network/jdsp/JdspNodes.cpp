/*
 * Defines the parameter lists of the chorus, delay and compressor nodes, runs the delay line and
 * registers the node types with the factory. Parameter callbacks get the node as an untyped
 * pointer and forward to its setters. The delay's setters only store atomics and raise a flag;
 * takeSettings moves the values into the line at the start of a block, a frame or a reset. prepare
 * has to run before the delay processes audio, since it sizes the line and replays limit and time
 * at the new rate.
 */
#include "dsp_network/jdsp/JdspNodes.h"

#include "dsp_network/InterpretedNode.h"
#include "dsp_network/NodeFactory.h"
#include "dsp_network/data/DataWrapper.h"
#include "dsp_network/dynamics/DynamicsNodes.h"

namespace scriptnode::jdsp
{

//==============================================================================
void jchorus::createParameters (juce::Array<ParameterSpec>& list)
{
    // A centre of 0 means no skew; only Rate passes one, so half of its travel reaches 10 instead
    // of 50.
    auto add = [&] (int index, const char* id, float start, float end, float def, float centre)
    {
        ParameterSpec p (index, id, start, end, def);

        if (centre > 0.0f)
            p.setSkewForCentre (centre);

        list.add (p);
    };

    add (chorus_settings::CentreDelay, "CentreDelay", 0.0f, 100.0f, 7.0f, 0.0f);
    add (chorus_settings::Depth, "Depth", 0.0f, 1.0f, 0.25f, 0.0f);
    add (chorus_settings::Feedback, "Feedback", -1.0f, 1.0f, 0.0f, 0.0f);
    add (chorus_settings::Rate, "Rate", 0.0f, 100.0f, 1.0f, 10.0f);
    add (chorus_settings::Mix, "Mix", 0.0f, 1.0f, 0.5f, 0.0f);

    // getReference takes a position in the list, not the parameter's index, so the list must be
    // empty on entry.
    list.getReference (0).setCallback (this, [] (void* o, double v) { static_cast<jchorus*> (o)->set (chorus_settings::CentreDelay, v); });
    list.getReference (1).setCallback (this, [] (void* o, double v) { static_cast<jchorus*> (o)->set (chorus_settings::Depth, v); });
    list.getReference (2).setCallback (this, [] (void* o, double v) { static_cast<jchorus*> (o)->set (chorus_settings::Feedback, v); });
    list.getReference (3).setCallback (this, [] (void* o, double v) { static_cast<jchorus*> (o)->set (chorus_settings::Rate, v); });
    list.getReference (4).setCallback (this, [] (void* o, double v) { static_cast<jchorus*> (o)->set (chorus_settings::Mix, v); });
}

//==============================================================================
void jdelay::prepare (PrepareSpecs ps)
{
    voices.prepare (ps);
    lastSpecs = ps;
    sampleRate.store (ps.sampleRate);

    if (! ps.isValid())
        return;

    // The longest "Limit" decides the size once; "Limit" then only bounds the delay.
    auto& line = voices[0].obj;
    line.setMaximumDelayInSamples (taiv::checkedInt (MaxLimitMs * 0.001 * ps.sampleRate, 0, 0));
    line.prepare (toJuceSpec (ps));
    numPreparedChannels = ps.numChannels;

    // Times set before (or at another rate) count at this rate.
    if (limitMs.load() >= 0.0)
        setLimit (limitMs.load());

    setDelayTime (delayMs.load());
    // setLimit may have asked for a clear, but the line was already emptied by its own prepare, so
    // the request is dropped; the delay change stays pending and takeSettings applies it.
    clearPending.store (false);
    takeSettings();
}

void jdelay::reset() noexcept
{
    // Taking the settings first leaves no pending clear behind to empty the line again in the next
    // block.
    takeSettings();
    voices[0].obj.reset();
}

void jdelay::takeSettings() noexcept
{
    auto& line = voices[0].obj;

    // The plain load keeps the usual case cheap, since processFrame gets here for each sample; the
    // exchange then makes sure a request is taken once.
    if (clearPending.load (std::memory_order_relaxed) && clearPending.exchange (false, std::memory_order_acquire))
        line.reset();

    if (delayChanged.load (std::memory_order_relaxed) && delayChanged.exchange (false, std::memory_order_acquire))
        line.setDelay (juce::jlimit (0.0f, (float) line.getMaximumDelayInSamples(), delaySamples.load (std::memory_order_relaxed)));
}

void jdelay::process (ProcessBlockData& d) noexcept
{
    takeSettings();
    auto& line = voices[0].obj;

    // Channels past those of the last prepare have no line and pass unchanged.
    for (int c = 0; c < juce::jmin (d.numChannels, numPreparedChannels); ++c)
    {
        auto* x = d.channels[c];

        for (int i = 0; i < d.numSamples; ++i)
        {
            // Push comes before pop, so a delay of 0 gives back the sample just written and a
            // delay of 3 the one from three samples earlier.
            line.pushSample (c, x[i]);
            x[i] = line.popSample (c);
        }
    }
}

void jdelay::processFrame (float* frame, int numChannels) noexcept
{
    takeSettings();
    auto& line = voices[0].obj;

    for (int c = 0; c < juce::jmin (numChannels, numPreparedChannels); ++c)
    {
        line.pushSample (c, frame[c]);
        frame[c] = line.popSample (c);
    }
}

void jdelay::setLimit (double ms) noexcept
{
    // Times that are no number keep the last ones: the delay line takes no NaN.
    if (! std::isfinite (ms))
        return;

    // Kept before the rate is checked, so that a limit set while no rate is known is applied by
    // the next valid prepare.
    limitMs.store (ms);
    const auto sr = sampleRate.load();

    if (sr <= 0.0)
        return;

    const int m = taiv::checkedInt (taiv::checkedFloat<double> (ms, MaxLimitMs, 0.0, MaxLimitMs) * 0.001 * sr, 0);
    // The extra sample makes the limit itself reachable: 10 ms at 48000 Hz gives m = 480, a size
    // of 481 and a longest delay of 480. A limit of 0 gives size 4 and still allows 3 samples.
    bufferSize.store (m < 4 ? 4 : m + 1, std::memory_order_relaxed);
    clearPending.store (true, std::memory_order_release);
}

void jdelay::setDelayTime (double ms) noexcept
{
    if (! std::isfinite (ms))
        return;

    delayMs.store (ms);
    const auto d = ms * 0.001 * sampleRate.load();
    // With a 10 ms limit at 48000 Hz, a time of 20 ms comes to 960 samples and is stored as 480.
    // While the rate is 0 the result is 0; delayMs keeps the time for prepare to convert again.
    delaySamples.store (taiv::checkedFloat (d, 0.0f, 0.0f, (float) (getBufferSize() - 1)), std::memory_order_relaxed);
    delayChanged.store (true, std::memory_order_release);
}

void jdelay::createParameters (juce::Array<ParameterSpec>& list)
{
    ParameterSpec limit (0, "Limit", 0.0f, 1000.0f, 1000.0f);
    limit.setSkewForCentre (100.0f);
    limit.setCallback (this, [] (void* o, double v) { static_cast<jdelay*> (o)->setLimit (v); });
    list.add (limit);

    ParameterSpec time (1, "DelayTime", 0.0f, 1000.0f, 0.0f);
    time.setSkewForCentre (100.0f);
    time.setCallback (this, [] (void* o, double v) { static_cast<jdelay*> (o)->setDelayTime (v); });
    list.add (time);
}

//==============================================================================
void jcompressor::prepare (PrepareSpecs ps)
{
    voices.prepare (ps);
    Wrapper::lastSpecs = ps;
    display_buffer_base<true>::prepare (ps);

    auto& v = voices[0];
    v.settings.applyTo (v.obj);
    // Unlike the delay line, the compressor is prepared for invalid specs too: a rate of 0 is
    // replaced by 44100.
    v.obj.prepare (ps.sampleRate > 0.0 ? ps.sampleRate : 44100.0, ps.numChannels);
}

void jcompressor::createParameters (juce::Array<ParameterSpec>& list)
{
    auto add = [&] (int index, const char* id, float start, float end, float def, float centre, ParameterSpec::Callback cb)
    {
        ParameterSpec p (index, id, start, end, def);
        p.setSkewForCentre (centre);
        p.setCallback (this, cb);
        list.add (p);
    };

    // "Treshold": the spelling stored networks use.
    add (compressor_settings::Threshold, "Treshold", -100.0f, 0.0f, 0.0f, -12.0f, [] (void* o, double v) { static_cast<jcompressor*> (o)->set (compressor_settings::Threshold, v); });
    add (compressor_settings::Ratio, "Ratio", 1.0f, 32.0f, 1.0f, 8.0f, [] (void* o, double v) { static_cast<jcompressor*> (o)->set (compressor_settings::Ratio, v); });
    add (compressor_settings::Attack, "Attack", 0.0f, 300.0f, 1.0f, 50.0f, [] (void* o, double v) { static_cast<jcompressor*> (o)->set (compressor_settings::Attack, v); });
    add (compressor_settings::Release, "Release", 0.0f, 300.0f, 100.0f, 10.0f, [] (void* o, double v) { static_cast<jcompressor*> (o)->set (compressor_settings::Release, v); });
}

//==============================================================================
namespace
{
template <typename T> using WithDisplay = wrap::data<T, data::dynamic::displaybuffer>;
} // namespace

void registerNodes (NodeFactory& f)
{
    f.registerMonoItem ("jchorus", InterpretedNode::createNode<jchorus, false>);
    f.registerMonoItem (jlinkwitzriley::getStaticId(), InterpretedNode::createNode<jlinkwitzriley_node, false>);
    f.registerMonoItem ("jdelay", InterpretedNode::createNode<jdelay, false>);
    // The polyphonic entry holds the same jcompressor inside illegal_poly, while jpanner has a
    // separate 256-voice type below.
    f.registerPolyItem ("jcompressor", InterpretedModNode::createNode<WithDisplay<dynamics::illegal_poly<jcompressor>>, true>);
    f.registerMonoItem ("jcompressor", InterpretedModNode::createNode<WithDisplay<jcompressor>, false>);
    f.registerPolyItem ("jpanner", InterpretedNode::createNode<jpanner<256>, true>);
    f.registerMonoItem ("jpanner", InterpretedNode::createNode<jpanner<1>, false>);
}

} // namespace scriptnode::jdsp
