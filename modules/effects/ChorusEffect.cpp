/*
 * Delays each channel of a stereo block by a swept, interpolated time, feeds part of the result
 * back and subtracts it from the scaled input. Setters and preparation both end in
 * updateCoefficients, which turns the 0..1 settings into the increment, depths and gain that
 * processPiece reads per sample. applyEffect cuts a block into pieces that fit inputCopy, so
 * nothing is processed until prepareToPlay has sized that copy. Phase, write position and the last
 * delayed samples carry over between pieces.
 */
#include "modules/effects/ChorusEffect.h"
#include "core/util/CheckedNumber.h"

namespace taiv
{

ChorusEffect::ChorusEffect (MainControllerBase* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    modChains.createChains();

    parameterNames.add ("Rate");
    parameterDescriptions.add ("The rate of the chorus");
    parameterNames.add ("Width");
    parameterDescriptions.add ("The stereo width of the chorus");
    parameterNames.add ("Feedback");
    parameterDescriptions.add ("The feedback amount of the chorus");
    parameterNames.add ("Delay");
    parameterDescriptions.add ("The delay amount of the chorus");

    updateCoefficients();
}

float ChorusEffect::getAttribute (int index) const
{
    switch (index)
    {
        case Rate:     return rate;
        case Width:    return width;
        case Feedback: return feedback;
        case Delay:    return delay;
        default:       return 1.0f;
    }
}

void ChorusEffect::setInternalAttribute (int index, float newValue)
{
    switch (index)
    {
        // Each is 0..1: beyond it the delay leaves its line and the feedback
        // grows without bound; a value that is no number keeps the last one.
        case Rate:     rate = checkedFloat (newValue, rate, 0.0f, 1.0f); break;
        case Width:    width = checkedFloat (newValue, width, 0.0f, 1.0f); break;
        case Feedback: feedback = checkedFloat (newValue, feedback, 0.0f, 1.0f); phase = 0.0f; break;
        case Delay:    delay = checkedFloat (newValue, delay, 0.0f, 1.0f); break;
        default:       break;
    }

    updateCoefficients();
}

void ChorusEffect::updateCoefficients() noexcept
{
    const auto sr = (float) (getSampleRate() > 0.0 ? getSampleRate() : 44100.0);

    // The phase spans 2 per sweep, hence the factor 2. The rate is exponential: 0 gives 0.01 Hz,
    // 0.3 about 0.08 Hz and 1 gives 10 Hz.
    phaseIncrement = 2.0f * std::pow (10.0f, 3.0f * rate - 2.0f) / sr;

    // Depths are in samples, at most 2000, so even the second interpolation tap at 2001 stays
    // inside the 2048 line. Width 0.43 gives 369.8; delay 1 sweeps all of it, delay 0 holds all of
    // it fixed.
    const auto total = 2000.0f * width * width;
    staticDepth = total - delay * total;
    sweepDepth = total - staticDepth;

    if (rate < 0.01f)
    {
        // The sweep stands still at phase 0, where the delay is the full total whatever its split.
        phaseIncrement = 0.0f;
        phase = 0.0f;
    }

    // Maps 0..1 to -0.95..0.95, so 0.5 means no feedback and 0.3 gives -0.38. A size below 1 lets
    // the echoes die away.
    feedbackGain = feedback * 1.9f - 0.95f;
}

juce::ValueTree ChorusEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();

    for (int i = 0; i < numParameters; ++i)
        v.setProperty (getAttributeId (i), (double) getAttribute (i), nullptr);

    return v;
}

void ChorusEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    // A property the state lacks is set to 0, not to its construction value.
    for (int i = 0; i < numParameters; ++i)
        setInternalAttribute (i, checkedFloat (v.getProperty (getAttributeId (i), 0.0), 0.0f));
}

void ChorusEffect::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    MasterEffectProcessor::prepareToPlay (sampleRate, samplesPerBlock);

    if (samplesPerBlock > inputCopy.getNumSamples())
        inputCopy.setSize (2, samplesPerBlock, true, true);

    updateCoefficients();
}

void ChorusEffect::applyEffect (juce::AudioBuffer<float>& b, int startSample, int numSamples)
{
    const auto pieceSize = inputCopy.getNumSamples();

    // With an empty copy the piece size would be 0 and the loop below would never advance.
    if (b.getNumChannels() < 2 || pieceSize == 0)
        return;

    // The input copy holds one prepared block; a longer block runs in pieces.
    while (numSamples > 0)
    {
        const auto n = juce::jmin (numSamples, pieceSize);
        processPiece (b, startSample, n);
        startSample += n;
        numSamples -= n;
    }

    if (std::abs (lastLeft) <= 1.0e-10f)
    {
        lastLeft = 0.0f;
        lastRight = 0.0f;
    }
}

void ChorusEffect::processPiece (juce::AudioBuffer<float>& b, int startSample, int numSamples) noexcept
{
    constexpr int mask = delaySize - 1;

    inputCopy.copyFrom (0, 0, b, 0, startSample, numSamples);
    inputCopy.copyFrom (1, 0, b, 1, startSample, numSamples);

    const auto* inL = inputCopy.getReadPointer (0);
    const auto* inR = inputCopy.getReadPointer (1);
    auto* outL = b.getWritePointer (0, startSample);
    auto* outR = b.getWritePointer (1, startSample);

    for (int i = 0; i < numSamples; ++i)
    {
        // Writing runs backwards, so writePosition + k is the sample written k steps ago. The mask
        // relies on a power-of-two length: -1 & 2047 is 2047.
        writePosition = (writePosition - 1) & mask;
        bufferLeft[writePosition] = inL[i] + feedbackGain * lastLeft;
        bufferRight[writePosition] = inR[i] + feedbackGain * lastRight;

        phase += phaseIncrement;

        // The parabola has the same value at 1 and -1, so the wrap causes no jump in the delay.
        if (phase > 1.0f)
            phase -= 2.0f;

        const auto d = (1.0f - phase * phase) * sweepDepth + staticDepth;
        const auto k = (int) d;
        const auto frac = d - (float) k;

        const auto i0 = (writePosition + k) & mask;
        const auto i1 = (writePosition + k + 1) & mask;
        // For d = 369.8 this takes 0.2 of the sample 369 steps back and 0.8 of the one 370 back.
        lastLeft = bufferLeft[i0] + (bufferLeft[i1] - bufferLeft[i0]) * frac;
        lastRight = bufferRight[i0] + (bufferRight[i1] - bufferRight[i0]) * frac;

        outL[i] = inL[i] * dry - wet * lastLeft;
        outR[i] = inR[i] * dry - wet * lastRight;
    }
}

} // namespace taiv
