#pragma once

#include "modules/Processor.h"
#include "widgets/data_editors/RingBufferComponentBase.h"

namespace taiv
{

/** The frame of an analyser display: follows one module weakly, repaints every
    30 ms and takes its colours from the tile panel that hosts it. */
class AudioAnalyserComponent : public juce::Component,
                               public juce::Timer
{
public:
    /** The tile panel that lists analysers and hosts their displays (interface layer). */
    class Panel;

    /** What a hosting panel gives its displays: colours by display colour id
        (12 background, 13 and 14 the two item colours). The panel derives from it. */
    struct ColourSource
    {
        virtual ~ColourSource() = default;
        virtual juce::Colour getAnalyserPanelColour (int colourId) const = 0;
    };

    static constexpr int refreshIntervalMs = 30;

    explicit AudioAnalyserComponent (Processor* module);
    ~AudioAnalyserComponent() override;

    void timerCallback() override { repaint(); }

    /** 12-14 from the first hosting panel up the parents; without one the own
        colour 12 and 0xFF555555 for 13 and 14; transparent for any other id. */
    juce::Colour getAnalyserColour (int colourId) const;

    Processor* getAnalyser() const { return analyser.get(); }

    /** The ring buffer of a module of type "Analyser" (its first display
        buffer); null for any other module. */
    static SimpleRingBuffer* getAnalyserBuffer (Processor* module);

    /** Every module of type "Analyser" in the tree under root, depth first,
        each module before its children. */
    static void collectAnalysers (Processor* root, juce::Array<juce::WeakReference<Processor>>& list);

    /** The display for a panel index (0 goniometer, 1 oscilloscope, 2 spectrum)
        bound to the module's ring buffer; null for any other index or a module
        that is no analyser. */
    static juce::Component* createDisplay (Processor* module, int index);

protected:
    juce::WeakReference<Processor> analyser;
};

class Goniometer : public AudioAnalyserComponent,
                   public GoniometerBase
{
public:
    explicit Goniometer (Processor* module);
    ~Goniometer() override;

    void paint (juce::Graphics& g) override { paintGoniometer (g); }
    juce::Colour getDisplayColour (int colourId) const override { return getAnalyserColour (colourId); }
};

class Oscilloscope : public AudioAnalyserComponent,
                     public OscilloscopeBase
{
public:
    explicit Oscilloscope (Processor* module);
    ~Oscilloscope() override;

    void paint (juce::Graphics& g) override { paintWaveform (g); }
    juce::Colour getDisplayColour (int colourId) const override { return getAnalyserColour (colourId); }
};

class FFTDisplay : public FFTDisplayBase,
                   public AudioAnalyserComponent
{
public:
    explicit FFTDisplay (Processor* module);
    ~FFTDisplay() override;

    /** The analyser's current rate; 44100 once it is gone or before it has one. */
    double getDisplaySampleRate() const override;

    void paint (juce::Graphics& g) override { paintSpectrum (g); }
    juce::Colour getDisplayColour (int colourId) const override { return getAnalyserColour (colourId); }
};

} // namespace taiv
