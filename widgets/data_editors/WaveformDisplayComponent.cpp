/*
 * Turns a table of samples into a path across the component, which paint fills and strokes. The
 * table arrives from a broadcaster or from a ring buffer's read buffer and is kept as a bare
 * pointer; rebuildPath reads it again after a new table, a resize or a bypass change, and paint
 * works from the finished path alone.
 */
#include "widgets/data_editors/WaveformDisplayComponent.h"

namespace taiv
{

WaveformDisplayComponent::WaveformDisplayComponent (WaveformComponent::Broadcaster* source, int index)
{
    setColour (RingBufferComponentBase::bgColour, juce::Colours::transparentBlack);
    setColour (RingBufferComponentBase::lineColour, juce::Colours::white);
    setColour (RingBufferComponentBase::fillColour, juce::Colours::white.withAlpha ((juce::uint8) 0x80));
    waveformIndex = juce::jmax (0, index);

    if (source != nullptr)
    {
        broadcaster = source;
        // Remembered separately because the weak reference becomes null when the source dies;
        // rebuildPath must tell that from a display that never had a source.
        hadBroadcaster = true;
        source->addDisplay (this);
        source->getWaveformTableValues (waveformIndex, &tableValues, numTableValues, normalizeValue);
    }

    setBufferedToImage (true);
    repaint();
}

WaveformDisplayComponent::~WaveformDisplayComponent()
{
    if (auto* b = broadcaster.get())
        b->removeDisplay (this);

    setLookAndFeel (nullptr);
}

void WaveformDisplayComponent::setDisplayTable (const float* values, int numValues, float normalize)
{
    // The values are not copied, so they must stay valid for later rebuilds, including those
    // started by a resize.
    tableValues = values;
    numTableValues = numValues;
    normalizeValue = normalize;
    rebuildPath();
}

void WaveformDisplayComponent::refresh()
{
    if (rb != nullptr)
    {
        const auto& b = rb->getReadBuffer();
        tableValues = b.getNumChannels() > 0 ? b.getReadPointer (0) : nullptr;
        numTableValues = b.getNumChannels() > 0 ? b.getNumSamples() : 0;
        normalizeValue = 1.0f;
    }

    rebuildPath();
}

void WaveformDisplayComponent::setBypassed (bool shouldBeBypassed)
{
    if (bypassed != shouldBeBypassed)
    {
        bypassed = shouldBeBypassed;
        rebuildPath();
    }
}

void WaveformDisplayComponent::rebuildPath()
{
    path.clear();

    if (bypassed)
    {
        repaint();
        return;
    }

    auto* b = broadcaster.get();

    // The table belonged to a source that is gone: nothing to read any more.
    if (hadBroadcaster && b == nullptr)
        return;

    if (numTableValues == 0 || tableValues == nullptr)
    {
        repaint();
        return;
    }

    const int w = getWidth();
    const auto h = (float) getHeight();
    // Starting and ending on the middle line makes the fill lie between the curve and that line.
    path.startNewSubPath (0.0f, h / 2.0f);

    if (w > 0)
    {
        const auto stride = (float) numTableValues / (float) w;
        const bool interpolate = b == nullptr || b->shouldInterpolate();

        for (int x = 0; x < w; ++x)
        {
            const auto position = stride * (float) x;
            // At 256 values and 1000 pixels the stride is 0.256, so x 10 falls on 2.56: 0.44 of
            // entry 2 plus 0.56 of entry 3. After the last entry the blend wraps to the first.
            const int i = juce::jlimit (0, numTableValues - 1, (int) position);
            float value;

            if (interpolate)
            {
                const auto a = position - (float) (int) position;
                value = (1.0f - a) * tableValues[i] + a * tableValues[(i + 1) % numTableValues];
            }
            else
            {
                value = tableValues[i];
            }

            if (b != nullptr)
                value = b->shapeDisplayValue (value);

            if (! std::isfinite (value))
                value = 0.0f;

            // Negated because y grows downwards. At height 100 a scaled value of 1 lands on y 1
            // and -1 on y 99, leaving room for half the 2 pixel stroke.
            path.lineTo ((float) x, value * normalizeValue * -(h - 2.0f) * 0.5f + h / 2.0f);
        }
    }

    path.lineTo ((float) w, h / 2.0f);
    repaint();
}

void WaveformDisplayComponent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (RingBufferComponentBase::bgColour));

    if (! path.isEmpty())
    {
        g.setColour (findColour (RingBufferComponentBase::fillColour));
        g.fillPath (path);
    }

    g.setColour (findColour (RingBufferComponentBase::lineColour));
    g.strokePath (path, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

} // namespace taiv
