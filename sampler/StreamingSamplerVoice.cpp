#include "sampler/StreamingSamplerVoice.h"

#include "core/util/CheckedNumber.h"

#include <cmath>

namespace taiv
{

StreamingSamplerVoice::StreamingSamplerVoice (SampleThreadPool* pool)
    : loader (pool)
{
    setCurrentPlaybackSampleRate (44100.0);
}

void StreamingSamplerVoice::prepare (double sampleRate, int samplesPerBlock)
{
    setCurrentPlaybackSampleRate (sampleRate);
    loader.setMinimumBufferSizeForSamplesPerBlock (8 * samplesPerBlock);

    // A block reads at most 8 source samples per output sample.
    const int scratch = (int) std::ceil ((8.0 * samplesPerBlock + 2.0) * 1.5);
    floatScratch.setSize (2, scratch);
    int16Scratch.setSize (2, scratch);
    converted.setSize (2, scratch);
}

void StreamingSamplerVoice::endVoice()
{
    active = false;
    voiceUptime = 0.0;
    uptimeDelta = 0.0;
    loader.reset();
    clearCurrentNote();
}

void StreamingSamplerVoice::startNote (int, float, juce::SynthesiserSound* s, int)
{
    auto* sound = dynamic_cast<StreamingSamplerSound*> (s);

    if (sound == nullptr || sound->getSampleLength() <= 0 || sound->getSampleLength() == INT_MAX)
    {
        endVoice();
        return;
    }

    loader.startNote (sound, sampleStartModValue);
    voiceUptime = (double) sampleStartModValue;
    uptimeDelta *= sound->getSampleRate() / getSampleRate();

    if (! sound->isEntireSampleLoaded())
        uptimeDelta = juce::jmin (uptimeDelta, 8.0);

    constUptimeDelta = uptimeDelta;
    active = true;
}

void StreamingSamplerVoice::stopNote (float, bool)
{
    clearCurrentNote();
    loader.reset();
}

void StreamingSamplerVoice::resetVoice()
{
    active = false;
    voiceUptime = 0.0;
    uptimeDelta = 0.0;
    stopNote (0.0f, false);
}

namespace
{
/** The most samples of the sound one output sample moves on: a whole-sample
    voice ten octaves up at eight times the output rate stays below it. Rates
    come from tables, modulators and sample maps, and the read positions made
    from them become ints. */
constexpr double maxIncrement = 16384.0;

double boundedIncrement (double increment) noexcept
{
    return checkedFloat<double> (increment, 0.0, 0.0, maxIncrement);
}

/** copyFrom between a float and a 16-bit buffer (a single file's float preload
    ahead of 16-bit streaming buffers). Never allocates. */
void copyStreamingAcrossKinds (brik::HybridSampleBuffer& to, int destStart, const brik::HybridSampleBuffer& from,
                               int sourceStart, int count)
{
    count = juce::jmin (count, to.size() - destStart, from.size() - sourceStart);

    if (count <= 0 || destStart < 0 || sourceStart < 0)
        return;

    if (to.isFloatingPoint())
    {
        auto& f = to.getFloatBuffer();
        float* channels[] = { f.getWritePointer (0, destStart), f.getWritePointer (juce::jmin (1, f.getNumChannels() - 1), destStart) };
        from.convertToFloatWithNormalisation (channels, f.getNumChannels(), sourceStart, count);
        return;
    }

    const auto& f = from.getFloatBuffer();
    to.removeNormalisedRange ({ destStart, destStart + count });

    for (int ch = 0; ch < to.getNumChannels(); ++ch)
    {
        const auto* source = f.getReadPointer (juce::jmin (ch, f.getNumChannels() - 1), sourceStart);
        auto* dest = to.getChannel (ch).getData() + destStart;

        for (int i = 0; i < count; ++i)
            dest[i] = (juce::int16) (juce::jlimit (-1.0f, 1.0f, source[i]) * 32767.0f);
    }
}

void copyStreamingSamples (brik::HybridSampleBuffer& to, int destStart, const brik::HybridSampleBuffer& from,
                           int sourceStart, int count)
{
    if (to.isFloatingPoint() == from.isFloatingPoint())
        to.copyFrom (from, destStart, sourceStart, count);
    else
        copyStreamingAcrossKinds (to, destStart, from, sourceStart, count);
}
} // namespace

const brik::HybridSampleBuffer& StreamingSamplerVoice::assembleScratch (const brik::HybridSampleBuffer& r, int ri,
                                                                        double needed)
{
    // The caller keeps what a piece reads below the scratch's length: the
    // scratch is sized once, in prepare().
    auto& scratch = r.isFloatingPoint() ? floatScratch : int16Scratch;
    scratch.clearNormalisedRanges();
    const int from = juce::jmax (ri, 0);
    const int k = r.size() - from;

    if (k > 0)
        scratch.copyFrom (r, 0, from, k);

    // Up to the sample after the last position read, which the interpolation
    // takes too (at weight 0 where the position is whole).
    const int destStart = juce::jmax (k, 0);
    const int m = juce::jmin ((int) std::floor (needed - k) + 2, scratch.size() - destStart);

    if (m <= 0)
        return scratch;

    auto* sound = loader.getLoadedSound();

    if (loader.isEntireSampleLoaded())
    {
        const int loopLength = sound->getLoopLength();

        if (sound->loopsWithLength() && loopLength <= r.size())
        {
            // The repeated loop continues one loop length before the end.
            for (int done = 0; done < m;)
            {
                const int c = juce::jmin (m - done, loopLength);
                scratch.copyFrom (r, destStart + done, r.size() - loopLength, c);
                done += c;
            }
        }
        else
        {
            scratch.clearRange (destStart, m);
        }

        return scratch;
    }

    const auto* w = loader.getWriteBuffer();

    if (k < 0 || w == nullptr || w->size() <= k)
    {
        scratch.clearRange (0, scratch.size());
        return scratch;
    }

    if (loader.tryAcquireWriteBuffer())
    {
        copyStreamingSamples (scratch, destStart, *w, 0, juce::jmin (m, w->size()));
        loader.releaseWriteBuffer();
    }
    else
    {
        scratch.clearRange (destStart, m);
    }

    return scratch;
}

int StreamingSamplerVoice::interpolate (const float* left, const float* right, int available, double frac, float* outL,
                                        float* outR, int numSamples, const float* increments) const noexcept
{
    double x = frac;
    int i = 0;

    for (; i < numSamples; ++i)
    {
        const int j = (int) x;

        if (j + 1 >= available)
            break;

        const float a = (float) (x - j);
        outL[i] = left[j] * (1.0f - a) + left[j + 1] * a;
        outR[i] = right[j] * (1.0f - a) + right[j + 1] * a;
        x += increments != nullptr ? boundedIncrement ((double) increments[i]) : uptimeDelta;
    }

    return i;
}

int StreamingSamplerVoice::getScratchCapacity() const noexcept
{
    return juce::jmin (floatScratch.size(), int16Scratch.size(), converted.getNumSamples());
}

void StreamingSamplerVoice::renderNextBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    auto* sound = loader.getLoadedSound();

    if (sound == nullptr || ! active)
    {
        if (active)
            endVoice();

        return;
    }

    uptimeDelta = boundedIncrement (uptimeDelta);

    if (pitchData == nullptr)
        uptimeSum = uptimeDelta * numSamples;

    uptimeSum = checkedFloat<double> (uptimeSum, 0.0, 0.0, maxIncrement * numSamples);

    const double needed = uptimeSum + (voiceUptime - std::floor (voiceUptime));
    int done = 0;

    if (needed + 2.0 < (double) getScratchCapacity())
    {
        // What the scratch holds, as every streamed block: in one piece.
        if (! renderPiece (output, startSample, numSamples, pitchData, uptimeSum, needed))
            return endAfterUnderRun (output, startSample, numSamples);

        done = numSamples;
    }

    // A whole sample read far faster than eight samples per output sample
    // goes in pieces that each read less than the scratch holds, so that no
    // rate the voice allows makes a block allocate.
    const double limit = (double) getScratchCapacity() - 3.0;

    while (done < numSamples && active)
    {
        const double frac = voiceUptime - std::floor (voiceUptime);
        const float* increments = pitchData != nullptr ? pitchData + done : nullptr;
        double advance = 0.0, span = frac;
        int n = 0;

        while (done + n < numSamples && (n == 0 || frac + advance <= limit))
        {
            span = frac + advance;
            advance += increments != nullptr ? boundedIncrement ((double) increments[n]) : uptimeDelta;
            ++n;
        }

        if (! renderPiece (output, startSample + done, n, increments, advance, span))
            return endAfterUnderRun (output, startSample, numSamples);

        done += n;

        if (! sound->loopsWithLength() && (int) voiceUptime >= sound->getSampleLength())
            endVoice();
    }

    // The rest of a block in which the sample ended is silent.
    if (done < numSamples)
        for (int ch = 0; ch < output.getNumChannels(); ++ch)
            output.clear (ch, startSample + done, numSamples - done);

    if (active && ! sound->loopsWithLength() && (int) voiceUptime >= sound->getSampleLength())
        endVoice();
}

bool StreamingSamplerVoice::renderPiece (juce::AudioBuffer<float>& output, int startSample, int numSamples,
                                         const float* increments, double advance, double span)
{
    const double frac = voiceUptime - std::floor (voiceUptime);
    const auto* r = loader.getReadBuffer();
    const int ri = (int) loader.getReadIndexDouble();

    const brik::HybridSampleBuffer* source = r;
    int index = ri;

    if (ri < 0 || (int) (loader.getReadIndexDouble() + span) + 1 >= r->size())
    {
        source = &assembleScratch (*r, ri, span);
        index = 0;
    }

    const int available = juce::jmax (0, source->size() - index);
    const float* left = nullptr;
    const float* right = nullptr;
    int usable = available;

    if (source->isFloatingPoint())
    {
        const auto& floats = source->getFloatBuffer();
        left = floats.getReadPointer (0, index);
        right = floats.getReadPointer (juce::jmin (1, floats.getNumChannels() - 1), index);
    }
    else
    {
        // Only what the piece reads is converted.
        usable = juce::jmin (available, converted.getNumSamples(), (int) std::ceil (span) + 2);
        float* channels[] = { converted.getWritePointer (0), converted.getWritePointer (1) };
        source->convertToFloatWithNormalisation (channels, 2, index, usable);
        left = channels[0];
        right = source->getNumChannels() > 1 || ! source->isMono() ? channels[1] : channels[0];
    }

    const bool mono = source->getNumChannels() < 2;
    interpolate (left, mono ? left : right, usable, frac, output.getWritePointer (0, startSample),
                 output.getWritePointer (juce::jmin (1, output.getNumChannels() - 1), startSample), numSamples, increments);

    voiceUptime += advance;
    loader.setReadIndexDouble (voiceUptime - loader.getReadBufferOffset());

    return loader.getReadIndexDouble() < (double) loader.getReadBuffer()->size() || loader.requestNewData();
}

void StreamingSamplerVoice::endAfterUnderRun (juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    // The disk was late: silence this block and end.
    for (int ch = 0; ch < output.getNumChannels(); ++ch)
        output.clear (ch, startSample, numSamples);

    endVoice();
}

} // namespace taiv
