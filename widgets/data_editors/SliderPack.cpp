#include "widgets/data_editors/SliderPack.h"

#include "core/ids/Typefaces.h"

#include <cmath>

namespace taiv
{

namespace
{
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
        const auto p = (float) ((-value - minimum) / range);
        top = juce::jmin (p, 0.5f) * (float) height;
        barHeight = std::abs (0.5f - p) * (float) height;
    }
    else
    {
        const auto p = range > 0.0 ? (float) std::pow ((value - minimum) / range, s.getSkewFactor()) : 0.0f;
        top = (1.0f - p) * (float) height;
        barHeight = (float) height - top;
    }

    const auto thumb = s.findColour (juce::Slider::thumbColourId);
    const auto c1 = s.isEnabled() ? thumb : thumb.withMultipliedAlpha (0.4f);
    const auto c2 = (s.isEnabled() ? thumb : thumb.withMultipliedAlpha (0.3f)).withMultipliedSaturation (0.9f);
    const juce::Rectangle<float> bar (0.0f, top, (float) width + 1.0f, barHeight + 1.0f);

    g.setGradientFill (juce::ColourGradient (c1, 0.0f, 0.0f, c2, 0.0f, (float) height, false));
    g.fillRect (bar);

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

    setSpecialLookAndFeel (new SliderLookAndFeel(), true);

    if (d == nullptr)
    {
        fallbackData->setNumSliders (128);
        d = fallbackData.get();
    }

    setSliderPackData (d);
    setRepaintsOnMouseActivity (true);
    rebuildSliders();
}

SliderPack::~SliderPack()
{
    stopTimer();

    if (auto* d = data.get())
        d->getUpdater().removeEventListener (this);

    sliders.clear();
    setLookAndFeel (nullptr);
}

SliderPack::LookAndFeelMethods& SliderPack::getPackLookAndFeel()
{
    if (auto* m = dynamic_cast<LookAndFeelMethods*> (getSpecialLookAndFeel()))
        return *m;

    // The owned default is always set at construction; this only serves a null special one.
    static LookAndFeelMethods fallbackMethods;
    return fallbackMethods;
}

void SliderPack::setSliderPackData (SliderPackData* d)
{
    if (d == data.get())
        return;

    if (auto* old = data.get())
        old->getUpdater().removeEventListener (this);

    data = d;
    rebuildPending = true;
    startTimer (30);
    setListenedPack (d);

    if (d != nullptr)
        d->getUpdater().addEventListener (this);
}

void SliderPack::setComplexDataUIBase (ComplexDataUIBase* newData)
{
    if (auto* d = dynamic_cast<SliderPackData*> (newData))
        setSliderPackData (d);
}

void SliderPack::setSpecialLookAndFeel (juce::LookAndFeel* l, bool shouldOwn)
{
    EditorBase::setSpecialLookAndFeel (l, shouldOwn);
    sliders.clear();
    rebuildSliders();
}

void SliderPack::setSliderWidths (const juce::Array<juce::var>& widths)
{
    sliderWidths = widths;
    resized();
}

bool SliderPack::canEdit() const
{
    return isEnabled() && data != nullptr;
}

void SliderPack::recolourSliders()
{
    for (auto* s : sliders)
    {
        s->setColour (juce::Slider::backgroundColourId, findColour (juce::Slider::backgroundColourId));
        s->setColour (juce::Slider::thumbColourId, findColour (juce::Slider::thumbColourId));
        s->setColour (juce::Slider::trackColourId, findColour (juce::Slider::trackColourId));
    }
}

void SliderPack::setBarRange (juce::Slider& bar, juce::Range<double> range, double stepSize)
{
    auto start = range.getStart(), end = range.getEnd();

    if (! (end > start))
    {
        end = start + 1.0;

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

    bar.setRange (start, end, std::isfinite (stepSize) ? juce::jmax (0.0, stepSize) : 0.0);
}

void SliderPack::rebuildSliders()
{
    auto* d = data.get();

    if (d == nullptr)
        return;

    const int numValues = d->getNumSliders();

    displayAlphas.clearQuick();
    displayAlphas.insertMultiple (0, 0.0f, numValues);

    while (sliders.size() > numValues)
        sliders.removeLast();

    while (sliders.size() < numValues)
    {
        // Made in its style without a text box: a slider made with the
        // default one builds a text box first, only to drop it.
        auto* s = new juce::Slider (juce::Slider::LinearBarVertical, juce::Slider::NoTextBox);
        s->setName (juce::String (sliders.size()));
        s->setInterceptsMouseClicks (false, false);
        s->addListener (this);
        s->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        s->setColour (juce::Slider::backgroundColourId, findColour (juce::Slider::backgroundColourId));
        s->setColour (juce::Slider::thumbColourId, findColour (juce::Slider::thumbColourId));
        s->setColour (juce::Slider::trackColourId, findColour (juce::Slider::trackColourId));
        s->setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
        addAndMakeVisible (s);
        sliders.add (s);
    }

    const auto range = d->getRange();

    for (auto* s : sliders)
        setBarRange (*s, range, d->getStepSize());

    updateSliders();

    if (getWidth() > 0)
        resized();
}

void SliderPack::updateSliders()
{
    auto* d = data.get();

    if (d == nullptr)
        return;

    for (int i = 0; i < sliders.size(); ++i)
    {
        const auto v = (double) sliderPackSafeValue (d->getValue (i));

        if (sliders[i]->getValue() != v)
            sliders[i]->setValue (v, juce::dontSendNotification);
    }
}

void SliderPack::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    if (sliders.isEmpty())
        return;

    if (sliderWidths.size() == sliders.size() + 1)
    {
        int x = 0;

        for (int i = 0; i < sliders.size(); ++i)
        {
            auto sw = juce::roundToInt (((double) sliderWidths[i + 1] - (double) sliderWidths[i]) * w);

            if (sw <= 4)
                sw = 5;

            sliders[i]->setBounds (x, 0, sw, h);
            x += sw;
        }

        return;
    }

    const float step = (float) w / (float) sliders.size();
    float d = 0.0f;

    for (auto* s : sliders)
    {
        const auto x = std::floor (d);
        s->setBounds ((int) x, 0, (int) std::floor ((d - x) + step) - 1, h);
        d += step;
    }
}

int SliderPack::getSliderIndexForMouseEvent (const juce::MouseEvent& e) const
{
    const auto w = (float) juce::jmax (1, getWidth());
    const auto x = juce::jlimit (0.0f, 0.999f, e.getEventRelativeTo (const_cast<SliderPack*> (this)).position.x / w);

    if (sliderWidths.size() != sliders.size() + 1 || sliderWidths.isEmpty())
        return (int) (x * (float) sliders.size());

    for (int i = 0; i + 1 < sliderWidths.size(); ++i)
        if ((double) sliderWidths[i + 1] >= (double) x)
            return i;

    return 0;
}

double SliderPack::valueForHeight (juce::Slider& s, float y) const
{
    const auto h = (double) juce::jmax (1, getHeight());
    return s.proportionOfLengthToValue (juce::jlimit (0.0, 1.0, (h - (double) y) / h));
}

juce::String SliderPack::getValueText() const
{
    const auto step = data != nullptr ? data->getStepSize() : 0.01;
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
        rightClickLine = { p, p };
        repaint();
        return;
    }

    rightClickLine = {};

    // A value stored without notification would leave the bar stale, and an equal bar value is no edit.
    updateSliders();

    const int index = getSliderIndexForMouseEvent (ev);
    data->setDisplayedIndex (index);

    auto* s = sliders[index];

    if (s == nullptr)
        return;

    const auto value = valueForHeight (*s, ev.position.y);
    dragging = true;
    currentlyDragged = index;
    s->setValue (value, juce::sendNotificationSync);
    currentlyDraggedValue = s->getValue();
    lastDragIndex = index;
    lastDragValue = (float) currentlyDraggedValue;
    repaint();
}

void SliderPack::mouseDrag (const juce::MouseEvent& e)
{
    if (! canEdit())
        return;

    auto ev = e.getEventRelativeTo (this);
    const juce::Point<float> p (juce::jlimit (0.0f, (float) getWidth(), ev.position.x),
                                juce::jlimit (0.0f, (float) getHeight(), ev.position.y));

    if (rightClickLine.getLength() > 0.0f || ! rightClickLine.getStart().isOrigin())
    {
        rightClickLine.setEnd (p);
        repaint();
        return;
    }

    if (sliders.isEmpty())
        return;

    const int index = juce::jlimit (0, sliders.size() - 1, getSliderIndexForMouseEvent (ev.withNewPosition (p)));
    auto* s = sliders[index];
    s->setValue (valueForHeight (*s, p.y), juce::sendNotificationSync);
    dragging = true;
    currentlyDragged = index;
    currentlyDraggedValue = s->getValue();
    repaint();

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

            if (auto* between = sliders[i])
                between->setValue (v0 + t * (v1 - v0), juce::sendNotificationSync);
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
            const auto h = (float) getHeight();

            for (int i = 0; i < sliders.size(); ++i)
            {
                const auto b = sliders[i]->getBounds().toFloat().withY (0.0f).withHeight (h);
                const auto cx = b.getCentreX();
                const juce::Line<float> centre (cx, -1.0f, cx, h + 1.0f);
                juce::Point<float> hit;

                if (! rightClickLine.intersects (centre, hit))
                    continue;

                const auto value = valueForHeight (*sliders[i], hit.y);
                d->setValue (i, (float) value, juce::dontSendNotification, true);
            }

            d->getUpdater().sendEvent (ComplexDataUIUpdaterBase::EventType::ContentEdit, -1,
                                       juce::sendNotificationAsync);
            rightClickLine = {};
            updateSliders();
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

    if (e.mods.isShiftDown())
    {
        for (int i = 0; i < d->getNumSliders(); ++i)
            d->setValue (i, (float) defaultValue, juce::sendNotificationAsync);
    }
    else
    {
        const auto x = juce::roundToInt (e.getEventRelativeTo (this).position.x);
        const int index = (int) ((double) d->getNumSliders() * x / juce::jmax (1, getWidth()));
        d->setValue (index, (float) defaultValue, juce::sendNotificationAsync);
    }

    updateSliders();
}

void SliderPack::paint (juce::Graphics& g)
{
    getPackLookAndFeel().drawSliderPackBackground (g, *this);
}

void SliderPack::paintOverChildren (juce::Graphics& g)
{
    auto* d = data.get();

    if (d == nullptr || displayAlphas.size() != sliders.size())
        return;

    auto& laf = getPackLookAndFeel();

    if (isTimerRunning() && d->isFlashActive())
    {
        const auto h = getHeight();

        for (int i = 0; i < sliders.size(); ++i)
        {
            const auto level = displayAlphas[i];

            if (level <= 0.0f)
                continue;

            auto* s = sliders[i];
            const auto v = s->getValue();
            const auto pos = (int) s->getPositionOfValue (v);
            juce::Rectangle<int> area;

            if (v < 0.0)
                area = { s->getX(), juce::jmin (pos, h / 2), s->getWidth(), std::abs (h / 2 - pos) };
            else
                area = { s->getX(), pos, s->getWidth(), h - pos };

            laf.drawSliderPackFlashOverlay (g, *this, i, area, level);
        }
    }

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
    const int index = sliders.indexOf (s);

    if (auto* d = data.get())
        d->setValue (index, (float) s->getValue(),
                     callbackOnMouseUp ? juce::dontSendNotification : juce::sendNotificationSync, true);
}

} // namespace taiv
