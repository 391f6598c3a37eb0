/*
 * Lays draggable sample areas over an audio thumbnail. An area's range in samples is the lasting
 * state and its bounds are derived from it: layoutAreas goes from samples to pixels, a drag
 * changes only the pixels, and mouseUp turns the moved border back into a sample before it tells
 * the listeners. Area 0 has a special part, since it sets the thumbnail's range and the playback
 * ruler runs across it. The playback position is kept apart from this, and painting only reads it.
 */
#include "widgets/data_editors/AudioDisplayComponent.h"

#include "data/ComplexDataUIBase.h"

namespace taiv
{

//==============================================================================
AudioDisplayComponent::AudioDisplayComponent()
    : thumbnail (std::make_unique<TaivAudioThumbnail>())
{
    addAndMakeVisible (*thumbnail);
    thumbnail->setLookAndFeel (&defaultLaf);
}

AudioDisplayComponent::~AudioDisplayComponent()
{
    // The thumbnail lets go of the look and feel before it is destroyed, and the areas, which
    // point back to this display, are cleared while it is still whole.
    thumbnail->setLookAndFeel (nullptr);
    thumbnail = nullptr;
    sampleAreas.clear();
    masterReference.clear();
}

AudioDisplayComponent::SampleArea* AudioDisplayComponent::addArea (juce::Component* parentForArea)
{
    // The index is the count before the add, so the order of creation decides an area's colour and
    // role.
    auto* a = sampleAreas.add (new SampleArea (sampleAreas.size(), this));
    (parentForArea != nullptr ? parentForArea : this)->addAndMakeVisible (a);
    return a;
}

int AudioDisplayComponent::getTotalSamples() const
{
    return thumbnail != nullptr ? (int) (getSampleRate() * thumbnail->getTotalLength()) : 0;
}

void AudioDisplayComponent::setPlaybackPosition (double p)
{
    // Limited here, never by the paint: a paint that wrote it back would
    // undo a newer position a player set meanwhile.
    p = juce::jlimit (0.0, 1.0, p);

    if (playPosition.exchange (p) != p)
        SafeAsyncCall::repaint (this);
}

void AudioDisplayComponent::layoutAreas (SampleArea* skip)
{
    for (auto* a : sampleAreas)
    {
        // The area being dragged still has its old range, and laying it out would snap it back.
        if (a == skip)
            continue;

        // An area inside another measures from that one's bounds, so its parent has to come
        // earlier in the list.
        const auto x1 = a->sampleToX (a->getSampleRange().getStart());
        const auto x2 = a->sampleToX (a->getSampleRange().getEnd());
        a->getLeftEdge().setTooltip (juce::String (a->getSampleRange().getStart()));
        a->getRightEdge().setTooltip (juce::String (a->getSampleRange().getEnd()));

        if (a->getAreaIndex() == 0)
        {
            // The thumbnail gets the pixels on either side of the area: borders at 50 and 400 in a
            // width of 500 become 50 and 100.
            thumbnail->setRange (x1, thumbnail->getWidth() - x2);
            thumbnail->repaint();
        }

        a->setBounds (x1, 0, x2 - x1, getHeight());
    }

    repaint();
}

void AudioDisplayComponent::resized()
{
    thumbnail->setBounds (getLocalBounds());
    layoutAreas (nullptr);
    readRanges (nullptr);
}

void AudioDisplayComponent::paintOverChildren (juce::Graphics& g)
{
    if (thumbnail->getTotalLength() == 0.0)
        return;

    const auto n = getTotalSamples();
    auto* area0 = sampleAreas[0];

    // Sample lines need ten whole pixels each: 500 pixels show them for 50 samples but not for 51,
    // where the integer division gives 9.
    if (n > 0 && getWidth() / n >= 10 && area0 != nullptr)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0d));

        for (int i = 0; i < n; ++i)
            g.fillRect (area0->sampleToX (i), 0, 1, getHeight());
    }

    auto pos = playPosition.load();

    if (pos > 0.0 && area0 != nullptr && area0->getWidth() != 0)
    {
        if (auto* laf = dynamic_cast<TaivAudioThumbnail::LookAndFeelMethods*> (&thumbnail->getLookAndFeel()))
        {
            pos = juce::jlimit (0.0, 1.0, pos);
            // The position is a fraction of area 0, not of the file: 0.25 in an area at 100 with
            // width 200 gives 150.
            const auto x = (int) ((double) area0->getX() + pos * (double) area0->getWidth());
            laf->drawThumbnailRuler (g, *thumbnail, x);
        }
    }
}

//==============================================================================
juce::Colour AudioDisplayComponent::SampleArea::getAreaColour (int index)
{
    switch (index)
    {
        case 0: return juce::Colour (0xffffffff);
        case 1: return juce::Colour (0xff5e892f);
        case 2: return juce::Colour (0xff59a2b1);
        case 3: return juce::Colour (0xffcfc75c);
        default: return juce::Colour (0x00000000);
    }
}

AudioDisplayComponent::SampleArea::SampleArea (int index, AudioDisplayComponent* display)
    : parentDisplay (display), areaIndex (index)
{
    // Clicks pass through the area itself and reach only its edges.
    setInterceptsMouseClicks (false, true);

    edgeLaf = std::make_unique<EdgeLookAndFeel> (*this);
    leftEdge = std::make_unique<AreaEdge> (this, juce::ResizableEdgeComponent::leftEdge);
    rightEdge = std::make_unique<AreaEdge> (this, juce::ResizableEdgeComponent::rightEdge);
    addAndMakeVisible (*leftEdge);
    addAndMakeVisible (*rightEdge);

    setEditable (false);

    for (auto* e : { leftEdge.get(), rightEdge.get() })
    {
        e->setLookAndFeel (edgeLaf.get());
        // This is how edge drags arrive in the area's own mouse methods, with the edge as the
        // event component.
        e->addMouseListener (this, true);
    }
}

AudioDisplayComponent::SampleArea::~SampleArea()
{
    leftEdge->setLookAndFeel (nullptr);
    rightEdge->setLookAndFeel (nullptr);
    edgeLaf = nullptr;
    rightEdge = nullptr;
    leftEdge = nullptr;
}

void AudioDisplayComponent::SampleArea::setEditable (bool shouldBeEditable)
{
    editable = shouldBeEditable;
    leftEdge->setInterceptsMouseClicks (editable, false);
    rightEdge->setInterceptsMouseClicks (editable, false);
    repaint();
}

int AudioDisplayComponent::SampleArea::sampleToX (int sample) const
{
    const auto n = parentDisplay->getTotalSamples();
    // Dividing by n - 1 puts the last sample on the right border: with 101 samples and 500 pixels,
    // sample 50 is at 250. The cap keeps a range end of n there too.
    const auto p = juce::jmin (1.0, (double) sample / (double) (n - 1));
    const auto x = juce::roundToInt ((double) parentDisplay->getWidth() * p);
    auto* parent = getParentComponent();

    if (parent == nullptr || parent == parentDisplay)
        return x;

    return parent->getLocalPoint (parentDisplay, juce::Point<int> (x, 0)).x;
}

int AudioDisplayComponent::SampleArea::xToSample (int x) const
{
    auto* parent = getParentComponent();

    if (parent != nullptr && parent != parentDisplay)
        x = parentDisplay->getLocalPoint (parent, juce::Point<int> (x, 0)).x;

    const auto n = parentDisplay->getTotalSamples();
    const auto w = parentDisplay->getWidth();
    return w > 0 ? (int) ((double) n * ((double) x / (double) w)) : 0;
}

void AudioDisplayComponent::SampleArea::resized()
{
    leftEdge->setBounds (0, 0, 8, getHeight());
    rightEdge->setBounds (getWidth() - 8, 0, 8, getHeight());
}

void AudioDisplayComponent::SampleArea::mouseDown (const juce::MouseEvent& e)
{
    widthAtPress = getWidth();
    draggingLeftEdge = e.eventComponent == leftEdge.get();
    parentDisplay->pressedArea = this;
}

void AudioDisplayComponent::SampleArea::mouseDrag (const juce::MouseEvent&)
{
    clampBounds();
    parentDisplay->layoutAreas (this);
}

void AudioDisplayComponent::SampleArea::clampBounds()
{
    auto x = getX();
    const auto w = getWidth();
    const auto r = x + w;
    const auto h = getHeight();

    // Sixteen pixels are the two 8-pixel edges side by side. The border that is not dragged stays:
    // with the right one at 100, a left edge pulled to 95 goes to 84.
    if (w < 16)
        setBounds (draggingLeftEdge ? r - 16 : x, 0, 16, h);

    if (x < 0)
    {
        setBounds (0, 0, r, h);
        x = 0;
    }

    if (auto* parent = getParentComponent(); parent != nullptr && r > parent->getWidth())
        setBounds (x, 0, parent->getWidth() - x, h);

    if (limitEdges)
    {
        // Range::contains leaves out the end, so an edge resting there needs its own test. With a
        // range of 10 to 50, a left edge at 60 returns to 50 and the right border stays.
        if (! leftEdgeRange.contains (x) && x != leftEdgeRange.getEnd())
        {
            const auto c = x < leftEdgeRange.getStart() ? leftEdgeRange.getStart() : leftEdgeRange.getEnd();
            setBounds (c, 0, r - c, h);
        }
        else if (! rightEdgeRange.contains (r) && r != rightEdgeRange.getEnd())
        {
            const auto c = r < rightEdgeRange.getStart() ? rightEdgeRange.getStart() : rightEdgeRange.getEnd();
            setBounds (x, 0, c - x, h);
        }
    }
}

void AudioDisplayComponent::SampleArea::mouseUp (const juce::MouseEvent& e)
{
    clampBounds();
    draggingLeftEdge = e.eventComponent == leftEdge.get();

    // An unchanged width counts as a click; writing the range back would round its samples to
    // whole pixels.
    if (getWidth() == widthAtPress)
        return;

    if (draggingLeftEdge)
    {
        sampleRange.setStart (xToSample (getX()));

        if (sampleRange.getEnd() < sampleRange.getStart())
            sampleRange.setEnd (sampleRange.getStart());
    }
    else
    {
        const auto end = xToSample (getX() + getWidth());

        if (sampleRange.getStart() > end)
            sampleRange = { end, end };
        else
            sampleRange.setEnd (end);
    }

    // Copied so that, once the callbacks start, nothing below reads a member of this area.
    auto* display = parentDisplay;
    const auto index = display->sampleAreas.indexOf (display->pressedArea);

    for (int i = display->areaListeners.size(); --i >= 0;)
    {
        // A callback may remove listeners: if five shrink to two during the first call, the index
        // goes from 3 to 1 instead of out of range. An emptied list gives -1 and ends the loop.
        if (i >= display->areaListeners.size())
            i = display->areaListeners.size() - 1;

        if (i < 0)
            break;

        display->areaListeners.getUnchecked (i)->areaChanged (display, index);
    }

    display->repaint();
}

void AudioDisplayComponent::SampleArea::paint (juce::Graphics& g)
{
    const auto c = getAreaColour (areaIndex);

    if (areaIndex == 3)
    {
        const auto w = (float) getWidth(), h = (float) getHeight();
        juce::Path p;

        if (! fadesOut)
        {
            p.startNewSubPath (0.0f, h);

            // A straight fade needs one segment; other curves are traced every 3 pixels, where a
            // gamma of 2 gives a ninth of the height at a third of the width.
            if (gamma == 1.0f)
                p.lineTo (w, 0.0f);
            else
                for (float x = 0.0f; x < w; x += 3.0f)
                    p.lineTo (x, h - std::pow (x / w, gamma) * h);

            p.lineTo (w, h);
        }
        else
        {
            if (gamma == 1.0f)
            {
                p.startNewSubPath (0.0f, 0.0f);
                p.lineTo (w, h);
            }
            else
            {
                // Mirrored by walking from the right border to the left with the same formula.
                p.startNewSubPath (w, h);

                for (float x = 0.0f; x < w; x += 3.0f)
                    p.lineTo (w - x, h - std::pow (x / w, gamma) * h);
            }

            p.lineTo (0.0f, h);
        }

        p.closeSubPath();
        g.setColour (c.withAlpha ((juce::uint8) (editable ? 0x1a : 0x0d)));
        g.fillPath (p);
        g.setColour (c.withAlpha ((juce::uint8) 0x4c));
        g.strokePath (p, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        return;
    }

    if (auto* display = findParentComponentOfClass<AudioDisplayComponent>())
        if (auto* laf = dynamic_cast<TaivAudioThumbnail::LookAndFeelMethods*> (&display->getThumbnail().getLookAndFeel()))
            laf->drawThumbnailRange (g, display->getThumbnail(), areaIndex, c, editable, getLocalBounds().toFloat());
}

void AudioDisplayComponent::SampleArea::EdgeLookAndFeel::drawStretchableLayoutResizerBar (juce::Graphics& g, int w,
                                                                                          int h, bool, bool isMouseOver,
                                                                                          bool isMouseDragging)
{
    if (isMouseDragging)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
        g.fillAll();

        if (h >= 1)
        {
            // The bright line marks the exact border: the first column of the left bar or the last
            // of the right one.
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xb2));
            g.fillRect (area.isDraggingLeftEdge() ? 0 : w - 1, 0, 1, h);
        }

        return;
    }

    g.setColour (getAreaColour (area.getAreaIndex()).withAlpha ((juce::uint8) (isMouseOver ? 0x33 : 0)));
    g.fillAll();
}

} // namespace taiv
