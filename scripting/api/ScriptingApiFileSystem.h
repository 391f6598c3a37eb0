#pragma once

#include "script_objects/ScriptingObject.h"

namespace taiv::ScriptingApi
{

/** "FileSystem": the locations a script may start from, as File objects. */
class FileSystem : public ConstScriptingObject
{
public:
    enum SpecialLocations
    {
        AudioFiles = 0,
        Expansions,
        Samples,
        UserPresets,
        AppData,
        UserHome,
        Documents,
        Desktop,
        Downloads,
        Applications,
        Temp,
        numSpecialLocations
    };

    explicit FileSystem (ProcessorWithScriptingContent* owner);

    juce::Identifier getObjectName() const override;

    /** The folder of a location, or an invalid file for an unknown one. */
    juce::File getFile (int location) const;

    /** A File object for the location; void for an unknown one. */
    juce::var getFolder (int location) const;
};

} // namespace taiv::ScriptingApi
