/*
 * Copies the played audio into a ring buffer and exposes that buffer's length and display kind as
 * two attributes. The constructor takes the buffer from the external data base class and sizes it,
 * and applyEffect then feeds it block by block. Attribute changes and restored state both go
 * through setInternalAttribute, so they meet the same checks. The buffer pointer may be null, and
 * each use is guarded for that.
 */
#include "modules/effects/AnalyserEffect.h"

#include "core/MainControllerBase.h"
#include "core/util/CheckedNumber.h"

#include <cmath>

namespace taiv
{

namespace
{
const juce::Identifier analyserBufferSize ("BufferSize");
const juce::Identifier analyserPreviewType ("PreviewType");
} // namespace

AnalyserEffect::AnalyserEffect (MainControllerBase* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id),
      ProcessorWithStaticExternalData (mc, 0, 0, 0, 1)
{
    ringBuffer = getDisplayBuffer (0);

    // An updater that is already set on the buffer is kept; the global one only fills a gap.
    if (ringBuffer != nullptr && mc != nullptr && ringBuffer->getUpdater().getUpdater() == nullptr)
        ringBuffer->setGlobalUIUpdater (mc->getGlobalUIUpdater());

    modChains.createChains();

    parameterNames.add ("PreviewType");
    parameterDescriptions.add ("The index of the visualisation type.");
    parameterNames.add ("BufferSize");
    parameterDescriptions.add ("The buffer size of the internal ring buffer.");

    if (ringBuffer != nullptr)
        ringBuffer->resizeBuffer (2, defaultBufferSize);
}

AnalyserEffect::~AnalyserEffect()
{
    ringBuffer = nullptr;
}

float AnalyserEffect::getAttribute (int index) const
{
    switch (index)
    {
        case PreviewType: return (float) previewType;
        case BufferSize: return ringBuffer != nullptr ? (float) ringBuffer->getBufferLength() : 0.0f;
        default: return -1.0f;
    }
}

void AnalyserEffect::setInternalAttribute (int index, float newValue)
{
    // The current type is the fallback, so a value that cannot be converted ends at the early
    // return in setPreviewType.
    if (index == PreviewType)
        setPreviewType (checkedInt (newValue, previewType));
    else if (index == BufferSize)
        setBufferSize (newValue);
}

// Class indices run opposite to the types: 2 requests 3003, 3 requests 3002 and 4 requests 3001.
void AnalyserEffect::setPreviewType (int newType)
{
    if (newType == previewType)
        return;

    // Stored before the null check, so getAttribute reports the new type even without a buffer.
    previewType = newType;

    if (ringBuffer == nullptr)
        return;

    // 2, 3, 4: goniometer, oscilloscope, spectrum; other values keep the kind asked for last.
    if (newType >= 2 && newType <= 4)
        ringBuffer->setRequestedClassIndex (3005 - newType);

    ringBuffer->createPropertyObjectForType();
}

void AnalyserEffect::setBufferSize (float newSize)
{
    // A script may pass anything: a size that is no number leaves the buffer
    // as it is; every other one goes through the display kind's size rule.
    if (ringBuffer == nullptr || ! std::isfinite (newSize))
        return;

    ringBuffer->resizeBuffer (2, checkedInt (newSize, 0));
}

void AnalyserEffect::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    MasterEffectProcessor::prepareToPlay (sampleRate, samplesPerBlock);

    if (ringBuffer != nullptr)
        ringBuffer->setSamplerate (sampleRate);
}

void AnalyserEffect::applyEffect (juce::AudioBuffer<float>& b, int startSample, int numSamples)
{
    if (ringBuffer == nullptr || ! ringBuffer->isActive() || numSamples <= 0)
        return;

    // With a mono block n is 1 and the second pointer stays null, so n must be passed along with
    // the array.
    const float* channels[2] = {};
    const auto n = juce::jmin (2, b.getNumChannels());

    for (int c = 0; c < n; ++c)
        channels[c] = b.getReadPointer (c, startSample);

    ringBuffer->write (channels, n, numSamples);
}

juce::ValueTree AnalyserEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    // Saves the length the buffer really has, which the size rule may have made different from the
    // one requested.
    v.setProperty (analyserBufferSize, (double) getAttribute (BufferSize), nullptr);
    v.setProperty (analyserPreviewType, (double) getAttribute (PreviewType), nullptr);
    return v;
}

void AnalyserEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    // A missing property reads as 0, so a tree without them requests size 0 and type 0, not the
    // constructor's 8192 and 1.
    setInternalAttribute (BufferSize, checkedFloat (v.getProperty (analyserBufferSize, 0.0), 0.0f));
    setInternalAttribute (PreviewType, checkedFloat (v.getProperty (analyserPreviewType, 0.0), 0.0f));
}

} // namespace taiv
