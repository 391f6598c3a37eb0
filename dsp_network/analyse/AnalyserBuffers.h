#pragma once

#include "data/SimpleRingBuffer.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>

/** What the analysers' ring buffers mean: their size rules, properties, the
    spectrum transform and the paths their displays draw. All of it works on
    the captured copy on the message thread; nothing here touches audio. */
namespace scriptnode::analyse::Helpers
{

/** Multiplies a block by a normalised window of the type index (see FFT). */
void applyWindow (int windowType, float* data, int numSamples);

/** A windowed spectrum (magnitudes of bins 1..n/2, smoothed or peak-held) of
    channel 0, drawn on a logarithmic 20 Hz .. 20 kHz axis. */
class FFT : public taiv::SimpleRingBuffer::PropertyObject
{
public:
    static constexpr int ClassIndex = 3001;
    static constexpr int NumCapturedChannels = 1;
    static constexpr bool SyncsToNotes = false;
    static const char* getDescription() { return "A FFT analyser"; }

    enum WindowType
    {
        Rectangle = 0,
        Triangle,
        Hamming,
        Hann,
        BlackmanHarris,
        Kaiser,
        FlatTop,
        numWindowTypes
    };

    static juce::String getWindowName (int index);

    explicit FFT (taiv::SimpleRingBuffer::WriterBase* w = nullptr);

    int getClassIndex() const override { return ClassIndex; }
    bool validateInt (const juce::Identifier& id, int& v) const override;
    void setRingBuffer (taiv::SimpleRingBuffer* b) override;
    juce::var getProperty (const juce::Identifier& id) const override;
    void setProperty (const juce::Identifier& id, const juce::var& newValue) override;
    void transformReadBuffer (juce::AudioBuffer<float>& b) override;
    juce::Path createPath (juce::Range<int> sampleRange, juce::Range<float> valueRange,
                           juce::Rectangle<float> targetBounds) const override;
    juce::Array<juce::Identifier> getPropertyIds() const override;

    int getWindowType() const noexcept { return windowType; }
    float getGamma() const noexcept { return gamma; }
    float getDecay() const noexcept { return decay; }
    juce::Range<float> getDecibelRange() const noexcept { return { lower, upper }; }

private:
    void postContentChange();
    void rebuildWindow (int n);

    int windowType = BlackmanHarris;
    bool logarithmicAxis = true;
    bool decibelScale = true;
    float lower = -50.0f, upper = 0.0f;
    float gamma = 1.0f;
    float decay = 0.7f;
    juce::AudioBuffer<float> windowTable;
    juce::AudioBuffer<float> lastValues;
    juce::CriticalSection lock;
    bool peakDecay = false;

    std::unique_ptr<juce::dsp::FFT> fft;
    juce::HeapBlock<float> scratch;
    int scratchSize = 0;
};

/** One or two channels of waveform, 128 to 65536 samples. */
class Oscilloscope : public taiv::SimpleRingBuffer::PropertyObject
{
public:
    static constexpr int ClassIndex = 3002;
    static constexpr int NumCapturedChannels = 2;
    static constexpr bool SyncsToNotes = true;
    static const char* getDescription() { return "an oscilloscope with optional MIDI input sync"; }

    explicit Oscilloscope (taiv::SimpleRingBuffer::WriterBase* w = nullptr);

    int getClassIndex() const override { return ClassIndex; }
    bool validateInt (const juce::Identifier& id, int& v) const override;
    void setRingBuffer (taiv::SimpleRingBuffer* b) override;

    /** The whole read buffer: channel 0 on top and 1 below when there are two. */
    juce::Path createPath (juce::Range<int> sampleRange, juce::Range<float> valueRange,
                           juce::Rectangle<float> targetBounds) const override;

    /** One channel into a rectangle: block maxima, or a max/min envelope when
        a point stands for more than 100 samples. */
    static juce::Path createTrace (const float* data, int numSamples, juce::Rectangle<float> area);
};

/** Two channels of 512 to 32768 samples; its display draws the image. */
class GonioMeter : public taiv::SimpleRingBuffer::PropertyObject
{
public:
    static constexpr int ClassIndex = 3003;
    static constexpr int NumCapturedChannels = 2;
    static constexpr bool SyncsToNotes = false;
    static const char* getDescription() { return "A goniometer (stereo correlation display)."; }

    explicit GonioMeter (taiv::SimpleRingBuffer::WriterBase* w = nullptr) : PropertyObject (w) {}

    int getClassIndex() const override { return ClassIndex; }
    bool validateInt (const juce::Identifier& id, int& v) const override;
};

/** Makes the ring buffers create these three for their class indices. */
void registerPropertyObjects();

} // namespace scriptnode::analyse::Helpers
