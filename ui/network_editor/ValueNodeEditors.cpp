/*
 * Editors for control nodes that show or set a live value, with the registration that ties each to
 * its node type. The pad, resetter, tempo and MIDI editors copy node state into members as they
 * tick and paint from those, while the converter and toggle editors read their object during
 * paint. Objects are held weakly, so each read tests for null first. Some editors also write: a
 * mode choice stores a new parameter range, a drag on the pad sets two parameters, and the MIDI
 * editor updates the network's error list.
 */
#include "ui/network_editor/ValueNodeEditors.h"

#include "core/ids/Typefaces.h"
#include "core/util/CodeLiteral.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/NetworkError.h"
#include "dsp_network/NodeEditorRegistry.h"
#include "dsp_network/Parameter.h"
#include "dsp_network/ParameterRange.h"
#include "ui/network_editor/NodeComponent.h"
#include "ui/network_editor/NodeDataLookAndFeel.h"

#include <cmath>

namespace scriptnode
{

namespace
{
using data::ui::pimpl::complex_ui_laf;

template <typename T> juce::Component* makeTempoDisplay (void* o, taiv::PooledUIUpdater* u)
{
    // The pointer must become a T before it becomes the base: only the step from T can adjust the
    // address if the base does not sit at the start of the object.
    return new control::TempoDisplay (static_cast<control::tempo_sync_base*> (static_cast<T*> (o)), u);
}

juce::Colour nodeColourOf (const juce::Component* c, juce::Colour fallback)
{
    if (auto* nc = NodeComponent::findAbove (const_cast<juce::Component*> (c)))
    {
        const auto colour = nc->getHeaderColour();

        // Fully transparent black counts as no colour set, so the caller's fallback is used
        // instead.
        if (colour != juce::Colour (0x00000000))
            return colour;
    }

    return fallback;
}
} // namespace

void registerValueNodeEditors()
{
    NodeEditorRegistry::add (typeid (control::converter), [] (void* o, taiv::PooledUIUpdater* u) -> juce::Component*
    {
        // The editor works on the converter's inner obj, not on the node object that the registry
        // passes in.
        return new conversion_logic::converter_editor (&static_cast<control::converter*> (o)->obj, u);
    });

    NodeEditorRegistry::addEditor<control::input_toggle, control::input_toggle_editor>();
    NodeEditorRegistry::addEditor<control::xy, control::xy_editor>();
    NodeEditorRegistry::addEditor<control::resetter, control::resetter_editor>();
    NodeEditorRegistry::addEditor<control::midi_cc, control::midi_cc_editor>();
    NodeEditorRegistry::add (typeid (control::tempo_sync<1>), makeTempoDisplay<control::tempo_sync<1>>);
    NodeEditorRegistry::add (typeid (control::tempo_sync<256>), makeTempoDisplay<control::tempo_sync<256>>);
}

//==============================================================================
namespace conversion_logic
{

converter_editor::converter_editor (dynamic* d, taiv::PooledUIUpdater* updater)
    : ScriptnodeExtraComponent<dynamic> (d, updater),
      dragger (updater)
{
    addAndMakeVisible (mode);
    addAndMakeVisible (dragger);
    mode.addListener (this);
    setSize (128, 82);
}

converter_editor::~converter_editor()
{
    mode.removeListener (this);
    detach();
}

NodeBase* converter_editor::findNode() const
{
    auto* nc = NodeComponent::findAbove (const_cast<converter_editor*> (this));
    return nc != nullptr ? nc->getNode() : nullptr;
}

juce::String converter_editor::getText (int modeIndex, int unitModeIndex, double input, double sampleRate)
{
    const double output = dynamic::convert (modeIndex, input, sampleRate);
    juce::String inUnit, outUnit;

    // The numbers follow modeIndex and the units unitModeIndex, which may differ. An index outside
    // the modes, such as the -1 of an unknown name, leaves both units empty.
    if (juce::isPositiveAndBelow (unitModeIndex, (int) dynamic::NumModes))
    {
        const auto r = dynamic::getInputRange (unitModeIndex);
        inUnit = r.inputUnit;
        outUnit = r.outputUnit;
    }

    return snex::toCodeLiteral (input) + inUnit + " -> " + snex::toCodeLiteral (output) + outUnit;
}

juce::String converter_editor::getCurrentText() const
{
    auto* d = object.get();

    if (d == nullptr)
        return {};

    // The input stays 0 when there is no node above or it has no "Value" parameter.
    double input = 0.0;

    if (auto* n = findNode())
        if (auto* p = n->getParameterFromName ("Value"))
            input = p->getValue();

    // The conversion uses the object's own mode, while the units come from the text shown in the
    // box.
    return getText (d->getModeIndex(), dynamic::getModeNames().indexOf (mode.getText()), input,
                    d->sampleRate.load (std::memory_order_relaxed));
}

void converter_editor::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x80));
    g.setFont (taiv::Typefaces::getBoldFont (14.0f));
    g.drawText (getCurrentText(), textArea, juce::Justification::centred, true);
}

void converter_editor::resized()
{
    // The text gets what the two controls leave: at 128 x 82 the mode box takes 24, the dragger 28
    // and the text 30.
    auto b = getLocalBounds();
    mode.setBounds (b.removeFromTop (juce::jmin (24, b.getHeight())));
    dragger.setBounds (b.removeFromBottom (juce::jmin (28, b.getHeight())));
    textArea = b;
}

void converter_editor::timerCallback()
{
    // Done in the tick because findNode() searches the parents, and the constructor runs before
    // the editor has been added to any.
    mode.setupModes (dynamic::getModeNames(), findNode());
    repaint();
}

void converter_editor::comboBoxChanged (juce::ComboBox*)
{
    // Goes by the text of the box, so the range below matches the choice even if the object still
    // has its former mode. A text that is no mode name gives -1 and changes nothing.
    const int m = dynamic::getModeNames().indexOf (mode.getText());
    auto* n = findNode();

    if (m < 0 || n == nullptr)
        return;

    if (auto* p = n->getParameterFromName ("Value"))
    {
        // Replaces the range of "Value" with the input range of the chosen mode, through the
        // node's undo manager.
        const auto r = dynamic::getInputRange (m);
        RangeHelpers::storeDoubleRange (p->data, ParameterRange (r.start, r.end, r.interval, r.skew), n->getUndoManager());
    }
}

} // namespace conversion_logic

//==============================================================================
namespace control
{

input_toggle_editor::input_toggle_editor (input_toggle* o, taiv::PooledUIUpdater* updater)
    : ScriptnodeExtraComponent<input_toggle> (o, updater),
      dragger (updater)
{
    addAndMakeVisible (dragger);
    setSize (300, 59);
}

input_toggle_editor::~input_toggle_editor()
{
    detach();
}

// The pills take the middle and right thirds, in a band at the bottom. At 300 x 59 they start at x
// 103 and 203, each 94 wide and 5 high, with their top at 44.
juce::Rectangle<float> input_toggle_editor::getPill (int which) const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float third = w / 3.0f;
    const float x = third + (float) which * third + 3.0f;
    const float bandHeight = juce::jmin (h, 25.0f);
    return { x, h - bandHeight + 10.0f, juce::jmax (third - 6.0f, 0.0f), juce::jmax (bandHeight - 20.0f, 0.0f) };
}

void input_toggle_editor::paint (juce::Graphics& g)
{
    const auto c = nodeColourOf (this, juce::Colour (0xffadadad));
    auto* o = object.get();
    const bool first = o != nullptr && o->isShowingValue1();

    for (int i = 0; i < 2; ++i)
    {
        const auto pill = getPill (i);
        // Exactly one pill is opaque: the left one (i is 0) when first is true, else the right
        // one.
        g.setColour (c.withAlpha ((juce::uint8) ((i == 0) == first ? 0xff : 0x33)));
        g.fillRoundedRectangle (pill, pill.getHeight() * 0.5f);
    }
}

void input_toggle_editor::resized()
{
    // At a height of 59 the dragger covers 10 to 34 and ends above the pills. The limits keep its
    // height from going negative in a very low editor.
    const int top = juce::jmin (getHeight(), 10);
    dragger.setBounds (0, top, getWidth(), juce::jmin (getHeight() - top, 24));
}

//==============================================================================
xy_editor::xy_editor (xy* o, taiv::PooledUIUpdater* updater)
    : ScriptnodeExtraComponent<xy> (o, updater),
      xHandle (o != nullptr ? &o->getParameter() : nullptr, 0),
      yHandle (o != nullptr ? &o->getParameter() : nullptr, 1)
{
    xHandle.textFunction = [] (int) { return juce::String ("X"); };
    yHandle.textFunction = [] (int) { return juce::String ("Y"); };
    addAndMakeVisible (xHandle);
    addAndMakeVisible (yHandle);
    setSize (200, 210);
}

xy_editor::~xy_editor()
{
    detach();
}

juce::Rectangle<float> xy_editor::getDotArea (juce::Point<float> p) const
{
    const float pw = (float) getPadWidth(), ph = (float) getPadHeight();
    const float dw = juce::jlimit (0.0f, 24.0f, pw - 2.0f), dh = juce::jlimit (0.0f, 24.0f, ph - 2.0f);
    return { (pw - dw) * p.x + 1.0f, (ph - dh) * p.y + 1.0f, dw, dh };
}

void xy_editor::resized()
{
    // The handles run along the right and bottom edges and leave the corner between them free. At
    // 200 x 210 the y handle is 24 x 168 at (174, 2) and the x handle 168 x 24 at (2, 174), with
    // the last 10 pixels unused.
    const int w = getWidth(), h = getHeight();
    const int hp = juce::jmax (h - 10, 0);
    const int c = juce::jmin (w, 28);
    const int row = juce::jmin (hp, 28);
    yHandle.setBounds (w - c + 2, 2, juce::jmax (c - 4, 0), juce::jmax (hp - 32, 0));
    xHandle.setBounds (2, hp - row + 2, juce::jmax (w - c - 4, 0), juce::jmax (row - 4, 0));
}

void xy_editor::paint (juce::Graphics& g)
{
    const float pw = (float) getPadWidth(), ph = (float) getPadHeight();
    const auto padColour = juce::Colours::black.withAlpha ((juce::uint8) 0x4c);
    const juce::Rectangle<float> pad (1.0f, 1.0f, pw, ph);

    g.setColour (padColour);
    g.fillRoundedRectangle (pad, 12.0f);
    g.drawRoundedRectangle (pad, 12.0f, 1.0f);

    // The centre lines stop short of the pad's edge, and the test skips a line that would have no
    // length. The cast to int puts the line on a whole coordinate.
    if (ph + 1.0f - 4.0f > 5.0f)
        g.fillRect ((float) (int) (pw * 0.5f + 1.0f), 5.0f, 1.0f, ph + 1.0f - 4.0f - 5.0f);

    if (pw + 1.0f - 4.0f > 5.0f)
        g.fillRect (5.0f, (float) (int) (ph * 0.5f + 1.0f), pw + 1.0f - 4.0f - 5.0f, 1.0f);

    const auto c = nodeColourOf (this, juce::Colour (0xffaaaaaa));
    const auto dot = getDotArea (position);

    g.setColour (c);
    g.drawEllipse (dot, 2.0f);
    g.fillEllipse (dot.reduced (juce::jmin (4.0f, dot.getWidth() * 0.5f), juce::jmin (4.0f, dot.getHeight() * 0.5f)));

    if (trail.isEmpty())
        return;

    const auto centre = dot.getCentre();
    juce::Path line;
    line.startNewSubPath (centre);
    auto farthest = centre;
    float farthestDistance = 0.0f;

    // Joins the dot to its past positions, newest first, and finds the one farthest from the dot
    // as the end of the gradient.
    for (auto& t : trail)
    {
        const auto p = getDotArea (t).getCentre();
        line.lineTo (p);
        const auto d = p.getDistanceFrom (centre);

        if (d > farthestDistance)
        {
            farthestDistance = d;
            farthest = p;
        }
    }

    // A trail that never left the dot has no length to draw (and no gradient radius).
    if (farthestDistance <= 0.0f)
        return;

    // A radial gradient: the trail is half opaque at the dot and fades to nothing at the farthest
    // point.
    g.setGradientFill (juce::ColourGradient (c.withAlpha ((juce::uint8) 0x80), centre, c.withAlpha ((juce::uint8) 0), farthest, true));
    g.strokePath (line.createPathWithRoundedCorners (24.0f),
                  juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void xy_editor::timerCallback()
{
    auto* o = object.get();

    if (o == nullptr)
        return;

    const double x = o->getDisplayValue (0);
    const double y = o->getDisplayValue (1);

    // Makes room before the insert: a full trail is cut to MaxTrail - 1 entries, so the insert
    // brings it back to MaxTrail and not beyond.
    if (trail.size() >= MaxTrail)
        trail.removeRange (MaxTrail - 1, trail.size());

    // The old position has to be stored before it is overwritten below; entry 0 is thus where the
    // dot was one tick ago.
    trail.insert (0, position);

    position.x = (float) juce::jlimit (0.0, 1.0, x);
    // Screen y grows downwards, so the value is flipped: 0.25 is stored as 0.75, and values below
    // 0 sit at the bottom edge.
    position.y = y < 0.0 ? 1.0f : (float) (1.0 - juce::jmin (y, 1.0));
    repaint();
}

void xy_editor::mouseDrag (const juce::MouseEvent& e)
{
    auto* o = object.get();
    auto* n = o != nullptr ? o->getParameter().getNode() : nullptr;

    if (n == nullptr)
        return;

    const int dx = juce::jmax (getPadWidth() - 24, 0), dy = juce::jmax (getPadHeight() - 24, 0);

    // A pad too small to move in gives no position.
    if (dx == 0 || dy == 0)
        return;

    // The inverse of getDotArea() for a full-size dot: 13 is the 1 pixel margin plus half of the
    // 24 pixel dot, so the dot's centre lands under the mouse. On a pad 172 wide, x = 87 gives 74
    // / 148 = 0.5.
    const double nx = ((double) e.position.x - 13.0) / (double) dx;
    const double ny = ((double) e.position.y - 13.0) / (double) dy;

    if (n->getNumParameters() > 0)
        n->getParameterFromIndex (0)->setValueProperty (nx);

    // Undoes the vertical flip, so the top of the pad is the high end. The position itself is not
    // touched here; the next tick reads it back from the object.
    if (n->getNumParameters() > 1)
        n->getParameterFromIndex (1)->setValueProperty (1.0 - ny);
}

//==============================================================================
resetter_editor::resetter_editor (resetter* o, taiv::PooledUIUpdater* updater)
    : ScriptnodeExtraComponent<resetter> (o, updater),
      dragger (updater)
{
    // A fresh editor shows nothing that happened before it was opened.
    if (o != nullptr)
        lastCounter = o->resetCounter.load (std::memory_order_relaxed);

    addAndMakeVisible (dragger);
    setSize (100, 30);
}

resetter_editor::~resetter_editor()
{
    detach();
}

void resetter_editor::resized()
{
    // The circle sits in a square at the right edge: at 100 x 30 its area is 24 x 24 at (73, 3).
    // The dragger spans the whole editor, circle included.
    const int w = getWidth(), h = getHeight();
    const int m = juce::jmin (w, h);
    circleArea = juce::Rectangle<int> (w - m + 3, 3, juce::jmax (m - 6, 0), juce::jmax (h - 6, 0)).toFloat();
    dragger.setBounds (getLocalBounds());
}

void resetter_editor::paint (juce::Graphics& g)
{
    const auto c = nodeColourOf (this, juce::Colours::white);
    auto shrink = [this] (float d)
    {
        // Reducing by at most half of each side keeps the size from going negative in a tiny
        // editor.
        return circleArea.reduced (juce::jmin (d, circleArea.getWidth() * 0.5f), juce::jmin (d, circleArea.getHeight() * 0.5f));
    };

    g.setColour (c.withAlpha ((juce::uint8) 0x33));
    g.drawEllipse (shrink (2.0f), 1.0f);
    g.setColour (c.withAlpha (complex_ui_laf::alphaFromFraction (flashAlpha)));
    g.fillEllipse (shrink (6.0f));
}

void resetter_editor::timerCallback()
{
    auto* o = object.get();

    if (o == nullptr)
        return;

    // Only a difference matters, not its size, so several resets between two ticks make one flash.
    const int counter = o->resetCounter.load (std::memory_order_relaxed);
    // A reset jumps to 0.7, then each tick keeps 80 %: 0.56, 0.448 and so on, reaching the floor
    // of 0.1 on the ninth tick. From there the value no longer changes, and the test below stops
    // the repaints.
    const float a = counter == lastCounter ? juce::jmax (0.8f * flashAlpha, 0.1f) : 0.7f;
    lastCounter = counter;

    if (a != flashAlpha)
    {
        flashAlpha = a;
        repaint();
    }
}

//==============================================================================
TempoDisplay::TempoDisplay (tempo_sync_base* t, taiv::PooledUIUpdater* updater)
    : ModulationSourceBaseComponent (updater),
      node (t)
{
    setSize (200, 40);
}

TempoDisplay::~TempoDisplay()
{
    detach();
}

// The four areas share one layout: a 6 pixel margin, a square at the left for the icon, one at the
// right for the ring, and the text between them. At 200 x 40 the icon is 22 x 22 at (9, 9).
juce::Rectangle<float> TempoDisplay::getIconArea() const
{
    const float w = juce::jmax (0.0f, (float) getWidth() - 12.0f), h = juce::jmax (0.0f, (float) getHeight() - 12.0f);
    const float s = juce::jmin (w, h);
    return { 9.0f, 9.0f, juce::jmax (0.0f, s - 6.0f), juce::jmax (0.0f, h - 6.0f) };
}

juce::Rectangle<float> TempoDisplay::getTextArea() const
{
    const float w = juce::jmax (0.0f, (float) getWidth() - 12.0f), h = juce::jmax (0.0f, (float) getHeight() - 12.0f);
    // s is the left square and m the right one, which gets only what the left one leaves. At 200 x
    // 40 both are 28, and the text is 132 wide from x = 34.
    const float s = juce::jmin (w, h), m = juce::jmin (w - s, h);
    return { s + 6.0f, 6.0f, (w - s) - m, h };
}

juce::Rectangle<float> TempoDisplay::getRingArea() const
{
    const float w = juce::jmax (0.0f, (float) getWidth() - 12.0f), h = juce::jmax (0.0f, (float) getHeight() - 12.0f);
    const float s = juce::jmin (w, h), m = juce::jmin (w - s, h);
    // At 200 x 40 the ring is 16 x 16 at (172, 12), and the dot inside it 8 x 8.
    return { w + 12.0f - m, 12.0f, juce::jmax (0.0f, m - 12.0f), juce::jmax (0.0f, h - 12.0f) };
}

juce::Rectangle<float> TempoDisplay::getDotArea() const
{
    const auto r = getRingArea();
    return { r.getX() + 4.0f, r.getY() + 4.0f, juce::jmax (0.0f, r.getWidth() - 8.0f), juce::jmax (0.0f, r.getHeight() - 8.0f) };
}

void TempoDisplay::update (juce::uint32 now)
{
    auto* t = node.get();

    if (t == nullptr)
        return;

    // One snapshot serves both tests below, so the shown number and the blink use the same tempo.
    const auto d = t->getUIData();

    if (d.currentTempoMilliseconds != shownMilliseconds)
    {
        shownMilliseconds = d.currentTempoMilliseconds;
        repaint();
    }

    // The unsigned difference stays right when the millisecond counter wraps: from 4294967290 to 5
    // it is 11. The dot toggles once per interval, so at 500 ms a full on and off cycle takes
    // about a second.
    if ((double) (juce::uint32) (now - lastToggleTime) > d.currentTempoMilliseconds)
    {
        blinkState = ! blinkState;
        lastToggleTime = now;
        repaint();
    }
}

void TempoDisplay::paint (juce::Graphics& g)
{
    const float w = juce::jmax (0.0f, (float) getWidth() - 12.0f), h = juce::jmax (0.0f, (float) getHeight() - 12.0f);
    g.setColour (juce::Colour (0x1a000000));
    g.fillRoundedRectangle ({ 6.0f, 6.0f, w, h }, h * 0.5f);

    const auto c = nodeColourOf (this, juce::Colour (0xffaaaaaa));
    g.setColour (c);

    // The same mark as the dial of the multiply-add nodes: this is the output's handle too.
    auto icon = createDragPath();
    const auto iconArea = getIconArea();

    // An empty area has no usable scale, so the icon is left out.
    if (! iconArea.isEmpty())
    {
        icon.applyTransform (icon.getTransformToScaleToFit (iconArea, true));
        g.fillPath (icon);
    }

    // The fraction is cut, so 333.3 reads "333 ms", and a value that is not finite reads as 0. The
    // limit below keeps the conversion to a 64-bit integer in range.
    const double ms = std::isfinite (shownMilliseconds) ? std::trunc (shownMilliseconds) : 0.0;
    g.setFont (taiv::Typefaces::getBoldFont (14.0f));
    g.drawText (juce::String ((juce::int64) juce::jlimit (-1.0e15, 1.0e15, ms)) + " ms", getTextArea(), juce::Justification::centred, true);

    g.drawEllipse (getRingArea(), 2.0f);

    if (blinkState)
        g.fillEllipse (getDotArea());
}

//==============================================================================
midi_cc_editor::midi_cc_editor (midi_cc* o, taiv::PooledUIUpdater* updater)
    : ScriptnodeExtraComponent<midi_cc> (o, updater),
      dragger (updater)
{
    addAndMakeVisible (dragger);
    setSize (256, 32);
}

midi_cc_editor::~midi_cc_editor()
{
    detach();
}

// Runs from the tick, since it needs the node component above. With no node yet it returns before
// checkDone is set and is tried again on the next tick.
void midi_cc_editor::checkMidiContext()
{
    auto* nc = NodeComponent::findAbove (this);
    auto* n = nc != nullptr ? nc->getNode() : nullptr;

    if (n == nullptr)
        return;

    auto* network = n->getRootNetwork();

    try
    {
        // Signals a failed check by throwing an Error, which is caught here and listed for the
        // node; passing it clears the node's errors as selected by the flag.
        NodeBase::checkMidiParent (n);

        if (network != nullptr)
            network->getErrorList().clearError (n, Error::ClearAllButModeAndBypass);
    }
    catch (Error& e)
    {
        if (network != nullptr)
            network->getErrorList().reportError (n, e);
    }

    // Set after success and failure alike, so the check runs once per editor and does not report
    // the same error on each tick.
    checkDone = true;
}

void midi_cc_editor::resized()
{
    // At the default height of 32 the dragger takes the lower 24 and leaves 8 for the value bar.
    const int k = juce::jmin (getHeight(), 24);
    dragger.setBounds (0, getHeight() - k, getWidth(), k);
}

void midi_cc_editor::timerCallback()
{
    if (! checkDone)
        checkMidiContext();

    auto* o = object.get();

    if (o == nullptr)
        return;

    const auto v = (float) o->getParameter().getDisplayValue();

    // A changed value lights the bar fully; otherwise it dims by a tenth per tick and stops at
    // 0.5, which it reaches on the seventh tick.
    if (v != shownValue)
    {
        shownValue = v;
        alpha = 1.0f;
    }
    else
    {
        alpha = juce::jmax (0.5f, alpha * 0.9f);
    }

    repaint();
}

void midi_cc_editor::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    // The bar gets the height above the dragger, here 8 at the default size.
    const float a = H - juce::jmin (H, (float) dragger.getHeight());

    g.setColour (juce::Colours::white.withAlpha (complex_ui_laf::alphaFromFraction (alpha)));
    g.drawRoundedRectangle ({ 0.0f, 0.0f, W, a }, a * 0.5f, 1.0f);

    const float b = juce::jmax (0.0f, a - 4.0f);
    const float v = std::isfinite (shownValue) ? juce::jlimit (0.0f, 1.0f, shownValue) : 0.0f;
    const float length = juce::jmax (0.0f, W - 4.0f) * v;
    // The bar is never shorter than it is high, so a value of 0 still shows as a round dot. At 256
    // x 32 it is 4 high, and 0.5 gives a length of 252 * 0.5 = 126.
    g.fillRoundedRectangle ({ 2.0f, 2.0f, juce::jmax (length, b), b }, b * 0.5f);
}

} // namespace control
} // namespace scriptnode
