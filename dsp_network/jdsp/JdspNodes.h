#pragma once

#include "core/util/CheckedNumber.h"
#include "dsp/dynamics/GainReportingCompressor.h"
#include "dsp_network/data/DisplayBufferBase.h"
#include "dsp_network/data/PolyphonicBase.h"
#include "dsp_network/jdsp/JLinkwitzRiley.h"
#include "dsp_network/jdsp/JWrapper.h"

#include <cmath>
#include <limits>

/** The "jdsp" family: JUCE DSP processors as nodes. */
namespace scriptnode::jdsp
{

//==============================================================================
/** "Pan" (clamped to -1..1) and "Rule" (0..6) of one panner. */
struct panner_settings : public base::published_settings<2>
{
    enum { Pan, Rule };

    void applyTo (juce::dsp::Panner<float>& p) noexcept
    {
        const auto m = take();

        if (m & (1u << Rule))
            p.setRule ((juce::dsp::PannerRule) juce::jlimit (0, 6, (int) get (Rule)));

        if (m & (1u << Pan))
            p.setPan (get (Pan));
    }
};

/** "jpanner": juce::dsp::Panner on stereo blocks; anything but two channels
    passes unchanged. NV 256 keeps one panner per voice. */
template <int NV> class jpanner final : public base::jwrapper<juce::dsp::Panner<float>, NV, panner_settings>,
                                        public polyphonic_base
{
public:
    static const char* getDescription() { return ""; }

    jpanner() : polyphonic_base ("jpanner") {}

    void createParameters (juce::Array<ParameterSpec>& list) override
    {
        ParameterSpec pan (0, "Pan", -1.0f, 1.0f, 0.0f);
        pan.setCallback (this, [] (void* o, double v) { static_cast<jpanner*> (o)->setPan (v); });
        list.add (pan);

        ParameterSpec rule (1, "Rule", 0.0f, 6.0f, 1.0f, 1.0f, 1.0f);
        rule.valueNames = { "Linear", "Balanced", "Sine3dB", "Sine4.5dB", "Sine6dB", "Sqrt3dB", "Sqrt4p5dB" };
        rule.setCallback (this, [] (void* o, double v) { static_cast<jpanner*> (o)->setRule (v); });
        list.add (rule);
    }

    void setPan (double v) noexcept
    {
        const auto p = taiv::checkedFloat (v, 0.0f, -1.0f, 1.0f);
        this->forEachAddressedSettings ([p] (panner_settings& s) { s.publish (panner_settings::Pan, p); });
    }

    void setRule (double v) noexcept
    {
        const auto r = (float) taiv::checkedInt (v, 1, 0, 6);
        this->forEachAddressedSettings ([r] (panner_settings& s) { s.publish (panner_settings::Rule, r); });
    }
};

//==============================================================================
/** The five chorus settings, kept inside the ranges the JUCE chorus accepts. */
struct chorus_settings : public base::published_settings<5>
{
    enum { CentreDelay, Depth, Feedback, Rate, Mix };

    /** Just below 100: the chorus takes rates and centre delays under 100 only. */
    static float belowHundred() noexcept { return std::nextafter (100.0f, 0.0f); }

    void applyTo (juce::dsp::Chorus<float>& c) noexcept
    {
        const auto m = take();

        if (m & (1u << CentreDelay))
            c.setCentreDelay (juce::jlimit (1.0f, belowHundred(), get (CentreDelay)));

        if (m & (1u << Depth))
            c.setDepth (juce::jlimit (0.0f, 1.0f, get (Depth)));

        if (m & (1u << Feedback))
            c.setFeedback (juce::jlimit (-1.0f, 1.0f, get (Feedback)));

        if (m & (1u << Rate))
            c.setRate (juce::jlimit (0.0f, belowHundred(), get (Rate)));

        if (m & (1u << Mix))
            c.setMix (juce::jlimit (0.0f, 1.0f, get (Mix)));
    }
};

/** "jchorus": juce::dsp::Chorus, one for all voices. A block runs only with
    the channel count of the last prepare, in pieces of at most its block size
    (the chorus keeps buffers of exactly those sizes); others pass unchanged. */
class jchorus final : public base::jwrapper<juce::dsp::Chorus<float>, 1, chorus_settings>
{
public:
    static const char* getDescription() { return ""; }

    void process (ProcessBlockData& d) noexcept
    {
        auto& v = getCurrentVoice();
        const int maxBlock = lastSpecs.blockSize;

        if (d.numChannels != lastSpecs.numChannels || maxBlock <= 0)
            return;

        for (int start = 0; start < d.numSamples; start += maxBlock)
        {
            juce::dsp::AudioBlock<float> block (d.channels, (size_t) d.numChannels, (size_t) start,
                                                (size_t) juce::jmin (maxBlock, d.numSamples - start));
            juce::dsp::ProcessContextReplacing<float> context (block);
            v.obj.process (context);
        }
    }

    void processFrame (float* frame, int numChannels) noexcept
    {
        auto& v = getCurrentVoice();

        if (numChannels != lastSpecs.numChannels || numChannels > 2 || lastSpecs.blockSize <= 0)
            return;

        float* channels[2] = { frame, frame + 1 };
        run (v.obj, channels, numChannels, 1);
    }

    void createParameters (juce::Array<ParameterSpec>& list) override;

    /** A value that is no number keeps the last one: the JUCE processor's
        limits let a NaN through, and its delay lines take none. */
    void set (int index, double v) noexcept
    {
        auto& s = getSettings (0);
        s.publish (index, taiv::checkedFloat (v, s.get (index), -std::numeric_limits<float>::max(), std::numeric_limits<float>::max()));
    }
};

//==============================================================================
/** "jdelay": juce::dsp::DelayLine with linear interpolation, one for all voices.
    The line is sized for the longest "Limit" (1000 ms) at prepare; "Limit"
    only bounds the delay and clears the line on the audio thread, so no
    setter allocates or touches the line while it runs. */
class jdelay final : public base::jwrapper<juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>, 1>
{
public:
    /** The buffer size before any "Limit": a longest delay of 1024 samples. */
    static constexpr int InitialBufferSize = 1025;
    static constexpr double MaxLimitMs = 1000.0;

    static const char* getDescription() { return ""; }

    void prepare (PrepareSpecs ps) override;
    void reset() noexcept;
    void process (ProcessBlockData& d) noexcept;
    void processFrame (float* frame, int numChannels) noexcept;
    void createParameters (juce::Array<ParameterSpec>& list) override;

    /** Any thread. Before the first prepare the value waits for it. */
    void setLimit (double ms) noexcept;
    /** Any thread: limited by the buffer size of this moment. */
    void setDelayTime (double ms) noexcept;

    /** The buffer size the delay is limited by (the longest delay plus one). */
    int getBufferSize() const noexcept { return bufferSize.load (std::memory_order_relaxed); }
    /** The delay in samples the next block uses. */
    float getDelayInSamples() const noexcept { return delaySamples.load (std::memory_order_relaxed); }
    /** The samples the line holds (allocated at prepare). */
    int getAllocatedSize() const noexcept { return voices[0].obj.getMaximumDelayInSamples() + 1; }

private:
    void takeSettings() noexcept;

    std::atomic<double> sampleRate { 0.0 };
    std::atomic<double> limitMs { -1.0 };
    std::atomic<double> delayMs { 0.0 };
    std::atomic<int> bufferSize { InitialBufferSize };
    std::atomic<float> delaySamples { 0.0f };
    std::atomic<bool> delayChanged { false };
    std::atomic<bool> clearPending { false };
    int numPreparedChannels = 0;
};

//==============================================================================
/** "Treshold", "Ratio", "Attack" and "Release" of the compressor. */
struct compressor_settings : public base::published_settings<4>
{
    enum { Threshold, Ratio, Attack, Release };

    void applyTo (taiv::GainReportingCompressor& c) noexcept
    {
        const auto m = take();

        if (m & (1u << Threshold))
            c.setThreshold (get (Threshold));

        if (m & (1u << Ratio))
            c.setRatio (get (Ratio));

        if (m & (1u << Attack))
            c.setAttack (get (Attack));

        if (m & (1u << Release))
            c.setRelease (get (Release));
    }
};

/** "jcompressor": a peak compressor with JUCE's arithmetic whose gain reduction
    (1 - the last sample's gain, 0..1) is the modulation output and the display
    values. One state for all voices; a polyphonic network gets the refusing form. */
class jcompressor final : public base::jwrapper<taiv::GainReportingCompressor, 1, compressor_settings>,
                          public data::display_buffer_base<true>
{
public:
    using Wrapper = jdsp::base::jwrapper<taiv::GainReportingCompressor, 1, compressor_settings>;

    static const char* getDescription() { return ""; }
    static bool isNormalisedModulation() { return true; }

    void prepare (PrepareSpecs ps) override;

    void process (ProcessBlockData& d) noexcept
    {
        auto& c = getCurrentVoice().obj;
        const int numChannels = juce::jmin (d.numChannels, c.getNumChannels());

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* x = d.channels[ch];

            for (int i = 0; i < d.numSamples; ++i)
                x[i] = c.processSample (ch, x[i]);
        }
    }

    void processFrame (float* frame, int numChannels) noexcept
    {
        auto& c = getCurrentVoice().obj;

        for (int ch = 0; ch < juce::jmin (numChannels, c.getNumChannels()); ++ch)
            frame[ch] = c.processSample (ch, frame[ch]);
    }

    /** Sent at every poll; the display gets it as a block of equal values. */
    int handleModulation (double& v) noexcept
    {
        v = juce::jlimit (0.0, 1.0, 1.0 - (double) voices[0].obj.getLastGain());
        writeToRingBuffer (v, juce::jmax (1, display_buffer_base<true>::getLastSpecs().blockSize));
        return 1;
    }

    void createParameters (juce::Array<ParameterSpec>& list) override;

    /** A value that is no number keeps the last one: the JUCE processor's
        limits let a NaN through, and its delay lines take none. */
    void set (int index, double v) noexcept
    {
        auto& s = getSettings (0);
        s.publish (index, taiv::checkedFloat (v, s.get (index), -std::numeric_limits<float>::max(), std::numeric_limits<float>::max()));
    }
};

} // namespace scriptnode::jdsp
