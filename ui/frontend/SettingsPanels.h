#pragma once

#include "ui/floating_tiles/FloatingTileContent.h"
#include "ui/frontend/CustomSettingsWindow.h"

namespace taiv
{

/** "CustomSettings": the settings window in a scrolling viewport; its JSON
    says which rows show and which zoom factors are offered. */
class CustomSettingsWindowPanel : public FloatingTileContent,
                                  public juce::Component
{
public:
    explicit CustomSettingsWindowPanel (FloatingTile* parent);
    ~CustomSettingsWindowPanel() override;

    TAIV_TILE_TYPE_ID ("CustomSettings")

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    juce::var getDefaultProperty (int index) const override;
    juce::Identifier getDefaultablePropertyId (int index) const override;
    bool showTitleInPresentationMode() const override { return false; }

    void resized() override;

    CustomSettingsWindow& getWindow() noexcept { return *window; }
    juce::Viewport& getViewport() noexcept { return viewport; }

private:
    std::unique_ptr<juce::LookAndFeel> scriptLookAndFeel;
    juce::Viewport viewport;
    std::unique_ptr<CustomSettingsWindow> window;
};

/** "MidiChannelList": one toggle for all channels and one per channel, bound
    to the root container's MIDI channel filter. */
class MidiChannelPanel : public FloatingTileContent,
                         public juce::Component,
                         public ToggleButtonList::Listener
{
public:
    explicit MidiChannelPanel (FloatingTile* parent);
    ~MidiChannelPanel() override;

    TAIV_TILE_TYPE_ID ("MidiChannelList")

    void resized() override;
    void periodicCheckCallback (ToggleButtonList*) override {}
    void toggleButtonWasClicked (ToggleButtonList* list, int index, bool value) override;

    ToggleButtonList& getList() noexcept { return *channelList; }

private:
    std::unique_ptr<juce::LookAndFeel> scriptLookAndFeel;
    juce::Viewport viewport;
    std::unique_ptr<ToggleButtonList> channelList;
};

/** "MidiSources": the MIDI input devices; the plug-in lists none. */
class MidiSourcePanel : public FloatingTileContent,
                        public juce::Component,
                        public ToggleButtonList::Listener
{
public:
    explicit MidiSourcePanel (FloatingTile* parent);
    ~MidiSourcePanel() override;

    TAIV_TILE_TYPE_ID ("MidiSources")

    bool showTitleInPresentationMode() const override { return false; }

    void resized() override;
    void periodicCheckCallback (ToggleButtonList* list) override;
    void toggleButtonWasClicked (ToggleButtonList*, int, bool) override {}

    ToggleButtonList& getList() noexcept { return *deviceList; }

private:
    /** The devices the plug-in offers: none. */
    static juce::StringArray getDeviceNames() { return {}; }

    std::unique_ptr<juce::LookAndFeel> scriptLookAndFeel;
    juce::Viewport viewport;
    std::unique_ptr<ToggleButtonList> deviceList;
    int numDevices = 0;
};

} // namespace taiv
