/*
 * Turns biquad coefficients into a decibel curve over a logarithmic frequency grid. A new data
 * object or a display event runs refillBands, which copies coefficients and sample rate into the
 * bands and is followed by a repaint. Painting then builds the grid and the curve from the current
 * size and bands, and hands both to the look-and-feel methods. Curve, grid and tooltip share one
 * pair of inverse mappings, freqToX and xToFreq, so a change to one of them needs the same change
 * in the other.
 */
#include "widgets/data_editors/FilterGraph.h"

#include "core/ids/Typefaces.h"
#include "widgets/data_editors/DataPathStyle.h"

#include <cmath>

namespace taiv
{

//==============================================================================
FilterGraph::FilterInfo::FilterInfo() = default;

void FilterGraph::FilterInfo::setCoefficients (const FilterDataObject::Coefficients& c)
{
    numerator = { c[0], c[1], c[2] };
    // Index 3 is the first feedback term. The leading 1.0 is the normalised a0 that the five
    // stored values leave out.
    denominator = { 1.0, c[3], c[4] };
    gainFactor = 1.0;
}

void FilterGraph::FilterInfo::setCoefficients (const juce::IIRCoefficients& c)
{
    // JUCE keeps these five values already divided by a0 and in the same order, so they pass
    // through unchanged.
    setCoefficients (FilterDataObject::Coefficients { c.coefficients[0], c.coefficients[1], c.coefficients[2],
                                                       c.coefficients[3], c.coefficients[4] });
}

std::complex<double> FilterGraph::FilterInfo::getResponse (double frequency) const
{
    // The transfer function is evaluated on the unit circle. At 11025 Hz and a rate of 44100, w is
    // pi / 2 and zInv is -i. The sample rate must not be zero.
    const auto w = juce::MathConstants<double>::twoPi * frequency / sampleRate;
    const auto zInv = std::polar (1.0, -w);

    auto evaluate = [&zInv] (const std::vector<double>& coeffs)
    {
        std::complex<double> sum (0.0), power (1.0);

        // The power starts at 1, so coefficient n is weighted with zInv to the n-th.
        for (auto c : coeffs)
        {
            sum += c * power;
            power *= zInv;
        }

        return sum;
    };

    return evaluate (numerator) / evaluate (denominator);
}

//==============================================================================
void FilterGraph::LookAndFeelMethods::drawGraphBackground (juce::Graphics& g, FilterGraph& graph)
{
    if (graph.isUsingComponentColours())
    {
        g.fillAll (graph.findColour (bgColour));
        return;
    }

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff444444), 0.0f, 0.0f, juce::Colour (0xff222222), 0.0f,
                                             (float) graph.getHeight(), false));
    // The component is opaque, so the background has to cover the whole area being repainted.
    g.fillRect (g.getClipBounds());
    g.setColour (juce::Colour (0xffd3d3d3).withAlpha ((juce::uint8) 0x66));
    g.drawRect (graph.getLocalBounds(), 1);
}

void FilterGraph::LookAndFeelMethods::drawResponsePath (juce::Graphics& g, FilterGraph& graph, const juce::Path& p)
{
    if (graph.isUsingComponentColours())
    {
        g.setColour (graph.findColour (fillColour));
        g.fillPath (p);
        g.setColour (graph.findColour (lineColour));
        g.strokePath (p, juce::PathStrokeType (1.0f));
        return;
    }

    DataPathStyle::draw (g, p);
}

void FilterGraph::LookAndFeelMethods::drawGraphGrid (juce::Graphics& g, FilterGraph& graph, const juce::Path& grid)
{
    const juce::Colour c (0x22ffffff);
    const auto text = juce::String (graph.getGainRange(), 1) + "dB";
    auto area = graph.getLocalBounds().reduced (4);
    // Caps the label area at 292 pixels: a graph 500 wide has 492 after the inset and is cut to
    // 292.
    area = area.withWidth (juce::jmin (area.getWidth(), 300 - 8));
    // Keeps a label from being taller than the area when the graph is very low.
    const auto lineHeight = juce::jmin (area.getHeight(), 18);

    g.setColour (c);
    g.setFont (Typefaces::getRegularFont (13.0f));
    g.drawText (text, area.withHeight (lineHeight), juce::Justification::left);
    g.drawText ("-" + text, area.withTop (area.getBottom() - lineHeight), juce::Justification::left);
    g.strokePath (grid, juce::PathStrokeType (0.5f));
}

//==============================================================================
FilterGraph::FilterGraph (int n) : numFilters (n)
{
    // The look-and-feel is a member of this graph, so ownership is not handed over.
    setSpecialLookAndFeel (&defaultLookAndFeel, false);
    setOpaque (true);
    setColour (bgColour, juce::Colour (0xff333333));
    setColour (lineColour, juce::Colours::white);
    setColour (fillColour, juce::Colours::white.withAlpha ((juce::uint8) 0x80));
    setColour (gridColour, juce::Colours::white.withAlpha ((juce::uint8) 0x33));
    setColour (textColour, juce::Colours::white);
    setSize (500, 300);
}

FilterGraph::~FilterGraph()
{
    // The updater must not keep a listener that is about to disappear.
    if (filterData != nullptr)
        filterData->getUpdater().removeEventListener (this);

    // The member look-and-feel is destroyed before the Component base, so the base must let go of
    // it first.
    setLookAndFeel (nullptr);
}

FilterGraph::LookAndFeelMethods& FilterGraph::getGraphLookAndFeel()
{
    // A look-and-feel without the graph methods falls back to the default one, so painting has an
    // implementation either way.
    if (auto* m = dynamic_cast<LookAndFeelMethods*> (getSpecialLookAndFeel()))
        return *m;

    return defaultLookAndFeel;
}

void FilterGraph::setComplexDataUIBase (ComplexDataUIBase* newData)
{
    if (filterData != nullptr)
        filterData->getUpdater().removeEventListener (this);

    // Bands of the previous object go first. Null or another data type then leaves an empty graph
    // with no listener registered.
    bands.clear();
    numFilters = 0;
    filterData = dynamic_cast<FilterDataObject*> (newData);

    if (filterData != nullptr)
    {
        refillBands();
        filterData->getUpdater().addEventListener (this);
    }

    repaint();
}

void FilterGraph::refillBands()
{
    if (filterData == nullptr)
        return;

    // Bands are recreated only when the count changes. Pointers from getFilterInfo therefore
    // survive a plain coefficient update, but not a change in the number of entries.
    if (filterData->getNumEntries() != numFilters || bands.size() != numFilters)
    {
        bands.clear();

        while (bands.size() < filterData->getNumEntries())
            bands.add (new FilterInfo());

        numFilters = bands.size();
    }

    const auto rate = filterData->getSampleRate();
    // A rate of 0 becomes 44100, since getResponse divides by it.
    sampleRate = rate > 0.0 ? rate : 44100.0;

    for (int i = 0; i < bands.size(); ++i)
    {
        const auto c = filterData->getCoefficients (i);
        auto* band = bands[i];
        // All-zero coefficients mean a magnitude of 0, which would pull the whole product in
        // createResponsePath down to silence, so such a band is disabled.
        band->enabled = ! std::all_of (c.begin(), c.end(), [] (float v) { return v == 0.0f; });
        band->setCoefficients (c);

        // Responses are evaluated where the coefficients were computed.
        band->sampleRate = sampleRate;
    }
}

void FilterGraph::onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, const juce::var&)
{
    if (t != ComplexDataUIUpdaterBase::EventType::DisplayValue)
        return;

    refillBands();
    repaint();
}

void FilterGraph::addFilter()
{
    auto* band = new FilterInfo();
    band->sampleRate = sampleRate;
    band->setCoefficients (juce::IIRCoefficients::makePeakFilter (band->sampleRate, 100.0, 1.0, 1.0f));
    // Must follow setCoefficients, which sets the gain factor back to 1. A later setCoefficients
    // call by the caller makes the band audible in the curve again.
    band->gainFactor = 0.0;
    band->numerator = { 0.0, 0.0, 0.0 };
    bands.add (band);
    numFilters = bands.size();
}

void FilterGraph::removeAllFilters()
{
    // The data object stays connected, so its next display event fills the bands again.
    bands.clear();
    numFilters = 0;
    repaint();
}

float FilterGraph::freqToX (float freq) const
{
    // Maps 20 Hz to 2.5 and 20 kHz to the width minus 2.5. In a graph 500 wide, 1000 Hz lands at
    // about 282.8. The frequency must be above zero.
    return std::log (freq / lowFreq) / std::log (highFreq / lowFreq) * ((float) getWidth() - 5.0f) + 2.5f;
}

float FilterGraph::xToFreq (float x) const
{
    // At a width of 500, x = 250 gives the exponent 0.5 and so about 632.5 Hz. Positions inside
    // the 2.5 pixel margin give values slightly outside the axis.
    return lowFreq * std::pow (highFreq / lowFreq, (x - 2.5f) / ((float) getWidth() - 5.0f));
}

float FilterGraph::getPixelsPerDb() const
{
    const auto h = (float) getHeight();
    // With a height of 300 the first grid line is at 39.375, which is 110.625 pixels above the
    // middle. Divided by 18 dB that is about 6.15 pixels per decibel.
    return (h / 2.0f - (h - 5.0f) / (float) (numHorizontalLines + 1) - 2.5f) / gainRange;
}

void FilterGraph::setBypassed (bool shouldBeBypassed)
{
    if (bypassed != shouldBeBypassed)
    {
        bypassed = shouldBeBypassed;
        repaint();
    }
}

juce::Path FilterGraph::createResponsePath() const
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    juce::Path p;

    juce::Array<FilterInfo*> enabled;

    for (auto* b : bands)
        if (b->enabled)
            enabled.add (b);

    if (bypassed || enabled.isEmpty())
    {
        // Start and end lie 3 pixels outside the component, so the vertical ends of the outline
        // stay out of sight.
        p.startNewSubPath (-3.0f, h / 2.0f);
        p.lineTo (w + 3.0f, h / 2.0f);
        return p;
    }

    // A first band that is silent at the lowest frequency, such as a fresh placeholder from
    // addFilter, yields an empty path.
    if (enabled.getFirst()->getMagnitude (lowFreq) == 0.0)
        return p;

    const auto pixelsPerDb = getPixelsPerDb();
    p.startNewSubPath (-3.0f, h / 2.0f);

    for (int x = 0; x < getWidth(); ++x)
    {
        const auto f = (double) xToFreq ((float) x);
        double product = 1.0;

        // Filters in series multiply their magnitudes, which adds their decibels: 2.0 times 0.5 is
        // 1.0, or 0 dB.
        for (auto* b : enabled)
            product *= b->getMagnitude (f);

        const auto db = (float) (20.0 * std::log10 (product));
        // A product of 0 gives minus infinity and is replaced by -1000 dB. The limit below then
        // holds the point at most one height outside the component, so the path never receives an
        // infinite coordinate.
        const auto y = h / 2.0f - pixelsPerDb * (std::isfinite (db) ? db : (db > 0.0f ? 1000.0f : -1000.0f));
        p.lineTo ((float) x, juce::jlimit (-h, 2.0f * h, y));
    }

    p.lineTo (w + 3.0f, h / 2.0f);
    return p;
}

juce::Path FilterGraph::createGrid() const
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    juce::Path grid;

    for (int i = 1; i <= numHorizontalLines; ++i)
    {
        // Seven lines split the height into eight steps, which puts the fourth line in the middle,
        // at 0 dB.
        const auto y = (float) i * (h - 5.0f) / (float) (numHorizontalLines + 1) + 2.5f;
        grid.startNewSubPath (0.0f, y);
        grid.lineTo (w, y);
    }

    const auto d = std::pow (10.0f, std::floor (std::log10 (lowFreq)));

    // The step is the current power of ten: 30, 40 and so on to 100, then 200, 300 and so on. The
    // ends of the axis get no line of their own.
    for (float e = (std::floor (lowFreq / d) + 1.0f) * d; e < highFreq; e += std::pow (10.0f, std::floor (std::log10 (e))))
    {
        const auto x = freqToX (e);
        grid.startNewSubPath (x, 2.5f);
        grid.lineTo (x, h - 2.5f);
    }

    return grid;
}

juce::String FilterGraph::getTooltipAt (float x) const
{
    if (bands.isEmpty())
        return {};

    const auto f = xToFreq (x);
    double product = 1.0;

    for (auto* b : bands)
        product *= b->getMagnitude (f);

    // A product of 0.5 reads as "-6.0dB".
    return juce::String (f, 1) + "Hz, " + juce::String (20.0 * std::log10 (product), 1) + "dB";
}

void FilterGraph::paint (juce::Graphics& g)
{
    auto& laf = getGraphLookAndFeel();
    laf.drawGraphBackground (g, *this);

    if (showGrid)
        laf.drawGraphGrid (g, *this, createGrid());

    laf.drawResponsePath (g, *this, createResponsePath());
}

void FilterGraph::mouseMove (const juce::MouseEvent& e)
{
    if (! bands.isEmpty())
        setTooltip (getTooltipAt (e.position.x));
}

} // namespace taiv
