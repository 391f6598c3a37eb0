/*
 * Builds one tree of settings by laying the files of the product data folder over a table of
 * defaults, and carries out what a changed setting means for the running program. Construction
 * fills the tree once; lookups then ask the tree first and the defaults second. Applying a change
 * does not write to the tree, so the new value travels as an argument while related settings are
 * still read from storage. Controller and device manager may both be absent, and the reactions
 * that need them are then skipped. A small parser and comparison for three-part version texts
 * closes the code.
 */
#include "controller/settings/TaivSettings.h"

#include "controller/MainController.h"
#include "core/dialogs/DialogService.h"
#include "core/ids/SettingIds.h"
#include "core/platform/Platform.h"
#include "controller/settings/GlobalSettingManager.h"
#include "pools/FileHandlerBase.h"
#include "core/threads/KillStateHandler.h"
#include "core/util/CheckedNumber.h"
#include "pools/ExpansionHandler.h"
#include "core/util/Utf8.h"
#include "core/valuetree/ValueTreeConversion.h"

namespace taiv::TaivSettings
{

Data::Data (MainController* controller)
    : SafeChangeBroadcaster (juce::String()),
      data (SettingTables::createPluginSettingsTree()),
      mc (controller),
      autoSaver (controller)
{
    // A category its file holds replaces the defaults; the keys it leaves out are added.
    for (int i = 0; i < data.getNumChildren(); ++i)
    {
        const auto category = data.getChild (i).getType();
        const auto file = getSettingsFileForCategory (category);

        // A category without a file name yields an empty File, which does not exist, so it keeps
        // its defaults here too.
        if (! file.existsAsFile())
            continue;

        const auto xml = utf8::parseXmlFile (file);

        if (xml == nullptr)
            continue;

        auto v = ValueTreeConversion::fromXml (*xml);

        // The device manager's own document is no category.
        if (! SettingTables::isCategoryTree (v) || v.getType() != category)
            continue;

        // Missing keys go in before the swap, so the category is complete once it sits in the
        // tree.
        SettingTables::addMissingKeys (v);
        // Removing and inserting at the same index keeps the child count and order, which the
        // running loop relies on.
        data.removeChild (i, nullptr);
        data.addChild (v, i, nullptr);
    }
}

Data::~Data() = default;

juce::var Data::lookUpSettingValue (const juce::Identifier& settingId) const
{
    // Void means that no category holds the setting; a stored false or 0 is not void and is
    // returned as it is.
    const auto v = SettingTables::lookUpValue (data, settingId);

    if (! v.isVoid())
        return v;

    return getDefaultValueForSetting (settingId);
}

juce::var Data::getDefaultValueForSetting (const juce::Identifier& settingId) const
{
    // This default and the next depend on the running program, so they are worked out per call
    // instead of coming from the fixed table.
    if (settingId == ScriptingSettingIds::GlobalScriptPath)
        return SettingTables::getDefaultGlobalScriptPath (platform::getProductDataFolder());

    if (settingId == ScriptingSettingIds::EnableDebugMode)
        return SettingTables::getDefaultDebugMode (mc != nullptr && mc->getDebugLogger().isLogActive());

    return SettingTables::getDefaultValue (settingId);
}

juce::File Data::getSettingsFileForCategory (const juce::Identifier& category)
{
    const auto name = SettingTables::getFileName (category);

    if (name.isEmpty())
        return {};

    return platform::getProductDataFolder().getChildFile (name);
}

void Data::showMessage (const juce::String& title, const juce::String& message, int icon)
{
    if (messageWindow)
        messageWindow (title, message, icon);
    else if (mc != nullptr)
        mc->getDialogService().showMessage (title, message, icon);
    else
        juce::Logger::writeToLog (title + ": " + message);
}

juce::AudioDeviceManager* Data::getDeviceManager() const
{
    // The cast gives null for a null controller as well, so no separate check is needed.
    auto* driver = dynamic_cast<AudioProcessorDriver*> (mc);
    return driver != nullptr ? driver->deviceManager : nullptr;
}

void Data::applySettingChange (const juce::Identifier& id, const juce::var& newValue)
{
    // The changed setting reads as its new value, every other one as stored.
    auto valueOf = [&] (const juce::Identifier& other)
    {
        // The tree may still hold the old value at this point, so the changed setting is answered
        // from the argument. Just the exact texts "Yes" and "No" become booleans.
        if (other == id)
            return numberText::toText (newValue) == "Yes" ? juce::var (true) : numberText::toText (newValue) == "No" ? juce::var (false) : newValue;

        return lookUpSettingValue (other);
    };

    if (id == ScriptingSettingIds::CodeFontSize)
    {
        if (mc != nullptr)
            mc->getFontSizeChangeBroadcaster().sendMessage (juce::sendNotificationSync, checkedFloat (newValue, 17.0f));
    }
    else if (id == OtherSettingIds::UseOpenGL || id == OtherSettingIds::GlassEffect)
    {
        showMessage ("Reopen TAIV window", "Restart TAIV (or reopen this window) in order to apply the new Graphics setting", 0);
    }
    else if (id == OtherSettingIds::EnableAutosave || id == OtherSettingIds::AutosaveInterval)
    {
        // Either setting resends both: a new interval of 5 goes out with the stored on/off state.
        autoSaver.updateFromSettings ((bool) valueOf (OtherSettingIds::EnableAutosave), valueOf (OtherSettingIds::AutosaveInterval));
    }
    else if (id == OtherSettingIds::AudioThreadGuardEnabled)
    {
        if (mc != nullptr)
            mc->getKillStateHandler().setReportIllegalCalls ((bool) valueOf (id));
    }
    else if (id == ScriptingSettingIds::EnableDebugMode)
    {
        if (mc == nullptr)
            return;

        if ((bool) valueOf (id))
        {
            // A log that is already active is not opened a second time.
            if (! mc->getDebugLogger().isLogActive())
                mc->getDebugLogger().openLogFile();
        }
        else
        {
            mc->getDebugLogger().closeLog();
        }
    }
    else if (id == MidiSettingIds::MidiChannels)
    {
        // The position in the name list is the bit number: "All channels" gives 1 and "Channel 3"
        // gives 1 << 3 = 8. An unknown name gives 0, with no bit set.
        const auto index = getMidiChannelNames().indexOf (numberText::toText (newValue));

        if (mc != nullptr)
            mc->setMidiChannelFilter (index >= 0 ? 1 << index : 0);
    }
    else if (id == ProjectSettingIds::LinkExpansionsToProject)
    {
        auto* eh = ExpansionHandler::getForController (mc);
        const auto folder = platform::getProductDataFolder().getChildFile ("Expansions");
        // With the link off, or without an expansion handler, the target is an empty File.
        const auto target = (bool) valueOf (id) && eh != nullptr ? eh->getExpansionRootFolder() : juce::File();
        FileHandlerBase::writeRedirectFile (folder, target, mc != nullptr ? &mc->getDialogService() : nullptr);
    }
    else if (auto* dm = getDeviceManager())
    {
        // The current setup is copied and handed back whole, so changing one field keeps the
        // others. Passing true marks it as the user's choice, which createStateXml needs before it
        // returns a state to save.
        auto setup = dm->getAudioDeviceSetup();

        if (id == AudioSettingIds::Samplerate)
        {
            // A rate of 0 leaves the choice to JUCE, as does a buffer size of 0 below.
            setup.sampleRate = checkedDouble (newValue, 0.0, 0.0, 1.0e7);
            dm->setAudioDeviceSetup (setup, true);
        }
        else if (id == AudioSettingIds::BufferSize)
        {
            setup.bufferSize = checkedInt (newValue, 0, 0, 1 << 20);
            dm->setAudioDeviceSetup (setup, true);
        }
        else if (id == AudioSettingIds::Output && numberText::toText (newValue).isNotEmpty())
        {
            if (auto* device = dm->getCurrentAudioDevice())
            {
                const auto h = getOutputPairNames (device->getOutputChannelNames()).indexOf (numberText::toText (newValue));

                if (h >= 0)
                {
                    setup.outputChannels.clear();
                    // Each pair name covers two neighbouring channels: the third entry has h = 2
                    // and selects channels 4 and 5.
                    setup.outputChannels.setBit (2 * h);
                    setup.outputChannels.setBit (2 * h + 1);
                    // While this flag is set, JUCE ignores the channel bits chosen above.
                    setup.useDefaultOutputChannels = false;
                    dm->setAudioDeviceSetup (setup, true);
                }
            }
        }
        else if (id == MidiSettingIds::MidiInput)
        {
            const auto mask = std::abs ((juce::int64) newValue);
            const auto inputs = juce::MidiInput::getAvailableDevices();

            // Bit i belongs to the input at position i: a mask of 5 enables the first and third
            // and disables the others. The loop ends before bit 63, the sign bit.
            for (int i = 0; i < inputs.size() && i < 63; ++i)
                dm->setMidiInputDeviceEnabled (inputs[i].identifier, ((mask >> i) & 1) != 0);
        }
    }
}

juce::StringArray Data::getMidiChannelNames()
{
    // The order matters, since applySettingChange turns a name's position into a filter bit.
    juce::StringArray names ("All channels");

    for (int i = 1; i <= 16; ++i)
        names.add ("Channel " + juce::String (i));

    return names;
}

juce::StringArray Data::getOutputPairNames (const juce::StringArray& outputs)
{
    juce::StringArray pairs;

    for (int i = 0; i < outputs.size(); i += 2)
    {
        const auto& first = outputs[i];

        // An odd last output has no partner and is listed under its own name.
        if (i + 1 >= outputs.size())
        {
            pairs.add (first);
            break;
        }

        const auto& second = outputs[i + 1];

        // The shared start of both names, cut back to where it ends in whitespace.
        int common = 0;

        while (common < first.length() && common < second.length()
               && juce::CharacterFunctions::toLowerCase (first[common]) == juce::CharacterFunctions::toLowerCase (second[common]))
            ++common;

        // Cutting back to whitespace keeps whole words: "Output 10" and "Output 11" share "Output
        // 1", cut to "Output ", giving "Output 10 + 11". Without whitespace in the shared start,
        // the second name appears in full.
        while (common > 0 && ! juce::CharacterFunctions::isWhitespace (first[common - 1]))
            --common;

        pairs.add (first.trim() + " + " + second.substring (common).trim());
    }

    return pairs;
}

} // namespace taiv::TaivSettings

namespace taiv
{

SemanticVersion::SemanticVersion (const juce::String& text)
{
    const auto cleaned = text.removeCharacters ("vV");
    juce::StringArray parts;
    parts.addTokens (cleaned, ".", {});

    // Any other number of parts leaves the version at 0.0.0 and invalid.
    if (parts.size() != 3)
        return;

    majorVersion = numberText::readInt (parts[0]);
    minorVersion = numberText::readInt (parts[1]);
    patchVersion = numberText::readInt (parts[2]);
    valid = true;
}

// Parts compare as numbers, so 1.9.5 is older than 1.10.0. Validity is not consulted: an invalid
// version compares as 0.0.0, so callers check isValid first.
bool SemanticVersion::isOlderThan (const SemanticVersion& other) const noexcept
{
    if (majorVersion != other.majorVersion)
        return majorVersion < other.majorVersion;

    if (minorVersion != other.minorVersion)
        return minorVersion < other.minorVersion;

    return patchVersion < other.patchVersion;
}

} // namespace taiv
