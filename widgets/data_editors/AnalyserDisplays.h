#pragma once

#include "widgets/data_editors/RingBufferComponentBase.h"

/** The displays of the analyser nodes' ring buffers: spectrum, waveform and
    stereo image, each at a fixed size with the analysers' colours. */
namespace scriptnode::analyse::ui
{

/** The analysers' colours: 12 background, 13 fill, 14 lines, else transparent. */
juce::Colour getAnalyserColour (int colourId);

class simple_fft_display : public taiv::FFTDisplayBase,
                           public juce::Component,
                           public taiv::ComponentWithDefinedSize
{
public:
    static constexpr int ClassIndex = 3001;

    simple_fft_display() = default;
    ~simple_fft_display() override = default;

    juce::Colour getDisplayColour (int colourId) const override { return getAnalyserColour (colourId); }

    /** The buffer's rate, 44100 without a buffer. */
    double getDisplaySampleRate() const override;

    juce::Rectangle<int> getDefinedBounds() const override { return { 0, 0, 512, 256 }; }
    void paint (juce::Graphics& g) override;
};

class simple_osc_display : public taiv::OscilloscopeBase,
                           public juce::Component,
                           public taiv::ComponentWithDefinedSize
{
public:
    static constexpr int ClassIndex = 3002;

    juce::Colour getDisplayColour (int colourId) const override { return getAnalyserColour (colourId); }
    juce::Rectangle<int> getDefinedBounds() const override { return { 0, 0, 512, 200 }; }
    void paint (juce::Graphics& g) override { paintWaveform (g); }
};

class simple_gon_display : public taiv::GoniometerBase,
                           public juce::Component,
                           public taiv::ComponentWithDefinedSize
{
public:
    static constexpr int ClassIndex = 3003;

    juce::Colour getDisplayColour (int colourId) const override { return getAnalyserColour (colourId); }
    juce::Rectangle<int> getDefinedBounds() const override { return { 0, 0, 256, 256 }; }
    void paint (juce::Graphics& g) override;
};

/** The display for an analyser class index (3001-3003); null for others. The
    caller owns it; it starts without a buffer. */
juce::Component* createAnalyserDisplay (int classIndex);

} // namespace scriptnode::analyse::ui
