/*
 * Turns the first seven samples of a ring buffer into an envelope curve and four closed segment
 * shapes, and marks the current segment. Values and position take separate routes: refresh copies
 * the values and has the paths rebuilt when they differ, as does a resize, while setBallPosition
 * only stores a number and repaints. When painting, the whole part of the position selects the
 * segment shape and its fraction places the ball on the curve.
 */
#include "widgets/data_editors/AhdsrGraph.h"

#include "core/util/CheckedNumber.h"
#include "widgets/data_editors/DataPathStyle.h"

#include <cmath>

namespace taiv
{

//==============================================================================
void AhdsrGraph::LookAndFeelMethods::drawAhdsrBackground (juce::Graphics& g, AhdsrGraph& graph)
{
    g.setColour (graph.getDisplayColour (RingBufferComponentBase::bgColour));
    g.fillRect (graph.getLocalBounds());
}

void AhdsrGraph::LookAndFeelMethods::drawAhdsrPath (juce::Graphics& g, AhdsrGraph& graph, const juce::Path& s,
                                                           bool isActive)
{
    // The highlight lies over an envelope already drawn, so it skips the background and outline
    // below.
    if (isActive)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
        g.fillPath (s);
        return;
    }

    const auto bounds = graph.getLocalBounds().toFloat();

    if (graph.isUsingComponentColours())
    {
        g.fillAll (graph.findColour (bgColour));
        g.setColour (graph.findColour (fillColour));
        g.fillPath (s);
        g.setColour (graph.findColour (lineColour));
        g.strokePath (s, juce::PathStrokeType (1.0f));
        g.setColour (graph.findColour (outlineColour));
        g.drawRect (bounds, 1.0f);
        return;
    }

    DataPathStyle::draw (g, s);
    g.setColour (graph.findColour (lineColour));
    g.strokePath (s, juce::PathStrokeType (1.0f));
    g.setColour (juce::Colour (0xffd3d3d3).withAlpha ((juce::uint8) 0x1a));
    g.drawRect (bounds, 1.0f);
}

void AhdsrGraph::LookAndFeelMethods::drawAhdsrBall (juce::Graphics& g, AhdsrGraph& graph, juce::Point<float> p)
{
    g.setColour (graph.findColour (lineColour).withAlpha (1.0f));
    g.fillRoundedRectangle (juce::Rectangle<float> (6.0f, 6.0f).withCentre (p), 2.0f);
}

//==============================================================================
AhdsrGraph::AhdsrGraph()
{
    setSpecialLookAndFeel (&ownLookAndFeel, false);
    setColour (bgColour, juce::Colours::transparentBlack);
    setColour (fillColour, juce::Colours::white.withAlpha ((juce::uint8) 0x0d));
    setColour (lineColour, juce::Colour (0xffd3d3d3).withAlpha ((juce::uint8) 0x4c));
    setColour (outlineColour, juce::Colours::transparentBlack);
    setBufferedToImage (true);
}

AhdsrGraph::~AhdsrGraph()
{
    // Members are destroyed before the juce::Component base, so the look and feel is dropped while
    // ownLookAndFeel still exists.
    setLookAndFeel (nullptr);
}

AhdsrGraph::LookAndFeelMethods& AhdsrGraph::getAhdsrLookAndFeel()
{
    if (auto* m = dynamic_cast<LookAndFeelMethods*> (getSpecialLookAndFeel()))
        return *m;

    return ownLookAndFeel;
}

void AhdsrGraph::onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, const juce::var& value)
{
    if (t == ComplexDataUIUpdaterBase::EventType::DisplayValue)
        setBallPosition (checkedFloat (value, -1.0f, -1.0f, maxBallPosition));
    else
        refresh();
}

void AhdsrGraph::setBallPosition (float p)
{
    position = p;
    repaint();
}

void AhdsrGraph::refresh()
{
    if (rb == nullptr)
        return;

    const auto& b = rb->getReadBuffer();

    // The buffer must hold nine samples although only seven are read; with another size the curve
    // of the last good read stays.
    if (b.getNumSamples() != 9 || b.getNumChannels() == 0)
        return;

    std::array<float, numDisplayedValues> newValues {};

    for (int i = 0; i < numDisplayedValues; ++i)
        newValues[(size_t) i] = b.getSample (0, i);

    if (newValues != values)
    {
        values = newValues;
        rebuildPaths();
    }

    repaint();
}

void AhdsrGraph::resized()
{
    rebuildPaths();
}

void AhdsrGraph::rebuildPaths()
{
    for (auto* p : { &envelopePath, &attackPath, &holdPath, &decayPath, &releasePath })
        p->clear();

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    if (w <= 0.0f || h <= 0.0f)
        return;

    ++numRebuilds;

    // Corrupt values (NaN, out of range) must not poison the geometry.
    auto safe = [] (float v, float lo, float hi) { return std::isfinite (v) ? juce::jlimit (lo, hi, v) : lo; };
    // The fifth root spreads short times: 20 ms of 20000 is 0.001 of the range but gives a factor
    // of about 0.25.
    auto timeFactor = [&] (float ms) { return std::pow (safe (ms, 0.0f, 20000.0f) / 20000.0f, 0.2f); };
    // 0 dB gives 0, the top, and -100 dB gives 1, the bottom; -10 dB lands at about 0.4. A
    // non-finite level counts as -100 dB.
    auto levelFactor = [&] (float db) { return std::pow (-safe (db, -100.0f, 0.0f) / 100.0f, 0.4f); };

    const auto attack = timeFactor (values[AttackTime]);
    const auto hold = timeFactor (values[HoldTime]);
    const auto decay = timeFactor (values[DecayTime]);
    const auto release = timeFactor (values[ReleaseTime]);
    const auto attackLevel = levelFactor (values[AttackLevel]);
    const auto sustainLevel = levelFactor (values[SustainLevel]);
    const auto curve = safe (values[AttackCurve], 0.0f, 1.0f);

    const auto o = h - 6.0f;
    const auto bottom = o + 3.0f;
    const auto unit = (w - 6.0f) * 0.2f;
    // A smaller factor is higher on screen, so the peak is never drawn below the sustain: a -20 dB
    // attack (0.53) with a -10 dB sustain (0.4) peaks at 0.4.
    const auto peakLevel = juce::jmin (attackLevel, sustainLevel);

    // Attack
    const auto xA = 3.0f + unit * attack;
    const auto yP = 3.0f + o * peakLevel;
    // The control point sits midway in x and slides from the peak height at curve 0 to the base at
    // curve 1. At 0.5 it lies on the chord, which makes the attack a straight line.
    const juce::Point<float> attackControl ((3.0f + xA) / 2.0f, yP + (o - o * peakLevel) * curve);

    // The envelope stays open: a fill closes it along the base, while the stroke leaves that base
    // line undrawn.
    envelopePath.startNewSubPath (3.0f, bottom);
    envelopePath.quadraticTo (attackControl, { xA, yP });
    attackPath.startNewSubPath (3.0f, bottom);
    attackPath.quadraticTo (attackControl, { xA, yP });
    attackPath.lineTo (xA, bottom);
    attackPath.closeSubPath();

    // Hold
    const auto xH = xA + unit * hold;
    holdPath.startNewSubPath (xA, bottom);
    holdPath.lineTo (xA, yP);
    envelopePath.lineTo (xH, yP);
    holdPath.lineTo (xH, yP);
    holdPath.lineTo (xH, bottom);
    holdPath.closeSubPath();

    // Decay and sustain
    const auto yS = 3.0f + o * sustainLevel;
    const auto xR = (w - 6.0f) * 0.8f;
    // Release starts at a fixed place; with a width of 506 that is 400, and a decay that would run
    // past it ends there, leaving no flat sustain.
    const auto xD = juce::jmin (xR, xH + 4.0f * unit * decay);
    decayPath.startNewSubPath (xH, bottom);
    decayPath.lineTo (xH, yP);

    for (auto* p : { &envelopePath, &decayPath })
    {
        p->quadraticTo ({ xH, yS }, { xD, yS });
        p->lineTo (xR, yS);
    }

    decayPath.lineTo (xR, bottom);
    decayPath.closeSubPath();

    // Release
    releasePath.startNewSubPath (xR, bottom);
    releasePath.lineTo (xR, yS);

    for (auto* p : { &envelopePath, &releasePath })
        p->quadraticTo ({ xR, bottom }, { xR + unit * release, bottom });

    releasePath.closeSubPath();
}

const juce::Path* AhdsrGraph::getStatePath (float statePosition) const noexcept
{
    // The negated test also turns away NaN, whose cast to int is undefined.
    if (! (statePosition >= 0.0f))
        return nullptr;

    switch ((int) statePosition)
    {
        case 0: return &attackPath;
        case 1: return &holdPath;
        case 2: return &decayPath;
        // 3 and 5 share the release shape; 4 and states above 5 have none, so neither highlight
        // nor ball is drawn.
        case 3:
        case 5: return &releasePath;
        default: return nullptr;
    }
}

std::optional<juce::Point<float>> AhdsrGraph::getBallPoint() const
{
    const auto* s = getStatePath (position);

    if (s == nullptr)
        return {};

    const auto b = s->getBounds();
    // Position 1.5 lies halfway across the hold shape: from 103 to 203 that is x = 153.
    const auto x = b.getX() + std::fmod (position, 1.0f) * b.getWidth();
    // The vertical line enters the filled envelope at the curve, so the start of the part inside
    // is the ball's place. It stops a pixel above the base to end inside the shape; where the
    // envelope is lower than that, nothing is left and there is no ball.
    const auto clipped = envelopePath.getClippedLine ({ x, 0.0f, x, (float) getHeight() - 4.0f }, false);

    if (clipped.getLength() <= 0.0f)
        return {};

    return clipped.getStart();
}

void AhdsrGraph::paint (juce::Graphics& g)
{
    auto& laf = getAhdsrLookAndFeel();
    laf.drawAhdsrBackground (g, *this);
    laf.drawAhdsrPath (g, *this, envelopePath, false);

    if (const auto* s = getStatePath (position))
    {
        laf.drawAhdsrPath (g, *this, *s, true);

        if (const auto ball = getBallPoint())
            laf.drawAhdsrBall (g, *this, *ball);
    }
}

} // namespace taiv
