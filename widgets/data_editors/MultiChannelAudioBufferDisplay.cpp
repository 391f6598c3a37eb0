#include "widgets/data_editors/MultiChannelAudioBufferDisplay.h"

namespace taiv
{

//==============================================================================
TaivAudioThumbnail::TaivAudioThumbnail()
{
    setInterceptsMouseClicks (false, false);
    setColour (fillColour, juce::Colours::white.withAlpha (0.7f));
    setColour (outlineColour, juce::Colours::white.withAlpha (0.3f));
    setColour (textColour, juce::Colours::white.withAlpha (0.6f));
}

void TaivAudioThumbnail::setBuffer (const juce::AudioBuffer<float>* b)
{
    buffer = b;
    repaint();
}

void TaivAudioThumbnail::setDrawHorizontalLines (bool shouldDraw)
{
    drawHorizontalLines = shouldDraw;
    repaint();
}

void TaivAudioThumbnail::paint (juce::Graphics& g)
{
    const auto numChannels = buffer != nullptr ? buffer->getNumChannels() : 0;
    const auto numSamples = buffer != nullptr ? buffer->getNumSamples() : 0;

    if (numChannels == 0 || numSamples == 0 || getWidth() <= 0)
        return;

    const auto channelHeight = (float) getHeight() / (float) numChannels;

    for (int c = 0; c < numChannels; ++c)
    {
        const auto top = channelHeight * (float) c;
        const auto middle = top + channelHeight * 0.5f;

        if (drawHorizontalLines)
        {
            g.setColour (findColour (outlineColour));
            g.drawHorizontalLine (juce::roundToInt (middle), 0.0f, (float) getWidth());
        }

        g.setColour (findColour (fillColour));
        const auto* data = buffer->getReadPointer (c);

        for (int x = 0; x < getWidth(); ++x)
        {
            const auto start = (int) ((juce::int64) x * numSamples / getWidth());
            const auto end = juce::jmax (start + 1, (int) ((juce::int64) (x + 1) * numSamples / getWidth()));
            const auto range = juce::FloatVectorOperations::findMinAndMax (data + start, juce::jmin (end, numSamples) - start);
            const auto y1 = middle - juce::jlimit (-1.0f, 1.0f, range.getEnd()) * channelHeight * 0.5f;
            const auto y2 = middle - juce::jlimit (-1.0f, 1.0f, range.getStart()) * channelHeight * 0.5f;
            g.fillRect ((float) x, y1, 1.0f, juce::jmax (1.0f, y2 - y1));
        }
    }
}

//==============================================================================
MultiChannelAudioBufferDisplay::MultiChannelAudioBufferDisplay (MultiChannelAudioBuffer* b)
{
    setColour (bgColour, juce::Colours::transparentBlack);
    addAndMakeVisible (thumbnail);
    setAudioBuffer (b);
}

MultiChannelAudioBufferDisplay::~MultiChannelAudioBufferDisplay()
{
    setAudioBuffer (nullptr);
}

void MultiChannelAudioBufferDisplay::setAudioBuffer (MultiChannelAudioBuffer* b)
{
    if (auto* old = buffer.get())
        old->getUpdater().removeEventListener (this);

    buffer = b;

    if (b != nullptr)
        b->getUpdater().addEventListener (this);

    handleAsyncUpdate();
}

void MultiChannelAudioBufferDisplay::setComplexDataUIBase (ComplexDataUIBase* newData)
{
    setAudioBuffer (dynamic_cast<MultiChannelAudioBuffer*> (newData));
}

void MultiChannelAudioBufferDisplay::handleAsyncUpdate()
{
    auto* b = buffer.get();
    thumbnail.setBuffer (b != nullptr ? &b->getFileBuffer() : nullptr);
    repaint();
}

void MultiChannelAudioBufferDisplay::setShowFileName (bool shouldShow)
{
    showFileName = shouldShow;
    repaint();
}

void MultiChannelAudioBufferDisplay::setRangeEnabled (bool shouldBeEnabled)
{
    rangeEnabled = shouldBeEnabled;
    repaint();
}

int MultiChannelAudioBufferDisplay::sampleAtX (float x) const
{
    auto* b = buffer.get();

    if (b == nullptr || getWidth() <= 0)
        return 0;

    const auto proportion = juce::jlimit (0.0, 1.0, (double) x / (double) getWidth());
    return juce::roundToInt (proportion * (double) b->getTotalLength());
}

juce::Rectangle<int> MultiChannelAudioBufferDisplay::getRangeArea() const
{
    auto* b = buffer.get();

    if (b == nullptr || b->getTotalLength() <= 0)
        return {};

    const auto total = (double) b->getTotalLength();
    const auto range = b->getCurrentRange();
    const auto x1 = juce::roundToInt ((double) range.getStart() / total * getWidth());
    const auto x2 = juce::roundToInt ((double) range.getEnd() / total * getWidth());
    return { x1, 0, x2 - x1, getHeight() };
}

void MultiChannelAudioBufferDisplay::mouseDown (const juce::MouseEvent& e)
{
    dragStartSample = sampleAtX ((float) e.getMouseDownX());
}

void MultiChannelAudioBufferDisplay::mouseDrag (const juce::MouseEvent& e)
{
    auto* b = buffer.get();

    if (b == nullptr || ! rangeEnabled || ! isEnabled())
        return;

    const auto now = sampleAtX ((float) e.x);
    b->setRange ({ juce::jmin (dragStartSample, now), juce::jmax (dragStartSample, now) });
    repaint();
}

void MultiChannelAudioBufferDisplay::paint (juce::Graphics& g)
{
    g.fillAll (findColour (bgColour));
}

void MultiChannelAudioBufferDisplay::paintOverChildren (juce::Graphics& g)
{
    auto* b = buffer.get();

    if (b == nullptr)
        return;

    if (rangeEnabled)
    {
        const auto area = getRangeArea();
        g.setColour (thumbnail.findColour (TaivAudioThumbnail::outlineColour));
        g.drawRect (area, 1);
    }

    if (showFileName && b->getAsString().isNotEmpty())
    {
        g.setColour (thumbnail.findColour (TaivAudioThumbnail::textColour));
        g.setFont (12.0f);
        g.drawText (b->getAsString(), getLocalBounds().reduced (4), juce::Justification::topRight);
    }
}

} // namespace taiv
