/*
 * Starts from a tree of default settings and, once at construction, swaps in each category that a
 * readable file on disk holds. Lookups read that tree first and fall back to a default worked out
 * on the spot. A file changed later is not read again.
 */
#include "core/settings/TaivSettings.h"

#include "core/MainController.h"
#include "core/ids/SettingIds.h"
#include "core/platform/Platform.h"

namespace taiv::TaivSettings
{

Data::Data (MainController* controller)
    : SafeChangeBroadcaster (juce::String()),
      data (SettingTables::createPluginSettingsTree()),
      mc (controller)
{
    // A category its file holds replaces the defaults; the keys it leaves out are added.
    for (int i = 0; i < data.getNumChildren(); ++i)
    {
        const auto category = data.getChild (i).getType();
        const auto file = getSettingsFileForCategory (category);

        if (! file.existsAsFile())
            continue;

        const auto xml = juce::parseXML (file);

        if (xml == nullptr)
            continue;

        // The audio and MIDI categories share one file, which has a single root, so the root's
        // type decides which of them it replaces; the other keeps its defaults.
        auto v = juce::ValueTree::fromXml (*xml);

        // The device manager's own document is no category.
        if (! SettingTables::isCategoryTree (v) || v.getType() != category)
            continue;

        SettingTables::addMissingKeys (v);
        // Goes back in at the same index, so the loop still visits each category once.
        data.removeChild (i, nullptr);
        data.addChild (v, i, nullptr);
    }
}

Data::~Data() = default;

juce::var Data::lookUpSettingValue (const juce::Identifier& settingId) const
{
    const auto v = SettingTables::lookUpValue (data, settingId);

    // Only void falls through: a stored false or 0 wins over the default.
    if (! v.isVoid())
        return v;

    return getDefaultValueForSetting (settingId);
}

juce::var Data::getDefaultValueForSetting (const juce::Identifier& settingId) const
{
    if (settingId == ScriptingSettingIds::GlobalScriptPath)
        return SettingTables::getDefaultGlobalScriptPath (platform::getProductDataFolder());

    // Without a controller the log counts as inactive.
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
