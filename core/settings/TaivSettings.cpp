#include "core/settings/TaivSettings.h"

#include "core/MainController.h"
#include "core/ids/SettingIds.h"
#include "core/platform/Platform.h"

namespace taiv::TaivSettings
{

Data::Data (MainController* controller)
    : SafeChangeBroadcaster (juce::String()),
      data (SettingTables::rootId),
      mc (controller)
{
    const juce::Identifier categories[] = { SettingCategoryIds::OtherSettings, SettingCategoryIds::AudioSettings,
                                            SettingCategoryIds::MidiSettings };

    for (const auto& c : categories)
        data.appendChild (juce::ValueTree (c), nullptr);

    for (const auto& c : categories)
    {
        juce::ValueTree v;
        const auto file = getSettingsFileForCategory (c);

        if (file.existsAsFile())
            if (auto xml = juce::parseXML (file))
                v = juce::ValueTree::fromXml (*xml);

        // The device manager's own document is no category.
        if (! SettingTables::isCategoryTree (v) || v.getType() != c)
            v = juce::ValueTree (c);

        data.removeChild (data.getChildWithName (c), nullptr);
        data.appendChild (v, nullptr);
        SettingTables::addMissingKeys (v);
    }
}

Data::~Data() = default;

juce::var Data::lookUpSettingValue (const juce::Identifier& settingId) const
{
    const auto v = SettingTables::lookUpValue (data, settingId);

    if (! v.isVoid())
        return v;

    return getDefaultValueForSetting (settingId);
}

juce::var Data::getDefaultValueForSetting (const juce::Identifier& settingId) const
{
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

} // namespace taiv::TaivSettings
