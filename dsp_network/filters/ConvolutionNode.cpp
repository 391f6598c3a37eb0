/*
 * Joins the convolution engine to the network: the prepare call, the audio file slot and five
 * parameters. Parameter callbacks convert their value and pass it to the engine. Damping and HiCut
 * ask for a rebuild afterwards, while a newly attached file is rebuilt directly once the engine is
 * prepared.
 */
#include "dsp_network/filters/ConvolutionNode.h"

#include "data/MultiChannelAudioBuffer.h"
#include "dsp_network/NetworkError.h"

namespace scriptnode::filters
{

void convolution::prepare (PrepareSpecs ps)
{
    if (ps.blockSize == 1)
        Error::throwError (Error::FrameProcessingNotSupported, 0, 0);

    prepareConvolution (ps.blockSize, ps.sampleRate);
}

void convolution::attachExternalData (const snex::ExternalData& d, int index)
{
    data::base::attachExternalData (d, index);

    // Null when the slot is empty or holds another kind of data. The base call above comes first
    // because this getter reads the record it keeps.
    if (auto* b = getImpulseBuffer())
    {
        // The impulse is one audio file, never a multi-sample set.
        b->setRefusedProviders ({ "SampleMap", "SFZ" });
    }

    if (isPrepared())
        rebuildNow();
}

taiv::MultiChannelAudioBuffer* convolution::getImpulseBuffer()
{
    return dynamic_cast<taiv::MultiChannelAudioBuffer*> (externalData.obj);
}

void convolution::setGate (double v)
{
    // Exactly 0.5 switches the gate on, whereas Multithread needs more than 0.5.
    setProcessInput (v >= 0.5);
}

void convolution::setPredelay (double ms)
{
    // Compared as float, since a double such as 0.1 differs from its float form and would count as
    // a change every time. The qualified call below is needed: the plain name would call this
    // method again without end.
    if ((float) ms != getPredelay())
        ConvolutionEffectBase::setPredelay ((float) ms);
}

void convolution::setDamping (double dB)
{
    if (! std::isfinite (dB))
        return;

    // -12 dB gives about 0.251. At -100 dB, the parameter's lowest value, the gain is exactly 0
    // instead of 0.00001.
    const auto d = (float) (dB > -100.0 ? std::pow (10.0, 0.05 * dB) : 0.0);

    if (d != getDampingGain())
    {
        setDampingGain (d);
        requestRebuild();
    }
}

void convolution::setHiCut (double hz)
{
    // NaN equals nothing, itself included, so the comparison alone would let it through as a
    // change.
    if (! std::isfinite (hz) || hz == getHiCut())
        return;

    ConvolutionEffectBase::setHiCut (hz);
    requestRebuild();
}

void convolution::setMultithread (double v)
{
    setUseBackgroundThread (v > 0.5);
}

void convolution::createParameters (juce::Array<ParameterSpec>& list)
{
    auto add = [&] (int index, const char* id, float start, float end, float defaultValue, float interval, float centre,
                    ParameterSpec::Callback cb, const juce::StringArray& names)
    {
        ParameterSpec p (index, id, start, end, defaultValue, 1.0f, interval);

        // A centre outside the open range leaves the parameter without a skew: Gate, Predelay and
        // Multithread pass their start value, 0, for this.
        if (centre > start && centre < end)
            p.setSkewForCentre (centre);

        p.valueNames = names;
        p.setCallback (this, cb);
        list.add (p);
    };

    add (Gate, "Gate", 0.0f, 1.0f, 1.0f, 1.0f, 0.0f,
         [] (void* o, double v) { static_cast<convolution*> (o)->setGate (v); }, { "Off", "On" });
    add (Predelay, "Predelay", 0.0f, 1000.0f, 0.0f, 1.0f, 0.0f,
         [] (void* o, double v) { static_cast<convolution*> (o)->setPredelay (v); }, {});
    add (Damping, "Damping", -100.0f, 0.0f, 0.0f, 0.1f, -12.0f,
         [] (void* o, double v) { static_cast<convolution*> (o)->setDamping (v); }, {});
    add (HiCut, "HiCut", 20.0f, 20000.0f, 20000.0f, 1.0f, 1000.0f,
         [] (void* o, double v) { static_cast<convolution*> (o)->setHiCut (v); }, {});
    add (Multithread, "Multithread", 0.0f, 1.0f, 0.0f, 1.0f, 0.0f,
         [] (void* o, double v) { static_cast<convolution*> (o)->setMultithread (v); }, { "Off", "On" });
}

} // namespace scriptnode::filters
