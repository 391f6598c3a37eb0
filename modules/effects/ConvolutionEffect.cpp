/*
 * Connects the convolution engine of the base class to the module's attributes, saved state, audio
 * file and render call. Values set from outside go through setInternalAttribute to the engine's
 * setters, some followed by a rebuild request. Changes of the audio file arrive as listener events
 * and rebuild at once, but only when the engine is prepared. Rendering hands the buffer's own
 * channel pointers to the engine.
 */
#include "modules/effects/ConvolutionEffect.h"

#include "core/MainControllerBase.h"
#include "core/util/CheckedNumber.h"
#include "core/debug/DebugLogger.h"
#include "modules/effects/EffectHelpers.h"

#include <optional>

namespace taiv
{

ConvolutionEffect::ConvolutionEffect (MainControllerBase* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id),
      AudioSampleProcessor (mc)
{
    // Listening to the file's updater is what brings bufferWasLoaded and bufferWasModified here;
    // the destructor must undo it, or the updater would keep a pointer to a destroyed listener.
    if (auto* b = getAudioFile (0))
        b->getUpdater().addEventListener (this);

    modChains.createChains();

    // The names stand in the order of the Parameters enum, so a name's position is its attribute
    // index. A new parameter has to be added at the same place in both.
    for (auto* name : { "DryGain", "WetGain", "Latency", "ImpulseLength", "ProcessInput", "UseBackgroundThread",
                        "Predelay", "HiCut", "Damping", "FFTType" })
        parameterNames.add (name);
}

ConvolutionEffect::~ConvolutionEffect()
{
    if (auto* b = getAudioFile (0))
        b->getUpdater().removeEventListener (this);
}

// The engine holds linear gains while attributes speak decibels, so DryGain, WetGain and Damping
// are converted here and back again in setInternalAttribute. ImpulseLength has no stored value and
// reads as 1.
float ConvolutionEffect::getAttribute (int index) const
{
    switch (index)
    {
        case DryGain:             return EffectLevels::gainToDecibels (getDryGain());
        case WetGain:             return EffectLevels::gainToDecibels (getWetGain());
        case Latency:             return (float) getLatency();
        case ImpulseLength:       return 1.0f;
        case ProcessInput:        return getProcessInput() ? 1.0f : 0.0f;
        case UseBackgroundThread: return isUsingBackgroundThread() ? 1.0f : 0.0f;
        case Predelay:            return getPredelay();
        case HiCut:               return (float) getHiCut();
        case Damping:             return EffectLevels::gainToDecibels (getDampingGain());
        case FFTType:             return (float) fftType.load();
        default:                  return 1.0f;
    }
}

float ConvolutionEffect::getDefaultValue (int index) const
{
    switch (index)
    {
        case DryGain:             return -100.0f;
        case WetGain:             return 0.0f;
        case Latency:             return 0.0f;
        case ImpulseLength:       return 1.0f;
        case ProcessInput:        return 1.0f;
        case UseBackgroundThread: return 0.0f;
        case Predelay:            return 0.0f;
        case HiCut:               return 20000.0f;
        case Damping:             return 0.0f;
        case FFTType:             return 0.0f;
        default:                  return 1.0f;
    }
}

void ConvolutionEffect::setInternalAttribute (int index, float newValue)
{
    // A value that is no number would end up in the impulse or the gains.
    if (! std::isfinite (newValue))
        return;

    switch (index)
    {
        case DryGain:
            setDryGain (EffectLevels::decibelsToGain (newValue));
            break;
        case WetGain:
            setWetGain (EffectLevels::decibelsToGain (newValue));
            break;
        case Latency:
            setLatency (checkedInt (newValue, getLatency()));
            requestRebuild();
            break;
        // The value itself is not kept; setting it only asks for a rebuild.
        case ImpulseLength:
            requestRebuild();
            break;
        case ProcessInput:
            setProcessInput (newValue >= 0.5f);
            break;
        case UseBackgroundThread:
            setUseBackgroundThread (newValue > 0.5f);
            break;
        case Predelay:
            setPredelay (newValue);
            break;
        case HiCut:
            setHiCut ((double) newValue);
            requestRebuild();
            break;
        case Damping:
            setDampingGain (EffectLevels::decibelsToGain (newValue));
            requestRebuild();
            break;
        case FFTType:
        {
            const auto t = checkedInt (newValue, fftType.load());

            // Type 5 is dropped: the stored type stays and nothing is rebuilt.
            if (t == 5)
                break;

            fftType.store (t);

            // Unlike the cases above, this rebuilds on the calling thread before returning. An
            // unprepared engine only keeps the number.
            if (isPrepared())
                rebuildNow();

            break;
        }
        default:
            break;
    }
}

juce::ValueTree ConvolutionEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();

    for (int i = 0; i < numParameters; ++i)
        v.setProperty (getAttributeId (i), (double) getAttribute (i), nullptr);

    const_cast<ConvolutionEffect*> (this)->writeSampleProperties (v);
    return v;
}

void ConvolutionEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    for (int i = 0; i < numParameters; ++i)
    {
        // A state without these keeps the values a saved default would have.
        const auto keepsDefault = i == Predelay || i == HiCut || i == FFTType;
        // A missing HiCut thus becomes 20000, whereas a missing DryGain becomes 0 dB rather than
        // the -100 of getDefaultValue, and a missing ProcessInput switches the input off.
        const auto missing = keepsDefault ? (double) getDefaultValue (i) : 0.0;
        setInternalAttribute (i, checkedFloat (v.getProperty (getAttributeId (i), missing), (float) missing));
    }

    // The file comes after the attributes, so a rebuild that its loading sets off already works
    // with the restored settings.
    restoreSampleProperties (v);
}

void ConvolutionEffect::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    MasterEffectProcessor::prepareToPlay (sampleRate, samplesPerBlock);
    // The block size goes first here, the reverse of prepareToPlay. Swapped arguments would still
    // compile, as int and double convert into each other.
    prepareConvolution (samplesPerBlock, sampleRate);
}

void ConvolutionEffect::applyEffect (juce::AudioBuffer<float>& b, int startSample, int numSamples)
{
    // Held in an optional because there may be no controller to log to; once filled, the watch
    // lives until the function returns and so spans the whole convolution.
    std::optional<ScopedPerformanceWatch> watch;

    if (auto* mc = getMainController())
        watch.emplace (mc->getDebugLogger(), this, DebugLogger::ConvolutionRendering);

    constexpr int maxChannels = 16;
    float* channels[maxChannels];
    // The pointer array sits on the stack to avoid allocating. Channels past the sixteenth are not
    // passed on and keep their input.
    const auto numChannels = juce::jmin (maxChannels, b.getNumChannels());

    // getWritePointer also marks the buffer as holding sound.
    for (int c = 0; c < numChannels; ++c)
        channels[c] = b.getWritePointer (c, startSample);

    processConvolution (channels, numSamples, numChannels);
}

// An event before preparation builds nothing, since block size and sample rate are not yet known
// to the engine.
void ConvolutionEffect::bufferWasLoaded()
{
    if (isPrepared())
        rebuildNow();
}

void ConvolutionEffect::bufferWasModified()
{
    if (isPrepared())
        rebuildNow();
}

} // namespace taiv
