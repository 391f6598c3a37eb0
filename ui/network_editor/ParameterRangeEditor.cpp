/*
 * Lays an editor over a knob in which the parameter's range, skew and value can be dragged, typed
 * or chosen from a menu. Range edits start from the knob's current limits or from a snapshot taken
 * at mouse down, and setRange stores them in the parameter tree. During a drag, zoom holds the two
 * edges as fractions of that snapshot, and after release it eases back to 0..1. One 30 ms timer
 * drives this easing, the countdown after the mouse leaves and the cross-fade with the knob;
 * exitTime, fadingIn and closing select the phase, tested in that order.
 */
#include "ui/network_editor/ParameterSlider.h"

#include "controller/MainController.h"
#include "core/dialogs/DialogService.h"
#include "core/ids/NetworkTreeIds.h"
#include "core/ids/Typefaces.h"
#include "dsp_network/DspNetwork.h"
#include "ui/frontend/PresetHandler.h"

#include <cmath>

namespace scriptnode
{

namespace ids = NetworkTreeIds;

using RangeComponent = ParameterSlider::RangeComponent;

namespace
{
const juce::Colour rangeAccent (0xff90ffb1);
const juce::Colour rangePanel (0xff262626);
const juce::Colour rangeOutline (0xff060609);

// The skew is used as an exponent and as a divisor in getValueAt, so the lower limit keeps it
// above zero.
constexpr double rangeMinSkew = 0.001;
constexpr double rangeMaxSkew = 100.0;

ParameterRange makeDefaultRange()
{
    return ParameterRange (0.0, 1.0);
}

// Null when the knob has no node or the node has no network; a right click then opens no menu.
taiv::MainControllerBase* findKnobController (ParameterSlider& knob)
{
    if (auto* n = knob.node.get())
        if (auto* network = n->getRootNetwork())
            return network->getMainController();

    return nullptr;
}

// A double-headed arrow, 61.79 wide and 42.54 high. Only the proportions count, since paint scales
// it to the button.
juce::Path makeRangeArrowPath()
{
    juce::Path p;
    p.startNewSubPath (21.27f, 26.80f);
    p.lineTo (21.27f, 42.54f);
    p.lineTo (0.0f, 21.27f);
    p.lineTo (21.27f, 0.0f);
    p.lineTo (21.27f, 15.74f);
    p.lineTo (40.52f, 15.74f);
    p.lineTo (40.52f, 0.0f);
    p.lineTo (61.79f, 21.27f);
    p.lineTo (40.52f, 42.54f);
    p.lineTo (40.52f, 26.80f);
    p.closeSubPath();
    return p;
}
} // namespace

//==============================================================================
void ParameterSlider::RangeButton::mouseUp (const juce::MouseEvent&)
{
    // Passing false opens the sticky form, which does not start to close when the mouse leaves it.
    if (auto* knob = findParentComponentOfClass<ParameterSlider>())
        knob->showRangeComponent (false);
}

void ParameterSlider::RangeButton::paint (juce::Graphics& g)
{
    // The wider margin while pressed makes the icon shrink a little under the mouse.
    const float b = isMouseButtonDown (false) ? 2.0f : 1.0f;
    auto icon = makeRangeArrowPath();
    const juce::Rectangle<float> area (b, b, juce::jmax (0.0f, (float) getWidth() - 2.0f * b),
                                       juce::jmax (0.0f, (float) getHeight() - 2.0f * b));

    if (area.isEmpty())
        return;

    icon.applyTransform (icon.getTransformToScaleToFit (area, true));

    // The icon stays invisible until the mouse is near: 0.05 while the knob is hovered, 0.4 over
    // the button itself, and 0.6 when the button is also pressed.
    float a = 0.0f;

    if (isMouseOver (true))
        a = 0.4f;
    else if (auto* knob = getParentComponent(); knob != nullptr && knob->isMouseOverOrDragging (true))
        a = 0.05f;

    if (isMouseButtonDown (true))
        a += 0.2f;

    g.setColour (juce::Colours::white.withAlpha (juce::jlimit (0.0f, 1.0f, a)));
    g.fillPath (icon);
}

//==============================================================================
void ParameterSlider::showRangeComponent (bool temporary)
{
    if (temporary)
    {
        // The graph view comes with the network editor; until then the
        // temporary editors of the knob's siblings are the ones to close.
        if (auto* p = getParentComponent())
        {
            // A non-zero delay only starts a fade, so no child is removed while this loop walks
            // the list.
            for (auto* c : p->getChildren())
                if (auto* rc = dynamic_cast<RangeComponent*> (c))
                    if (rc->isShowing() && rc->temporary)
                        rc->close (100);
        }
    }

    // The new editor is built completely before the assignment deletes one that is already open.
    rangeComponent = std::make_unique<RangeComponent> (*this, temporary);

    if (auto* p = getParentComponent())
    {
        // The editor becomes a sibling of the knob, not its child, because the cross-fade lowers
        // the knob's alpha and a child would fade along with it.
        p->addAndMakeVisible (*rangeComponent);
        rangeComponent->setBounds (getBoundsInParent());
    }
    else
    {
        rangeComponent->setBounds (getLocalBounds());
    }
}

//==============================================================================
RangeComponent::RangeComponent (ParameterSlider& knob, bool isTemporary)
    : parent (knob),
      connectionSource (ParameterSlider::getConnectionSourceTree (knob.parameter.get())),
      temporary (isTemporary)
{
    // initialRange is what "Reset Range" brings back, so it stays as it was when the editor
    // opened. downRange needs a value at once because the hover text in paint uses it before any
    // mouse down.
    initialRange = getKnobRange();
    downRange = initialRange;
    startTimer (30);
    timerCallback();
}

RangeComponent::~RangeComponent()
{
    stopTimer();
    editor = nullptr;
    // Clearing this turns the weak references held by pending menu, name prompt and removal
    // callbacks to null, so they do nothing once the editor is gone.
    masterReference.clear();
}

// Limits, step and skew come from the slider, but the inversion is read from the parameter tree.
// The result is a copy, and changes to it count only once they go through setRange.
ParameterRange RangeComponent::getKnobRange() const
{
    ParameterRange r;
    r.rng = juce::NormalisableRange<double> (parent.getMinimum(), juce::jmax (parent.getMinimum(), parent.getMaximum()));
    r.rng.interval = parent.getInterval();
    r.rng.skew = parent.getSkewFactor();
    r.rng.symmetricSkew = false;
    r.inverted = RangeHelpers::isInvertedRange (parent.parameterTree);
    r.updateIdentityFlag();
    return r;
}

double RangeComponent::getValueAt (const ParameterRange& r, double p)
{
    const auto a = r.rng.start, b = r.rng.end, q = r.rng.interval, k = r.rng.skew;

    if (k != 1.0)
        return a + (b - a) * std::exp (std::log (p) / k);

    auto v = a + (b - a) * p;

    // The linear case is cut down to a step: for 0..10 with interval 3, p = 0.5 gives 5 - 2 = 3.
    // Skewed values are not stepped here, so paint sends them through getLegalValue.
    if (q != 0.0)
        v -= std::fmod (v, q);

    return v;
}

// The reverse of getValueAt for skewed ranges: in 0..100 with skew 0.5, the value 25 gives
// 0.25^0.5 = 0.5.
double RangeComponent::getProportionOf (const ParameterRange& r, double v)
{
    const auto a = r.rng.start, b = r.rng.end, q = r.rng.interval, k = r.rng.skew;

    if (k != 1.0)
        return std::pow ((v - a) / (b - a), k);

    if (q != 0.0)
        return (v - std::fmod (v, q) - a) / (b - a);

    return (v - a) / (b - a);
}

double RangeComponent::getLegalValue (const ParameterRange& r, double v)
{
    const auto a = r.rng.start, b = r.rng.end, q = r.rng.interval;

    // Steps are counted from the start and rounded to the nearest: with start 1 and interval 2,
    // 4.2 becomes 1 + 2 * 2 = 5. An end that is not on a step is not reached by rounding down to
    // it: in 0..10 with interval 3, 10 becomes 9.
    if (q > 0.0)
        v = a + q * std::floor ((v - a) / q + 0.5);

    if (v <= a || b <= a)
        return a;

    if (v >= b)
        return b;

    return v;
}

// Finds the skew that puts m at the centre of the knob. It returns false and leaves skew untouched
// for a middle on or beyond an end, and for NaN, which fails both comparisons.
bool RangeComponent::getSkewForMiddle (const ParameterRange& r, double m, double& skew)
{
    const auto a = r.rng.start, b = r.rng.end;

    // Only a middle strictly between the ends gives a finite positive skew.
    if (! (m > a && m < b))
        return false;

    // Solves fraction^k = 0.5 for k. For a middle of 25 in 0..100 this is log(0.5) / log(0.25) =
    // 0.5.
    const auto k = std::log (0.5) / std::log ((m - a) / (b - a));

    // Rounding can still turn the fraction into exactly 1, whose logarithm is 0, and the division
    // is then infinite.
    if (! std::isfinite (k))
        return false;

    // A middle very near an end meets the limit and is not hit exactly: 99.5 in 0..100 would need
    // a skew of about 138 and gets 100.
    skew = juce::jlimit (rangeMinSkew, rangeMaxSkew, k);
    return true;
}

juce::UndoManager* RangeComponent::getUndoManager() const
{
    if (auto* n = parent.node.get())
        if (auto* network = n->getRootNetwork())
            return network->getUndoManager();

    return nullptr;
}

// Multiplies the scale of this component and its ancestors, averaging both axes. Dividing a length
// by the result keeps its size on screen: at scale 2, 6 pixels become 3 units. The fallback of 1
// protects those divisions from a zero.
float RangeComponent::getScale() const
{
    float s = 1.0f;

    for (auto* c = static_cast<const juce::Component*> (this); c != nullptr; c = c->getParentComponent())
    {
        const auto t = c->getTransform();
        s *= (std::abs (t.mat00) + std::abs (t.mat11)) / 2.0f;
    }

    return s > 0.0f ? s : 1.0f;
}

// The panel leaves 6 screen pixels free at the right and up to 18 units at the bottom. At scale 1
// a 100 x 60 editor has a panel of 94 x 42.
juce::Rectangle<int> RangeComponent::getTotalArea() const
{
    const auto s = getScale();
    const int h = getHeight();
    return { 0, 0, juce::jmax (0, getWidth() - juce::roundToInt (6.0f / s)), juce::jmax (0, h - juce::jmin (h, 18)) };
}

// The panel inside its 3-pixel margin, cut to the zoom fractions. With clip the result stays
// within the panel and serves for hit tests; without it the area may reach past the edges, which
// paint needs to draw a range that is being widened.
juce::Rectangle<int> RangeComponent::getRangeArea (bool clip) const
{
    const int m = juce::roundToInt (3.0f / getScale());
    auto t = getTotalArea();
    juce::Rectangle<int> r (t.getX() + m, t.getY() + m, juce::jmax (0, t.getWidth() - 2 * m), juce::jmax (0, t.getHeight() - 2 * m));
    const auto w = (double) r.getWidth();

    auto zs = zoom.rng.start;
    auto ze = juce::jmax (zoom.rng.end, zoom.rng.start);

    if (clip)
    {
        zs = juce::jlimit (0.0, 1.0, zs);
        ze = juce::jlimit (0.0, 1.0, ze);
    }

    // With a width of 88 and a zoom of 0.25..1, 22 units go from the left. A negative start gives
    // a negative amount, which moves the left edge outwards.
    r.removeFromLeft ((int) juce::jmin (w, zs * w));
    r.removeFromRight ((int) juce::jmin ((double) r.getWidth(), (1.0 - ze) * w));
    return r;
}

RangeComponent::MousePosition RangeComponent::getMousePosition (juce::Point<int> p) const
{
    // While a gesture runs, its position is kept, so a handle stays held when the pointer moves
    // off it. Outside therefore also means that no gesture is active.
    if (currentPosition != Outside)
        return currentPosition;

    if (p.x < 0 || p.y < 0 || p.x >= getWidth() || p.y >= getHeight())
        return Outside;

    const auto r = getRangeArea (true);

    // The edges are tested before the inside, up to 7 units to either side, and Left wins where
    // both are in reach. The height is not checked, so an edge can also be grabbed in the strip
    // below the panel.
    if (std::abs (p.x - r.getX()) < 8)
        return Left;

    if (std::abs (p.x - r.getRight()) < 8)
        return Right;

    if (r.contains (p))
        return Inside;

    return Nothing;
}

//==============================================================================
void RangeComponent::setRange (ParameterRange r, bool alsoReference)
{
    r.rng.skew = juce::jlimit (rangeMinSkew, rangeMaxSkew, r.rng.skew);
    RangeHelpers::storeDoubleRange (parent.parameterTree, r, getUndoManager());

    // The reference stays put during a drag because zoom is relative to it; moving both would
    // apply the same change twice.
    if (alsoReference)
        downRange = r;

    repaint();
}

void RangeComponent::updateRange (bool alsoReference)
{
    // The new limits are the snapshot stretched by zoom: 0..100 with a zoom of 0.25..1 gives
    // 25..100, and an end of 1.5 gives 150.
    const auto w = juce::jmax (downRange.rng.end, downRange.rng.start) - downRange.rng.start;
    ParameterRange r;
    r.rng.start = downRange.rng.start + w * zoom.rng.start;
    r.rng.end = downRange.rng.start + w * zoom.rng.end;
    r.rng.interval = parent.getInterval();
    r.rng.skew = dragSkew;
    r.inverted = downRange.inverted;
    setRange (r, alsoReference);
}

void RangeComponent::setValueFromPosition (const juce::MouseEvent& e)
{
    const auto t = getTotalArea();

    if (t.getWidth() <= 0)
        return;

    // The position is measured over the whole panel width and limited to it, so a drag beyond the
    // sides stays at an end. In a panel 94 wide, x = 47 gives 0.5.
    auto p = juce::jlimit (0.0, 1.0, (double) (e.x - t.getX()) / (double) t.getWidth());
    const auto r = getKnobRange();

    if (r.inverted)
        p = 1.0 - p;

    parent.setValue (getValueAt (r, p), juce::sendNotification);
    repaint();
}

//==============================================================================
void RangeComponent::createLabel (MousePosition pos)
{
    editor = std::make_unique<juce::TextEditor>();
    addAndMakeVisible (*editor);
    editor->addListener (this);

    const auto r = getKnobRange();
    juce::String text;

    // The field opens with the number that Return will replace. Value and limits use the knob's
    // own text format, the middle a plain number.
    switch (pos)
    {
        case Nothing: text = parent.getTextFromValue (parent.getValue()); break;
        case Left:    text = parent.getTextFromValue (r.rng.start); break;
        case Right:   text = parent.getTextFromValue (r.rng.end); break;
        case Inside:  text = juce::String (getMiddleValue (r)); break;
        case Outside: break;
    }

    editor->setColour (juce::Label::textColourId, juce::Colours::white);
    editor->setColour (juce::TextEditor::textColourId, juce::Colours::white);

    // Transparent colours let the panel show through the field.
    for (auto id : { (int) juce::Label::backgroundColourId, (int) juce::Label::outlineColourId,
                     (int) juce::TextEditor::backgroundColourId, (int) juce::TextEditor::outlineColourId })
        editor->setColour (id, juce::Colour (0x00000000));

    editor->setColour (juce::TextEditor::highlightColourId, juce::Colour (0x8090ffb1));
    editor->setColour (juce::TextEditor::focusedOutlineColourId, rangeAccent);
    editor->setColour (juce::Label::outlineWhenEditingColourId, rangeAccent);
    editor->setJustification (juce::Justification::centred);
    editor->setFont (taiv::Typefaces::getBoldFont (14.0f));
    editor->setText (text, false);
    editor->selectAll();

    // Keyboard focus can only be taken by a component that is on screen.
    if (editor->isShowing())
        editor->grabKeyboardFocus();
    // The editor's own size has not changed, so the new field gets its bounds through this direct
    // call.
    resized();
}

// The field's own callbacks call this, and deleting it there would destroy an object whose method
// is still running. The deletion therefore waits for the message loop, and the weak reference
// covers the case that the whole editor goes first.
void RangeComponent::removeEditorAsync()
{
    juce::WeakReference<RangeComponent> safe (this);

    juce::MessageManager::callAsync ([safe]
    {
        if (auto* rc = safe.get())
        {
            rc->editor = nullptr;
            rc->resized();
        }
    });
}

void RangeComponent::textEditorReturnKeyPressed (juce::TextEditor& e)
{
    const auto v = parent.getValueFromText (e.getText());
    // Only the part named by labelTarget is changed; the rest of the range is written back as the
    // knob has it.
    auto r = getKnobRange();

    switch (labelTarget)
    {
        case Nothing:
            parent.setValue (v, juce::sendNotificationAsync);
            break;

        case Left:
            r.rng.start = v;
            break;

        case Inside:
        {
            double skew = 1.0;

            // A middle outside the range has no skew; the range stays as it is.
            if (! getSkewForMiddle (r, v, skew))
            {
                removeEditorAsync();
                return;
            }

            // getSkewForMiddle solves for a one-sided skew, so the symmetric form has to be off
            // for its result to hold.
            r.rng.symmetricSkew = false;
            r.rng.skew = skew;
            break;
        }

        case Right:
        case Outside:
            r.rng.end = v;
            break;
    }

    setRange (r, true);
    removeEditorAsync();
}

// Escape and loss of focus drop the typed text; only Return stores it.
void RangeComponent::textEditorEscapeKeyPressed (juce::TextEditor&) { removeEditorAsync(); }
void RangeComponent::textEditorFocusLost (juce::TextEditor&) { removeEditorAsync(); }

void RangeComponent::resized()
{
    if (editor != nullptr)
    {
        // This is the same strip, up to 24 units high, in which paint writes its text; paint
        // leaves it empty while the field is open.
        const int h = juce::jmin (getHeight(), 24);
        editor->setBounds (0, getHeight() - h, getWidth(), h);
    }
}

//==============================================================================
void RangeComponent::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isShiftDown())
    {
        // Typing takes time, so the editor turns sticky and does not close when the mouse leaves.
        temporary = false;
        const auto pos = getMousePosition (e.getMouseDownPosition());

        if (pos == Outside)
        {
            removeEditorAsync();
        }
        else
        {
            labelTarget = pos;
            createLabel (pos);
        }

        return;
    }

    if (e.mods.isRightButtonDown())
    {
        // The menu answers later, when this editor may already be gone, so the callback holds only
        // a weak reference.
        juce::WeakReference<RangeComponent> safe (this);
        auto* mc = findKnobController (parent);

        if (mc == nullptr)
            return;

        juce::PopupMenu::Options options;
        mc->getDialogService().showMenu (createMenu(), options.withTargetComponent (this), [safe] (int id)
        {
            if (auto* rc = safe.get())
                rc->performMenuItem (id);
        }, taiv::DialogService::whileAlive (this));
        return;
    }

    // mouseUp has set the position back to Outside, so this is a fresh hit test; from here on it
    // is held for the whole gesture.
    currentPosition = getMousePosition (e.getMouseDownPosition());
    downRange = getKnobRange();

    if (currentPosition == Nothing)
        setValueFromPosition (e);

    dragStartZoom = zoom;
    // The zoom snapshot also carries the skew at mouse down, from which vertical drags are
    // calculated.
    dragStartZoom.rng.skew = parent.getSkewFactor();
    // mouseUp stores dragSkew even after a plain click, so it must match the knob before any drag
    // happens.
    dragSkew = parent.getSkewFactor();
    repaint();
}

void RangeComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isShiftDown() || e.mods.isRightButtonDown() || ! e.mouseWasDraggedSinceMouseDown())
        return;

    const auto t = getTotalArea();

    switch (currentPosition)
    {
        case Nothing:
            if (! connectionSource.isValid())
                setValueFromPosition (e);

            break;

        case Left:
        case Right:
        {
            if (t.getWidth() <= 0)
                break;

            // The distance is a fraction of the panel width, always counted from mouse down, so
            // rounding does not add up over many events.
            auto d = (float) e.getDistanceFromDragStartX() / (float) t.getWidth();

            // With Command held the movement goes in quarters, cut towards zero: 0.6 becomes 0.5
            // and -0.6 becomes -0.5.
            if (e.mods.isCommandDown())
                d -= std::fmod (d, 0.25f);

            const auto z0 = dragStartZoom.rng.start, z1 = dragStartZoom.rng.end;
            const auto zw = juce::jmax (z1, z0) - z0;

            // The moving edge stays at least 0.05 from the other one, so the edges cannot cross.
            // Dragging Left by half the width from a zoom of 0..1 gives 0.5, and a range of 0..100
            // becomes 50..100.
            if (currentPosition == Left)
                zoom.rng.start = juce::jmin (z0 + zw * d, z1 - 0.05);
            else
                zoom.rng.end = juce::jmax (z1 + zw * d, z0 + 0.05);

            updateRange (false);
            break;
        }

        case Inside:
        {
            if (t.getHeight() <= 0)
                break;

            const auto dy = (double) e.getDistanceFromDragStartY();
            // One panel height upwards doubles the skew and one downwards halves it: with a height
            // of 42, dragging up by 42 turns 1 into 2.
            dragSkew = juce::jlimit (rangeMinSkew, rangeMaxSkew, std::pow (2.0, -dy / (double) t.getHeight()) * dragStartZoom.rng.skew);
            updateRange (false);
            break;
        }

        case Outside:
            break;
    }

    repaint();
}

void RangeComponent::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isShiftDown() || e.mods.isRightButtonDown())
        return;

    // This has to come before the timer moves zoom, which still holds the dragged fractions. The
    // stored range becomes the new reference.
    updateRange (true);

    if (currentPosition == Left || currentPosition == Right)
    {
        // A set closing flag would make timerCallback fade the editor out instead of easing zoom
        // back.
        closing = false;
        startTimer (30);
    }

    currentPosition = Outside;
    repaint();
}

void RangeComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    const bool wasTemporary = temporary;
    temporary = ! temporary;

    // A temporary editor that is double-clicked without Alt starts the same countdown as when the
    // mouse leaves; with Alt held it just turns sticky.
    if (wasTemporary && ! e.mods.isAltDown())
    {
        exitTime = juce::Time::getMillisecondCounter();
        startTimer (30);
    }
}

void RangeComponent::mouseMove (const juce::MouseEvent& e)
{
    // A temporary editor depends on Alt: the first move without it starts the fade, unless a timer
    // phase is already running.
    if (! closing && temporary && ! e.mods.isAltDown() && ! isTimerRunning())
        close (300);

    switch (getMousePosition (e.getPosition()))
    {
        case Inside:  setMouseCursor (juce::MouseCursor::UpDownResizeCursor); break;
        case Left:    setMouseCursor (juce::MouseCursor::LeftEdgeResizeCursor); break;
        case Right:   setMouseCursor (juce::MouseCursor::RightEdgeResizeCursor); break;
        case Nothing: setMouseCursor (juce::MouseCursor::NormalCursor); break;
        case Outside: break;
    }

    repaint();
}

void RangeComponent::mouseEnter (const juce::MouseEvent&)
{
    // An exitTime of 0 means that no countdown runs. Coming back before it has ended cancels it.
    if (exitTime != 0)
    {
        if (closing)
        {
            closing = false;
            fadingIn = true;
        }

        exitTime = 0;
        stopTimer();
    }
}

void RangeComponent::mouseExit (const juce::MouseEvent&)
{
    currentPosition = Outside;

    // A running timer is left to finish; the easing phase checks at its end whether the mouse is
    // still here.
    if (temporary && ! isTimerRunning())
    {
        exitTime = juce::Time::getMillisecondCounter();
        startTimer (30);
    }

    repaint();
}

//==============================================================================
juce::PopupMenu RangeComponent::createMenu()
{
    const auto r = getKnobRange();
    juce::PopupMenu m;
    m.setLookAndFeel (&parent.knobLookAndFeel);

    m.addItem (1, "Make sticky", true, ! temporary);
    m.addSeparator();

    juce::PopupMenu presetMenu;

    for (auto& p : presets.presets)
    {
        // The tick needs an exact match of all five properties, so a range that was changed by the
        // smallest drag shows no preset.
        const bool same = p.range.rng.start == r.rng.start && p.range.rng.end == r.rng.end
                       && p.range.rng.skew == r.rng.skew && p.range.rng.interval == r.rng.interval
                       && p.range.inverted == r.inverted;
        // Preset ids lie above 9000, clear of the fixed commands. An index of 1 gives 9001, which
        // performMenuItem maps back to array position 0.
        presetMenu.addItem (9000 + p.index, p.id, true, same);
    }

    m.addSubMenu ("Load Range Preset", presetMenu);
    m.addItem (3, "Save Range Preset");
    m.addSeparator();
    m.addItem (4, "Reset Range");
    m.addItem (6, "Reset skew", r.rng.skew != 1.0);
    m.addSeparator();
    m.addItem (5, "Invert range", true, r.inverted);
    m.addItem (7, "Copy range to source", connectionSource.isValid());
    return m;
}

void RangeComponent::performMenuItem (int id)
{
    // The range is read again because the knob may have changed while the menu was open.
    auto r = getKnobRange();

    switch (id)
    {
        case 0:
            // Id 0 means that the menu was dismissed. The mouse may have left in the meantime, so
            // a temporary editor checks for that here.
            if (temporary && ! getLocalBounds().contains (getMouseXYRelative()))
                close (300);

            break;

        case 1:
            temporary = ! temporary;

            if (temporary)
                close (300);

            break;

        case 3:
        {
            juce::WeakReference<RangeComponent> safe (this);

            // The range is captured by value, so the preset holds what the knob had when the
            // prompt opened, whatever happens before a name is entered. An empty name saves
            // nothing.
            taiv::PresetHandler::askForCustomName (findKnobController (parent), "Range", {}, [safe, r] (const juce::String& name)
            {
                if (auto* rc = safe.get())
                    if (name.isNotEmpty())
                        rc->presets.savePreset (name, r);
            });
            break;
        }

        case 4:
            setRange (initialRange, true);
            break;

        case 5:
            r.inverted = ! r.inverted;
            setRange (r, true);
            break;

        case 6:
            r.rng.skew = 1.0;
            setRange (r, true);
            break;

        case 7:
        {
            // Two levels above the connection is its owner. A parameter takes the range itself, a
            // node takes it in its parameter with the ID "Value", and with any other owner nothing
            // is written.
            auto source = connectionSource.getParent().getParent();
            juce::ValueTree target;

            if (source.hasType (ids::Parameter))
                target = source;
            else if (source.hasType (ids::Node))
                target = source.getChildWithName (ids::Parameters).getChildWithProperty (ids::ID, "Value");

            if (target.isValid())
                RangeHelpers::storeDoubleRange (target, r, getUndoManager());

            break;
        }

        default:
            if (id > 9000)
            {
                const int index = id - 9001;

                // An id beyond the preset list falls back to the range 0..1.
                if (juce::isPositiveAndBelow (index, presets.presets.size()))
                    setRange (presets.presets.getReference (index).range, true);
                else
                    setRange (makeDefaultRange(), true);
            }

            break;
    }

    repaint();
}

//==============================================================================
void RangeComponent::timerCallback()
{
    if (exitTime != 0)
    {
        // The unsigned subtraction stays correct when the millisecond counter wraps round. After
        // half a second the next tick begins the fade.
        if (juce::Time::getMillisecondCounter() - exitTime > 500)
        {
            closing = true;
            exitTime = 0;
        }

        return;
    }

    if (fadingIn)
    {
        alpha += 0.15f;

        if (alpha >= 1.0f)
        {
            alpha = 1.0f;
            stopTimer();
            fadingIn = false;
        }

        setAlpha (alpha);
        // The knob gets the complement of the editor's alpha, so one appears as the other goes.
        parent.setAlpha (1.0f - alpha);
        return;
    }

    if (closing)
    {
        // At 0.15 for each 30 ms tick, a full fade takes about seven ticks, or 0.2 seconds.
        alpha -= 0.15f;
        setAlpha (juce::jmax (0.0f, alpha));
        parent.setAlpha (juce::jlimit (0.0f, 1.0f, 1.0f - alpha));

        if (alpha < 0.1f)
        {
            // The timer stops first, since close only queues the removal and further ticks would
            // queue it again.
            stopTimer();
            close (0);
        }

        return;
    }

    // Each tick keeps 70 percent of the remaining distance, so start runs to 0 and end to 1: a
    // start of 0.5 goes to 0.35, then 0.245.
    zoom.rng.start = 0.7 * zoom.rng.start;
    zoom.rng.end = 0.7 * zoom.rng.end + 0.3;
    repaint();

    // The test is whether the zoom width is within 0.01 of 1. From 0.5..1 that takes 11 ticks; the
    // exact range is then set so that no remainder enters the next drag.
    if (std::abs (zoom.rng.start - zoom.rng.end + 1.0) < 0.01)
    {
        zoom = makeDefaultRange();
        stopTimer();

        // mouseExit starts no countdown while the timer runs, so a mouse that left during the
        // easing is noticed here.
        if (temporary && ! getLocalBounds().contains (getMouseXYRelative()))
            close (300);
    }
}

void RangeComponent::close (int delay)
{
    // Any non-zero delay starts the same fade, whatever its size; zero removes the editor.
    // fadingIn is cleared because timerCallback tests it before closing.
    if (delay != 0)
    {
        closing = true;
        fadingIn = false;
        startTimer (30);
        return;
    }

    juce::WeakReference<ParameterSlider> knob (&parent);
    juce::Component::SafePointer<juce::Component> self (this);

    // The knob owns this editor, and close is called from the editor's own timer callback, so the
    // deletion waits for the message loop. Both references are weak because either object may be
    // gone by then.
    juce::MessageManager::callAsync ([knob, self]
    {
        if (auto* k = knob.get())
        {
            // fadeOut animates a snapshot of the component, so the component itself can be deleted
            // right after.
            if (auto* c = self.getComponent(); c != nullptr && c->isShowing())
                juce::Desktop::getInstance().getAnimator().fadeOut (c, 100);

            k->rangeComponent = nullptr;
            // The fade may end before the knob has reached full alpha, so it is set here.
            k->setAlpha (1.0f);
            k->resized();
        }
    });
}

//==============================================================================
void RangeComponent::paint (juce::Graphics& g)
{
    const auto s = getScale();
    const auto total = getTotalArea();
    const int W = getWidth(), H = getHeight();

    g.setColour (rangePanel);
    g.fillRect (total);
    g.setColour (rangeOutline);
    g.drawRect (total, 1);

    // The grid and the curve follow the unclipped area and move with the drag; heights, handles
    // and the sampling step use the clipped one.
    const auto u = getRangeArea (false);
    const auto c = getRangeArea (true);

    for (int k = 1; k < 4; ++k)
        g.fillRect (juce::Rectangle<float> ((float) u.getX() + (float) u.getWidth() * (float) k / 4.0f, (float) c.getY(),
                                            1.0f / s, (float) c.getHeight()));

    const auto hover = getMousePosition (getMouseXYRelative());
    const auto r = getKnobRange();
    const bool inverted = r.inverted;

    {
        juce::Graphics::ScopedSaveState ss (g);
        g.excludeClipRegion ({ 0, 0, 2, H });
        g.excludeClipRegion ({ W - 2, 0, 2, H });

        // Screen y grows downwards, so a normal range is turned over to rise to the right, while
        // an inverted one falls. The values keep their own units because the paths are scaled to
        // the area later.
        auto flip = [inverted] (double v) { return (float) (inverted ? v : 1.0 - v); };
        const auto y0 = flip (getValueAt (r, 0.0)), y1 = flip (getValueAt (r, 1.0));

        juce::Path full, value;
        full.startNewSubPath (0.0f, y0);
        value.startNewSubPath (0.0f, y0);

        double n = parent.parameter != nullptr ? getProportionOf (r, parent.parameter->getValue()) : 0.0;

        if (inverted)
            n = 1.0 - n;

        // Two samples for each unit of width: 88 units give a step of 0.5 / 88 and about 176
        // points.
        const double step = 0.5 / juce::jmax (1, c.getWidth());

        for (double x = 0.0; x < 1.0; x += step)
        {
            const auto y = flip (getLegalValue (r, getValueAt (r, x)));
            full.lineTo ((float) x, y);

            if (x < n)
                value.lineTo ((float) x, y);
        }

        // The extra point at x = 1 gives both paths the full width as bounds. Without it
        // scaleToFit would stretch the shorter value path across the whole area.
        full.startNewSubPath (1.0f, y1);
        value.startNewSubPath (1.0f, y1);

        const auto area = u.toFloat().reduced (2.0f / s);

        // A range whose start equals its end gives a flat path with empty bounds, which cannot be
        // scaled to a height.
        if (! area.isEmpty() && ! full.getBounds().isEmpty())
        {
            full.scaleToFit (area.getX(), area.getY(), area.getWidth(), area.getHeight(), false);
            value.scaleToFit (area.getX(), area.getY(), area.getWidth(), area.getHeight(), false);

            const float t = juce::jmin (1.5f / s, 2.0f);
            juce::Path dashed;
            const float dashes[] = { 2.0f * t, 2.0f * t };
            juce::PathStrokeType (2.0f * t, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
                .createDashedStroke (dashed, full, dashes, 2);
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x80));
            g.fillPath (dashed);

            g.setColour (rangePanel.withMultipliedBrightness (1.25f));
            // The wider dark stroke goes first and remains visible as a rim around the lighter
            // one.
            g.strokePath (value, juce::PathStrokeType (4.5f * t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            g.setColour (juce::Colour (0xff9099aa).withMultipliedBrightness (1.25f));
            g.strokePath (value, juce::PathStrokeType (3.0f * t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }

    float a = isMouseButtonDown (false) ? 0.7f : 0.5f;

    if (isMouseOverOrDragging (false))
        a += 0.1f;

    const auto highlight = rangeAccent.withAlpha (a);
    g.setFont (taiv::Typefaces::getBoldFont (14.0f));

    // The edges are still moving while the timer runs, so no handle is highlighted then.
    if (! isTimerRunning())
    {
        const float edge = juce::jmin ((float) c.getWidth(), 4.0f / s);

        if (hover == Left)
        {
            g.setColour (highlight);
            g.fillRect (juce::Rectangle<float> ((float) c.getX(), (float) c.getY(), edge, (float) c.getHeight()));
        }
        else if (hover == Right)
        {
            g.setColour (highlight);
            g.fillRect (juce::Rectangle<float> ((float) c.getRight() - edge, (float) c.getY(), edge, (float) c.getHeight()));
        }
    }

    if (editor != nullptr)
        return;

    const int bottom = juce::jmin (H, 24);
    juce::String text;

    if (! isTimerRunning())
    {
        // The same calculation as in updateRange, so the text follows a drag live. At rest zoom is
        // 0..1 and the text shows the reference itself.
        const auto w = juce::jmax (downRange.rng.end, downRange.rng.start) - downRange.rng.start;

        if (hover == Left || hover == Right)
            text = parent.getTextFromValue (downRange.rng.start + w * zoom.rng.start) + " - "
                 + parent.getTextFromValue (downRange.rng.start + w * zoom.rng.end);
        else if (hover == Inside)
            text = "Mid: " + juce::String (getMiddleValue (r));
    }

    g.setColour (juce::Colours::white);
    g.drawText (text, juce::Rectangle<int> (0, H - bottom, W, bottom), juce::Justification::centred, true);

    if (hover == Nothing && ! connectionSource.isValid())
    {
        // At scale 1 with a strip of 24 the margin is 3 and the bar is 24 - 2 * 9 = 6 high.
        const float m = 3.0f * juce::jmin (1.0f, 1.0f / s);
        const float h = (float) bottom;
        const float bw = juce::jmax (0.0f, (float) W - 2.0f * m);
        const float bh = juce::jmax (0.0f, h - 2.0f * (12.0f - m));
        const float y = (float) H - h + 12.0f - m;

        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
        g.fillRoundedRectangle (m, y, bw, bh, bh / 2.0f);

        auto n = getProportionOf (r, parent.getValue());

        if (inverted)
            n = 1.0 - n;

        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (isMouseButtonDown (true) ? 0xcc : 0x99)));
        // The filled part is at least as wide as it is high, which keeps its round ends intact
        // near zero, and at most as wide as the bar.
        g.fillRoundedRectangle (m, y, juce::jmin (juce::jmax (bw * (float) n, bh), bw), bh, bh / 2.0f);
    }
}

} // namespace scriptnode
