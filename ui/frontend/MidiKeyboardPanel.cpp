/*
 * Shows an on-screen keyboard in a floating tile and swaps it between a plain and an MPE version.
 * fromDynamicObject keeps the property object and applies it to the keyboard, while
 * toDynamicObject reads the current settings back. A change of MPE mode only stores a flag and
 * triggers the updater, which later applies the kept object again and redoes the layout. Without a
 * controller no keyboard is created, so the code that uses it checks for null or returns early.
 */
#include "ui/frontend/MidiKeyboardPanel.h"

#include "controller/MainController.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/frontend/CustomKeyboard.h"
#include "widgets/keyboard/MPEKeyboard.h"

namespace taiv
{

MidiKeyboardPanel::MidiKeyboardPanel (FloatingTile* parent)
    : FloatingTileContent (parent)
{
    auto& colours = getColourHolder();
    colours.setDefaultColour (ColourHolder::bgColour, juce::Colour (0xff646464));

    // The panel itself lets mouse clicks through; only its child, the keyboard, receives them.
    setInterceptsMouseClicks (false, true);

    if (getController() != nullptr)
    {
        createKeyboard (false);
        keyboard->setLowestVisibleKey (12);
        keyboard->setUseVectorGraphics (true, false);
    }

    colours.setDefaultColour (ColourHolder::itemColour1, juce::Colour (0x1affffff));
    colours.setDefaultColour (ColourHolder::itemColour2, juce::Colours::white);
    colours.setDefaultColour (ColourHolder::itemColour3, juce::Colour (0xff90ffb1));

    if (auto* mc = asMainController (getController()))
        mc->getMidiControllerAutomationHandler().getMPEData().addListener (this);
}

MidiKeyboardPanel::~MidiKeyboardPanel()
{
    // Unregistering comes first, so that no mode change can trigger the updater again after its
    // pending update is cancelled below.
    if (auto* mc = asMainController (getController()))
        mc->getMidiControllerAutomationHandler().getMPEData().removeListener (this);

    keyboard = nullptr;
    storedProperties = juce::var();
    updater.cancelPendingUpdate();
}

MainControllerBase* MidiKeyboardPanel::getController() const
{
    auto* tile = getParentTile();
    return tile != nullptr ? tile->getMainController() : nullptr;
}

juce::Component* MidiKeyboardPanel::getKeyboard() const
{
    return keyboard != nullptr ? keyboard->asComponent() : nullptr;
}

// Replaces the current keyboard. The new one is built before the assignment deletes the old one,
// which leaves its parent as any JUCE component does on deletion. The new one has neither bounds
// nor the panel's properties yet, so a swap has to be followed by the settings in applyProperties
// and by resized().
void MidiKeyboardPanel::createKeyboard (bool mpe)
{
    auto* mc = getController();

    if (mpe)
        keyboard = std::make_unique<MPEKeyboard> (mc);
    else
        keyboard = std::make_unique<CustomKeyboard> (mc);

    addAndMakeVisible (keyboard->asComponent());
}

void MidiKeyboardPanel::onMpeModeChanged (bool isEnabled)
{
    // Any thread: the keyboard is swapped later, on the message thread.
    mpeEnabled.store (isEnabled);
    // Triggered after the store, so the update that follows reads the new mode.
    updater.triggerAsyncUpdate();
}

void MidiKeyboardPanel::Updater::handleAsyncUpdate()
{
    // Until an object has been loaded there is nothing to apply. The mode is not lost: mpeEnabled
    // keeps it for the next applyProperties call.
    if (! panel.storedProperties.isObject())
        return;

    panel.applyProperties (panel.storedProperties);
    // A swapped keyboard has no bounds yet, and the two kinds are laid out differently.
    panel.resized();
}

void MidiKeyboardPanel::applyProperties (const juce::var& object)
{
    const auto get = [this, &object] (int index) { return getPropertyWithDefault (object, index); };

    mpeKeyboard = (bool) get (MPEKeyboardId);

    if (getController() == nullptr)
        return;

    // The property only asks for the MPE keyboard; it appears once MPE mode is on as well. With
    // the property true and the mode off, the plain keyboard is shown.
    const auto wantMpe = mpeKeyboard && mpeEnabled.load();

    // A keyboard of the right kind is kept and just gets the settings below. From here on keyboard
    // is not null.
    if (keyboard == nullptr || keyboard->isMPEKeyboard() != wantMpe)
        createKeyboard (wantMpe);

    keyboard->setUseCustomGraphics ((bool) get (CustomGraphics));
    keyboard->setRange (checkedInt (get (LowKey), 9), checkedInt (get (HiKey), 127));

    // JUCE's keyboard divides by the key width: it must be a positive number.
    keyboard->setKeyWidth (checkedFloat (get (KeyWidth), 14.0f, 1.0f, 1.0e4f));
    defaultAppearance = (bool) get (DefaultAppearance);
    keyboard->setShowOctaveNumber ((bool) get (DisplayOctaveNumber));
    keyboard->setBlackNoteLengthProportion (checkedFloat (get (BlackKeyRatio), 0.7f, 0.0f, 1.0f));
    keyboard->setEnableToggleMode ((bool) get (ToggleMode));
    keyboard->setMidiChannel (checkedInt (get (MidiChannel), 1));
    keyboard->setUseVectorGraphics ((bool) get (UseVectorGraphics), (bool) get (UseFlatStyle));

    // The MPE keyboard sends its notes on these channels.
    const auto start = checkedInt (get (MPEStartChannel), 2, 1, 16);
    // The end is never below the start: a start of 5 with an end of 3 gives 5 to 5.
    mpeChannelRange = { start, juce::jmax (start, checkedInt (get (MPEEndChannel), 16, 1, 16)) };

    const auto bg = getStyleColour (ColourHolder::bgColour);
    auto* c = keyboard->asComponent();

    // With a fully transparent background, the shadow and the key separators are made transparent
    // too, so they don't stay visible over what lies behind the panel.
    if (bg.getAlpha() == 0)
    {
        c->setColour (juce::MidiKeyboardComponent::shadowColourId, bg);
        c->setColour (juce::MidiKeyboardComponent::keySeparatorLineColourId, bg);
    }

    // The three item colours depend on the keyboard: here they are the pressed key, drag and wave
    // colours, while the flat style below uses them for overlay, black keys and activity.
    if (auto* mpe = dynamic_cast<MPEKeyboard*> (keyboard.get()))
    {
        mpe->setColour (MPEKeyboard::bgColour, bg);
        mpe->setColour (MPEKeyboard::keyOnColour, getStyleColour (ColourHolder::itemColour1));
        mpe->setColour (MPEKeyboard::dragColour, getStyleColour (ColourHolder::itemColour2));
        mpe->setColour (MPEKeyboard::waveColour, getStyleColour (ColourHolder::itemColour3));
        mpe->setChannelRange (mpeChannelRange);
    }

    if (keyboard->isUsingFlatStyle())
    {
        if (auto* ck = dynamic_cast<CustomKeyboard*> (keyboard.get()))
            if (auto* laf = dynamic_cast<CustomKeyboardLookAndFeel*> (ck->getKeyboardLookAndFeel()))
            {
                laf->whiteKeyColour = bg;
                laf->overlayColour = getStyleColour (ColourHolder::itemColour1);
                laf->blackKeyColour = getStyleColour (ColourHolder::itemColour2);
                laf->activityColour = getStyleColour (ColourHolder::itemColour3);
            }
    }
}

// Most values come from the keyboard itself, so changes made to it since loading are saved too.
// Without a keyboard only the base class's properties are written.
juce::var MidiKeyboardPanel::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();

    if (keyboard == nullptr)
        return object;

    storePropertyInObject (object, KeyWidth, (double) keyboard->getKeyWidth());
    storePropertyInObject (object, DisplayOctaveNumber, keyboard->isShowingOctaveNumbers());
    storePropertyInObject (object, LowKey, keyboard->getRangeStart());
    storePropertyInObject (object, HiKey, keyboard->getRangeEnd());
    storePropertyInObject (object, CustomGraphics, keyboard->isUsingCustomGraphics());
    storePropertyInObject (object, DefaultAppearance, defaultAppearance);
    storePropertyInObject (object, BlackKeyRatio, keyboard->getBlackNoteLengthProportion());
    storePropertyInObject (object, ToggleMode, keyboard->isToggleModeEnabled());
    storePropertyInObject (object, MidiChannel, keyboard->getMidiChannel());
    storePropertyInObject (object, UseVectorGraphics, keyboard->isUsingVectorGraphics());
    storePropertyInObject (object, UseFlatStyle, keyboard->isUsingFlatStyle());
    // Writes the requested setting, not the kind of keyboard on show. Saving while MPE mode is off
    // therefore keeps a true value, and the MPE keyboard returns with the mode.
    storePropertyInObject (object, MPEKeyboardId, mpeKeyboard);
    storePropertyInObject (object, MPEStartChannel, mpeChannelRange.getStart());
    storePropertyInObject (object, MPEEndChannel, mpeChannelRange.getEnd());

    return object;
}

void MidiKeyboardPanel::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);
    // Kept for the updater, which has to configure a new keyboard when the MPE mode changes later.
    storedProperties = object;
    applyProperties (object);
}

juce::Identifier MidiKeyboardPanel::getDefaultablePropertyId (int index) const
{
    if (index < FloatingTileContent::numPropertyIds)
        return FloatingTileContent::getDefaultablePropertyId (index);

    // Looked up by position, so the order must match the property ids that follow the base
    // class's. The first id after those gives i = 0, "CustomGraphics"; an index past the table
    // gives a null Identifier.
    static const char* names[] = { "CustomGraphics", "KeyWidth", "LowKey", "HiKey", "BlackKeyRatio", "DefaultAppearance",
                                   "DisplayOctaveNumber", "ToggleMode", "MidiChannel", "MPEKeyboard", "MPEStartChannel",
                                   "MPEEndChannel", "UseVectorGraphics", "UseFlatStyle" };

    const auto i = index - (int) FloatingTileContent::numPropertyIds;
    return juce::isPositiveAndBelow (i, (int) std::size (names)) ? juce::Identifier (names[i]) : juce::Identifier();
}

// The numeric defaults are repeated as fallback arguments in applyProperties, for example 9 and
// 127 for the key range, so change both together.
juce::var MidiKeyboardPanel::getDefaultProperty (int index) const
{
    if (index < FloatingTileContent::numPropertyIds)
        return FloatingTileContent::getDefaultProperty (index);

    switch (index)
    {
        case CustomGraphics: return false;
        case KeyWidth: return 14.0;
        case LowKey: return 9;
        case HiKey: return 127;
        case BlackKeyRatio: return 0.7;
        case DefaultAppearance: return true;
        case DisplayOctaveNumber: return false;
        case ToggleMode: return false;
        case MidiChannel: return 1;
        case MPEKeyboardId: return false;
        case MPEStartChannel: return 2;
        case MPEEndChannel: return 16;
        case UseVectorGraphics: return true;
        case UseFlatStyle: return false;
        default: return {};
    }
}

void MidiKeyboardPanel::paint (juce::Graphics& g)
{
    g.fillAll (getStyleColour (ColourHolder::bgColour));
}

void MidiKeyboardPanel::resized()
{
    auto* c = getKeyboard();

    if (c == nullptr)
        return;

    // The MPE keyboard, or a plain one without the default appearance, fills the whole panel.
    if (keyboard->isMPEKeyboard() || ! defaultAppearance)
    {
        c->setBounds (getLocalBounds());
        return;
    }

    // The default appearance is 72 pixels high, at most 868 wide and centred. A panel 1000 wide
    // puts the keyboard at x = 66; one 600 wide gives it the full width at x = 0.
    const auto w = juce::jmin (getWidth(), 868);
    c->setBounds ((getWidth() - w) / 2, 0, w, 72);
}

} // namespace taiv
