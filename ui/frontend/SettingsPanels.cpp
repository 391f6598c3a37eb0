/*
 * Wraps a settings window, a MIDI channel list and a MIDI device list as floating tile contents,
 * each inside a viewport that scrolls vertically. The constructors set default colours, create the
 * child, hand it to the viewport without ownership and apply a script look and feel if there is
 * one; the destructors take this apart in the order the pointers need. The settings panel moves
 * its row flags and zoom factors through the JSON object, while the channel panel reads the root
 * container's filter on construction and writes clicks back to it.
 */
#include "ui/frontend/SettingsPanels.h"

#include "controller/MainController.h"
#include "core/ids/Typefaces.h"
#include "modules/ModulatorSynthChain.h"
#include "ui/floating_tiles/FloatingTile.h"

namespace taiv
{

namespace
{
using CH = FloatingTileContent::ColourHolder;

void setSettingsColours (FloatingTileContent& c)
{
    c.getColourHolder().setDefaultColour (CH::bgColour, juce::Colour (0xff000000));
    c.getColourHolder().setDefaultColour (CH::textColour, juce::Colour (0xffffffff));
}

MainController* controllerOf (FloatingTile* parent)
{
    return parent != nullptr ? parent->getMainController() : nullptr;
}

void setupViewport (juce::Viewport& v)
{
    // The last two flags govern scrolling while a bar is hidden: vertical is allowed, horizontal
    // is not.
    v.setScrollBarsShown (true, false, true, false);
}

/** The JSON order of the row flags. */
const int rowWriteOrder[] = { CustomSettingsWindow::Driver, CustomSettingsWindow::Device, CustomSettingsWindow::Output,
                              CustomSettingsWindow::BufferSize, CustomSettingsWindow::SampleRate, CustomSettingsWindow::GlobalBPM,
                              CustomSettingsWindow::StreamingMode, CustomSettingsWindow::ScaleFactor,
                              CustomSettingsWindow::VoiceAmountMultiplier, CustomSettingsWindow::ClearMidiCC,
                              CustomSettingsWindow::SampleLocation, CustomSettingsWindow::DebugMode, CustomSettingsWindow::UseOpenGL };

juce::var defaultScaleFactorList()
{
    juce::Array<juce::var> list;

    for (auto v : { 0.5, 0.75, 1.0, 1.25, 1.5, 2.0 })
        list.add (v);

    return list;
}
} // namespace

//==============================================================================
CustomSettingsWindowPanel::CustomSettingsWindowPanel (FloatingTile* parent)
    : FloatingTileContent (parent)
{
    setSettingsColours (*this);

    addAndMakeVisible (viewport);
    window = std::make_unique<CustomSettingsWindow> (controllerOf (parent), true);
    // False leaves ownership with the window member, so the viewport won't delete it and has to be
    // detached before the window goes.
    viewport.setViewedComponent (window.get(), false);
    setupViewport (viewport);

    scriptLookAndFeel = createScriptLookAndFeelIfSet (controllerOf (parent));

    if (scriptLookAndFeel != nullptr)
        viewport.setLookAndFeel (scriptLookAndFeel.get());

    // Holds until fromDynamicObject replaces it with the tile's own font.
    window->font = Typefaces::getBoldFont (14.0f);
}

CustomSettingsWindowPanel::~CustomSettingsWindowPanel()
{
    // The viewport lets go of the window before it is deleted, and of the look and feel before
    // that is freed, because JUCE expects no component to use a look and feel that is being
    // destroyed.
    viewport.setViewedComponent (nullptr, false);
    window = nullptr;
    viewport.setLookAndFeel (nullptr);
    scriptLookAndFeel = nullptr;
}

juce::var CustomSettingsWindowPanel::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();

    // A row's property index is its enum value shifted by numPropertyIds. getDefaultProperty and
    // getDefaultablePropertyId subtract the same offset, so the three have to stay in step.
    for (auto row : rowWriteOrder)
        storePropertyInObject (object, FloatingTileContent::numPropertyIds + row, window->isShown (row));

    storePropertyInObject (object, FloatingTileContent::numPropertyIds + CustomSettingsWindow::ScaleFactorList,
                           juce::var (window->scaleFactorList));
    return object;
}

void CustomSettingsWindowPanel::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);

    for (auto row : rowWriteOrder)
        window->setShown (row, (bool) getPropertyWithDefault (object, FloatingTileContent::numPropertyIds + row));

    // The height depends on which rows show, so it is taken after the loop. The width of 320 lasts
    // until the panel's next resized derives one from the tile.
    window->setSize (320, window->getHeightForShownRows());
    window->setColour (CustomSettingsWindow::textColour, getStyleColour (CH::textColour));
    window->setColour (CustomSettingsWindow::backgroundColour, getStyleColour (CH::bgColour));
    window->font = getFont();

    const auto list = getPropertyWithDefault (object, FloatingTileContent::numPropertyIds + CustomSettingsWindow::ScaleFactorList);

    // Anything but an array leaves the present zoom factors untouched.
    if (auto* a = list.getArray())
    {
        window->scaleFactorList = *a;
        window->rebuildScaleFactorList();
    }

    window->resized();
    window->repaint();
}

juce::var CustomSettingsWindowPanel::getDefaultProperty (int index) const
{
    if (index < FloatingTileContent::numPropertyIds)
        return FloatingTileContent::getDefaultProperty (index);

    const auto row = index - FloatingTileContent::numPropertyIds;

    if (row < CustomSettingsWindow::numRows)
        return true;

    if (row == CustomSettingsWindow::ScaleFactorList)
        return defaultScaleFactorList();

    return {};
}

juce::Identifier CustomSettingsWindowPanel::getDefaultablePropertyId (int index) const
{
    if (index < FloatingTileContent::numPropertyIds)
        return FloatingTileContent::getDefaultablePropertyId (index);

    const auto row = index - FloatingTileContent::numPropertyIds;
    // The null check covers calls made before the constructor has created the window; then, and
    // for a row outside the id list, the result is a null Identifier.
    return window != nullptr && juce::isPositiveAndBelow (row, window->getRowIds().size()) ? window->getRowIds()[row] : juce::Identifier();
}

void CustomSettingsWindowPanel::resized()
{
    viewport.setBounds (5, 5, juce::jmax (0, getWidth() - 10), juce::jmax (0, getHeight() - 10));

    auto* tile = getParentTile();
    const auto contentWidth = tile != nullptr ? tile->getContentBounds().getWidth() : getWidth();
    // Changes the width and keeps the present height. With content 400 wide and a scroll bar 10
    // thick, the window becomes 400 - 5 - 10 = 385 wide.
    window->setSize (juce::jmax (0, contentWidth - 5 - viewport.getScrollBarThickness()), window->getHeight());
}

//==============================================================================
MidiChannelPanel::MidiChannelPanel (FloatingTile* parent)
    : FloatingTileContent (parent)
{
    setSettingsColours (*this);

    // Index 0 is the toggle for all channels, so the index of every other button equals its MIDI
    // channel number, 1 to 16.
    juce::StringArray names { "All Channels" };

    for (int i = 1; i <= 16; ++i)
        names.add ("Channel " + juce::String (i));

    addAndMakeVisible (viewport);
    channelList = std::make_unique<ToggleButtonList> (names, this);
    viewport.setViewedComponent (channelList.get(), false);
    setupViewport (viewport);

    scriptLookAndFeel = createScriptLookAndFeelIfSet (controllerOf (parent));

    if (scriptLookAndFeel != nullptr)
    {
        viewport.setLookAndFeel (scriptLookAndFeel.get());
        channelList->setLookAndFeel (scriptLookAndFeel.get());
    }

    auto* mc = controllerOf (parent);

    // Without a controller, or with another kind of root, the toggles keep their initial state.
    // Otherwise they copy the filter once, here.
    if (auto* root = dynamic_cast<ModulatorSynthChain*> (mc != nullptr ? mc->getMainSynthChain() : nullptr))
    {
        const auto& filter = root->getMidiChannelFilter();
        channelList->setValue (0, filter.isAllChannelsEnabled());

        for (int i = 1; i <= 16; ++i)
            channelList->setValue (i, filter.isChannelFlagSet (i));
    }
}

MidiChannelPanel::~MidiChannelPanel()
{
    // The list uses the script look and feel as well, so it is destroyed before that is.
    viewport.setViewedComponent (nullptr, false);
    channelList = nullptr;
    viewport.setLookAndFeel (nullptr);
    scriptLookAndFeel = nullptr;
}

void MidiChannelPanel::toggleButtonWasClicked (ToggleButtonList*, int index, bool value)
{
    auto* tile = getParentTile();
    auto* mc = tile != nullptr ? tile->getMainController() : nullptr;
    auto* root = dynamic_cast<ModulatorSynthChain*> (mc != nullptr ? mc->getMainSynthChain() : nullptr);

    if (root == nullptr)
        return;

    auto& filter = root->getMidiChannelFilter();

    // Index 16 gives 15, which is below 16, and sets channel 16; index 17 or a negative one is
    // dropped.
    if (index == 0)
        filter.setAllChannelsEnabled (value);
    else if (juce::isPositiveAndBelow (index - 1, 16))
        filter.setChannelEnabled (index, value);
}

namespace
{
// Places a list panel inside the tile's content area, or inside its own bounds when it has no
// tile, and takes text colour and font from the style again at every layout. self is the same
// object as content, passed separately for its Component side. Content at x = 0 and 300 wide puts
// the viewport at x = 5 with a width of 290.
void layoutList (FloatingTileContent& content, juce::Component& self, juce::Viewport& viewport, ToggleButtonList& list)
{
    auto* tile = content.getParentTile();
    const auto c = tile != nullptr ? tile->getContentBounds() : self.getLocalBounds();

    viewport.setBounds (c.getX() + 5, c.getY() + 5, juce::jmax (0, c.getWidth() - 10), juce::jmax (0, c.getHeight() - 10));
    list.setSize (juce::jmax (0, c.getWidth() - 5 - viewport.getScrollBarThickness()), list.getHeight());
    list.getButtonLookAndFeel().setTextColour (content.getStyleColour (CH::textColour));
    list.getButtonLookAndFeel().setFont (content.getFont());
}
} // namespace

void MidiChannelPanel::resized()
{
    layoutList (*this, *this, viewport, *channelList);
}

//==============================================================================
MidiSourcePanel::MidiSourcePanel (FloatingTile* parent)
    : FloatingTileContent (parent)
{
    setSettingsColours (*this);

    const auto names = getDeviceNames();
    numDevices = names.size();

    addAndMakeVisible (viewport);
    deviceList = std::make_unique<ToggleButtonList> (names, this);
    viewport.setViewedComponent (deviceList.get(), false);
    setupViewport (viewport);

    scriptLookAndFeel = createScriptLookAndFeelIfSet (controllerOf (parent));

    if (scriptLookAndFeel != nullptr)
    {
        viewport.setLookAndFeel (scriptLookAndFeel.get());
        deviceList->setLookAndFeel (scriptLookAndFeel.get());
    }

    deviceList->startTimer (4000);
}

MidiSourcePanel::~MidiSourcePanel()
{
    viewport.setViewedComponent (nullptr, false);
    deviceList = nullptr;
    viewport.setLookAndFeel (nullptr);
    scriptLookAndFeel = nullptr;
}

void MidiSourcePanel::resized()
{
    layoutList (*this, *this, viewport, *deviceList);
}

void MidiSourcePanel::periodicCheckCallback (ToggleButtonList* list)
{
    const auto names = getDeviceNames();

    // Counts are compared, not names, and the stored count moves with the rebuilt list.
    // getDeviceNames returns an empty list, so both counts stay 0 and the rows are left alone.
    if (names.size() != numDevices)
    {
        list->rebuildList (names);
        numDevices = names.size();
    }
}

} // namespace taiv
