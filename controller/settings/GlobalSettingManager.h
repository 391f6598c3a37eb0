#pragma once

#include "controller/settings/TaivSettings.h"
#include "core/threads/RelaxedAtomic.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>

namespace taiv
{

class MainController;

/** The user's global choices that outlive a run of the plug-in (zoom, OpenGL,
    disk mode, voice reduction, MIDI channels, whether the samples were found),
    read from "DeviceSettings.xml" and "GeneralSettings.xml" and written back
    into the latter when it goes. A base of the front end; message thread. */
class GlobalSettingManager
{
public:
    /** Told about zoom changes. */
    class ScaleFactorListener
    {
    public:
        virtual ~ScaleFactorListener() = default;
        virtual void globalScaleChanged (float newScale) = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (ScaleFactorListener)
    };

    /** Reads "DeviceSettings.xml" (zoom and OpenGL). */
    GlobalSettingManager();

    /** Writes "GeneralSettings.xml" from the current fields. */
    virtual ~GlobalSettingManager();

    /** Reads "GeneralSettings.xml" into mc's settings and applies it; a file
        that is missing changes nothing, one that does not parse is reported
        and changes nothing. A sample-folder link that names no folder is
        reported. Unless the file says the samples were found, the sample
        check runs (its walk of the sample folder later, off this thread).
        mc must be a GlobalSettingManager as well. */
    static juce::Result loadGeneralSettings (MainController* mc);

    /** "GeneralSettings.xml" in the product data folder. */
    static juce::File getGeneralSettingsFile();
    static juce::File getDeviceSettingsFile();

    /** Writes the general settings now (the destructor does it as well). */
    juce::Result saveGeneralSettings() const;

    /** The zooms the interface takes: a factor from a file, a script or a
        project's list lies within them or is clamped into them. */
    static constexpr double minimumScaleFactor = 0.25;
    static constexpr double maximumScaleFactor = 2.0;

    /** A zoom that is no finite number is ignored; any other is clamped into
        the zoom range before it is compared and stored. */
    void setGlobalScaleFactor (double newScaleFactor, juce::NotificationType notify);
    double getGlobalScaleFactor() const noexcept { return scaleFactor; }

    void addScaleFactorListener (ScaleFactorListener* l);
    void removeScaleFactorListener (ScaleFactorListener* l);

    TaivSettings::Data* getSettingsObject() const noexcept { return settingsObject.get(); }

    /** Takes over the settings tree, deleting the one held before. */
    void setSettingsObject (std::unique_ptr<TaivSettings::Data> newSettings) { settingsObject = std::move (newSettings); }

    int diskMode = 0;
    bool allSamplesFound = false;

    /** Tempo override; -1 follows the host. Read by the audio road every chunk. */
    std::atomic<double> globalBPM { -1.0 };

    int voiceAmountMultiplier = 2;
    /** What a save stores of the MIDI channel filter; two restores (one within
        a hold of the script lock, one on the road) may write it at once. */
    std::atomic<int> channelData { 1 };
    bool useOpenGL = false;

private:
    std::unique_ptr<TaivSettings::Data> settingsObject;
    RelaxedAtomic<double> scaleFactor { 1.0 }; // the script thread reads it for a panel's paint
    juce::Array<juce::WeakReference<ScaleFactorListener>> listeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (GlobalSettingManager)
    JUCE_DECLARE_NON_COPYABLE (GlobalSettingManager)
};

/** The settings manager with the audio device side of a stand-alone build.
    In the plug-in both pointers stay null. */
class AudioProcessorDriver : public GlobalSettingManager
{
public:
    AudioProcessorDriver() = default;
    ~AudioProcessorDriver() override;

    /** Writes the device manager's chosen setup to "DeviceSettings.xml";
        nothing without a device manager or without a chosen setup. */
    static void saveDeviceSettings (juce::AudioDeviceManager* manager);

    juce::AudioDeviceManager* deviceManager = nullptr;
    juce::AudioIODeviceCallback* callback = nullptr;

    JUCE_DECLARE_NON_COPYABLE (AudioProcessorDriver)
};

} // namespace taiv
