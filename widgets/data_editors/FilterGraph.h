#pragma once

#include "data/FilterDataObject.h"
#include "widgets/look_and_feel/PopupLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <complex>
#include <vector>

namespace taiv
{

/** The combined magnitude response of the filters of a filter data object, on a
    logarithmic axis from 20 Hz to 20 kHz and ±18 dB, with a grid and a tooltip
    naming frequency and gain under the mouse. Message thread only. */
class FilterGraph : public juce::Component,
                    public juce::SettableTooltipClient,
                    public ComplexDataUIUpdaterBase::EventListener,
                    public ComplexDataUIBase::EditorBase
{
public:
    /** The filter-display tile that shows a graph; lives with the tiles. */
    class Panel;

    enum ColourIds
    {
        bgColour = 1024,
        lineColour = 1025,
        fillColour = 1026,
        gridColour = 1027,
        textColour = 1028
    };

    /** One band: biquad coefficients evaluated at a sample rate. */
    struct FilterInfo
    {
        FilterInfo();

        /** b0, b1, b2, a1, a2 (a0 = 1); resets the gain factor to 1. */
        void setCoefficients (const FilterDataObject::Coefficients& c);
        void setCoefficients (const juce::IIRCoefficients& c);

        std::complex<double> getResponse (double frequency) const;
        double getMagnitude (double frequency) const { return std::abs (getResponse (frequency)) * gainFactor; }

        double sampleRate = 44100.0;
        std::vector<double> numerator { 1.0 }, denominator { 1.0 };
        double gainFactor = 1.0;
        bool enabled = true;
    };

    struct LookAndFeelMethods
    {
        virtual ~LookAndFeelMethods() = default;
        virtual void drawGraphBackground (juce::Graphics& g, FilterGraph& graph);
        virtual void drawResponsePath (juce::Graphics& g, FilterGraph& graph, const juce::Path& p);
        virtual void drawGraphGrid (juce::Graphics& g, FilterGraph& graph, const juce::Path& grid);
    };

    struct DefaultLookAndFeel : public PopupLookAndFeel, public LookAndFeelMethods
    {
    };

    explicit FilterGraph (int numFilters = 0);
    ~FilterGraph() override;

    void setComplexDataUIBase (ComplexDataUIBase* newData) override;
    void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, const juce::var& value) override;

    /** A placeholder band (silent peak at 100 Hz) that the caller fills later. */
    void addFilter();
    /** Every band goes; the curve is flat until bands are added again. */
    void removeAllFilters();
    int getNumFilters() const noexcept { return bands.size(); }
    FilterInfo* getFilterInfo (int index) const noexcept { return bands[index]; }

    float freqToX (float freq) const;
    float xToFreq (float x) const;

    /** The pixels per decibel that put the gain range on the first grid line. */
    float getPixelsPerDb() const;

    void setBypassed (bool shouldBeBypassed);
    bool isBypassed() const noexcept { return bypassed; }
    void setShowGrid (bool on) { showGrid = on; repaint(); }
    void setUseComponentColours (bool on) { useComponentColours = on; repaint(); }
    bool isUsingComponentColours() const noexcept { return useComponentColours; }
    float getGainRange() const noexcept { return gainRange; }
    double getSampleRate() const noexcept { return sampleRate; }

    juce::Path createResponsePath() const;
    juce::Path createGrid() const;

    /** "1000.0Hz, -3.5dB" at the position, or empty without bands. */
    juce::String getTooltipAt (float x) const;

    LookAndFeelMethods& getGraphLookAndFeel();

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;

private:
    void refillBands();

    int numHorizontalLines = 7;
    float lowFreq = 20.0f, highFreq = 20000.0f;
    float gainRange = 18.0f;
    double sampleRate = 44100.0;
    FilterDataObject::Ptr filterData;
    juce::OwnedArray<FilterInfo> bands;
    int numFilters = 0;
    bool bypassed = false;
    bool showGrid = true;
    bool useComponentColours = false;
    DefaultLookAndFeel defaultLookAndFeel;
};

} // namespace taiv
