#include "scripting/api/ScriptingApiFileSystem.h"

#include "controller/MainController.h"
#include "core/platform/Platform.h"
#include "pools/PoolReference.h"
#include "scripting/objects/ScriptFile.h"

namespace taiv::ScriptingApi
{

FileSystem::FileSystem (ProcessorWithScriptingContent* owner)
    : ConstScriptingObject (owner, numSpecialLocations)
{
    static const char* names[] = { "AudioFiles", "Expansions", "Samples", "UserPresets", "AppData", "UserHome",
                                   "Documents", "Desktop", "Downloads", "Applications", "Temp" };

    for (int i = 0; i < numSpecialLocations; ++i)
        storeConstant (names[i], i);

    addFunction ("getFolder", [] (ApiClass* o, const juce::var& location) -> juce::var
    {
        return static_cast<FileSystem*> (o)->getFolder ((int) location);
    });
}

juce::Identifier FileSystem::getObjectName() const
{
    static const juce::Identifier name ("FileSystem");
    return name;
}

juce::File FileSystem::getFile (int location) const
{
    using SL = juce::File::SpecialLocationType;

    auto projectFolder = [this] (const juce::String& wildcard, FileHandlerBase::SubDirectories kind)
    {
        auto* mc = getScriptMainController();
        return mc != nullptr ? PoolHelpers::Reference (mc, wildcard, kind).getFile() : juce::File();
    };

    switch (location)
    {
        case AudioFiles:   return projectFolder (PoolHelpers::Reference::projectFolderWildcard(), FileHandlerBase::AudioFiles);
        case Expansions:   return platform::getProductDataFolder().getChildFile ("Expansions");
        case Samples:      return projectFolder (PoolHelpers::Reference::sampleFolderWildcard(), FileHandlerBase::Samples);
        case UserPresets:  return platform::getProductDataFolder().getChildFile ("User Presets");
        case AppData:      return platform::getProductDataFolder();
        case UserHome:     return juce::File::getSpecialLocation (SL::userHomeDirectory);
        case Documents:    return juce::File::getSpecialLocation (SL::userDocumentsDirectory);
        case Desktop:      return juce::File::getSpecialLocation (SL::userDesktopDirectory);
        case Downloads:    return juce::File::getSpecialLocation (SL::userHomeDirectory).getChildFile ("Downloads");
        case Applications: return juce::File::getSpecialLocation (SL::globalApplicationsDirectory);
        case Temp:         return juce::File::getSpecialLocation (SL::tempDirectory);
        default:           return {};
    }
}

juce::var FileSystem::getFolder (int location) const
{
    const auto f = getFile (location);

    if (f == juce::File())
        return {};

    return juce::var (new ScriptingObjects::ScriptFile (getScriptProcessor(), f));
}

} // namespace taiv::ScriptingApi
