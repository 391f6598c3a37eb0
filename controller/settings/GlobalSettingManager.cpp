#include "controller/settings/GlobalSettingManager.h"

#include "controller/MainController.h"
#include "core/platform/Platform.h"
#include "controller/FrontendHandler.h"
#include "controller/SampleManager.h"
#include "core/util/CheckedNumber.h"
#include "core/util/Utf8.h"

namespace taiv
{

namespace
{
juce::Result writeXmlIfChanged (const juce::XmlElement& xml, const juce::File& file)
{
    juce::XmlElement::TextFormat format;
    format.lineWrapLength = 60;
    format.newLineChars = "\n";

    // A file that already holds these settings is left alone, so that
    // opening and closing the plug-in touches nothing on disk. What is there
    // is read only when it is a file of no more than these settings' size: a
    // pipe or a device in its place (which the write replaces) would hold
    // the host's close for ever.
    const auto text = xml.toString (format);
    juce::String old;

    if (platform::loadFileAsString (file, (juce::int64) text.getNumBytesAsUTF8(), old).wasOk() && old == text)
        return juce::Result::ok();

    // A file of settings that cannot be read is left as it is, and said so;
    // so are settings that would not be read back.
    std::unique_ptr<juce::XmlElement> held;

    if (file.getSize() > 0 && utf8::parseXmlFile (file, 64 * 1024 * 1024, held).wasOk() && held == nullptr)
        return juce::Result::fail (file.getFullPathName().quoted() + " could not be read: it is left as it is, and the settings are not written");

    if (const auto r = utf8::checkXmlReadsBack (text); r.failed())
        return juce::Result::fail ("The settings are not written to " + file.getFullPathName().quoted()
                                   + ", the engine would not read them back: " + r.getErrorMessage());

    // writeTo goes through a temporary file that then replaces the target.
    if (! xml.writeTo (file, format))
        return juce::Result::fail ("Could not write " + file.getFullPathName());

    return juce::Result::ok();
}

/** An integer attribute as a number reads from its leading digits, clamped
    into the int range instead of wrapping as JUCE's reader does. */
int intAttribute (const juce::XmlElement& xml, const char* name, int fallback)
{
    return xml.hasAttribute (name) ? numberText::readInt (xml.getStringAttribute (name)) : fallback;
}

/** "SCALE_FACTOR" within the zoom range; 1.0 when missing or no finite number. */
double scaleFactorAttribute (const juce::XmlElement& xml)
{
    if (! xml.hasAttribute ("SCALE_FACTOR"))
        return 1.0;

    return checkedFloat<double> (numberText::readDouble (xml.getStringAttribute ("SCALE_FACTOR")), 1.0,
                                 GlobalSettingManager::minimumScaleFactor, GlobalSettingManager::maximumScaleFactor);
}
} // namespace

GlobalSettingManager::GlobalSettingManager()
{
    if (auto xml = utf8::parseXmlFile (getDeviceSettingsFile()))
    {
        scaleFactor = (double) (float) scaleFactorAttribute (*xml);
        useOpenGL = xml->getBoolAttribute ("OPEN_GL", false);
    }
}

GlobalSettingManager::~GlobalSettingManager()
{
    const auto r = saveGeneralSettings();

    if (r.failed())
        juce::Logger::writeToLog (r.getErrorMessage());

    masterReference.clear();
    listeners.clear();
    settingsObject.reset();
}

juce::File GlobalSettingManager::getGeneralSettingsFile()
{
    return platform::getProductDataFolder().getChildFile ("GeneralSettings.xml");
}

juce::File GlobalSettingManager::getDeviceSettingsFile()
{
    return platform::getProductDataFolder().getChildFile ("DeviceSettings.xml");
}

juce::Result GlobalSettingManager::saveGeneralSettings() const
{
    juce::XmlElement xml ("GLOBAL_SETTINGS");
    xml.setAttribute ("DISK_MODE", diskMode);
    xml.setAttribute ("SCALE_FACTOR", scaleFactor);
    xml.setAttribute ("VOICE_AMOUNT_MULTIPLIER", voiceAmountMultiplier);
    xml.setAttribute ("MIDI_CHANNELS", channelData.load());
    xml.setAttribute ("SAMPLES_FOUND", allSamplesFound);
    xml.setAttribute ("OPEN_GL", useOpenGL);
    return writeXmlIfChanged (xml, getGeneralSettingsFile());
}

juce::Result GlobalSettingManager::loadGeneralSettings (MainController* mc)
{
    auto* manager = dynamic_cast<GlobalSettingManager*> (mc);

    if (manager == nullptr)
        return juce::Result::fail ("No settings manager");

    // Read once a start: a sample folder that moved away is said once.
    if (const auto ignored = FileHandlerBase::describeIgnoredRedirect (platform::getProductDataFolder()); ignored.isNotEmpty())
    {
        mc->getDebugLogger().logMessage (ignored);
        juce::Logger::writeToLog (ignored);
    }

    const auto file = getGeneralSettingsFile();

    if (! file.existsAsFile())
        return juce::Result::ok();

    auto xml = utf8::parseXmlFile (file);

    // A broken file keeps what was there, and is left as it is on closing.
    if (xml == nullptr)
        return juce::Result::fail ("\"" + file.getFullPathName() + "\" could not be read; the default settings are used, and the file is left as it is");

    auto& m = *manager;
    m.diskMode = intAttribute (*xml, "DISK_MODE", 0);
    m.scaleFactor = scaleFactorAttribute (*xml);
    m.channelData = intAttribute (*xml, "MIDI_CHANNELS", 1);
    m.voiceAmountMultiplier = intAttribute (*xml, "VOICE_AMOUNT_MULTIPLIER", 2);
    m.useOpenGL = xml->getBoolAttribute ("OPEN_GL", false);

    auto& samples = mc->getSampleManager();
    samples.switchDiskMode (m.diskMode);
    mc->setMidiChannelFilter (m.channelData.load());

    auto& handler = samples.getProjectHandler();

    if (xml->getBoolAttribute ("SAMPLES_FOUND", false))
        handler.setAllSamplesFound (true);
    else
        handler.checkAllSampleReferences();

    return juce::Result::ok();
}

void GlobalSettingManager::setGlobalScaleFactor (double newScaleFactor, juce::NotificationType notify)
{
    // A NaN takes the current zoom, so nothing changes.
    newScaleFactor = checkedFloat<double> (newScaleFactor, scaleFactor, minimumScaleFactor, maximumScaleFactor);

    if (newScaleFactor == scaleFactor)
        return;

    scaleFactor = newScaleFactor;

    if (notify == juce::dontSendNotification)
        return;

    const auto tell = [] (GlobalSettingManager& m, float s)
    {
        for (auto& l : m.listeners)
            if (auto* listener = l.get())
                listener->globalScaleChanged (s);
    };

    if (notify == juce::sendNotificationSync)
    {
        tell (*this, (float) newScaleFactor);
        return;
    }

    juce::WeakReference<GlobalSettingManager> safeThis (this);

    juce::MessageManager::callAsync ([safeThis, newScaleFactor, tell]
    {
        if (auto* m = safeThis.get())
            tell (*m, (float) newScaleFactor);
    });
}

void GlobalSettingManager::addScaleFactorListener (ScaleFactorListener* l)
{
    if (! listeners.contains (l))
        listeners.add (l);
}

void GlobalSettingManager::removeScaleFactorListener (ScaleFactorListener* l)
{
    listeners.removeAllInstancesOf (l);
}

//==============================================================================
AudioProcessorDriver::~AudioProcessorDriver()
{
    saveDeviceSettings (deviceManager);
    deviceManager = nullptr;
    callback = nullptr;
}

void AudioProcessorDriver::saveDeviceSettings (juce::AudioDeviceManager* manager)
{
    if (manager == nullptr)
        return;

    if (auto state = manager->createStateXml())
    {
        const auto r = writeXmlIfChanged (*state, getDeviceSettingsFile());

        if (r.failed())
            juce::Logger::writeToLog (r.getErrorMessage());
    }
}

} // namespace taiv
