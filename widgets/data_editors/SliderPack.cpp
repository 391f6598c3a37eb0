/*
 * Shows and edits a pack of values as vertical bars, keeping juce::Slider objects just for the
 * bars inside the visible part of the editor. Mouse edits pass through setBarValue, or go straight
 * to the SliderPackData, whose callbacks then refresh the sliders or schedule a rebuild. The
 * arrays sliders and barOfSlider run in parallel, sorted by bar index; layOutBars and
 * removeBarSliders keep them so. Bars without a slider take their value from the data and are
 * painted by one spare slider. A 30 ms timer carries out pending rebuilds and fades the flash, and
 * callbacks from other threads are posted to the message thread before they touch a bar.
 */
#include "widgets/data_editors/SliderPack.h"

#include "core/ids/Typefaces.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace taiv
{

namespace
{
// Infinite, NaN and subnormal values become 0. A NaN would also defeat the comparison in
// updateSliders, since it is unequal to everything, itself included.
float sliderPackSafeValue (float v)
{
    return (std::isfinite (v) && std::fpclassify (v) != FP_SUBNORMAL) ? v : 0.0f;
}
} // namespace

//==============================================================================
void SliderPack::LookAndFeelMethods::drawSliderPackBackground (juce::Graphics& g, SliderPack& s)
{
    const auto bg = s.findColour (juce::Slider::backgroundColourId);
    g.setGradientFill (juce::ColourGradient (bg, 0.0f, 0.0f, bg.withMultipliedSaturation (0.8f), 0.0f,
                                             (float) s.getHeight(), false));
    g.fillRect (g.getClipBounds());
    g.setColour (s.findColour (juce::Slider::textBoxOutlineColourId));
    g.drawRect (s.getLocalBounds(), 1);
}

void SliderPack::LookAndFeelMethods::drawSliderPackFlashOverlay (juce::Graphics& g, SliderPack&, int,
                                                                 juce::Rectangle<int> sliderBounds, float intensity)
{
    // The limits come before the conversion because a figure above 255 would wrap in a uint8. An
    // intensity of 0.4 gives an alpha of 102.
    const auto alpha = intensity <= 0.0f ? 0 : (intensity >= 1.0f ? 255 : juce::roundToInt (intensity * 255.0f));
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) alpha));
    g.fillRect (sliderBounds);
}

void SliderPack::LookAndFeelMethods::drawSliderPackRightClickLine (juce::Graphics& g, SliderPack&,
                                                                   juce::Line<float> l)
{
    const auto c = juce::Colours::white.withAlpha ((juce::uint8) 0x99);
    g.setColour (c);
    g.drawLine (l, 1.0f);

    for (auto p : { l.getStart(), l.getEnd() })
    {
        const auto r = juce::Rectangle<float> (4.0f, 4.0f).withCentre (p);
        g.setColour (c);
        g.drawRoundedRectangle (r, 2.0f, 1.0f);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x33));
        g.fillRoundedRectangle (r, 2.0f);
    }
}

void SliderPack::LookAndFeelMethods::drawSliderPackTextPopup (juce::Graphics& g, SliderPack& s,
                                                              const juce::String& text)
{
    const auto f = Typefaces::getMonospaceFont (14.0f);
    // The text width is rounded up so that a fraction of a pixel does not make the box narrower
    // than the text.
    const int w = (int) std::ceil (f.getStringWidthFloat (text));
    const juce::Rectangle<int> box (s.getWidth() - w, 0, w, 18);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
    g.fillRect (box);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x66));
    g.drawRect (box, 1);
    g.setColour (juce::Colours::black);
    g.setFont (f);
    g.drawText (text, box, juce::Justification::centredRight, true);
}

//==============================================================================
void SliderPack::SliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int, int, int width, int height, float,
                                                      float, float, juce::Slider::SliderStyle style, juce::Slider& s)
{
    const auto minimum = s.getMinimum();
    const auto maximum = s.getMaximum();
    const auto range = maximum - minimum;
    const auto value = s.getValue();

    if (style != juce::Slider::LinearBarVertical)
    {
        g.fillAll (juce::Colour (0xfb333333));
        // An empty range gives a bar of no length instead of a division by zero.
        const auto p = range > 0.0 ? (value - minimum) / range : 0.0;
        const auto alpha = s.isEnabled() ? 1.0f : (float) 0x66 / 255.0f;
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xcc888888).withMultipliedAlpha (alpha), 0.0f, 2.0f,
                                                 juce::Colour (0xcc666666).withMultipliedAlpha (alpha), 0.0f,
                                                 (float) height - 2.0f, false));
        g.fillRect (2.0f, 2.0f, (float) (p * (width - 4)), (float) height - 4.0f);
        return;
    }

    g.fillAll (s.findColour (juce::Slider::backgroundColourId));

    float top, barHeight;

    if (minimum < 0.0 && maximum > 0.0)
    {
        // When the range spans zero the bar grows from the middle. For -1 to 1, a value of 0.5
        // gives p = 0.25, so the bar covers 0.25 to 0.5 of the height; -0.5 gives p = 0.75 and
        // covers 0.5 to 0.75.
        const auto p = (float) ((-value - minimum) / range);
        top = juce::jmin (p, 0.5f) * (float) height;
        barHeight = std::abs (0.5f - p) * (float) height;
    }
    else
    {
        // Otherwise the bar stands on the bottom edge. In a range of 0 to 1 with a skew of 1, a
        // value of 0.25 starts at 0.75 of the height; an empty range gives a bar of no height.
        const auto p = range > 0.0 ? (float) std::pow ((value - minimum) / range, s.getSkewFactor()) : 0.0f;
        top = (1.0f - p) * (float) height;
        barHeight = (float) height - top;
    }

    const auto thumb = s.findColour (juce::Slider::thumbColourId);
    const auto c1 = s.isEnabled() ? thumb : thumb.withMultipliedAlpha (0.4f);
    const auto c2 = (s.isEnabled() ? thumb : thumb.withMultipliedAlpha (0.3f)).withMultipliedSaturation (0.9f);
    // The extra pixel pushes the right outline, and for a bar standing on the bottom also the
    // lower one, beyond the slider's bounds, where clipping removes it.
    const juce::Rectangle<float> bar (0.0f, top, (float) width + 1.0f, barHeight + 1.0f);

    g.setGradientFill (juce::ColourGradient (c1, 0.0f, 0.0f, c2, 0.0f, (float) height, false));
    g.fillRect (bar);

    // Below 5 pixels the outline would take up most of the bar, so it is left out.
    if (width >= 5)
    {
        g.setColour (s.findColour (juce::Slider::trackColourId));
        g.drawRect (bar, 1.0f);
    }
}

juce::Font SliderPack::SliderLookAndFeel::getLabelFont (juce::Label&)
{
    return Typefaces::getRegularFont (13.0f);
}

//==============================================================================
SliderPack::SliderPack (SliderPackData* d) : fallbackData (new SliderPackData())
{
    setColour (juce::Slider::backgroundColourId, juce::Colour (0x22000000));
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x33));
    setColour (juce::Slider::thumbColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x99));

    // No data is set yet, so the rebuild inside this call returns at once; the bars are made by
    // the rebuild at the end of the constructor.
    setSpecialLookAndFeel (new SliderLookAndFeel(), true);

    // Without data from outside, the editor works on its own pack of 128 bars.
    if (d == nullptr)
    {
        fallbackData->setNumSliders (128);
        d = fallbackData.get();
    }

    setSliderPackData (d);
    setRepaintsOnMouseActivity (true);
    // setSliderPackData merely schedules a rebuild for the next tick, so this direct call is what
    // gives the editor its bars immediately.
    rebuildSliders();
}

SliderPack::~SliderPack()
{
    // The timer and the data's events are cut off first, so nothing asks for bars while they are
    // removed. The sliders go before the look-and-feel is detached, which leaves none to be told
    // of that change.
    stopTimer();

    if (auto* d = data.get())
        d->getUpdater().removeEventListener (this);

    removeBarSliders (0);
    setLookAndFeel (nullptr);
}

SliderPack::LookAndFeelMethods& SliderPack::getPackLookAndFeel()
{
    // The cast also fails for a look-and-feel that lacks these drawing methods, and the shared
    // static object then does the drawing.
    if (auto* m = dynamic_cast<LookAndFeelMethods*> (getSpecialLookAndFeel()))
        return *m;

    // The owned default is always set at construction; this only serves a null special one.
    static LookAndFeelMethods fallbackMethods;
    return fallbackMethods;
}

void SliderPack::setSliderPackData (SliderPackData* d)
{
    // Setting the same pack again changes nothing, which also keeps the listener from being added
    // a second time.
    if (d == data.get())
        return;

    if (auto* old = data.get())
        old->getUpdater().removeEventListener (this);

    data = d;
    // The rebuild waits for the timer's next tick. Code that needs the bars sooner has to call
    // rebuildSliders itself, as the constructor does.
    rebuildPending = true;
    startTimer (30);
    setListenedPack (d);

    if (d != nullptr)
        d->getUpdater().addEventListener (this);
}

void SliderPack::setComplexDataUIBase (ComplexDataUIBase* newData)
{
    // Null or data of another kind leaves the current pack in place.
    if (auto* d = dynamic_cast<SliderPackData*> (newData))
        setSliderPackData (d);
}

void SliderPack::setSpecialLookAndFeel (juce::LookAndFeel* l, bool shouldOwn)
{
    EditorBase::setSpecialLookAndFeel (l, shouldOwn);
    removeBarSliders (0);
    rebuildSliders();
}

void SliderPack::setSliderWidths (const juce::Array<juce::var>& widths)
{
    sliderWidths = widths;
    // No component has a width of -1, so this makes getBarEdges compute anew even though width and
    // bar count may be unchanged.
    barEdgesWidth = -1;
    resized();
}

bool SliderPack::canEdit() const
{
    return isEnabled() && data != nullptr;
}

// The slider receives copies of the pack's colours, so a later colour change on the pack does not
// reach existing bars until recolourSliders runs.
void SliderPack::styleBarSlider (juce::Slider& s)
{
    s.setColour (juce::Slider::backgroundColourId, findColour (juce::Slider::backgroundColourId));
    s.setColour (juce::Slider::thumbColourId, findColour (juce::Slider::thumbColourId));
    s.setColour (juce::Slider::trackColourId, findColour (juce::Slider::trackColourId));
    s.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
}

void SliderPack::recolourSliders()
{
    for (auto* s : sliders)
        styleBarSlider (*s);
}

// Makes a range that a slider can divide by: finite ends, a length above 0 and a step of at least
// 0. A step that is negative or not finite becomes 0, which means no stepping.
juce::NormalisableRange<double> SliderPack::getBarRange (juce::Range<double> range, double stepSize)
{
    auto start = range.getStart(), end = range.getEnd();

    // Written as a negation so that NaN ends are caught too, because every comparison with NaN is
    // false. A range of 5 to 5 becomes 5 to 6.
    if (! (end > start))
    {
        end = start + 1.0;

        // Adding 1 may not be enough: at 1e300 the sum is still 1e300, and NaN stays NaN. Both
        // cases end at 0 to 1.
        if (! (end > start) || ! std::isfinite (end))
        {
            start = 0.0;
            end = 1.0;
        }
    }

    // Ends of opposite signs near the largest double: the length overflows,
    // and JUCE's slider and range would divide by it on every paint.
    if (! std::isfinite (end - start))
    {
        start = 0.0;
        end = 1.0;
    }

    return { start, end, std::isfinite (stepSize) ? juce::jmax (0.0, stepSize) : 0.0 };
}

void SliderPack::applyDataRange()
{
    auto* d = data.get();

    if (d == nullptr)
        return;

    barRange = getBarRange (d->getRange(), d->getStepSize());

    for (int i = 0; i < sliders.size(); ++i)
    {
        auto* s = sliders[i];
        // Setting a range can clip the slider's value, so the value is read from the data again
        // afterwards, without notification so that it is not written back.
        s->setRange (barRange.start, barRange.end, barRange.interval);

        const auto v = (double) d->getValue (barOfSlider[i]);
        s->setValue (std::isfinite (v) ? v : 0.0, juce::dontSendNotification);
        s->repaint();
    }

    repaint();
}

// The order matters: numBars and barRange must be current before layOutBars, which counts bars
// with the first and gives new sliders the second.
void SliderPack::rebuildSliders()
{
    auto* d = data.get();

    if (d == nullptr)
        return;

    numBars = d->getNumSliders();

    displayAlphas.clearQuick();
    // Each bar gets a flash level of 0. paintOverChildren draws nothing unless there are exactly
    // numBars levels.
    displayAlphas.insertMultiple (0, 0.0f, numBars);

    barRange = getBarRange (d->getRange(), d->getStepSize());

    for (auto* s : sliders)
        s->setRange (barRange.start, barRange.end, barRange.interval);

    layOutBars();
    // layOutBars sets values just on sliders that change their bar, so those that keep their bar
    // are refreshed here.
    updateSliders();
}

juce::Slider* SliderPack::makeBarSlider()
{
    // Made in its style without a text box: a slider made with the default
    // one builds a text box first, only to drop it.
    auto* s = new juce::Slider (juce::Slider::LinearBarVertical, juce::Slider::NoTextBox);
    // The pack handles the mouse itself, which lets one drag run across many bars; the sliders
    // only show values and pass changes on.
    s->setInterceptsMouseClicks (false, false);
    s->addListener (this);
    s->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    styleBarSlider (*s);
    s->setRange (barRange.start, barRange.end, barRange.interval);
    addAndMakeVisible (s);
    return s;
}

void SliderPack::removeBarSliders (int firstToRemove)
{
    // From the last, found from the last child: a component that leaves its
    // parent is looked up from the first child, which made dropping a pack
    // cost the square of its bars.
    for (int i = sliders.size(); --i >= firstToRemove;)
    {
        for (int c = getNumChildComponents(); --c >= 0;)
        {
            if (getChildComponent (c) == sliders[i])
            {
                removeChildComponent (c);
                break;
            }
        }

        sliders.remove (i);
    }

    // barOfSlider is cut to the same length, because one index is used to read both arrays.
    barOfSlider.removeRange (firstToRemove, barOfSlider.size() - firstToRemove);
}

// Calls f with the index, x and width of the bars around the columns from left up to but not
// including right, in rising order, until f returns false. The width can be 0: with 100 equal bars
// on 100 pixels, each pixel goes to a gap. The first bar may already end before left, so callers
// that mind must test for it.
template <typename Function>
void SliderPack::forEachBarIn (int left, int right, Function&& f) const
{
    const int w = getWidth();

    if (numBars <= 0 || right <= left)
        return;

    if (usesBarWidths())
    {
        // Widened bars can add up to more than an int holds, so positions stay 64-bit until they
        // are clamped for f.
        constexpr auto maxInt = (juce::int64) std::numeric_limits<int>::max();

        for (int i = firstBarEndingAfter (left); i < numBars; ++i)
        {
            const auto x = barStart (i);

            if (x >= right)
                return;

            if (! f (i, (int) juce::jmin (x, maxInt), (int) juce::jmin (barStart (i + 1) - x, maxInt)))
                return;
        }

        return;
    }

    // Bar i starts at the pixel i * w / n, counted in whole numbers: a float
    // added up bar by bar drifts by hundreds of pixels across a million, and
    // the bars would no longer lie where a click finds them. Each bar leaves
    // its last pixel to the gap before the next.
    const auto n = (juce::int64) numBars;
    // Three bars on 100 pixels start at 0, 33 and 66 and get widths of 32, 32 and 33. The product
    // needs 64 bits: a million bars times 3000 pixels exceeds an int.
    auto startOf = [w, n] (juce::int64 i) { return (int) (i * w / n); };

    // A division finds the first bar without walking there, and a negative left is raised to bar
    // 0. With three bars on 100 pixels, left = 33 yields bar 0, although it ends at 32.
    for (auto i = juce::jmax ((juce::int64) 0, (juce::int64) left * n / juce::jmax (1, w)); i < n; ++i)
    {
        const auto x = startOf (i);

        if (x >= right)
            return;

        if (! f ((int) i, x, juce::jmax (0, startOf (i + 1) - x - 1)))
            return;
    }
}

const std::vector<double>& SliderPack::getBarEdges() const
{
    const int w = getWidth();

    // The edges are kept until the width or the number of bars changes, or setSliderWidths resets
    // barEdgesWidth.
    if (barEdgesWidth == w && (int) barEdges.size() == numBars + 1)
        return barEdges;

    // The edges add up the widths unrounded, and each bar is rounded where it
    // starts: widths rounded one by one add up their errors, 24 pixels past
    // the editor for 64 bars of 15.625. A bar rounded to 4 pixels or fewer
    // keeps 5, so that a mouse still finds it.
    barEdges.assign ((size_t) numBars + 1, 0.0);
    double x = 0.0;

    for (int i = 0; i < numBars; ++i)
    {
        // sliderWidths holds positions as fractions of the width, not single widths: 0, 0.25 and 1
        // at 200 pixels make bars of 50 and 150, with edges at 0, 50 and 200.
        auto width = ((double) sliderWidths[i + 1] - (double) sliderWidths[i]) * w;

        if (! std::isfinite (width) || width < 4.5)
            width = 5.0;

        // The cap keeps the sum within what barStart can round to a 64-bit integer: a million bars
        // at the cap make 1e18.
        x += juce::jmin (width, 1.0e12);
        barEdges[(size_t) i + 1] = x;
    }

    barEdgesWidth = w;
    return barEdges;
}

juce::int64 SliderPack::barStart (int i) const
{
    return (juce::int64) std::llround (getBarEdges()[(size_t) i]);
}

// With edges at 0, 50 and 200, x = 50 gives bar 1, since bar 0 ends there. From 200 on the result
// is numBars, which is no bar, so callers have to check or limit it.
int SliderPack::firstBarEndingAfter (juce::int64 x) const
{
    // The starts only grow: halving finds the bar without walking the ones before.
    int lo = 0, hi = numBars;

    while (lo < hi)
    {
        const int mid = lo + (hi - lo) / 2;

        if (barStart (mid + 1) <= x)
            lo = mid + 1;
        else
            hi = mid;
    }

    return lo;
}

// The result is in the pack's own coordinates. Just the bounds of the parents count; a hidden
// parent or a sibling lying on top makes no difference.
juce::Rectangle<int> SliderPack::getShownArea() const
{
    auto area = getLocalBounds();

    // A child paints only inside its parent, at every level up.
    for (auto* p = getParentComponent(); p != nullptr && ! area.isEmpty(); p = p->getParentComponent())
        area = area.getIntersection (getLocalArea (p, p->getLocalBounds()));

    return area;
}

// The n-th shown bar takes the n-th slider, so scrolling hands existing sliders to other bars
// instead of making new ones. As bars arrive in rising order, barOfSlider stays sorted, which the
// binary search in getSlider depends on.
void SliderPack::layOutBars()
{
    const int h = getHeight();
    const auto shown = getShownArea();
    int numShown = 0;
    laidOutArea = shown;

    if (! shown.isEmpty())
    {
        forEachBarIn (shown.getX(), shown.getRight(), [&] (int index, int x, int width)
        {
            // Bars without a pixel get no slider, nor does a first bar that ends before the shown
            // area.
            if (width <= 0 || x + width <= shown.getX())
                return true;

            auto* s = sliders[numShown];

            if (s == nullptr)
            {
                s = sliders.add (makeBarSlider());
                // No bar has the index -1, so the test that follows sees a change and gives the
                // new slider its name and value.
                barOfSlider.add (-1);
            }

            if (barOfSlider[numShown] != index)
            {
                // The slider still carries the value of its former bar. It is replaced without
                // notification, or sliderValueChanged would write it to the data.
                barOfSlider.set (numShown, index);
                s->setName (juce::String (index));

                if (auto* d = data.get())
                    s->setValue ((double) sliderPackSafeValue (d->getValue (index)), juce::dontSendNotification);
            }

            s->setBounds (x, 0, width, h);
            ++numShown;
            return true;
        });
    }

    // Sliders beyond the last shown bar go; with an empty shown area that is all of them.
    removeBarSliders (numShown);
}

void SliderPack::shownAreaMayHaveChanged()
{
    if (getShownArea() != laidOutArea)
        layOutBars();
}

// Listens to the pack and to each component above it, since a move or resize at any level can
// change what shows. The old chain is released first, and the stored pointers turn null when a
// component is deleted.
void SliderPack::ParentWatcher::watchParents()
{
    unwatch();

    for (auto* p = static_cast<juce::Component*> (&pack); p != nullptr; p = p->getParentComponent())
    {
        p->addComponentListener (this);
        parents.add (p);
    }
}

void SliderPack::ParentWatcher::unwatch()
{
    for (auto& p : parents)
        if (auto* c = p.getComponent())
            c->removeComponentListener (this);

    parents.clear();
}

void SliderPack::ParentWatcher::componentBeingDeleted (juce::Component& c)
{
    c.removeComponentListener (this);

    // Counting down keeps the remaining indices valid while entries are removed.
    for (int i = parents.size(); --i >= 0;)
        if (parents.getReference (i).getComponent() == &c)
            parents.remove (i);
}

// Finds the slider of a bar by halving the sorted barOfSlider: with 40, 41 and 42 laid out, index
// 41 gives the second slider. Null means that the bar has no slider, and getBarValue and
// setBarValue then work on the data.
juce::Slider* SliderPack::getSlider (int index) const noexcept
{
    const auto* first = barOfSlider.begin();
    const auto* last = barOfSlider.end();
    const auto* found = std::lower_bound (first, last, index);

    return (found != last && *found == index) ? sliders[(int) (found - first)] : nullptr;
}

double SliderPack::getBarValue (int index) const
{
    if (auto* s = getSlider (index))
        return s->getValue();

    auto* d = data.get();
    // Snapped to the range, so a bar without a slider reports the same value as it would with one.
    return barRange.snapToLegalValue (d != nullptr ? (double) sliderPackSafeValue (d->getValue (index)) : 0.0);
}

double SliderPack::setBarValue (int index, double value)
{
    if (auto* s = getSlider (index))
    {
        // The synchronous notification runs sliderValueChanged, which writes the data before this
        // line returns. The slider's own value is handed back because it may have been snapped or
        // limited.
        s->setValue (value, juce::sendNotificationSync);
        return s->getValue();
    }

    const auto v = barRange.snapToLegalValue (value);

    // As with a slider, an unchanged value is not written and sends no event.
    if (v != getBarValue (index))
        writeValue (index, v);

    return getBarValue (index);
}

// With callbackOnMouseUp the value is stored silently, and mouseUp sends a single event for the
// whole gesture.
void SliderPack::writeValue (int index, double value)
{
    if (auto* d = data.get())
        d->setValue (index, (float) value,
                     callbackOnMouseUp ? juce::dontSendNotification : juce::sendNotificationSync, true);
}

void SliderPack::updateSliders()
{
    auto* d = data.get();

    if (d == nullptr)
        return;

    for (int i = 0; i < sliders.size(); ++i)
    {
        const auto v = (double) sliderPackSafeValue (d->getValue (barOfSlider[i]));

        // Untouched bars are skipped, and no notification is sent, since the value came from the
        // data and must not be written back.
        if (sliders[i]->getValue() != v)
            sliders[i]->setValue (v, juce::dontSendNotification);
    }
}

void SliderPack::resized()
{
    // The layout runs even if the shown area is the same: when a pack inside a viewport grows, its
    // visible part may stay put while the bars move.
    layOutBars();
}

void SliderPack::moved()
{
    shownAreaMayHaveChanged();
}

void SliderPack::parentHierarchyChanged()
{
    // Put into a parent, the editor has its bars at once, for whatever paints
    // or asks before the message loop runs. Without a parent, and after a
    // change further up (a panel out of its viewport), it is often one step of
    // a move or of an interface's end, and what shows in between (all of it,
    // with nothing to cut it) is no place to make bars for: bars are dropped
    // at once, made only once the message loop runs again; a paint meanwhile
    // draws them without sliders.
    parentWatcher.watchParents();
    const auto* parent = getParentComponent();
    const bool newParent = parent != nullptr && parent != lastParent;
    lastParent = parent;
    const auto shown = getShownArea();

    if (shown == laidOutArea)
        return;

    if (newParent || shown.isEmpty() || laidOutArea.contains (shown))
    {
        layOutBars();
    }
    else if (! layoutPosted)
    {
        // The flag folds several changes into one posted call. It is cleared before the area is
        // checked, so that a later change can post again.
        layoutPosted = true;
        SafeAsyncCall::call<SliderPack> (this, [] (SliderPack& p)
        {
            p.layoutPosted = false;
            p.shownAreaMayHaveChanged();
        });
    }
}

int SliderPack::getSliderIndexForMouseEvent (const juce::MouseEvent& e) const
{
    const auto w = (double) juce::jmax (1, getWidth());
    const auto px = (double) e.getEventRelativeTo (const_cast<SliderPack*> (this)).position.x;

    // The bar drawn under the pixel column, found as the layout places it.
    if (usesBarWidths())
        return firstBarEndingAfter ((juce::int64) juce::jlimit (0.0, w - 1.0, std::floor (px)));

    // Limited to the last bar, not to 0.999 of the width: that cut off the
    // last thousandth, the last 65 bars of a pack of 65,536.
    const auto x = juce::jlimit (0.0, 1.0, px / w);
    // At the right edge x is 1, and with 10 bars the index 10 is limited to 9. Without bars the
    // result is 0, which mouseDown rejects because it is not below numBars.
    return juce::jmax (0, juce::jmin (numBars - 1, (int) (x * numBars)));
}

double SliderPack::valueForHeight (float y) const
{
    const auto h = (double) juce::jmax (1, getHeight());
    // The top gives the end of the range and the bottom its start: y = 25 in a height of 100 gives
    // 0.75 for a range of 0 to 1. The result is not yet snapped to the step.
    return barRange.convertFrom0to1 (juce::jlimit (0.0, 1.0, (h - (double) y) / h));
}

juce::String SliderPack::getValueText() const
{
    const auto step = data != nullptr ? data->getStepSize() : 0.01;
    // The step decides the number of decimals: 0.01 shows two, 1 shows none.
    const int decimals = juce::jmax (0, -juce::roundToInt (std::log10 (step)));
    return " #" + juce::String (currentlyDragged) + ": " + juce::String (currentlyDraggedValue, decimals) + suffix
           + " ";
}

//==============================================================================
void SliderPack::mouseMove (const juce::MouseEvent&)
{
    repaint();
}

void SliderPack::mouseExit (const juce::MouseEvent&)
{
    dragging = false;
    repaint();
}

void SliderPack::mouseDown (const juce::MouseEvent& e)
{
    if (! canEdit())
        return;

    const auto ev = e.getEventRelativeTo (this);

    if (e.mods.isRightButtonDown() || e.mods.isCommandDown())
    {
        const auto p = ev.getMouseDownPosition().toFloat();
        // The line starts with both ends at the press. No value changes until mouseUp applies the
        // finished line.
        rightClickLine = { p, p };
        repaint();
        return;
    }

    // mouseDrag tells the two gestures apart by this line, so an ordinary press has to clear it.
    rightClickLine = {};

    // A value stored without notification would leave the bar stale, and an equal bar value is no edit.
    updateSliders();

    const int index = getSliderIndexForMouseEvent (ev);
    data->setDisplayedIndex (index);

    if (! juce::isPositiveAndBelow (index, numBars))
        return;

    const auto value = valueForHeight (ev.position.y);
    dragging = true;
    currentlyDragged = index;
    currentlyDraggedValue = setBarValue (index, value);
    // The bar and value of this press are where mouseDrag starts filling in bars that a fast drag
    // jumps over.
    lastDragIndex = index;
    lastDragValue = (float) currentlyDraggedValue;
    repaint();
}

void SliderPack::mouseDrag (const juce::MouseEvent& e)
{
    if (! canEdit())
        return;

    auto ev = e.getEventRelativeTo (this);
    // A drag that leaves the editor goes on editing at its edge, with the value held at the end of
    // the range.
    const juce::Point<float> p (juce::jlimit (0.0f, (float) getWidth(), ev.position.x),
                                juce::jlimit (0.0f, (float) getHeight(), ev.position.y));

    // A line just begun has no length yet, so a start point away from the origin marks it as well.
    if (rightClickLine.getLength() > 0.0f || ! rightClickLine.getStart().isOrigin())
    {
        rightClickLine.setEnd (p);
        repaint();
        return;
    }

    if (numBars <= 0)
        return;

    const int index = juce::jlimit (0, numBars - 1, getSliderIndexForMouseEvent (ev.withNewPosition (p)));
    const auto dragged = setBarValue (index, valueForHeight (p.y));
    dragging = true;
    currentlyDragged = index;
    currentlyDraggedValue = dragged;
    repaint();

    // The mouse may skip bars between two events, so they get values on a straight line. From bar
    // 2 at 0.2 to bar 6 at 1.0, bars 2 to 5 get 0.2, 0.4, 0.6 and 0.8; bar 6 was set above. Ends
    // are swapped for a leftward drag so that the loop counts up.
    if (lastDragIndex >= 0 && std::abs (index - lastDragIndex) > 1)
    {
        const bool lastIsLower = lastDragIndex < index;
        const int i0 = lastIsLower ? lastDragIndex : index;
        const int i1 = lastIsLower ? index : lastDragIndex;
        const double v0 = lastIsLower ? (double) lastDragValue : currentlyDraggedValue;
        const double v1 = lastIsLower ? currentlyDraggedValue : (double) lastDragValue;

        for (int i = i0; i < i1; ++i)
        {
            const auto t = (double) (i - i0) / (double) (i1 - i0);
            setBarValue (i, v0 + t * (v1 - v0));
        }
    }

    lastDragIndex = index;
    lastDragValue = (float) currentlyDraggedValue;
}

void SliderPack::mouseUp (const juce::MouseEvent&)
{
    dragging = false;

    if (auto* d = data.get())
    {
        if (rightClickLine.getLength() > 0.0f)
        {
            // onEditToBeWritten has to run before the first write, while the data still holds the
            // old values; onEditPosted follows with the bars written.
            if (onEditToBeWritten)
                onEditToBeWritten();

            std::vector<std::pair<int, float>> written;
            const auto h = (float) getHeight();
            // The line may have been drawn from right to left, so its ends are ordered first.
            const auto lineStart = juce::jmin (rightClickLine.getStartX(), rightClickLine.getEndX());
            const auto lineEnd = juce::jmax (rightClickLine.getStartX(), rightClickLine.getEndX());

            // Only bars whose columns the line reaches can meet it.
            forEachBarIn ((int) std::floor (lineStart) - 1, (int) std::ceil (lineEnd) + 2, [&] (int i, int x, int width)
            {
                const auto cx = juce::Rectangle<float> ((float) x, 0.0f, (float) width, h).getCentreX();
                // A bar is set where the line crosses its centre column; touching its side is not
                // enough. The column reaches 1 pixel beyond top and bottom so that a line along an
                // edge still meets it.
                const juce::Line<float> centre (cx, -1.0f, cx, h + 1.0f);
                juce::Point<float> hit;

                if (rightClickLine.intersects (centre, hit))
                {
                    // Each value is stored silently and one event follows for the whole line. The
                    // value recorded is read back from the data, which may differ from the one
                    // passed in.
                    d->setValue (i, (float) valueForHeight (hit.y), juce::dontSendNotification, true);
                    written.emplace_back (i, d->getValue (i));
                }

                return true;
            });

            d->getUpdater().sendEvent (ComplexDataUIUpdaterBase::EventType::ContentEdit, -1,
                                       juce::sendNotificationAsync);
            rightClickLine = {};
            // The writes went past the sliders, so they are refreshed here without waiting for the
            // asynchronous event.
            updateSliders();

            if (onEditPosted)
                onEditPosted (written);
        }

        if (callbackOnMouseUp)
            d->getUpdater().sendEvent (ComplexDataUIUpdaterBase::EventType::ContentEdit, -1,
                                       juce::sendNotificationSync, true);
    }

    rightClickLine = {};
    repaint();
}

void SliderPack::mouseDoubleClick (const juce::MouseEvent& e)
{
    auto* d = data.get();

    if (! canEdit() || d == nullptr)
        return;

    if (onEditToBeWritten)
        onEditToBeWritten();

    std::vector<std::pair<int, float>> written;

    // Shift puts every bar back to defaultValue; otherwise this goes for one bar, found from the
    // click's share of the width. The two callbacks enclose the writes as they do in mouseUp.
    if (e.mods.isShiftDown())
    {
        for (int i = 0; i < d->getNumSliders(); ++i)
        {
            d->setValue (i, (float) defaultValue, juce::sendNotificationAsync);
            written.emplace_back (i, d->getValue (i));
        }
    }
    else
    {
        const auto x = juce::roundToInt (e.getEventRelativeTo (this).position.x);
        const int index = (int) ((double) d->getNumSliders() * x / juce::jmax (1, getWidth()));
        d->setValue (index, (float) defaultValue, juce::sendNotificationAsync);

        // The value is read back and reported just for an index inside the pack.
        if (juce::isPositiveAndBelow (index, d->getNumSliders()))
            written.emplace_back (index, d->getValue (index));
    }

    updateSliders();

    if (onEditPosted)
        onEditPosted (written);
}

void SliderPack::paint (juce::Graphics& g)
{
    getPackLookAndFeel().drawSliderPackBackground (g, *this);
    paintBarsWithoutSliders (g);
}

// One spare slider, never added as a child, is given each bar's size and value in turn and painted
// at that bar's place. It is made on first need and kept for later paints.
void SliderPack::paintBarsWithoutSliders (juce::Graphics& g)
{
    auto* d = data.get();
    const auto clip = g.getClipBounds();

    // What shows has its sliders; only an image of more (the whole content
    // while a window cuts it, a snapshot) reaches bars without one. The work
    // follows the clip, as the sliders' would.
    if (d == nullptr || laidOutArea.contains (clip))
        return;

    const int h = getHeight();
    bool painterReady = false;

    forEachBarIn (clip.getX(), clip.getRight(), [&] (int index, int x, int width)
    {
        if (width <= 0 || getSlider (index) != nullptr)
            return true;

        if (barPainter == nullptr)
            barPainter = std::make_unique<juce::Slider> (juce::Slider::LinearBarVertical, juce::Slider::NoTextBox);

        auto& s = *barPainter;

        // Set up once per paint, and not at all if every bar in the clip has its own slider or no
        // width.
        if (! painterReady)
        {
            painterReady = true;
            s.setLookAndFeel (&getLookAndFeel());
            styleBarSlider (s);
            s.setEnabled (isEnabled());
            s.setRange (barRange.start, barRange.end, barRange.interval);
        }

        s.setSize (width, h);
        s.setValue ((double) sliderPackSafeValue (d->getValue (index)), juce::dontSendNotification);

        // Origin and clip return to their former state after each bar. The clip is needed because
        // this slider is no child: drawLinearSlider fills the whole clip and draws one pixel past
        // the right edge.
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (x, 0);
        g.reduceClipRegion (0, 0, width, h);
        s.paint (g);
        return true;
    });

    // Held only while it paints: a look-and-feel may go while it is not in use.
    if (painterReady)
        barPainter->setLookAndFeel (nullptr);
}

void SliderPack::paintOverChildren (juce::Graphics& g)
{
    auto* d = data.get();

    // The levels are read by bar index, so nothing is drawn while their number differs from that
    // of the bars.
    if (d == nullptr || displayAlphas.size() != numBars)
        return;

    auto& laf = getPackLookAndFeel();

    if (isTimerRunning() && d->isFlashActive())
    {
        const auto h = getHeight();
        const auto clip = g.getClipBounds();

        forEachBarIn (clip.getX(), clip.getRight(), [&] (int i, int x, int width)
        {
            const auto level = displayAlphas[i];

            if (level <= 0.0f)
                return true;

            const auto v = getBarValue (i);
            int pos;

            if (auto* s = getSlider (i))
            {
                pos = (int) s->getPositionOfValue (v);
            }
            else
            {
                // Where a bar's slider, as high as the editor, puts the value.
                const auto p = v < barRange.start ? 0.0 : (v > barRange.end ? 1.0 : barRange.convertTo0to1 (v));
                // Computed by hand for a bar without a slider: a value of 0.75 in a range of 0 to
                // 1 at a height of 80 gives 20.
                pos = (int) (float) ((1.0 - p) * h);
            }

            juce::Rectangle<int> area;

            // A negative value is covered from the middle: -0.5 in a range of -1 to 1 at a height
            // of 100 has pos 75, so the overlay covers 50 to 75. Other values are covered from pos
            // down to the bottom.
            if (v < 0.0)
                area = { x, juce::jmin (pos, h / 2), width, std::abs (h / 2 - pos) };
            else
                area = { x, pos, width, h - pos };

            laf.drawSliderPackFlashOverlay (g, *this, i, area, level);
            return true;
        });
    }

    // While a line is being drawn it takes the place of the value text.
    if (rightClickLine.getLength() > 0.0f)
    {
        laf.drawSliderPackRightClickLine (g, *this, rightClickLine);
        return;
    }

    if (dragging && d->isValueOverlayShown())
        laf.drawSliderPackTextPopup (g, *this, getValueText());
}

//==============================================================================
void SliderPack::sliderAmountChanged (SliderPackData*)
{
    // Rebuilt on the next tick of the message thread's timer, never here.
    rebuildPending = true;

    // The pending flag is set before the timer starts, so the first tick finds it; from another
    // thread just the start is posted.
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        startTimer (30);
    else
        SafeAsyncCall::call<SliderPack> (this, [] (SliderPack& p) { p.startTimer (30); });
}

void SliderPack::sliderPackChanged (SliderPackData*, int)
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        updateSliders();
        return;
    }

    // Audio and script threads never touch the bars: one posted refresh per burst.
    if (! refreshPosted.exchange (true))
    {
        SafeAsyncCall::call<SliderPack> (this, [] (SliderPack& p)
        {
            // The flag is cleared before the values are read. A change that arrives during the
            // refresh then posts a new one and is not lost.
            p.refreshPosted = false;
            p.updateSliders();
        });
    }
}

void SliderPack::displayedIndexChanged (SliderPackData*, int index)
{
    SafeAsyncCall::call<SliderPack> (this, [index] (SliderPack& p)
    {
        p.updateSliders();

        // A repeated index does not start a new flash. Negative indices are remembered too, so the
        // sequence 3, -1, 3 flashes bar 3 twice.
        if (index == p.lastDisplayedIndex)
            return;

        p.lastDisplayedIndex = index;

        if (index < 0)
            return;

        if (index < p.displayAlphas.size())
            p.displayAlphas.set (index, 0.4f);
        else
            p.displayAlphas.add (0.4f);

        p.startTimer (30);
    });
}

void SliderPack::timerCallback()
{
    auto* d = data.get();

    if (d == nullptr)
        return;

    if (rebuildPending)
    {
        // The rebuild sets all flash levels to 0, so a flash in progress ends with it.
        rebuildSliders();
        rebuildPending = false;
        stopTimer();
    }

    if (! d->isFlashActive())
        return;

    bool anyLowered = false;

    for (auto& level : displayAlphas)
    {
        if (level > 0.0f)
        {
            level -= 0.05f;

            // Float steps of 0.05 leave crumbs: the eighth tick from 0.4 ends the flash.
            if (level < 1.0e-3f)
                level = 0.0f;

            anyLowered = true;
        }
    }

    // The tick that brings the last level to 0 still repaints, which removes the overlay; the next
    // one lowers nothing and stops the timer.
    if (anyLowered)
    {
        if (! isTimerRunning())
            startTimer (30);

        repaint();
    }
    else
    {
        stopTimer();
    }
}

void SliderPack::sliderValueChanged (juce::Slider* s)
{
    const int i = sliders.indexOf (s);
    // A slider's position in the array is not its bar, because just the shown bars have sliders;
    // barOfSlider gives the index to write to.
    writeValue (i >= 0 ? barOfSlider[i] : -1, s->getValue());
}

} // namespace taiv
