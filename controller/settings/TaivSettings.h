#pragma once

#include "core/debug/AutoSaver.h"
#include "core/notify/SafeChangeBroadcaster.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace taiv
{

class MainController;

namespace TaivSettings
{

/** The engine's named settings as one tree ("SettingRoot" with one child per
    category), built from the settings files of the product data folder and
    answered with defaults for what the files leave out. Owned by the global
    settings manager; built and read on the message thread. */
class Data : public SafeChangeBroadcaster
{
public:
    explicit Data (MainController* mc);
    ~Data() override;

    /** The stored value of the first category holding the setting ("Yes" and
        "No" read as booleans), else the setting's default. */
    juce::var lookUpSettingValue (const juce::Identifier& settingId) const;

    juce::var getDefaultValueForSetting (const juce::Identifier& settingId) const;

    /** "DeviceSettings.xml" for the audio and MIDI categories,
        "GeneralSettings.xml" for the general one, no file otherwise. */
    static juce::File getSettingsFileForCategory (const juce::Identifier& category);

    /** Runs what a changed setting sets off (autosave timer, MIDI channels,
        the debug log, the audio-thread guard, device fields, the expansion
        link, ...); settings without a reaction do nothing. Message thread. */
    void applySettingChange (const juce::Identifier& settingId, const juce::var& newValue);

    /** "All channels", then "Channel 1" .. "Channel 16". */
    static juce::StringArray getMidiChannelNames();

    /** One name per stereo pair of output channel names ("Out L + R"). */
    static juce::StringArray getOutputPairNames (const juce::StringArray& outputChannelNames);

    /** The message window the reactions show (title, message, icon kind 0-3):
        this one when set, else the controller's dialog service; without a
        controller the log. */
    using MessageWindow = std::function<void (const juce::String&, const juce::String&, int)>;
    void setMessageWindow (MessageWindow w) { messageWindow = std::move (w); }

    /** The controller's autosave timer, driven by "EnableAutosave" and "AutosaveInterval". */
    AutoSaver& getAutoSaver() noexcept { return autoSaver; }

    juce::ValueTree data;

private:
    void showMessage (const juce::String& title, const juce::String& message, int icon);
    juce::AudioDeviceManager* getDeviceManager() const;

    MainController* mc;
    AutoSaver autoSaver;
    MessageWindow messageWindow;

    JUCE_DECLARE_NON_COPYABLE (Data)
};

} // namespace TaivSettings

/** A version text "major.minor.patch"; every letter v is dropped first. */
struct SemanticVersion
{
    explicit SemanticVersion (const juce::String& text);

    bool isValid() const noexcept { return valid; }
    bool isOlderThan (const SemanticVersion& other) const noexcept;

    int majorVersion = 0, minorVersion = 0, patchVersion = 0;

private:
    bool valid = false;
};
} // namespace taiv
