/*
 * Turns mouse gestures on a response graph into band attributes of an EQ and mirrors the EQ's
 * state back into handles, curves and a spectrum. Drags and wheel moves write through
 * setBandAttribute, whose change message leads to changeListenerCallback, which refreshes the
 * enabled flags, rebuilds the handles when the band count differs and moves them. A selected band
 * blocks that unforced move, so a handle being dragged is not pulled away from the mouse. The
 * timer separately copies coefficients into the graph and repaints the curves and the spectrum.
 * Handle, graph filter and EQ band share one index, which rebuildBandComponents keeps aligned.
 */
#include "widgets/data_editors/FilterDragOverlay.h"

#include "core/MainControllerBase.h"
#include "core/dialogs/DialogService.h"
#include "core/util/CheckedNumber.h"
#include "data/SimpleRingBuffer.h"

#include <cmath>

namespace taiv
{

namespace
{
constexpr float eqOverlayLowFreq = 20.0f;
constexpr float eqOverlayHighFreq = 20000.0f;
// The gain axis spans this many decibels above and below zero.
constexpr double eqOverlayGainRange = 24.0;
} // namespace

//==============================================================================
FilterDragOverlay::FFTDisplay::FFTDisplay (FilterDragOverlay& o) : overlay (o)
{
    setColour (RingBufferComponentBase::fillColour, juce::Colours::white.withAlpha ((juce::uint8) 0x99));
}

// Paints nothing without an EQ, while it is bypassed or while its analyser buffer is inactive,
// leaving the overlay's background visible.
void FilterDragOverlay::FFTDisplay::paint (juce::Graphics& g)
{
    auto* eq = overlay.getEq();

    if (eq == nullptr || eq->isBypassed())
        return;

    auto* buffer = eq->getDisplayBuffer (0);

    if (buffer != nullptr && buffer->isActive())
        paintSpectrum (g);
}

double FilterDragOverlay::FFTDisplay::getDisplaySampleRate() const
{
    auto* eq = overlay.getEq();
    return eq != nullptr ? eq->getBandSampleRate() : 44100.0;
}

juce::Colour FilterDragOverlay::FFTDisplay::getDisplayColour (int colourId) const
{
    switch (colourId)
    {
        case RingBufferComponentBase::bgColour:   return juce::Colours::transparentBlack;
        case RingBufferComponentBase::fillColour: return findColour (RingBufferComponentBase::fillColour);
        case RingBufferComponentBase::lineColour: return juce::Colours::white.withAlpha ((juce::uint8) 0x33);
        default:                                  return juce::Colour (0xff0000ff);
    }
}

//==============================================================================
FilterDragOverlay::FilterDragComponent::FilterDragComponent (FilterDragOverlay& p, int bandIndex)
    : index (bandIndex), constrainer (&p.constrainer), parent (p)
{
    setSize (handleSize, handleSize);
}

void FilterDragOverlay::FilterDragComponent::setSelected (bool shouldBeSelected)
{
    selected = shouldBeSelected;
    repaint();
}

void FilterDragOverlay::FilterDragComponent::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() || e.mods.isCommandDown())
    {
        parent.showMenu (index);
        return;
    }

    // Selecting before the drag starts makes updatePositions (false) leave the handles alone until
    // mouseUp clears the selection.
    parent.selectBand (index);
    dragger.startDraggingComponent (this, e);
}

void FilterDragOverlay::FilterDragComponent::mouseDrag (const juce::MouseEvent& e)
{
    // A drag can arrive without a mouseDown on this handle: the overlay's mouseDrag forwards the
    // rest of a press that began on the overlay itself. The dragger is therefore started on the
    // first drag event.
    if (! dragging)
    {
        dragger.startDraggingComponent (this, e);
        dragging = true;
    }

    dragger.dragComponent (this, e, constrainer);

    // The centre of the handle marks the band's value, matching updatePositions, which subtracts
    // half the handle size when placing it.
    const auto cx = (float) (getX() + getWidth() / 2);
    const auto cy = (float) (getY() + getHeight() / 2);

    // getFrequencyForX does not clamp, and the handle's centre can lie slightly outside the 20 Hz
    // to 20 kHz span, in the 2.5 pixel inset at either side of the graph.
    const auto frequency = juce::jlimit (20.0, 20000.0, parent.getFrequencyForX (cx));
    parent.setBandAttribute (index, CurveEq::Freq, (float) frequency);
    parent.setBandAttribute (index, CurveEq::Gain, (float) parent.getGainForY (cy));
}

void FilterDragOverlay::FilterDragComponent::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    parent.selectBand (-1);
}

void FilterDragOverlay::FilterDragComponent::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& d)
{
    auto* eq = parent.getEq();

    if (eq == nullptr || ! juce::isPositiveAndBelow (index, eq->getNumFilterBands()))
        return;

    auto q = (double) eq->getAttribute (index * CurveEq::BandOffset + CurveEq::Q);
    // Steps are ratios rather than fixed amounts, so a step up and a step down cancel out: 1.0
    // becomes 1.3 and then 1.0 again, unless a limit of 0.1 or 8 cuts in. The size of the wheel
    // movement is not used.
    q = d.deltaY > 0.0f ? juce::jmin (8.0, q * 1.3) : juce::jmax (0.1, q / 1.3);
    parent.setBandAttribute (index, CurveEq::Q, (float) q);
}

void FilterDragOverlay::FilterDragComponent::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().reduced (6).toFloat();
    const auto c = parent.findColour (dragComponentColour);

    const auto r = c.getFloatRed(), gr = c.getFloatGreen(), b = c.getFloatBlue();
    // A weighted brightness whose factors add up to 1, so white gives 1 and black 0. A light
    // handle colour gets a dark backing and a dark one a light backing, which keeps the number
    // readable.
    const auto brightness = std::sqrt (0.241f * r * r + 0.691f * gr * gr + 0.068f * b * b);

    g.setColour ((brightness >= 0.5f ? juce::Colours::black : juce::Colours::white).withAlpha ((juce::uint8) 0x4c));
    g.fillRoundedRectangle (area, 3.0f);

    auto* eq = parent.getEq();

    // The handle may still exist when its band is gone; it then shows just its backing.
    if (eq == nullptr || ! juce::isPositiveAndBelow (index, eq->getNumFilterBands()))
        return;

    const bool enabled = eq->getAttribute (index * CurveEq::BandOffset + CurveEq::Enabled) >= 0.5f;
    g.setColour (c.withAlpha ((juce::uint8) (enabled ? 0xff : 0x4c)));
    g.drawRoundedRectangle (area, 3.0f, selected ? 2.0f : 1.0f);
    g.setFont (parent.getFont());
    g.drawText (juce::String (index), getLocalBounds(), juce::Justification::centred);
}

//==============================================================================
FilterDragOverlay::FilterDragOverlay (CurveEq* e)
    : eq (e),
      fftDisplay (*this),
      filterGraph (e != nullptr ? e->getNumFilterBands() : 0)
{
    setLookAndFeel (&popupLookAndFeel);

    // A null EQ is accepted: the overlay then has no bands and no spectrum data, and the handlers
    // check for it.
    if (eq != nullptr)
        fftDisplay.setComplexDataUIBase (eq->getDisplayBuffer (0));

    // The spectrum borrows the graph's frequency mapping. Peaks line up with the curve because
    // resized also gives both components the same bounds.
    fftDisplay.freqToXFunction = [this] (float f) { return filterGraph.freqToX (f); };

    addAndMakeVisible (fftDisplay);
    addAndMakeVisible (filterGraph);
    filterGraph.setOpaque (false);
    filterGraph.setColour (FilterGraph::bgColour, juce::Colours::transparentBlack);
    // Graph and spectrum cover most of the overlay, so they must let the mouse through for clicks
    // to reach the overlay and add bands.
    filterGraph.setInterceptsMouseClicks (false, false);
    fftDisplay.setInterceptsMouseClicks (false, false);

    setColour (bgColour, juce::Colours::transparentBlack);
    setColour (dragComponentColour, juce::Colours::white);

    // Runs after the graph was added, so the handles lie on top of it.
    rebuildBandComponents();

    if (eq != nullptr)
    {
        // The rebuild above still used the default rate of 44100; this loop gives the filters the
        // EQ's own rate.
        sampleRate = eq->getBandSampleRate();

        for (int i = 0; i < filterGraph.getNumFilters() && i < eq->getNumFilterBands(); ++i)
        {
            auto* info = filterGraph.getFilterInfo (i);
            info->setCoefficients (eq->getCoefficients (i));
            info->sampleRate = sampleRate;
        }
    }

    // Forced, because the rebuild leaves a band selected and an unforced update would return
    // early.
    updatePositions (true);
    startTimer (50);

    if (eq != nullptr)
        eq->addChangeListener (this);
}

FilterDragOverlay::~FilterDragOverlay()
{
    // The timer and the listener go first, so neither can call into a half-destroyed overlay.
    // Removing the listener uses the EQ, which must still be alive here.
    stopTimer();

    if (eq != nullptr)
        eq->removeChangeListener (this);

    dragComponents.clear();
    // The look-and-feel is a member and is destroyed before the Component base, so the component
    // must let go of it first.
    setLookAndFeel (nullptr);
}

//==============================================================================
double FilterDragOverlay::getFrequencyForX (float x) const
{
    const auto gw = (double) filterGraph.getWidth();
    return eqOverlayLowFreq * std::pow ((double) eqOverlayHighFreq / eqOverlayLowFreq, ((double) x - offset - 2.5) / (gw - 5.0));
}

float FilterDragOverlay::getXForFrequency (double frequency) const
{
    return filterGraph.freqToX ((float) frequency) + (float) offset;
}

// Maps y linearly from +24 dB at the graph's top to -24 dB at its bottom; positions beyond either
// edge get that edge's value, and a graph without height gives 0. With a height of 200 and a
// margin of 12, y = 62 is a quarter of the way down: 0.25 * -48 + 24 = 12 dB.
double FilterDragOverlay::getGainForY (float y) const
{
    const auto gh = (double) filterGraph.getHeight();

    if (gh <= 0.0)
        return 0.0;

    const auto c = ((double) y - offset) / gh;

    if (c < 0.0)
        return eqOverlayGainRange;

    return juce::jlimit (0.0, 1.0, c) * -2.0 * eqOverlayGainRange + eqOverlayGainRange;
}

// The inverse of getGainForY, cut to whole pixels: 12 dB gives 12 / -48 + 0.5 = 0.25, which is y =
// 50 + 12 = 62 at a height of 200.
float FilterDragOverlay::getYForGain (double gainInDecibels) const
{
    const auto gh = (double) filterGraph.getHeight();
    // A band's gain may be set by a script: one that is not a number sits in the middle.
    const auto proportion = checkedFloat<double> (gainInDecibels / (-2.0 * eqOverlayGainRange) + 0.5, 0.5, 0.0, 1.0);
    return (float) ((int) (gh * proportion) + offset);
}

//==============================================================================
void FilterDragOverlay::paint (juce::Graphics& g)
{
    g.fillAll (findColour (bgColour));
}

void FilterDragOverlay::resized()
{
    // Demanding the full handle size on screen at every side keeps handles wholly inside the
    // overlay. Their centres then stop 12 pixels from the border, which is the margin, so they can
    // reach the graph's edges but not leave it. A change of handle size or margin has to keep this
    // match.
    constrainer.setMinimumOnscreenAmounts (handleSize, handleSize, handleSize, handleSize);

    const juce::Rectangle<int> area (offset, offset, juce::jmax (getWidth() - 2 * offset, 0), juce::jmax (getHeight() - 2 * offset, 0));
    fftDisplay.setBounds (area);
    filterGraph.setBounds (area);
    updatePositions (true);
}

void FilterDragOverlay::mouseMove (const juce::MouseEvent& e)
{
    const auto gain = getGainForY ((float) e.position.y);
    const auto frequency = getFrequencyForX ((float) e.position.x);
    setTooltip (juce::String (gain, 1) + " dB / " + juce::String ((int) frequency) + " Hz");
}

void FilterDragOverlay::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() || e.mods.isCommandDown())
    {
        showMenu (-1);
        return;
    }

    // No handle is made here; changeListenerCallback has them rebuilt once it finds a different
    // band count.
    if (eq != nullptr)
        eq->addFilterBand (getFrequencyForX (e.position.x), getGainForY (e.position.y));
}

void FilterDragOverlay::mouseDrag (const juce::MouseEvent& e)
{
    // Continues a press that began on the overlay by moving the selected handle, with the event
    // converted to its coordinates. With nothing selected, index -1 yields null and the drag is
    // ignored.
    if (auto* h = dragComponents[selectedIndex])
        h->mouseDrag (e.getEventRelativeTo (h));
}

void FilterDragOverlay::mouseUp (const juce::MouseEvent&)
{
    selectBand (-1);
}

//==============================================================================
void FilterDragOverlay::changeListenerCallback (SafeChangeBroadcaster*)
{
    if (eq == nullptr)
        return;

    numFilters = eq->getNumFilterBands();

    // Runs before the rebuild, so the graph may still hold fewer filters than the EQ has bands;
    // the null check covers those.
    for (int i = 0; i < numFilters; ++i)
        if (auto* info = filterGraph.getFilterInfo (i))
            info->enabled = eq->getAttribute (i * CurveEq::BandOffset + CurveEq::Enabled) >= 0.5f;

    filterGraph.repaint();
    rebuildBandComponents();
    // Unforced, so that messages caused by a drag do not reposition the handles while it goes on.
    updatePositions (false);
}

void FilterDragOverlay::timerCallback()
{
    if (eq == nullptr)
        return;

    for (int i = 0; i < eq->getNumFilterBands(); ++i)
    {
        if (auto* info = filterGraph.getFilterInfo (i))
        {
            // The flag is kept across setCoefficients, so the shown switch state stays as the
            // change callback or a rebuild last set it.
            const auto enabled = info->enabled;
            info->setCoefficients (eq->getCoefficients (i));
            info->enabled = enabled;
            info->sampleRate = eq->getBandSampleRate();
            sampleRate = info->sampleRate;
        }
    }

    filterGraph.repaint();
    fftDisplay.repaint();
}

//==============================================================================
void FilterDragOverlay::rebuildBandComponents()
{
    const auto numBands = eq != nullptr ? eq->getNumFilterBands() : 0;

    // Unchanged counts keep the existing handles, and with them any drag in progress. Both counts
    // must match, since handle i and graph filter i stand for band i.
    if (numBands == dragComponents.size() && numBands == filterGraph.getNumFilters())
        return;

    filterGraph.removeAllFilters();
    dragComponents.clear();
    // The old index may now mean another band, or none.
    selectedIndex = -1;

    for (int i = 0; i < numBands; ++i)
    {
        filterGraph.addFilter();

        if (auto* info = filterGraph.getFilterInfo (i))
        {
            info->setCoefficients (eq->getCoefficients (i));
            info->sampleRate = sampleRate;
            info->enabled = eq->getAttribute (i * CurveEq::BandOffset + CurveEq::Enabled) >= 0.5f;
        }

        auto* h = new FilterDragComponent (*this, i);
        addAndMakeVisible (h);
        dragComponents.add (h);
        // The loop ends with the highest band selected, which is the handle the overlay's
        // mouseDrag goes on to move. Listeners hear bandSelected for each band along the way.
        selectBand (i);
    }

    updatePositions (true);

    if (numBands == 0)
        filterGraph.repaint();
}

void FilterDragOverlay::updatePositions (bool forceUpdate)
{
    // One selected band holds back all handles, not just its own.
    if (! forceUpdate && selectedIndex != -1)
        return;

    for (int i = 0; i < dragComponents.size(); ++i)
    {
        float x = 0.0f, y = 0.0f;

        if (eq != nullptr && i < eq->getNumFilterBands())
        {
            x = getXForFrequency (eq->getAttribute (i * CurveEq::BandOffset + CurveEq::Freq));
            y = getYForGain (eq->getAttribute (i * CurveEq::BandOffset + CurveEq::Gain));
        }

        // Centres the handle on the value: x = 314.5 is cut to 314, and the left edge lands at
        // 302.
        dragComponents[i]->setBounds ((int) x - handleSize / 2, (int) y - handleSize / 2, handleSize, handleSize);
    }
}

void FilterDragOverlay::selectBand (int index)
{
    selectedIndex = index;

    for (auto* h : dragComponents)
        h->setSelected (h->getBandIndex() == index);

    // Clearing the selection updates the handles but is not reported to listeners.
    if (index == -1)
        return;

    for (auto& l : bandListeners)
        if (auto* listener = l.get())
            listener->bandSelected (index);
}

//==============================================================================
juce::StringArray FilterDragOverlay::getTypeNames()
{
    // The order matters: addPopupMenuItems and popupMenuAction use a name's position as the value
    // of the band's Type attribute.
    return { "Low Pass", "High Pass", "Low Shelf", "High Shelf", "Peak" };
}

juce::String FilterDragOverlay::getTypeKey (const juce::String& typeName)
{
    // The file-name-safe form the documentation links use: lower case, blanks as dashes.
    return typeName.trim().toLowerCase().replaceCharacter (' ', '-').retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789-_.");
}

juce::Path FilterDragOverlay::createTypeIcon (const juce::String& key)
{
    juce::Path p;

    if (key == "low-pass")
    {
        p.startNewSubPath (0.0f, 4.0f);
        p.lineTo (6.0f, 4.0f);
        p.quadraticTo (8.0f, 4.0f, 10.0f, 10.0f);
    }
    else if (key == "high-pass")
    {
        p.startNewSubPath (0.0f, 10.0f);
        p.quadraticTo (2.0f, 4.0f, 4.0f, 4.0f);
        p.lineTo (10.0f, 4.0f);
    }
    else if (key == "low-shelf")
    {
        p.startNewSubPath (0.0f, 2.0f);
        p.lineTo (3.0f, 2.0f);
        p.cubicTo (5.0f, 2.0f, 5.0f, 6.0f, 7.0f, 6.0f);
        p.lineTo (10.0f, 6.0f);
    }
    else if (key == "high-shelf")
    {
        p.startNewSubPath (0.0f, 6.0f);
        p.lineTo (3.0f, 6.0f);
        p.cubicTo (5.0f, 6.0f, 5.0f, 2.0f, 7.0f, 2.0f);
        p.lineTo (10.0f, 2.0f);
    }
    else if (key == "peak")
    {
        p.startNewSubPath (0.0f, 7.0f);
        p.lineTo (3.0f, 7.0f);
        // The control point at y = -2 is not reached: halfway, the curve peaks at 0.25 * 7 + 0.5 *
        // -2 + 0.25 * 7 = 2.5.
        p.quadraticTo (5.0f, -2.0f, 7.0f, 7.0f);
        p.lineTo (10.0f, 7.0f);
    }
    else
    {
        return p;
    }

    // Stroked: the menu draws icons as filled shapes.
    juce::Path stroked;
    juce::PathStrokeType (1.0f).createStrokedPath (stroked, p);
    return stroked;
}

void FilterDragOverlay::addPopupMenuItems (juce::PopupMenu& m, int bandIndex)
{
    // An index of -1 stands for the overlay itself, here and in popupMenuAction and showMenu.
    if (bandIndex == -1)
    {
        auto* buffer = eq != nullptr ? eq->getDisplayBuffer (0) : nullptr;
        m.addItem (DeleteAllBands, "Delete all bands");
        m.addItem (EnableSpectrum, "Enable Spectrum Analyser", true, buffer != nullptr && buffer->isActive());
        m.addItem (CancelMenu, "Cancel");
        return;
    }

    if (eq == nullptr || ! juce::isPositiveAndBelow (bandIndex, eq->getNumFilterBands()))
        return;

    const auto base = bandIndex * CurveEq::BandOffset;
    m.addItem (DeleteBand, "Delete Band");
    m.addItem (EnableBand, "Enable Band", true, eq->getAttribute (base + CurveEq::Enabled) >= 0.5f);
    m.addSeparator();
    m.addSectionHeader ("Select Type");

    const auto names = getTypeNames();
    const auto currentType = (int) eq->getAttribute (base + CurveEq::Type);

    for (int t = 0; t < names.size(); ++t)
    {
        juce::PopupMenu::Item item (names[t]);
        // The id carries the type as an offset, so "Peak" at position 4 becomes 8004. The list has
        // to stay short enough not to run into DeleteBand at 9000.
        item.itemID = FilterTypeOffset + t;
        item.isTicked = t == currentType;

        auto icon = std::make_unique<juce::DrawablePath>();
        icon->setPath (createTypeIcon (getTypeKey (names[t])));
        icon->setFill (juce::Colours::white);
        item.image = std::move (icon);
        m.addItem (std::move (item));
    }

    m.addSeparator();
    m.addItem (CancelMenu, "Cancel");
}

void FilterDragOverlay::popupMenuAction (int result, int bandIndex)
{
    if (eq == nullptr)
        return;

    if (bandIndex == -1)
    {
        if (result == EnableSpectrum)
        {
            if (auto* buffer = eq->getDisplayBuffer (0))
                buffer->setActive (! buffer->isActive());
        }
        else if (result == DeleteAllBands)
        {
            // Removing the front band until none is left avoids indexes that shift during the
            // loop.
            while (eq->getNumFilterBands() > 0)
                eq->removeFilterBand (0);
        }

        return;
    }

    // The menu answers later, so the band may have gone since it was opened. A result of 0 means
    // the menu was dismissed.
    if (! juce::isPositiveAndBelow (bandIndex, eq->getNumFilterBands()) || result == 0 || result == CancelMenu)
        return;

    const auto base = bandIndex * CurveEq::BandOffset;

    if (result == DeleteBand)
    {
        // The removal waits for the message loop, so it and any handle rebuild it causes happen
        // after this call has returned. The overlay may be deleted in between, hence the safe
        // pointer.
        juce::Component::SafePointer<FilterDragOverlay> safeThis (this);

        juce::MessageManager::callAsync ([safeThis, bandIndex]
        {
            auto* o = safeThis.getComponent();

            if (o == nullptr || o->eq == nullptr)
                return;

            o->eq->removeFilterBand (bandIndex);

            // Listeners are told after the removal, so the index is the one the band had before
            // it.
            for (auto& l : o->bandListeners)
                if (auto* listener = l.get())
                    listener->bandRemoved (bandIndex);
        });

        return;
    }

    if (result == EnableBand)
    {
        const bool enabled = eq->getAttribute (base + CurveEq::Enabled) >= 0.5f;
        eq->setInternalAttribute (base + CurveEq::Enabled, enabled ? 0.0f : 1.0f);
        eq->sendPooledChangeMessage();
        return;
    }

    // The ids handled above have returned by now, so the result is read as a type: 8004 - 8000
    // stores 4.
    eq->setInternalAttribute (base + CurveEq::Type, (float) (result - FilterTypeOffset));
    eq->sendPooledChangeMessage();
}

void FilterDragOverlay::setBandAttribute (int bandIndex, int slot, float value)
{
    if (eq == nullptr || ! juce::isPositiveAndBelow (bandIndex, eq->getNumFilterBands()))
        return;

    // Attributes lie band after band, BandOffset slots each, so a slot is counted from the start
    // of its band. The message brings the change back through changeListenerCallback.
    eq->setInternalAttribute (bandIndex * CurveEq::BandOffset + slot, value);
    eq->sendPooledChangeMessage();
}

void FilterDragOverlay::showMenu (int bandIndex)
{
    if (eq == nullptr || eq->getMainController() == nullptr)
        return;

    // The menu draws with the target's look-and-feel (the overlay's popup one):
    // a menu pointing at the owned one could outlive the overlay while it waits.
    juce::PopupMenu m;
    addPopupMenuItems (m, bandIndex);

    juce::Component::SafePointer<FilterDragOverlay> safeThis (this);
    auto target = bandIndex == -1 ? (juce::Component*) this : (juce::Component*) dragComponents[bandIndex];

    // The answer comes through a callback that may run after the overlay is gone, so both lambdas
    // hold a safe pointer rather than this. The second one tells the dialog service whether the
    // overlay still exists.
    eq->getMainController()->getDialogService().showMenu (
        m, juce::PopupMenu::Options().withTargetComponent (target),
        [safeThis, bandIndex] (int result)
        {
            if (auto* o = safeThis.getComponent(); o != nullptr && result != 0)
                o->popupMenuAction (result, bandIndex);
        },
        [safeThis] { return safeThis.getComponent() != nullptr; });
}

} // namespace taiv
