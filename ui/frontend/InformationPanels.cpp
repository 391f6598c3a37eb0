/*
 * Implements small interface panels: a MIDI activity light, an editable note, a performance
 * readout, a tooltip bar with its panel, and an about page. Settings arrive through
 * fromDynamicObject, which lets the base class read its part first, because the colours and font
 * used afterwards come from there. Property indices below FloatingTileContent::numPropertyIds are
 * answered by the base class and the rest by the panel. The light, the readout and the tooltip bar
 * are driven by timers that poll the controller or the mouse, while the note and the about page
 * change only when loaded, edited or resized.
 */
#include "ui/frontend/InformationPanels.h"

#include "controller/MainController.h"
#include "core/ProductInfo.h"
#include "core/util/BuildDate.h"
#include "core/ids/Typefaces.h"
#include "modules/ModulatorSynth.h"
#include "pools/Expansion.h"
#include "pools/ExpansionHandler.h"
#include "pools/PoolCollection.h"
#include "sampler/ModulatorSamplerSoundPool.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/frontend/ModalBaseWindow.h"

namespace taiv
{

using CH = FloatingTileContent::ColourHolder;

namespace
{
// Null while the content has no parent tile, so callers check the result before using it.
MainController* controllerOf (const FloatingTileContent& c)
{
    auto* tile = c.getParentTile();
    return tile != nullptr ? tile->getMainController() : nullptr;
}

// Checks in the order the access needs: the handle, then its data, then the image itself. Paint
// code may dereference getData only after this returned true.
bool holdsImage (const ImagePool::EntryHandle& h)
{
    return h && h.getData() != nullptr && h.getData()->isValid();
}
} // namespace

//==============================================================================
ActivityLedPanel::ActivityLedPanel (FloatingTile* parent)
    : FloatingTileContent (parent)
{
    // An opaque component promises to cover its whole area; the black fill at the start of paint
    // keeps that promise.
    setOpaque (true);
    startTimer (100);
}

ActivityLedPanel::~ActivityLedPanel()
{
    stopTimer();
}

juce::var ActivityLedPanel::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();
    storePropertyInObject (object, OffImage, offImageName);
    storePropertyInObject (object, OnImage, onImageName);
    storePropertyInObject (object, ShowMidiLabel, showMidiLabel);
    return object;
}

// Gives an empty handle without a controller; paint then simply draws no light, since holdsImage
// rejects it.
ImagePool::EntryHandle ActivityLedPanel::loadImage (const juce::String& name) const
{
    auto* mc = controllerOf (*this);

    if (mc == nullptr)
        return {};

    return ExpansionHandler::loadImageReference (mc, PoolHelpers::Reference (mc, name, FileHandlerBase::Images));
}

void ActivityLedPanel::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);

    showMidiLabel = (bool) getPropertyWithDefault (object, ShowMidiLabel);
    onImageName = numberText::toText (getPropertyWithDefault (object, OnImage));

    if (onImageName.isNotEmpty())
        onImage = loadImage (onImageName);

    offImageName = numberText::toText (getPropertyWithDefault (object, OffImage));

    if (offImageName.isNotEmpty())
        offImage = loadImage (offImageName);

    repaint();
}

// The panel's own ids continue after those of the base class, so the range test must come before
// the switch. These defaults also apply when a loaded object lacks the property.
juce::var ActivityLedPanel::getDefaultProperty (int index) const
{
    if (index < FloatingTileContent::numPropertyIds)
        return FloatingTileContent::getDefaultProperty (index);

    switch (index)
    {
        case OnImage:
        case OffImage: return juce::String();
        case ShowMidiLabel: return true;
        default: return {};
    }
}

juce::Identifier ActivityLedPanel::getDefaultablePropertyId (int index) const
{
    if (index < FloatingTileContent::numPropertyIds)
        return FloatingTileContent::getDefaultablePropertyId (index);

    switch (index)
    {
        case OnImage: return "OnImage";
        case OffImage: return "OffImage";
        case ShowMidiLabel: return "ShowMidiLabel";
        default: return {};
    }
}

void ActivityLedPanel::timerCallback()
{
    auto* mc = controllerOf (*this);
    // Taken afresh every 100 ms, so the light goes back to the off image at the first tick for
    // which the controller reports no input.
    isOn = mc != nullptr && mc->checkAndResetMidiInputFlag();
    repaint();
}

void ActivityLedPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    g.setColour (juce::Colours::white);
    g.setFont (getFont());

    if (showMidiLabel)
        g.drawText ("MIDI", 0, 0, 100, getHeight(), juce::Justification::centredLeft, false);

    const auto& handle = isOn ? onImage : offImage;

    if (! holdsImage (handle))
        return;

    // With the label shown the picture starts at 38 to leave room for the word "MIDI", otherwise
    // at 2. It is centred in a box 24 pixels wide, so its proportions are kept.
    const auto x = showMidiLabel ? 38 : 2;
    g.drawImageWithin (*handle.getData(), x, 2, 24, getHeight(), juce::RectanglePlacement::centred);
}

//==============================================================================
Note::Note (FloatingTile* parent)
    : FloatingTileContent (parent)
{
    addAndMakeVisible (editor);
    editor.setLookAndFeel (&laf);
    editor.setFont (Typefaces::getBoldFont (14.0f));
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    editor.setColour (juce::TextEditor::textColourId, juce::Colour (0xccffffff));
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x80ffffff));
    editor.setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff90ffb1));
    editor.setColour (juce::CaretComponent::caretColourId, juce::Colour (0xffffffff));
    editor.setReturnKeyStartsNewLine (true);
    editor.setMultiLine (true, true);
    editor.addListener (this);
}

Note::~Note()
{
    editor.removeListener (this);
    // The editor is detached from the look-and-feel before the members are destroyed, as a
    // component must not keep one that is gone.
    editor.setLookAndFeel (nullptr);
}

void Note::resized()
{
    // Leaves the top 16 pixels free. The limit stops a negative height: a note 10 pixels high
    // would otherwise give the editor -6.
    editor.setBounds (0, 16, getWidth(), juce::jmax (0, getHeight() - 16));
}

juce::var Note::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();
    // The note has a single property of its own, so the base class's count serves directly as its
    // id; the two getters below compare against the same value.
    storePropertyInObject (object, FloatingTileContent::numPropertyIds, editor.getText(), juce::String());
    return object;
}

void Note::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);
    // Sent with a notification, so listeners of the editor, this note among them, hear of loaded
    // text as they do of typed text.
    editor.setText (numberText::toText (getPropertyWithDefault (object, FloatingTileContent::numPropertyIds)), juce::sendNotification);
}

juce::Identifier Note::getDefaultablePropertyId (int index) const
{
    if (index < FloatingTileContent::numPropertyIds)
        return FloatingTileContent::getDefaultablePropertyId (index);

    return index == FloatingTileContent::numPropertyIds ? juce::Identifier ("Text") : juce::Identifier();
}

juce::var Note::getDefaultProperty (int index) const
{
    if (index < FloatingTileContent::numPropertyIds)
        return FloatingTileContent::getDefaultProperty (index);

    return index == FloatingTileContent::numPropertyIds ? juce::var (juce::String()) : juce::var::undefined();
}

//==============================================================================
PerformanceLabelPanel::PerformanceLabelPanel (FloatingTile* parent)
    : FloatingTileContent (parent)
{
    getColourHolder().setDefaultColour (CH::bgColour, juce::Colour (0x00000000));
    getColourHolder().setDefaultColour (CH::textColour, juce::Colour (0xffffffff));

    addAndMakeVisible (label);
    label.setEditable (false);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setFont (Typefaces::getBoldFont (14.0f));

    startTimer (200);
}

PerformanceLabelPanel::~PerformanceLabelPanel()
{
    stopTimer();
}

void PerformanceLabelPanel::paint (juce::Graphics& g)
{
    g.fillAll (getStyleColour (CH::bgColour));
}

void PerformanceLabelPanel::resized()
{
    label.setBounds (getLocalBounds());
}

// The cast cuts the load to whole percent and the memory is counted in units of 1024 * 1024 bytes.
// A load of 12.9, 1572864 bytes and 3 voices give "CPU: 12%, RAM: 1.5MB , Voices: 3".
juce::String PerformanceLabelPanel::createText (float cpuUsage, juce::int64 bytes, int voices)
{
    const auto megabytes = (double) bytes / 1024.0 / 1024.0;
    return "CPU: " + juce::String ((int) cpuUsage) + "%, RAM: " + juce::String (megabytes, 1) + "MB , Voices: " + juce::String (voices);
}

// Adds up the sample pools of the project and, while expansions are enabled, of the expansions.
// Without a controller the sum is 0.
juce::int64 PerformanceLabelPanel::getSampleMemory (MainController* mc)
{
    if (mc == nullptr)
        return 0;

    auto memoryOf = [] (FileHandlerBase& handler) -> juce::int64
    {
        auto* pools = handler.getPoolCollection();
        // A handler without pools, or whose sound pool is of another type, counts as 0 and does
        // not stop the sum.
        auto* soundPool = pools != nullptr ? dynamic_cast<ModulatorSamplerSoundPool*> (pools->getSampleSoundPool()) : nullptr;
        return soundPool != nullptr ? soundPool->getTotalMemoryUsage() : 0;
    };

    auto bytes = memoryOf (mc->getProjectFileHandler());

    if (auto* expansions = ExpansionHandler::getForController (mc); expansions != nullptr && expansions->isEnabled())
        for (int i = 0; i < expansions->getNumExpansions(); ++i)
            if (auto* e = expansions->getExpansion (i))
                bytes += memoryOf (*e);

    return bytes;
}

// Runs every 200 ms. Without a controller the last text stays; a main chain that is no
// ModulatorSynth shows 0 voices.
void PerformanceLabelPanel::timerCallback()
{
    auto* mc = controllerOf (*this);

    if (mc == nullptr)
        return;

    auto* root = dynamic_cast<ModulatorSynth*> (mc->getMainSynthChain());
    const auto voices = root != nullptr ? root->getNumActiveVoices() : 0;
    label.setText (createText (mc->getCpuUsage(), getSampleMemory (mc), voices), juce::dontSendNotification);
}

void PerformanceLabelPanel::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);
    // The label draws with its own colour and font, so the loaded style has to be copied over to
    // it.
    label.setColour (juce::Label::textColourId, getStyleColour (CH::textColour));
    label.setFont (getFont());
}

//==============================================================================
TooltipBar::LookAndFeelMethods::LookAndFeelMethods()
{
    // An "i" in a ring.
    const juce::Point<float> centre (140.0f, 887.36f);
    // Outer edge of the ring with radius 36.5; the inner one below has 29.66, which leaves a band
    // 6.84 units wide.
    infoIcon.addEllipse (centre.x - 36.5f, centre.y - 36.5f, 73.0f, 73.0f);

    juce::Path inner;
    inner.addEllipse (centre.x - 29.66f, centre.y - 29.66f, 59.32f, 59.32f);
    // Mirrored, so it runs the other way round and the ring stays hollow.
    infoIcon.addPath (inner, juce::AffineTransform::scale (-1.0f, 1.0f, centre.x, centre.y));

    // The dot of the "i", a square centred on the ring's middle axis; the outline that follows is
    // the stem with its serifs.
    infoIcon.addRectangle (135.4375f, 869.1122f, 9.125f, 9.125f);

    infoIcon.startNewSubPath (149.125f, 905.6122f);
    infoIcon.lineTo (130.875f, 905.6122f);
    infoIcon.lineTo (130.875f, 901.0497f);
    infoIcon.lineTo (135.4375f, 901.0497f);
    infoIcon.lineTo (135.4375f, 887.3622f);
    infoIcon.lineTo (130.875f, 887.3622f);
    infoIcon.lineTo (130.875f, 882.7997f);
    infoIcon.lineTo (144.5625f, 882.7997f);
    infoIcon.lineTo (144.5625f, 901.0497f);
    infoIcon.lineTo (149.125f, 901.0497f);
    infoIcon.closeSubPath();
    // In the hole the two opposite circles add up to zero and stay unfilled, while the dot and
    // stem lying there have a winding of their own and are filled.
    infoIcon.setUsingNonZeroWinding (true);
}

// A level above 1 strengthens a translucent colour, capped at 255. Alpha 204 at level 3 would be
// 612 and becomes 255, so such a text starts to fade only below level 1.25; alpha 51 becomes 153
// at level 3 and falls from the first step.
juce::Colour TooltipBar::fadedColour (juce::Colour c, float level)
{
    return c.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt ((float) c.getAlpha() * level)));
}

void TooltipBar::LookAndFeelMethods::drawTooltipBar (juce::Graphics& g, TooltipBar& bar, const juce::String& text, float level)
{
    const auto w = bar.getWidth();
    const auto h = bar.getHeight();

    g.setColour (fadedColour (bar.findColour (backgroundColourId), level));
    g.fillRect (0, 0, w, h);

    auto offset = 0;

    if (bar.showsIcon())
    {
        // Transforms the stored path itself, keeping its proportions. In a bar 24 pixels high the
        // icon fits a square of 16 at (4, 4), which ends at 20, and the text begins at 28.
        infoIcon.scaleToFit (4.0f, 4.0f, (float) (h - 8), (float) (h - 8), true);
        g.setColour (fadedColour (bar.findColour (iconColourId), level));
        g.fillPath (infoIcon);
        offset = 24;
    }

    g.setColour (fadedColour (bar.findColour (textColourId), level));
    g.setFont (bar.getFont());
    g.drawText (text, offset + 4, 0, w - offset, h, juce::Justification::centredLeft, true);
}

TooltipBar::TooltipBar()
    : font (Typefaces::getBoldFont (14.0f))
{
    setLookAndFeel (&defaultLookAndFeel);
    setColour (backgroundColourId, juce::Colour (0xff383838));
    setColour (iconColourId, juce::Colour (0x33ffffff));
    setColour (textColourId, juce::Colour (0xccffffff));

    // Where the timer gets the component under the pointer from. A main source that is not a
    // mouse, such as touch, yields null, and the timer then changes nothing.
    mouseSource = []() -> juce::Component*
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        return source.isMouse() ? source.getComponentUnderMouse() : nullptr;
    };

    startTimer (30);
}

TooltipBar::~TooltipBar()
{
    setLookAndFeel (nullptr);
    stopTimer();
}

void TooltipBar::paint (juce::Graphics& g)
{
    if (currentText.isEmpty())
        return;

    // Draws through whatever look-and-feel is in force, provided it implements LookAndFeelMethods;
    // with another one the bar stays empty.
    if (auto* methods = dynamic_cast<LookAndFeelMethods*> (&getLookAndFeel()))
        methods->drawTooltipBar (g, *this, currentText, fadeLevel);
}

// A small state machine: a tooltip under the mouse shows at level 3, its absence starts a fade,
// and the end of the fade clears the text. An empty currentText means idle.
void TooltipBar::timerCallback()
{
    auto* c = mouseSource ? mouseSource() : nullptr;
    // The search goes by the ModalBaseWindow interface, so the result is cast across to the
    // Component that isParentOf needs.
    auto* window = dynamic_cast<juce::Component*> (findParentComponentOfClass<ModalBaseWindow>());

    // Outside the window the bar freezes, a running fade included. isParentOf does not count the
    // window itself, so the pointer directly on it freezes the bar too.
    if (window == nullptr || c == nullptr || ! window->isParentOf (c))
        return;

    auto* client = dynamic_cast<juce::TooltipClient*> (c);
    const auto tip = client != nullptr ? client->getTooltip() : juce::String();

    if (tip.isNotEmpty())
    {
        // The exact comparison is sound because the full level is always assigned as the literal
        // 3.0f and never computed.
        const auto levelChanged = fadeLevel != 3.0f;
        fading = false;
        fadeSteps = 0;
        fadeLevel = 3.0f;

        // Also on a return to the same tooltip: the bar would otherwise keep
        // its half-faded picture.
        if (tip != currentText || levelChanged)
        {
            currentText = tip;
            repaint();
        }

        return;
    }

    // Nothing is shown, so the idle bar avoids a repaint every 30 ms.
    if (currentText.isEmpty())
        return;

    if (fading)
    {
        // Counted in whole steps, so that the 30th step ends it exactly.
        ++fadeSteps;
        // Computed from the step count and not by repeated subtraction, so rounding errors do not
        // pile up: step 10 gives 2.0, step 20 gives 1.0.
        fadeLevel = 3.0f - 0.1f * (float) fadeSteps;

        if (fadeSteps >= 30 || fadeLevel <= 0.0f)
        {
            fadeLevel = 0.0f;
            fading = false;
            // Clearing the text ends the cycle: paint draws nothing more and the next ticks return
            // early.
            currentText = {};
        }
    }
    else
    {
        // The first tick without a tooltip only arms the fade at full level. With the 30 steps
        // after it the text is gone after 31 ticks, about 0.93 seconds.
        fading = true;
        fadeSteps = 0;
        fadeLevel = 3.0f;
    }

    repaint();
}

TooltipPanel::TooltipPanel (FloatingTile* parent)
    : FloatingTileContent (parent)
{
    // The same three colours the bar sets for itself, so a panel looks alike before and after
    // loading an object that names no colours.
    getColourHolder().setDefaultColour (CH::bgColour, juce::Colour (0xff383838));
    getColourHolder().setDefaultColour (CH::itemColour1, juce::Colour (0x33ffffff));
    getColourHolder().setDefaultColour (CH::textColour, juce::Colour (0xccffffff));
    addAndMakeVisible (bar);
}

void TooltipPanel::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);
    // The bar looks colours up under its own ids, so the panel's style is translated: itemColour1
    // becomes the icon colour.
    bar.setColour (TooltipBar::backgroundColourId, getStyleColour (CH::bgColour));
    bar.setColour (TooltipBar::iconColourId, getStyleColour (CH::itemColour1));
    bar.setColour (TooltipBar::textColourId, getStyleColour (CH::textColour));
    bar.setFont (getFont());
    bar.repaint();
}

//==============================================================================
AboutPagePanel::AboutPagePanel (FloatingTile* parent)
    : FloatingTileContent (parent)
{
    getColourHolder().setDefaultColour (CH::bgColour, juce::Colour (0xff000000));
    getColourHolder().setDefaultColour (CH::textColour, juce::Colour (0xffffffff));
    getColourHolder().setDefaultColour (CH::itemColour1, juce::Colour (0xffffffff));
}

juce::String AboutPagePanel::getBuildDate()
{
    // Before "::" the compiler looks up only namespaces and types, so this finds the namespace
    // although the panel has a flag called buildDate.
    return buildDate::ofThisBuild();
}

juce::var AboutPagePanel::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();
    storePropertyInObject (object, CopyrightNotice, notice);
    storePropertyInObject (object, ShowVersion, showVersion);
    storePropertyInObject (object, BuildDate, buildDate);
    storePropertyInObject (object, WebsiteURL, websiteUrl);
    storePropertyInObject (object, ShowProductName, showProductName);
    storePropertyInObject (object, UseCustomImage, useCustomImage);
    return object;
}

void AboutPagePanel::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);

    notice = numberText::toText (getPropertyWithDefault (object, CopyrightNotice));
    showVersion = (bool) getPropertyWithDefault (object, ShowVersion);
    buildDate = (bool) getPropertyWithDefault (object, BuildDate);
    websiteUrl = numberText::toText (getPropertyWithDefault (object, WebsiteURL));
    showProductName = (bool) getPropertyWithDefault (object, ShowProductName);
    useCustomImage = (bool) getPropertyWithDefault (object, UseCustomImage);

    // Comes after the last field is read, as the text is put together from them once here and
    // paint only draws the result.
    rebuildText();
    repaint();
}

// By default the page shows the product name, version and build date, with no notice, address or
// picture.
juce::var AboutPagePanel::getDefaultProperty (int index) const
{
    if (index < FloatingTileContent::numPropertyIds)
        return FloatingTileContent::getDefaultProperty (index);

    switch (index)
    {
        case CopyrightNotice:
        case WebsiteURL: return juce::String();
        case ShowVersion:
        case BuildDate:
        case ShowProductName: return true;
        case UseCustomImage: return false;
        default: return {};
    }
}

juce::Identifier AboutPagePanel::getDefaultablePropertyId (int index) const
{
    if (index < FloatingTileContent::numPropertyIds)
        return FloatingTileContent::getDefaultablePropertyId (index);

    switch (index)
    {
        case CopyrightNotice: return "CopyrightNotice";
        case ShowVersion: return "ShowVersion";
        case BuildDate: return "BuildDate";
        case WebsiteURL: return "WebsiteURL";
        case ShowProductName: return "ShowProductName";
        case UseCustomImage: return "UseCustomImage";
        default: return {};
    }
}

// Builds the page from top to bottom in the loaded font and colours. It has to run again after a
// change of the fields, the font or the colours, because these are stored inside the text.
void AboutPagePanel::rebuildText()
{
    // Without this a second load would append the whole page again below the first.
    text.clear();

    if (auto* mc = controllerOf (*this); useCustomImage && mc != nullptr)
    {
        // Loaded only on request. An image left from an earlier load does no harm, since paint
        // asks useCustomImage as well.
        image = ExpansionHandler::loadImageReference (mc, PoolHelpers::Reference (mc, "{PROJECT_FOLDER}about.png", FileHandlerBase::Images));
    }

    const auto f = getFont();
    const auto c = getStyleColour (CH::textColour);

    if (showProductName)
        text.append (juce::String (ProductInfo::productName) + "\n\n", f.withHeight (18.0f), getStyleColour (CH::itemColour1));

    if (showVersion)
    {
        text.append ("Version: ", f, c);
        text.append (juce::String (ProductInfo::version) + "\n\n", f, c);
    }

    // These two pieces do not depend on a flag. They end in a single line break, so the build time
    // follows directly below without a gap.
    text.append ("Built with TAIV Version ", f, c);
    text.append (juce::String (ProductInfo::engineVersion) + "\n", f, c);

    if (buildDate)
    {
        text.append ("Build Time: ", f, c);
        text.append (getBuildDate() + "\n\n", f, c);
    }

    if (notice.isNotEmpty())
        text.append (notice + "\n\n", f, c);

    if (websiteUrl.isNotEmpty())
        text.append (websiteUrl + "\n", f, c);
}

// Without a picture the text may use the whole panel. With one it keeps to a strip at the bottom,
// at most 150 pixels high and inset by 10: a panel of 400 x 300 gives x 10, y 160, width 380,
// height 130. The limits at 0 keep tiny panels from getting a negative size.
juce::Rectangle<int> AboutPagePanel::getTextArea() const
{
    if (! useCustomImage)
        return getLocalBounds();

    const auto b = juce::jmin (getHeight(), 150);
    return { 10, getHeight() - b + 10, juce::jmax (getWidth() - 20, 0), juce::jmax (b - 20, 0) };
}

void AboutPagePanel::paint (juce::Graphics& g)
{
    g.fillAll (getStyleColour (CH::bgColour));

    if (useCustomImage && holdsImage (image))
        g.drawImageWithin (*image.getData(), 0, 0, getWidth(), getHeight(), juce::RectanglePlacement::centred);

    // Drawn last so that it lies over the picture. The area follows the flag alone, so the text
    // stays in the bottom strip even when the picture could not be loaded.
    text.draw (g, getTextArea().toFloat());
}

} // namespace taiv
