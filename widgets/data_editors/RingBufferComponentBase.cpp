/*
 * Connects displays to a SimpleRingBuffer and draws them. Attaching a buffer registers the display
 * as its listener, and each event then leads to refresh(): ModPlotter rebuilds its path there,
 * while the spectrum, oscilloscope and goniometer displays request a repaint and read the buffer
 * when painting. Drawing goes through LookAndFeelMethods, which ask the display for its colours,
 * so look and colours can be replaced separately. The oscilloscope and goniometer paints need the
 * data lock for reading and give up when it cannot be had at once.
 */
#include "widgets/data_editors/RingBufferComponentBase.h"

#include "dsp_network/data/DataSlots.h"
#include "widgets/InterfacePopups.h"
#include "widgets/data_editors/AnalyserDisplays.h"

#include <cmath>

namespace taiv
{

namespace
{
// Turns infinities, NaN and subnormals into 0, so that no path or dot gets such a coordinate.
float ringDisplaySanitised (float v) noexcept
{
    return (std::isfinite (v) && std::fpclassify (v) != FP_SUBNORMAL) ? v : 0.0f;
}

// Casts across from the base to the component part of the full display; null when there is none,
// which the callers check.
juce::Component* ringDisplayComponentOf (RingBufferComponentBase& b)
{
    return dynamic_cast<juce::Component*> (&b);
}

/** The paints' read side, entered after a look: the read buffer asked for
    under it is then held, where a first look would wait for the write side
    that this very read side keeps out. */
ReadWriteSpinLock::ScopedTryReadLock lookAndTryRead (SimpleRingBuffer& rb)
{
    rb.materialise();
    // Built directly in the caller's variable, the lock lasts until the paint returns; ok() tells
    // whether it was gained.
    return ReadWriteSpinLock::ScopedTryReadLock (rb.getDataLock());
}
} // namespace

//==============================================================================
void RingBufferComponentBase::LookAndFeelMethods::drawRingBufferBackground (juce::Graphics& g,
                                                                           RingBufferComponentBase& ac,
                                                                           juce::Rectangle<float> area)
{
    g.setColour (ac.getDisplayColour (bgColour));
    g.fillRect (area);
}

void RingBufferComponentBase::LookAndFeelMethods::drawRingBufferPath (juce::Graphics& g, RingBufferComponentBase& ac,
                                                                     const juce::Path& p)
{
    if (p.isEmpty())
        return;

    g.setColour (ac.getDisplayColour (fillColour));
    g.fillPath (p);
}

void RingBufferComponentBase::LookAndFeelMethods::drawGoniometerDots (juce::Graphics& g, RingBufferComponentBase& ac,
                                                                     const juce::RectangleList<float>& dots, int index)
{
    static constexpr float fades[] = { 1.0f, 0.5f, 0.3f, 0.2f, 0.1f, 0.05f };
    // Index 3 gives 0.2 * 255 = 51. This alpha replaces the one in the fill colour, and an index
    // outside the table uses its nearest end.
    const auto alpha = juce::roundToInt (fades[juce::jlimit (0, 5, index)] * 255.0f);
    g.setColour (ac.getDisplayColour (fillColour).withAlpha ((juce::uint8) alpha));
    g.fillRectList (dots);
}

void RingBufferComponentBase::LookAndFeelMethods::drawRingBufferGrid (juce::Graphics& g, RingBufferComponentBase& ac,
                                                                     const juce::Path& grid)
{
    g.setColour (ac.getDisplayColour (lineColour));
    g.strokePath (grid, juce::PathStrokeType (1.0f));
}

//==============================================================================
RingBufferComponentBase::RingBufferComponentBase()
{
    // Not owned: the member outlives every drawing of the display.
    setSpecialLookAndFeel (&fallbackLookAndFeel, false);
}

RingBufferComponentBase::~RingBufferComponentBase()
{
    if (rb != nullptr)
        rb->getUpdater().removeEventListener (this);
}

void RingBufferComponentBase::setComplexDataUIBase (ComplexDataUIBase* newData)
{
    // Leaves the old buffer while rb still points to it. New data that is no SimpleRingBuffer
    // becomes null and leaves the display detached.
    if (rb != nullptr)
        rb->getUpdater().removeEventListener (this);

    rb = dynamic_cast<SimpleRingBuffer*> (newData);

    if (rb != nullptr)
    {
        // A buffer made before its display class was known shows it from now on.
        rb->replaceStandInPropertyObject();

        // Shown from now on: the buffer keeps what is written from here.
        rb->materialise();
        rb->getUpdater().addEventListener (this);
    }

    // Runs for null as well, so each refresh() override has to cope with a missing buffer.
    refresh();
}

void RingBufferComponentBase::onComplexDataEvent (ComplexDataUIUpdaterBase::EventType, const juce::var&)
{
    refresh();
}

juce::Colour RingBufferComponentBase::getDisplayColour (int colourId) const
{
    if (colourId == lineColour)
        return juce::Colour (0xe6ffffff);

    if (colourId == fillColour)
        return juce::Colour (0x0dffffff);

    return juce::Colours::transparentBlack;
}

RingBufferComponentBase::LookAndFeelMethods& RingBufferComponentBase::getRingBufferLookAndFeel()
{
    // A special look counts only if it implements the drawing methods; otherwise the built-in one
    // draws, so callers need no null check.
    if (auto* m = dynamic_cast<LookAndFeelMethods*> (getSpecialLookAndFeel()))
        return *m;

    return fallbackLookAndFeel;
}

// Copies each property into a new object for the JSON popup; the var that wraps it owns it by
// reference count. Without a buffer or a property object no popup opens and the result is false.
bool RingBufferComponentBase::showProperties (SimpleRingBuffer* buffer, juce::Component& anchor)
{
    if (buffer == nullptr || buffer->getPropertyObject() == nullptr)
        return false;

    auto properties = buffer->getPropertyObject();
    auto* object = new juce::DynamicObject();

    for (const auto& id : properties->getPropertyIds())
        object->setProperty (id, properties->getProperty (id));

    // The popup keeps the property object, which holds its buffer weakly: a
    // late Apply never reaches a freed buffer.
    return InterfacePopups::showJsonEditor (anchor, "Properties", juce::var (object), { 0, 0, 500, 400 },
                                            scriptnode::data::dynamic::displaybuffer::makeApplyFunction (properties));
}

// The caller owns the result, which is never null: a missing property object, or a class index for
// which no analyser display is made, falls back to a ModPlotter.
juce::Component* RingBufferComponentBase::createComponentFor (SimpleRingBuffer::PropertyObject* p)
{
    if (p != nullptr)
        if (auto* c = scriptnode::analyse::ui::createAnalyserDisplay (p->getClassIndex()))
            return c;

    return new ModPlotter();
}

//==============================================================================
ModPlotter::ModPlotter()
{
    setColour (backgroundColour, juce::Colours::black.withAlpha ((juce::uint8) 0x4c));
    setColour (pathColour, juce::Colour (0xff999999));
    setColour (outlineColour, juce::Colours::black.withAlpha ((juce::uint8) 0x4c));
    setOpaque (true);
    setLookAndFeel (getSpecialLookAndFeel());
}

ModPlotter::~ModPlotter()
{
    // The look set in the constructor is by default a member of the base, and JUCE expects a look
    // to be detached before it is destroyed.
    setLookAndFeel (nullptr);
}

juce::Colour ModPlotter::getDisplayColour (int colourId) const
{
    switch (colourId)
    {
        case RingBufferComponentBase::bgColour: return findColour (backgroundColour);
        case RingBufferComponentBase::fillColour: return findColour (pathColour);
        case RingBufferComponentBase::lineColour: return findColour (outlineColour);
        default: return juce::Colours::transparentBlack;
    }
}

void ModPlotter::refresh()
{
    if (rb == nullptr)
        return;

    const auto w = getWidth() - 4;
    const auto h = (float) (getHeight() - 4);
    // The step depends on the width alone: at width 260, w is 256 and each column covers 256
    // samples. Columns past the end of the buffer stay at 0.
    const int samplesPerPixel = 65536 / juce::jmax (1, w);

    const auto& b = rb->getReadBuffer();
    const bool isClear = b.hasBeenCleared() || b.getNumChannels() == 0;
    const int length = b.getNumSamples();
    const float* data = isClear ? nullptr : b.getReadPointer (0);

    path.clear();
    rectangles.clear();
    path.startNewSubPath (2.0f, h + 2.0f);

    int i = 0;

    for (int x = 0; x <= w; ++x, i += samplesPerPixel)
    {
        float value = 0.0f;

        if (data != nullptr && i < length)
        {
            // The larger magnitude of minimum and maximum is the column's peak, so -0.8..0.5 gives
            // 0.8. The count is cut at the buffer's end.
            const auto r = juce::FloatVectorOperations::findMinAndMax (data + i, juce::jmin (samplesPerPixel, length - i));
            value = juce::jmax (std::abs (r.getStart()), std::abs (r.getEnd()));
        }

        value = ringDisplaySanitised (value);
        value = juce::jlimit (0.0f, 1.0f, value);

        const auto p = value * h;
        path.lineTo ((float) x + 2.0f, h - p + 2.0f);

        if (p > 0.0f)
            rectangles.addWithoutMerging ({ (float) x + 2.0f, h + 2.0f - p, 1.0f, p });
    }

    path.lineTo ((float) w + 2.0f, h + 2.0f);
    repaint();
}

void ModPlotter::paint (juce::Graphics& g)
{
    auto& laf = getRingBufferLookAndFeel();
    laf.drawRingBufferBackground (g, *this, getLocalBounds().toFloat());
    laf.drawRingBufferPath (g, *this, path);
}

//==============================================================================
void FFTDisplayBase::refresh()
{
    if (auto* c = ringDisplayComponentOf (*this))
        c->repaint();
}

juce::Path FFTDisplayBase::createSpectrumGrid (float w, float h)
{
    juce::Path grid;
    // These lone points fix the bounds at 0..w by 0..1, so scaleToFit() below leaves x alone and
    // stretches only y to h.
    grid.startNewSubPath (0.0f, 0.0f);
    grid.startNewSubPath (w, 1.0f);

    for (auto f : { 100.0, 1000.0, 10000.0 })
    {
        // A logarithmic position where 20 would give 0 and 20000 would give 1: 100 gives log10 (5)
        // / 3 = 0.233 and 1000 gives 0.566.
        const auto p = (float) (std::log10 (f / 20.0) / std::log10 (1000.0));
        const auto x = (w - 5.0f) * p + 2.5f;
        grid.startNewSubPath (x, 0.0f);
        grid.lineTo (x, 1.0f);
    }

    grid.scaleToFit (0.0f, 0.0f, w, h, false);
    return grid;
}

void FFTDisplayBase::paintSpectrum (juce::Graphics& g)
{
    auto* c = ringDisplayComponentOf (*this);

    if (c == nullptr)
        return;

    const auto w = (float) c->getWidth();
    const auto h = (float) c->getHeight();
    auto& laf = getRingBufferLookAndFeel();

    laf.drawRingBufferBackground (g, *this, { 0.0f, 0.0f, w, h });

    juce::Path spectrum;

    if (rb != nullptr)
        if (auto po = rb->getPropertyObject())
            spectrum = po->createPath ({ 0, 0 }, { 0.0f, 0.0f }, { 0.0f, 0.0f, w, h });

    laf.drawRingBufferGrid (g, *this, createSpectrumGrid (w, h));
    laf.drawRingBufferPath (g, *this, spectrum);
}

//==============================================================================
void OscilloscopeBase::refresh()
{
    if (auto* c = ringDisplayComponentOf (*this))
        c->repaint();
}

// At height 100 the lines lie at 25, 75 and 50: the middle of each half and the border between
// them. The jmax calls keep tiny sizes from giving negative lengths.
juce::Path OscilloscopeBase::createOscilloscopeGrid (float w, float h)
{
    const auto t = juce::jmin (h, h / 2.0f);
    const auto b = h - t;
    const auto right = 2.0f + juce::jmax (w - 4.0f, 0.0f);

    juce::Path grid;

    for (auto y : { 2.0f + juce::jmax (t - 4.0f, 0.0f) / 2.0f, t + 2.0f + juce::jmax (b - 4.0f, 0.0f) / 2.0f, t })
    {
        grid.startNewSubPath (2.0f, y);
        grid.lineTo (right, y);
    }

    return grid;
}

void OscilloscopeBase::paintWaveform (juce::Graphics& g)
{
    auto* c = ringDisplayComponentOf (*this);

    if (rb == nullptr || c == nullptr)
        return;

    // Taken before the sample count and the path are read, so no write can fall between the two.
    // If the lock is not free, this paint draws nothing rather than block the message thread.
    const auto sl = lookAndTryRead (*rb);

    if (! sl.ok())
        return;

    const auto w = (float) c->getWidth();
    const auto h = (float) c->getHeight();
    auto& laf = getRingBufferLookAndFeel();

    laf.drawRingBufferBackground (g, *this, { 0.0f, 0.0f, w, h });
    laf.drawRingBufferGrid (g, *this, createOscilloscopeGrid (w, h));

    if (auto po = rb->getPropertyObject())
    {
        const auto n = juce::jmax (0, rb->getReadBuffer().getNumSamples());
        laf.drawRingBufferPath (g, *this, po->createPath ({ 0, n }, { -1.0f, 1.0f }, { 0.0f, 0.0f, w, h }));
    }
}

//==============================================================================
void GoniometerBase::refresh()
{
    if (auto* c = ringDisplayComponentOf (*this))
        c->repaint();
}

juce::Rectangle<int> GoniometerBase::getGoniometerSquare (int width, int height)
{
    const auto size = juce::jmin (width, height);
    return { (width - size) / 2, (height - size) / 2, size, size };
}

void GoniometerBase::paintGoniometer (juce::Graphics& g)
{
    auto* c = ringDisplayComponentOf (*this);

    if (rb == nullptr || c == nullptr)
        return;

    const auto sl = lookAndTryRead (*rb);

    if (! sl.ok())
        return;

    const auto square = getGoniometerSquare (c->getWidth(), c->getHeight());
    const auto size = (float) square.getWidth();
    const auto xOff = (float) square.getX();
    const auto yOff = (float) square.getY();
    auto& laf = getRingBufferLookAndFeel();

    juce::Path grid;
    grid.startNewSubPath (xOff, yOff);
    grid.lineTo (xOff + size, yOff + size);
    grid.startNewSubPath (xOff, yOff + size);
    grid.lineTo (xOff + size, yOff);
    laf.drawRingBufferGrid (g, *this, grid);

    // Each paint that gets the lock takes the next of six slots, so repaints without new data
    // advance it too.
    currentIndex = (currentIndex + 1) % 6;

    juce::RectangleList<float> newDots;
    const auto& b = rb->getReadBuffer();

    if (b.getNumChannels() >= 2 && b.getNumSamples() > 0)
    {
        // 1024 samples give a stride of 8 and a last position of 1016. Below 128 samples the
        // stride is 0 and all points read sample 0.
        const int stride = b.getNumSamples() / 128;
        auto signedRoot = [] (float v)
        {
            v = ringDisplaySanitised (v);
            // The root moves quiet signals away from the centre, as 0.25 becomes 0.5, and the sign
            // is kept.
            return (v < 0.0f ? -1.0f : 1.0f) * std::sqrt (std::abs (v));
        };

        for (int k = 0; k < 128; ++k)
        {
            const int pos = k * stride;
            const auto sL = signedRoot (b.getSample (0, pos));
            const auto sR = signedRoot (b.getSample (1, pos));
            // Turns the left/right plane by 45 degrees: with both at 1, a is 0 and cc is 1, which
            // lands at the top centre. Silence lands in the middle, and left 1 with right -1 on
            // the left edge.
            const auto a = 0.5f - sL / 2.0f;
            const auto cc = 0.5f + sR / 2.0f;
            newDots.addWithoutMerging ({ (a + cc) / 2.0f * size + xOff, (a + 1.0f - cc) / 2.0f * size + yOff, 2.0f, 2.0f });
        }
    }

    // Stored even when empty, so a buffer with fewer than two channels clears this slot.
    dots[currentIndex] = newDots;

    for (int k = 0; k < 6; ++k)
        laf.drawGoniometerDots (g, *this, dots[(currentIndex + k) % 6], k);
}

} // namespace taiv
