/*
 * Draws and runs a panel that lists the modulators connected to MPE, one row each, and edits the
 * chosen one's curve next to a live plot. State flows one way: clicks defer a change to the sample
 * loading thread, the MPE data then raises flags in the notifier, and a 50 ms timer rebuilds the
 * view on the message thread. Rows and menus reach modulators through weak references, because a
 * modulator can vanish while a control or a menu is still open. The plotter lends its queue to the
 * edited modulator, so it has to be detached before either the plotter or the selection changes.
 */
#include "ui/frontend/MPEPanel.h"

#include "controller/MainController.h"
#include "core/dialogs/Clipboard.h"
#include "core/dialogs/DialogService.h"
#include "core/ids/Typefaces.h"
#include "core/threads/KillStateHandler.h"
#include "core/util/Utf8.h"
#include "modules/ModuleTreeQueries.h"
#include "modules/modulators/MpeValuesText.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "widgets/markdown/MarkdownLink.h"

#include <regex>

namespace taiv
{

namespace
{
// Null goes in and comes out as null, as does a processor of another type, so callers can pass an
// expired weak reference straight in and test the result once.
MPEModulator* asMpe (Processor* p) { return dynamic_cast<MPEModulator*> (p); }

/** The engine's curve text starts with the byte count and a point. */
bool looksLikeCurveData (const juce::String& text)
{
    // Checks the start of the text, not the whole of it: "512.x" passes, while "abc" and "512" do
    // not. The empty test comes first and spares building the regex.
    return text.isNotEmpty() && std::regex_search (text.toStdString(), std::regex ("^[0-9]+\\.+"));
}

// Insets a rectangle on all sides but stops the size at zero, since a narrow panel hands out
// columns of little or no width. A 3 x 20 column reduced by 2 becomes 0 x 16 rather than -1 x 16.
juce::Rectangle<int> reducedNotNegative (juce::Rectangle<int> r, int amount)
{
    return { r.getX() + amount, r.getY() + amount, juce::jmax (0, r.getWidth() - 2 * amount),
             juce::jmax (0, r.getHeight() - 2 * amount) };
}
} // namespace

//==============================================================================
MPEPanel::LookAndFeel::LookAndFeel()
    : font (Typefaces::getBoldFont (14.0f))
{
}

// Gives the filled part of a slider in one of two shapes: from the left edge for a range that
// stays on one side of zero, from the centre for a range that crosses it.
juce::Rectangle<float> MPEPanel::LookAndFeel::getBarArea (juce::Slider& s, juce::Rectangle<float> area)
{
    const auto min = s.getMinimum(), max = s.getMaximum();
    const auto length = max - min;
    // An empty range would divide by zero, so it counts as position 0.
    const auto q = length > 0.0 ? (s.getValue() - min) / length : 0.0;
    const auto w = area.getWidth();

    if (min >= 0.0 || max <= 0.0)
    {
        // JUCE maps a value to its position by raising the proportion to the skew factor, so the
        // same power is applied here to make the bar end where the drag position is.
        const auto p = std::pow (juce::jlimit (0.0, 1.0, q), s.getSkewFactor());
        return { 2.0f, 2.0f, juce::jmax (0.0f, (w - 4.0f) * (float) p), juce::jmax (0.0f, area.getHeight() - 4.0f) };
    }

    // The bar spans from the middle to the value. With a range of -12 to 12 and a width of 100,
    // the value 6 gives q = 0.75, so x = 51 and width 24.5. The value -6 gives q = 0.25, so x =
    // 26.5 with the same width, ending at the centre.
    return { (float) juce::jmin (q, 0.5) * (w - 2.0f) + 2.0f, 2.0f, (float) std::abs (0.5 - q) * (w - 2.0f),
             juce::jmax (0.0f, area.getHeight() - 4.0f) };
}

static juce::Colour scaledAlpha (juce::Colour c, float factor)
{
    // Capped before the cast to 8 bits: 250 * 1.1 is 275, which would wrap to 19 and make a nearly
    // opaque colour almost invisible.
    return c.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt ((float) c.getAlpha() * factor)));
}

// Ignores the slider position JUCE passes in and works from the value through getBarArea(), which
// is what allows the bar to start in the centre.
void MPEPanel::LookAndFeel::drawLinearSlider (juce::Graphics& g, int, int, int w, int h, float, float, float,
                                              juce::Slider::SliderStyle, juce::Slider& s)
{
    g.setColour (secondColour);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 1.0f);

    g.setGradientFill (juce::ColourGradient (scaledAlpha (accentColour, 1.1f), 0.0f, 0.0f,
                                             scaledAlpha (accentColour, 0.9f), 0.0f, (float) h, false));
    g.fillRect (getBarArea (s, { 0.0f, 0.0f, (float) w, (float) h }));

    // A disabled slider shows its bar without a number. The meter in each row relies on this, as
    // do the sliders of a bypassed modulator.
    if (s.isEnabled())
    {
        g.setFont (font);
        g.setColour (textColour);
        g.drawText (s.getTextFromValue (s.getValue()), 0, 0, w, h, juce::Justification::centred, true);
    }
}

void MPEPanel::LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool, bool down)
{
    if (b.getToggleState())
        g.fillAll (scaledAlpha (accentColour, 0.5f));

    if (down)
        g.fillAll (scaledAlpha (secondColour, 0.2f));

    // The power icon is chosen by the button's text, so renaming the button means changing this
    // string too. Other buttons drawn here get the toggle and press shading alone.
    if (b.getButtonText() == "Enable MPE Mode")
    {
        const auto h = (float) b.getHeight();
        auto icon = Factory().createPath ("bypass");
        icon.applyTransform (icon.getTransformToScaleToFit (4.0f, 4.0f, juce::jmax (0.0f, h - 8.0f), juce::jmax (0.0f, h - 8.0f), true));
        g.setColour (b.getToggleState() ? textColour : scaledAlpha (textColour, 0.4f));
        g.fillPath (icon);
    }
}

void MPEPanel::LookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool, bool)
{
    g.setFont (font);
    g.setColour (textColour);
    g.drawText (b.getButtonText(), b.getLocalBounds(), juce::Justification::centred, true);
}

void MPEPanel::LookAndFeel::drawComboBox (juce::Graphics& g, int w, int h, bool, int, int, int, int, juce::ComboBox& box)
{
    // The selected item's text doubles as the icon name. Gesture names such as "Press" have a path
    // in the factory, while mode names such as "Legato" give an empty one and are drawn without an
    // icon.
    auto icon = Factory().createPath (box.getText());

    if (icon.isEmpty())
        return;

    // A 12 x 12 icon, centred vertically and starting 20 pixels from the right edge, which is the
    // strip positionComboBoxText() keeps free of text.
    icon.applyTransform (icon.getTransformToScaleToFit ((float) w - 20.0f, (float) (h - 12) / 2.0f, 12.0f, 12.0f, true));
    g.setColour (textColour);
    g.fillPath (icon);
}

void MPEPanel::LookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Low boxes get a smaller vertical margin so that the text keeps enough height. The width
    // leaves 5 pixels on the left and 20 on the right for the icon.
    if (box.getHeight() < 20)
        label.setBounds (5, 2, box.getWidth() - 25, box.getHeight() - 4);
    else
        label.setBounds (5, 5, box.getWidth() - 25, box.getHeight() - 10);

    label.setFont (font);
    label.setColour (juce::Label::textColourId, textColour);
}

//==============================================================================
juce::Path MPEPanel::Factory::createPath (const juce::String& name) const
{
    // The name is normalised first, so callers may pass display text such as "Delete" or "Press".
    // The shapes are laid out on a grid of about 100 x 100 and scaled by whoever draws them. An
    // unknown name yields an empty path, which drawComboBox() tests for.
    const auto id = DocLink::Helpers::getSanitizedFilename (name);
    juce::Path p;

    auto chevron = [&p] (juce::Point<float> a, juce::Point<float> tip, juce::Point<float> b)
    {
        juce::Path line;
        line.startNewSubPath (a);
        line.lineTo (tip);
        line.lineTo (b);
        juce::PathStrokeType (10.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded).createStrokedPath (line, line);
        p.addPath (line);
    };

    if (id == "delete")
    {
        juce::Path cross;
        cross.startNewSubPath (10.0f, 10.0f);
        cross.lineTo (90.0f, 90.0f);
        cross.startNewSubPath (90.0f, 10.0f);
        cross.lineTo (10.0f, 90.0f);
        juce::PathStrokeType (14.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (p, cross);
    }
    else if (id == "bypass")
    {
        juce::Path ring;
        // JUCE measures arc angles clockwise from the top, so running from 0.6 to 2 pi - 0.6
        // leaves a gap of 1.2 radians there, through which the upright bar passes.
        ring.addCentredArc (50.0f, 55.0f, 40.0f, 40.0f, 0.0f, 0.6f, juce::MathConstants<float>::twoPi - 0.6f, true);
        juce::PathStrokeType (10.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (p, ring);
        p.addRoundedRectangle (45.0f, 0.0f, 10.0f, 55.0f, 5.0f);
    }
    else if (id == "stroke")
        chevron ({ 10.0f, 10.0f }, { 50.0f, 100.0f }, { 90.0f, 10.0f });
    else if (id == "lift")
        chevron ({ 10.0f, 100.0f }, { 50.0f, 10.0f }, { 90.0f, 100.0f });
    else if (id == "press")
    {
        p.addEllipse (25.0f, 25.0f, 50.0f, 50.0f);
        juce::Path ring;
        ring.addEllipse (5.0f, 5.0f, 90.0f, 90.0f);
        juce::PathStrokeType (4.0f).createStrokedPath (ring, ring);
        p.addPath (ring);
    }
    else if (id == "glide")
    {
        chevron ({ 45.0f, 10.0f }, { 5.0f, 50.0f }, { 45.0f, 90.0f });
        chevron ({ 55.0f, 10.0f }, { 95.0f, 50.0f }, { 55.0f, 90.0f });
    }
    else if (id == "slide")
    {
        chevron ({ 10.0f, 45.0f }, { 50.0f, 5.0f }, { 90.0f, 45.0f });
        chevron ({ 10.0f, 55.0f }, { 50.0f, 95.0f }, { 90.0f, 55.0f });
    }

    // Non-zero winding fills overlapping strokes as one shape. Under the even-odd rule the middle
    // of the "delete" cross, where its two bars meet, would be a hole.
    if (! p.isEmpty())
        p.setUsingNonZeroWinding (true);

    return p;
}

// These names have to match the ids compared in createPath(), as a name without a branch there
// would produce an empty path.
std::vector<PathFactory::Description> MPEPanel::Factory::getList() const
{
    std::vector<Description> list;

    for (auto* n : { "delete", "bypass", "stroke", "press", "glide", "lift", "slide" })
        list.push_back ({ n, n });

    return list;
}

//==============================================================================
void MPEPanel::Notifier::timerCallback()
{
    // Runs on the message thread, which makes it the place where a flag set on another thread may
    // turn into changes to components. Several changes between two ticks lead to one rebuild.
    if (dirty.load())
        parent.applyMpeDataChange();
}

// The initialiser list already calls getController(), which works because the FloatingTileContent
// base is constructed before the members. Without a tile or a controller the table editor gets no
// undo manager.
MPEPanel::MPEPanel (FloatingTile* parent)
    : FloatingTileContent (parent),
      model (std::make_unique<Model> (*this)),
      tableEditor (parent != nullptr && getController() != nullptr ? getController()->getControlUndoManager() : nullptr, nullptr)
{
    // The defaults have to be in place before fromDynamicObject() runs further down, because that
    // call reads the style colours into the look and feel.
    auto& colours = getColourHolder();
    colours.setDefaultColour (ColourHolder::bgColour, juce::Colours::transparentBlack);
    colours.setDefaultColour (ColourHolder::textColour, juce::Colours::white);
    colours.setDefaultColour (ColourHolder::itemColour1, juce::Colour (0x80ffffff));
    colours.setDefaultColour (ColourHolder::itemColour2, juce::Colour (0x1affffff));

    list.setModel (model.get());
    list.setWantsKeyboardFocus (true);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    list.setRowHeight (36);

    // Flat: the editor draws in the colours the panel gives it.
    tableEditor.setUseCustomColours (true);

    enableButton.setClickingTogglesState (true);
    enableButton.setLookAndFeel (&laf);
    enableButton.addListener (this);

    addAndMakeVisible (enableButton);
    addAndMakeVisible (tableEditor);
    addAndMakeVisible (list);

    // Loading an empty object applies the default style, so that colours, font and row height are
    // valid before any layout data arrives.
    fromDynamicObject (juce::var (new juce::DynamicObject()));
    notifier.startTimer (50);

    if (auto* data = getMpeData())
        data->addListener (this);
}

MPEPanel::~MPEPanel()
{
    // Leaves the MPE data first, so that no new change is reported to a panel that is being taken
    // apart. The plotter is then detached from its modulator, and the button and list let go of
    // the look and feel and the model before those are destroyed.
    if (auto* data = getMpeData())
        data->removeListener (this);

    notifier.stopTimer();
    releasePlotter();
    enableButton.setLookAndFeel (nullptr);
    list.setModel (nullptr);
}

MainController* MPEPanel::getController() const
{
    auto* tile = getParentTile();
    return tile != nullptr ? tile->getMainController() : nullptr;
}

// Null without a tile or a controller, so callers test the result before use. The object belongs
// to the automation handler and not to the panel.
MPEPanel::MPEData* MPEPanel::getMpeData() const
{
    auto* mc = getController();
    return mc != nullptr ? &mc->getMidiControllerAutomationHandler().getMPEData() : nullptr;
}

void MPEPanel::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);

    laf.textColour = getStyleColour (ColourHolder::textColour);
    laf.accentColour = getStyleColour (ColourHolder::itemColour2);
    laf.secondColour = getStyleColour (ColourHolder::itemColour1);
    laf.font = getFont();

    // The row height follows the font: a height of 14 gives 30.8, rounded to 31. The lower bound
    // of 1 keeps a tiny font from giving rows of no height. The vertical scroll step is set to the
    // same value, so one step moves one row.
    const auto rowHeight = juce::jmax (1, juce::roundToInt (laf.font.getHeight() * 2.2f));
    list.setRowHeight (rowHeight);
    list.getViewport()->setSingleStepSizes (20, rowHeight);
    // Has the visible rows built again, which is how they take over the new colours: a row copies
    // the accent colour into its curve preview when it is constructed.
    list.updateContent();

    tableEditor.setColour (TableEditor::bgColour, laf.accentColour.withAlpha ((juce::uint8) 0x0d));
    tableEditor.setColour (TableEditor::fillColour, laf.accentColour);
    tableEditor.setColour (TableEditor::lineColour, laf.secondColour);
    list.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, laf.accentColour);
}

// Can be called from the sample loading thread, where setMpeMode() runs, so it touches no
// component and just stores two atomics. The mode is written before the dirty flag, so a tick that
// sees the flag also sees the new mode.
void MPEPanel::onMpeModeChanged (bool isOn)
{
    notifier.mpeOn.store (isOn);
    notifier.dirty.store (true);
}

void MPEPanel::applyMpeDataChange()
{
    // Cleared before reading: a change that arrives while this runs sets it
    // again and is applied at the next tick instead of being lost.
    notifier.dirty.store (false);

    // Set without a notification, since a click callback here would send the mode back to the
    // engine and start another change.
    enableButton.setToggleState (notifier.mpeOn.load(), juce::dontSendNotification);
    // The edited modulator may be the one that was just disconnected, so each change closes the
    // editor. Code that wants an editor open after a change has to call setEditedModulator() after
    // this method, as selectAddedRow() does.
    clearEditor();
    list.deselectAllRows();
    list.updateContent();
    resized();
    repaint();
}

void MPEPanel::releasePlotter()
{
    // The modulator only holds the plotter's queue by pointer: detach it
    // before the plotter (and with it the queue) goes.
    if (plotter != nullptr)
        if (auto* m = getEditedModulator())
            if (m->getPlotter() == &plotter->getQueue())
                m->setPlotter (nullptr);

    plotter.reset();
}

void MPEPanel::clearEditor()
{
    // Has to come before the pointer is cleared, because releasePlotter() finds the modulator to
    // detach from through getEditedModulator().
    releasePlotter();
    editedModulator = nullptr;
    repaint();
    resized();
}

bool MPEPanel::keyPressed (const juce::KeyPress& key)
{
    // Takes Escape without modifiers. Other keys return false, so JUCE offers them to the parent
    // component.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && key.getModifiers().getRawFlags() == 0)
    {
        clearEditor();
        list.deselectAllRows();
        return true;
    }

    return false;
}

void MPEPanel::buttonClicked (juce::Button* b)
{
    if (b != &enableButton)
        return;

    auto* mc = getController();

    if (mc == nullptr || mc->getMainSynthChain() == nullptr)
        return;

    // The button toggles itself on a click, so its state is already the requested one. The lambda
    // carries this bool and not the panel, which may be closed before the job runs.
    const auto on = enableButton.getToggleState();

    // The button follows the MPE data through the notifier, not the click.
    mc->getKillStateHandler().deferToThread (mc->getMainSynthChain(), [on] (Processor* p)
    {
        p->getMainController()->getMidiControllerAutomationHandler().getMPEData().setMpeMode (on);
        return SafeFunctionCall::Done;
    }, MainControllerBase::KillStateHandler::SampleLoadingThread);
}

// Splits the content from top to bottom into button, gap, column header, list, editor header and
// editor. For a height of 400 these are 32, 30, 30, 124, 30 and 154 pixels.
void MPEPanel::computeAreas()
{
    auto* tile = getParentTile();
    auto content = tile != nullptr && getParentComponent() == tile ? tile->getContentBounds() : getLocalBounds();

    if (getParentComponent() != nullptr)
        content = getLocalArea (getParentComponent(), content);

    const auto x = content.getX(), y = content.getY(), w = content.getWidth(), h = content.getHeight();
    // Each part takes at most what the parts before it left, so no height turns negative in a
    // small tile. A height of 50 leaves 18 below the button: the upper half of 9 goes to the gap,
    // the lower 9 to the editor header, and the list and editor get 0.
    const auto top = juce::jmin (h, 32);
    const auto y1 = y + top, h1 = h - top;
    // The lower half is found by subtraction, so an odd pixel goes to the editor and the two
    // halves add up to h1.
    const auto upper = h1 / 2, lower = h1 - upper;
    const auto gap = juce::jmin (upper, 30);
    const auto c = juce::jmin (upper - gap, 30);
    const auto e = juce::jmin (lower, 30);

    headerGap = { x, y1, w, gap };
    columnHeader = { x, y1 + gap, w, c };
    listArea = { x, y1 + gap + c, w, upper - gap - c };
    editorHeader = { x, y1 + upper, w, e };
    editorArea = { x, y1 + upper + e, w, lower - e };
}

void MPEPanel::resized()
{
    computeAreas();

    auto* tile = getParentTile();
    auto area = tile != nullptr && getParentComponent() == tile ? getLocalArea (tile, tile->getContentBounds()) : getLocalBounds();
    const auto buttonHeight = juce::jmin (area.getHeight(), 32);
    enableButton.setBounds (area.getX() + 2, area.getY() + 2, juce::jmax (0, area.getWidth() - 4), juce::jmax (0, buttonHeight - 4));

    // The button's state decides what is shown, which is why applyMpeDataChange() sets it before
    // calling here. With MPE off the children are hidden and keep their old bounds.
    const auto on = enableButton.getToggleState();
    list.setVisible (on);
    tableEditor.setVisible (on);

    if (plotter != nullptr)
        plotter->setVisible (on);

    if (! on)
        return;

    // The curve editor takes the left half and the plotter the right. The right one uses the width
    // minus the half, so an odd pixel is not lost. Without an edited modulator the editor area
    // stays empty.
    if (getEditedModulator() != nullptr)
    {
        const auto half = editorArea.getWidth() / 2;
        tableEditor.setVisible (true);
        tableEditor.setBounds (editorArea.getX() + 2, editorArea.getY() + 2, juce::jmax (0, half - 4),
                               juce::jmax (0, editorArea.getHeight() - 4));

        if (plotter != nullptr)
            plotter->setBounds (editorArea.getX() + half + 2, editorArea.getY() + 2,
                                juce::jmax (0, editorArea.getWidth() - half - 4), juce::jmax (0, editorArea.getHeight() - 4));
    }
    else
    {
        tableEditor.setVisible (false);
    }

    list.setBounds (reducedNotNegative (listArea, 2));
}

void MPEPanel::paint (juce::Graphics& g)
{
    computeAreas();
    g.setFont (laf.font);

    const auto faint = laf.textColour.withMultipliedAlpha (0.4f);
    auto* data = getMpeData();
    const auto numConnected = data != nullptr ? data->getNumConnections() : 0;

    if (! enableButton.getToggleState())
    {
        g.setColour (faint);
        g.drawText ("MPE is disabled", columnHeader, juce::Justification::centred, true);
        return;
    }

    if (numConnected == 0)
    {
        g.setColour (faint);
        g.drawText ("No Active Modulations", columnHeader, juce::Justification::centred, true);
    }
    else
    {
        static const char* labels[] = { "Target", "Gesture", "Mode", "Curve", "Intensity", "Smoothing", "Default", "Meter" };
        auto header = columnHeader;

        // The ninth column has no label. It takes whatever width is left and sits above the delete
        // button. Row::resized() cuts its columns from the same columnWidths, so header and
        // controls stay aligned when a width changes.
        for (int i = 0; i < 9; ++i)
        {
            const auto column = i < 8 ? header.removeFromLeft (juce::jmin (columnWidths[i], header.getWidth())) : header;
            g.setColour (laf.accentColour.withAlpha ((juce::uint8) 0x1a));
            g.fillRect (reducedNotNegative (column, 1));

            if (i < 8)
            {
                g.setColour (laf.textColour);
                g.drawText (labels[i], column, juce::Justification::centred, true);
            }
        }
    }

    if (getEditedModulator() != nullptr)
    {
        auto header = editorHeader;
        g.setColour (laf.textColour);
        g.drawText ("Curve", header.removeFromLeft (juce::jmin (header.getWidth(), getWidth() / 2)), juce::Justification::centred);
        g.drawText ("Plot", header.removeFromLeft (juce::jmin (header.getWidth(), getWidth() / 2)), juce::Justification::centred);
    }
}

// Opens the curve and the plot for a modulator, or closes them for null. The panel does not own
// the modulator.
void MPEPanel::setEditedModulator (MPEModulator* m)
{
    // Clicking the row that is already open keeps its running plot. Null is let through so that it
    // can always close the editor.
    if (m != nullptr && m == getEditedModulator())
        return;

    // Detaches the old modulator while editedModulator still points to it. After the next line
    // there would be no way to find who holds the queue.
    releasePlotter();
    editedModulator = m;

    if (m == nullptr)
    {
        repaint();
        resized();
        return;
    }

    tableEditor.setEditedTable (m->getTable (0));
    tableEditor.setColour (TableEditor::bgColour, laf.accentColour.withAlpha ((juce::uint8) 0x0d));

    plotter = std::make_unique<Plotter>();
    addAndMakeVisible (*plotter);
    // From here on the modulator holds a pointer to this plotter's queue, which releasePlotter()
    // must take back before the plotter is destroyed.
    m->setPlotter (&plotter->getQueue());
    plotter->setFont (laf.font);
    plotter->setColour (Plotter::textColour, laf.textColour);
    // Slightly stronger than the accent colour and capped at full opacity: the default alpha of 26
    // becomes 27, and 250 becomes 255.
    plotter->setColour (Plotter::pathColour1, laf.accentColour.withAlpha ((juce::uint8) juce::jmin (255, (int) (laf.accentColour.getAlpha() * 1.05f))));
    plotter->setColour (Plotter::pathColour2, laf.accentColour);
    plotter->setColour (Plotter::backgroundColour, laf.accentColour.withAlpha ((juce::uint8) 0x0d));

    repaint();
    resized();
}

//==============================================================================
MPEModulator* MPEPanel::Model::getModulator (int row) const
{
    // Null if there is no MPE data or if the connected modulator is not an MPEModulator, so
    // callers check before they use it.
    auto* data = panel.getMpeData();
    return data != nullptr ? asMpe (data->getConnectedModulator (row)) : nullptr;
}

int MPEPanel::Model::getNumRows()
{
    auto* data = panel.getMpeData();

    if (data == nullptr)
        return 0;

    // One extra row holds the add button while there is something left to add. Three connected and
    // two free modulators make four rows, with the button at index 3; with none free there are
    // three.
    return data->getNumConnections() + (data->getListOfUnconnectedModulators (false).isEmpty() ? 0 : 1);
}

// Paints just the selection shade. The name and the controls come from the Row component that lies
// on top.
void MPEPanel::Model::paintListBoxItem (int, juce::Graphics& g, int width, int height, bool isSelected)
{
    if (isSelected)
    {
        g.setColour (panel.getPanelLookAndFeel().accentColour.withAlpha ((juce::uint8) 0x0d));
        g.fillRect (0, 0, width, height);
    }
}

// The ListBox hands over ownership of the old component and takes ownership of the returned one.
// It asks again on scrolling and on selection changes too, so a row must not hold state that has
// to survive: anything lasting belongs in the modulator or the panel.
juce::Component* MPEPanel::Model::refreshComponentForRow (int row, bool, juce::Component* existing)
{
    // Rows are never reused: each rebuild reads the modulators afresh.
    delete existing;

    auto* data = panel.getMpeData();

    if (data == nullptr)
        return nullptr;

    const auto numConnected = data->getNumConnections();

    // The connected modulators fill indices 0 to numConnected - 1, so the first index after them
    // is the add row.
    if (row == numConnected)
        return new LastRow (panel);

    if (row > numConnected)
        return nullptr;

    if (auto* m = getModulator (row))
        return new Row (panel, m);

    return nullptr;
}

// Clicks get here because a Row lets the mouse through wherever none of its controls lies. The add
// row is excluded by the range test.
void MPEPanel::Model::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    auto* data = panel.getMpeData();

    if (data == nullptr || row >= data->getNumConnections())
        return;

    auto* m = getModulator (row);

    if (m == nullptr)
        return;

    if (e.mods.isRightButtonDown())
        showContextMenu (m);
    else
        panel.setEditedModulator (m);
}

void MPEPanel::Model::deleteKeyPressed (int row)
{
    if (auto* m = getModulator (row))
        disconnect (m);

    panel.clearEditor();
}

// Hands the removal to the sample loading thread. The lambda captures nothing and works on the
// processor it is given, so it does not depend on a row or panel that may be gone by then. The
// list follows later through the MPE data's notification.
void MPEPanel::Model::disconnect (MPEModulator* m)
{
    m->getMainController()->getKillStateHandler().deferToThread (m, [] (Processor* p)
    {
        if (auto* mod = asMpe (p))
        {
            p->getMainController()->getMidiControllerAutomationHandler().getMPEData().removeConnection (mod);
            mod->sendChangeMessage();
        }

        return SafeFunctionCall::Done;
    }, MainControllerBase::KillStateHandler::SampleLoadingThread);
}

void MPEPanel::Model::showContextMenu (MPEModulator* m)
{
    auto* tile = panel.getParentTile();
    auto* dialogs = tile != nullptr ? tile->getDialogService() : nullptr;

    if (dialogs == nullptr)
        return;

    const auto text = tile->getClipboard().getText();
    const auto curveInClipboard = looksLikeCurveData (text);
    // The size is tested before parsing, so a huge clipboard text does not hold up the menu. This
    // finds out whether the text is XML at all; whether it holds MPE values is decided when
    // pasting.
    const auto xmlInClipboard = text.isNotEmpty() && text.getNumBytesAsUTF8() <= (size_t) MpeValuesText::maxTextLength
                                && utf8::parseXml (text) != nullptr;

    juce::PopupMenu menu;
    menu.addItem (1, "Reset");
    menu.addSeparator();
    // The clipboard's content steers both pairs of items: a copy item can always be chosen and
    // carries a tick when such data is already there, while a paste item is enabled just in that
    // case.
    menu.addItem (2, "Copy Curve Data", true, curveInClipboard);
    menu.addItem (3, "Paste Curve Data", curveInClipboard, false);
    menu.addSeparator();
    menu.addItem (4, "Copy MPE values", true, xmlInClipboard);
    menu.addItem (5, "Paste values from clipboard", xmlInClipboard, false);

    juce::WeakReference<Processor> weak (m);
    juce::WeakReference<MPEPanel> weakPanel (&panel);

    // The panel, its model and the modulator may all be gone by the answer.
    dialogs->showMenu (menu, {}, [weak, weakPanel] (int id)
    {
        if (auto* p = weakPanel.get())
            if (auto* mod = asMpe (weak.get()))
                p->getModel().performMenuItem (mod, id);
    }, DialogService::whileAlive (&panel));
}

// Runs after the menu was answered, possibly much later, so it reads the clipboard again instead
// of relying on what the menu found. An id without a case changes nothing.
void MPEPanel::Model::performMenuItem (MPEModulator* m, int id)
{
    auto* tile = panel.getParentTile();

    if (tile == nullptr || m == nullptr)
        return;

    auto& clipboard = tile->getClipboard();
    auto* table = m->getTable (0);

    switch (id)
    {
        case 1:
            m->resetToDefaultValues();
            break;
        case 2:
            if (table != nullptr)
                clipboard.copyText (table->exportData());
            break;
        case 3:
            if (table != nullptr && looksLikeCurveData (clipboard.getText()))
            {
                table->restoreData (clipboard.getText());
                // Tells the modulator's listeners about the new curve, among them the Row, which
                // refreshes its controls in changeListenerCallback().
                m->sendChangeMessage();
            }
            break;
        case 4:
            clipboard.copyText (MpeValuesText::write (*m));
            break;
        case 5:
            // Text that is valid XML but not a set of MPE values gets this far, so the failure is
            // reported to the user.
            if (MpeValuesText::paste (*m, clipboard.getText()).failed())
                if (auto* dialogs = tile->getDialogService())
                    dialogs->showMessage ("No Valid Data", "The clipboard contains no valid MPE data.", DialogService::Warning);
            break;
        default:
            break;
    }
}

void MPEPanel::Model::showAddMenu (juce::Component* fromRow)
{
    auto* tile = panel.getParentTile();
    auto* dialogs = tile != nullptr ? tile->getDialogService() : nullptr;
    auto* data = panel.getMpeData();

    if (dialogs == nullptr || data == nullptr)
        return;

    juce::PopupMenu menu;
    const auto names = data->getListOfUnconnectedModulators (true);

    // Ids start at 1 because a JUCE menu reports 0 when it is dismissed. The third name gets id 3,
    // and the answer below turns it back into index 2.
    for (int i = 0; i < names.size(); ++i)
        menu.addItem (i + 1, names[i]);


    juce::WeakReference<MPEPanel> weakPanel (&panel);
    juce::Component::SafePointer<juce::ListBox> listBox (fromRow != nullptr ? fromRow->findParentComponentOfClass<juce::ListBox>() : nullptr);

    dialogs->showMenu (menu, {}, [weakPanel, listBox] (int result)
    {
        auto* p = weakPanel.get();

        if (p == nullptr || result < 1 || p->getMpeData() == nullptr)
            return;

        // The names in the menu and the ids here come from the same call with a different flag,
        // and they are matched by position. Both have to keep the same order.
        const auto ids = p->getMpeData()->getListOfUnconnectedModulators (false);

        // The list can have become shorter while the menu was open, so an index past its end is
        // dropped.
        if (result - 1 < ids.size())
            p->getModel().addModulator (ids[result - 1], listBox.getComponent());
    }, DialogService::whileAlive (&panel));
}

// Crosses threads twice: the connection is made on the sample loading thread, and the selection
// goes back to the message thread, where components may be touched. The list and the modulator are
// held weakly on the way, as both can disappear in between.
void MPEPanel::Model::addModulator (const juce::String& id, juce::ListBox* listBox)
{
    auto* mc = panel.getController();

    if (mc == nullptr)
        return;

    auto* m = asMpe (ModuleTreeQueries::getFirstProcessorWithId (mc->getMainSynthChain(), id));

    if (m == nullptr)
        return;

    juce::Component::SafePointer<juce::ListBox> weakList (listBox);

    mc->getKillStateHandler().deferToThread (m, [weakList] (Processor* p)
    {
        auto* mod = asMpe (p);

        if (mod == nullptr)
            return SafeFunctionCall::Done;

        p->getMainController()->getMidiControllerAutomationHandler().getMPEData().addConnection (mod, juce::sendNotification);

        juce::WeakReference<Processor> weakMod (mod);

        // The connection is told to the panel asynchronously: select the
        // new row once the list had time to follow.
        juce::MessageManager::callAsync ([weakList, weakMod]
        {
            // One millisecond longer than the notifier's 50 ms interval, so its tick, which closes
            // the editor, normally comes before the new modulator is opened.
            juce::Timer::callAfterDelay (51, [weakList, weakMod] { selectAddedRow (weakList.getComponent(), asMpe (weakMod.get())); });
        });

        return SafeFunctionCall::Done;
    }, MainControllerBase::KillStateHandler::SampleLoadingThread);
}

void MPEPanel::Model::selectAddedRow (juce::ListBox* listBox, MPEModulator* m)
{
    if (listBox == nullptr)
        return;

    auto* p = listBox->findParentComponentOfClass<MPEPanel>();

    if (p == nullptr)
        return;

    // Brings the list up to date without waiting for a tick and clears the dirty flag. It also
    // closes the editor and drops the selection, so it has to come before the two steps that
    // follow.
    p->applyMpeDataChange();
    p->setEditedModulator (m);

    // Takes the last connected row as the new one: with four connections that is row 3, and an add
    // row, if there is one, would be row 4.
    if (auto* data = p->getMpeData())
        listBox->selectRow (data->getNumConnections() - 1, false, true);

    listBox->getViewport()->setViewPositionProportionately (0.0, 1.0);
}

//==============================================================================
MPEPanel::Model::Row::Row (MPEPanel& p, MPEModulator* m)
    : panel (p),
      modulator (m),
      curvePreview (nullptr, m->getTable (0))
{
    // The modulator must not be null here, since its table was already read in the initialiser
    // list. Later methods go through the weak reference and check it.
    auto& laf = panel.getPanelLookAndFeel();

    gestureSelector.setItemList (juce::StringArray { "Press", "Slide", "Glide", "Stroke", "Lift" });
    gestureSelector.setup (m, MPEModulator::GestureCC, "Gesture");

    // The engine's combo-box colours: no fill, a dark outline and a white text.
    const std::pair<int, juce::uint32> engineColours[] = { { 0xff123532, 0x00000000 }, { 0xff123533, 0x66333333 },
                                                            { 0xff123534, 0xfb111111 }, { 0xff123535, 0x4cffffff },
                                                            { 0xff123536, 0xffffffff } };

    for (const auto& [id, argb] : engineColours)
        gestureSelector.setColour (id, juce::Colour (argb));

    modeSelector.addItemList ({ "Polyphonic", "Legato", "Retrigger" }, 1);

    // The bipolar variants get ids 4 to 6, each 3 above its unipolar partner.
    // changeListenerCallback() and comboBoxChanged() both calculate with this distance.
    if (m->getMode() == Modulation::PanMode)
        modeSelector.addItemList ({ "Polyphonic Bipolar", "Legato Bipolar", "Retrigger Bipolar" }, 4);

    modeSelector.addListener (this);

    // Disabled because the preview is for viewing; the curve is edited in the panel's larger table
    // editor.
    curvePreview.setEnabled (false);
    curvePreview.setUseCustomColours (true);
    curvePreview.setColour (TableEditor::bgColour, juce::Colours::transparentBlack);
    curvePreview.setColour (TableEditor::lineColour, juce::Colours::transparentBlack);
    curvePreview.setColour (TableEditor::fillColour, laf.accentColour);

    auto setUp = [m] (QxSlider& s, int attribute)
    {
        s.setup (m, attribute, s.getName());
        s.setSliderStyle (juce::Slider::LinearBar);
        s.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        s.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
        // With the wheel switched off, a Slider passes wheel moves to its parent, so scrolling
        // over a row moves the list and does not change a value.
        s.setScrollWheelEnabled (false);
    };

    setUp (smoothingTime, MPEModulator::SmoothingTime);
    smoothingTime.setMode (QxSlider::Time, 0.0, 2000.0, 200.0, 0.1);

    setUp (defaultValue, MPEModulator::DefaultValue);
    setUp (intensity, MPEModulator::SmoothedIntensity);

    switch (m->getMode())
    {
        case Modulation::GainMode:
            intensity.setMode (QxSlider::NormalizedPercentage);
            defaultValue.setMode (QxSlider::NormalizedPercentage);
            break;
        case Modulation::PitchMode:
            // This range crosses zero, so getBarArea() draws these bars from the centre.
            for (auto* s : { &intensity, &defaultValue })
            {
                s->setMode (QxSlider::Linear, -12.0, 12.0, 0.0, 0.01);
                s->setTextValueSuffix (" st.");
            }
            break;
        case Modulation::PanMode:
            intensity.setMode (QxSlider::Pan);
            defaultValue.setMode (QxSlider::Pan);
            break;
        default:
            defaultValue.setMode (QxSlider::NormalizedPercentage);
            break;
    }

    meter.setSliderStyle (juce::Slider::LinearBar);
    meter.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    meter.setRange (0.0, 1.0, 0.01);
    // The user cannot drag a disabled slider, and the look and feel leaves out its number. The
    // timer sets the value.
    meter.setEnabled (false);

    deleteButton.setShape (Factory().createPath ("Delete"), false, true, false);
    deleteButton.addListener (this);

    for (auto* c : std::initializer_list<juce::Component*> { &gestureSelector, &modeSelector, &curvePreview, &intensity,
                                                             &smoothingTime, &defaultValue, &meter, &deleteButton })
    {
        c->setLookAndFeel (&laf);
        addAndMakeVisible (c);
    }

    setInterceptsMouseClicks (false, true);
    m->addChangeListener (this);
    startTimer (50);
    // Fills the controls with the modulator's current values, as otherwise they would wait for its
    // next change. It has to run after the ranges and item lists are set up.
    changeListenerCallback (m);
}

MPEPanel::Model::Row::~Row()
{
    // The modulator may be gone before the row, in which case there is nothing to unregister from.
    if (auto* m = modulator.get())
        m->removeChangeListener (this);

    // The look and feel belongs to the panel and is shared by the rows, so the children let go of
    // it before they are destroyed.
    for (auto* c : getChildren())
        c->setLookAndFeel (nullptr);
}

void MPEPanel::Model::Row::resized()
{
    auto area = getLocalBounds();
    const auto w = getWidth(), h = getHeight();
    auto column = [&area] (int i) { return area.removeFromLeft (juce::jmin (columnWidths[i], area.getWidth())); };

    // Skips the first column, which has no control: paint() draws the modulator's name there.
    column (0);
    gestureSelector.setBounds (column (1));
    modeSelector.setBounds (reducedNotNegative (column (2), 2));
    curvePreview.setBounds (reducedNotNegative (column (3), 2));
    intensity.setBounds (reducedNotNegative (column (4), 2));
    smoothingTime.setBounds (reducedNotNegative (column (5), 2));
    defaultValue.setBounds (reducedNotNegative (column (6), 2));
    meter.setBounds (reducedNotNegative (column (7), 2));

    // The button is a square at the right edge, inset by 8 pixels. In a row of 700 x 31 with
    // enough space left, side is 31, so the button starts at x = 677 and measures 15 x 15.
    const auto side = juce::jmin (area.getWidth(), h);
    deleteButton.setBounds (w - side + 8, 8, juce::jmax (0, side - 16), juce::jmax (0, h - 16));
}

void MPEPanel::Model::Row::paint (juce::Graphics& g)
{
    auto* m = asMpe (modulator.get());

    if (m == nullptr)
        return;

    auto& laf = panel.getPanelLookAndFeel();
    g.setFont (laf.font);
    g.setColour (m->isBypassed() ? laf.textColour.withMultipliedAlpha (0.4f) : laf.textColour);
    g.drawText (MPEData::getPrettyName (m->getId()), 0, 0, juce::jmin (getWidth(), 100), getHeight(),
                juce::Justification::centred, true);
}

bool MPEPanel::Model::Row::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();

    // A control inside the row may hold the keyboard focus, so plain up and down keys are passed
    // to the list, where they move the selection.
    if ((code == juce::KeyPress::upKey || code == juce::KeyPress::downKey) && key.getModifiers().getRawFlags() == 0)
        if (auto* lb = findParentComponentOfClass<juce::ListBox>())
            return lb->keyPressed (key);

    return false;
}

void MPEPanel::Model::Row::timerCallback()
{
    // Polled every 50 ms. Once the modulator is gone the meter keeps its last value until the row
    // is removed.
    if (auto* m = modulator.get())
        meter.setValue (m->getDisplayValue (0), juce::sendNotificationAsync);
}

void MPEPanel::Model::Row::changeListenerCallback (SafeChangeBroadcaster*)
{
    auto* m = asMpe (modulator.get());

    if (m == nullptr)
        return;

    // The controls are updated silently. A notification would count as user input and write the
    // values back to the modulator.
    intensity.updateValue (juce::dontSendNotification);
    smoothingTime.updateValue (juce::dontSendNotification);
    defaultValue.updateValue (juce::dontSendNotification);
    gestureSelector.updateValue (juce::dontSendNotification);

    const auto a = m->getAttribute (EnvelopeModulator::Monophonic);
    const auto b = m->getAttribute (EnvelopeModulator::Retrigger);
    // Turns two switches into one item: not monophonic is 1, monophonic is 2, and monophonic with
    // retrigger is 3. A bipolar pan modulator adds 3, so monophonic without retrigger becomes 5,
    // "Legato Bipolar".
    auto id = a <= 0.5f ? 1 : (b > 0.5f ? 3 : 2);

    if (m->isBipolar() && m->getMode() == Modulation::PanMode)
        id += 3;

    modeSelector.setSelectedId (id, juce::dontSendNotification);

    const auto enabled = ! m->isBypassed();
    intensity.setEnabled (enabled);
    smoothingTime.setEnabled (enabled);
    gestureSelector.setEnabled (enabled);
    repaint();
}

void MPEPanel::Model::Row::comboBoxChanged (juce::ComboBox* box)
{
    auto* m = asMpe (modulator.get());

    if (box != &modeSelector || m == nullptr)
        return;

    const auto id = modeSelector.getSelectedId();
    // The reverse of the mapping in changeListenerCallback(): id 5 gives k = 1, which is legato,
    // and being above 3 makes it bipolar.
    const auto k = (id - 1) % 3;

    if (m->getMode() != Modulation::GainMode)
        m->setIsBipolar (id > 3);

    if (k == 2)
    {
        m->setInternalAttribute (EnvelopeModulator::Monophonic, 1.0f);
        m->setInternalAttribute (EnvelopeModulator::Retrigger, 1.0f);
    }
    else if (k == 1)
    {
        m->setInternalAttribute (EnvelopeModulator::Monophonic, 1.0f);
        m->setInternalAttribute (EnvelopeModulator::Retrigger, 0.0f);
    }
    else
    {
        // Retrigger keeps its value here, as changeListenerCallback() does not look at it while
        // the modulator is not monophonic.
        m->setInternalAttribute (EnvelopeModulator::Monophonic, 0.0f);
    }

    // One message after all the attributes are set, so listeners do not react to a half-changed
    // mode.
    m->sendPooledChangeMessage();
}

void MPEPanel::Model::Row::buttonClicked (juce::Button* b)
{
    if (b == &deleteButton && modulator.get() != nullptr)
        deleteThisRow();
}

void MPEPanel::Model::Row::deleteThisRow()
{
    // The pointer is fetched before the editor is closed. The steps after that use this local and
    // a static method, and no longer depend on the row's own modulator reference.
    auto* m = asMpe (modulator.get());
    panel.clearEditor();

    if (m != nullptr)
        disconnect (m);
}

//==============================================================================
MPEPanel::Model::LastRow::LastRow (MPEPanel& p)
    : panel (p)
{
    addButton.setLookAndFeel (&panel.getPanelLookAndFeel());
    addButton.addListener (this);
    addAndMakeVisible (addButton);
}

MPEPanel::Model::LastRow::~LastRow()
{
    // The button lets go of the panel's look and feel, because this row is replaced whenever the
    // list refreshes while the panel lives on.
    addButton.setLookAndFeel (nullptr);
}

void MPEPanel::Model::LastRow::buttonClicked (juce::Button*)
{
    // Passes itself along so that showAddMenu() can find the enclosing ListBox, in which the new
    // row is selected later.
    panel.getModel().showAddMenu (this);
}

} // namespace taiv
