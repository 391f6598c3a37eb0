#pragma once

#include "modules/MPEData.h"
#include "ui/floating_tiles/FloatingTileContent.h"
#include "widgets/keyboard/KeyboardBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** Gives access to a component's on-screen keyboard. */
class ComponentWithKeyboard
{
public:
    virtual ~ComponentWithKeyboard() = default;
    virtual juce::Component* getKeyboard() const = 0;
};

/** The panel "Keyboard": hosts the piano keyboard, or the MPE keyboard while
    its "MPEKeyboard" property and the engine's MPE mode are both on, with
    fourteen keyboard properties in the tile's JSON. Message thread, except for
    the MPE switch, which is only recorded and applied a message-loop turn later. */
class MidiKeyboardPanel : public FloatingTileContent,
                          public juce::Component,
                          public ComponentWithKeyboard,
                          public MidiControllerAutomationHandler::MPEData::Listener
{
public:
    enum SpecialPanelIds
    {
        CustomGraphics = FloatingTileContent::numPropertyIds,
        KeyWidth,
        LowKey,
        HiKey,
        BlackKeyRatio,
        DefaultAppearance,
        DisplayOctaveNumber,
        ToggleMode,
        MidiChannel,
        MPEKeyboardId,
        MPEStartChannel,
        MPEEndChannel,
        UseVectorGraphics,
        UseFlatStyle,
        numSpecialPanelIds
    };

    explicit MidiKeyboardPanel (FloatingTile* parent);
    ~MidiKeyboardPanel() override;

    TAIV_TILE_TYPE_ID ("Keyboard")

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numSpecialPanelIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;
    bool showTitleInPresentationMode() const override { return false; }
    int getFixedHeight() const override { return defaultAppearance ? 72 : 0; }

    juce::Component* getKeyboard() const override;
    KeyboardBase* getKeyboardBase() const noexcept { return keyboard.get(); }

    void onMpeModeChanged (bool isEnabled) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Range<int> getMpeChannelRange() const noexcept { return mpeChannelRange; }
    bool isUsingDefaultAppearance() const noexcept { return defaultAppearance; }

private:
    struct Updater : public juce::AsyncUpdater
    {
        explicit Updater (MidiKeyboardPanel& p) : panel (p) {}
        void handleAsyncUpdate() override;
        MidiKeyboardPanel& panel;
    };

    void applyProperties (const juce::var& object);
    void createKeyboard (bool mpe);
    MainControllerBase* getController() const;

    Updater updater { *this };
    juce::var storedProperties;
    std::atomic<bool> mpeEnabled { false };
    bool mpeKeyboard = false;
    bool defaultAppearance = true;
    std::unique_ptr<KeyboardBase> keyboard;
    juce::Range<int> mpeChannelRange { 2, 16 };
};

} // namespace taiv
