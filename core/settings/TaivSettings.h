#pragma once

#include "core/notify/SafeChangeBroadcaster.h"

#include <juce_data_structures/juce_data_structures.h>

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

    juce::ValueTree data;

private:
    MainController* mc;

    JUCE_DECLARE_NON_COPYABLE (Data)
};

} // namespace TaivSettings
} // namespace taiv
