#pragma once

#include "data/SimpleRingBuffer.h"
#include "widgets/ComponentWithDefinedSize.h"
#include "widgets/look_and_feel/GlobalTaivLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace taiv
{

/** The base of every display of a ring buffer: holds the buffer by a counted
    reference, listens to its hub and rebuilds on every event. The buffer is its
    hub's first listener, so its display copy is current when a display hears an
    event. Message thread only. */
class RingBufferComponentBase : public ComplexDataUIBase::EditorBase,
                                public ComplexDataUIUpdaterBase::EventListener
{
public:
    enum ColourIds
    {
        bgColour = 12,
        fillColour = 13,
        lineColour = 14
    };

    struct LookAndFeelMethods
    {
        virtual ~LookAndFeelMethods() = default;

        virtual void drawRingBufferBackground (juce::Graphics& g, RingBufferComponentBase& ac,
                                               juce::Rectangle<float> area);
        virtual void drawRingBufferPath (juce::Graphics& g, RingBufferComponentBase& ac, const juce::Path& p);
        virtual void drawGoniometerDots (juce::Graphics& g, RingBufferComponentBase& ac,
                                         const juce::RectangleList<float>& dots, int index);
        virtual void drawRingBufferGrid (juce::Graphics& g, RingBufferComponentBase& ac, const juce::Path& grid);
    };

    struct DefaultLookAndFeel : public GlobalTaivLookAndFeel, public LookAndFeelMethods
    {
    };

    RingBufferComponentBase();
    ~RingBufferComponentBase() override;

    /** Follows a ring buffer; anything else (or null) leaves none shown. Refreshes either way. */
    void setComplexDataUIBase (ComplexDataUIBase* newData) override;

    void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, const juce::var& value) override;

    /** Rebuilds what is drawn from the buffer's display copy and repaints. */
    virtual void refresh() = 0;

    /** The colour of a drawing role (12 background, 13 fill, 14 line). */
    virtual juce::Colour getDisplayColour (int colourId) const;

    LookAndFeelMethods& getRingBufferLookAndFeel();

    SimpleRingBuffer* getRingBuffer() const noexcept { return rb.get(); }

    /** The display a property object asks for: the analysers' own for their
        class indices, the modulation plotter for every other kind built so far.
        The caller owns it; it starts without a buffer. */
    static juce::Component* createComponentFor (SimpleRingBuffer::PropertyObject* p);

    /** The buffer's properties as an editable JSON object (500 x 400) in the
        popup of the tile around anchor; an applied object sets each of its
        properties on the buffer's property object. False when nothing could be
        shown (no buffer, no property object, no tile). */
    static bool showProperties (SimpleRingBuffer* buffer, juce::Component& anchor);

protected:
    SimpleRingBuffer::Ptr rb;

private:
    DefaultLookAndFeel fallbackLookAndFeel;
};

/** The default display: the peaks of the last 65536 values as a filled curve. */
class ModPlotter : public juce::Component,
                   public RingBufferComponentBase,
                   public ComponentWithDefinedSize
{
public:
    using ModPlotterPropertyObject = taiv::ModPlotterPropertyObject;
    static constexpr int ClassIndex = taiv::ModPlotterPropertyObject::ClassIndex;

    enum ColourIds
    {
        backgroundColour = 0,
        pathColour = 1,
        outlineColour = 2
    };

    ModPlotter();
    ~ModPlotter() override;

    void paint (juce::Graphics& g) override;
    void refresh() override;
    juce::Colour getDisplayColour (int colourId) const override;
    juce::Rectangle<int> getDefinedBounds() const override { return { 0, 0, 256, 80 }; }

    const juce::Path& getPath() const noexcept { return path; }
    const juce::RectangleList<float>& getColumns() const noexcept { return rectangles; }

private:
    juce::Path path;
    juce::RectangleList<float> rectangles;
};

/** The painting of spectrum displays; the analyser components derive from it. */
class FFTDisplayBase : public RingBufferComponentBase
{
public:
    /** The sample rate at which frequencies are placed. */
    virtual double getDisplaySampleRate() const = 0;

    void refresh() override;

    /** Background, the property object's spectrum path and the 100 Hz / 1 kHz / 10 kHz grid. */
    void paintSpectrum (juce::Graphics& g);

    /** The grid for a display of this size. */
    static juce::Path createSpectrumGrid (float width, float height);

    std::function<float (float)> freqToXFunction;
};

/** The painting of oscilloscopes: a three-line grid and the buffer's path from -1 to 1. */
class OscilloscopeBase : public RingBufferComponentBase
{
public:
    void refresh() override;

    /** Skips the frame when a resize holds the buffer's lock. */
    void paintWaveform (juce::Graphics& g);

    static juce::Path createOscilloscopeGrid (float width, float height);
};

/** The painting of goniometers: 128 dots per paint, the last six paints fading. */
class GoniometerBase : public RingBufferComponentBase
{
public:
    void refresh() override;

    /** Skips the frame when a resize holds the buffer's lock. */
    void paintGoniometer (juce::Graphics& g);

    /** The centred square the dots and diagonals fill. */
    static juce::Rectangle<int> getGoniometerSquare (int width, int height);

    const juce::RectangleList<float>& getDots (int listIndex) const noexcept { return dots[listIndex]; }
    int getCurrentIndex() const noexcept { return currentIndex; }

private:
    juce::RectangleList<float> dots[6];
    int currentIndex = 0;
};

} // namespace taiv
