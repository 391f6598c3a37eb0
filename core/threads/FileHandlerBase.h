#pragma once

#include "core/ControlledObject.h"

#include <juce_data_structures/juce_data_structures.h>

namespace taiv
{

/** Base of the project-folder handlers: answers which folder holds each kind
    of project file. Subclasses fill the folders; the base only reads them. */
class FileHandlerBase : public ControlledObject
{
public:
    enum SubDirectories
    {
        AudioFiles = 0,
        Images,
        SampleMaps,
        MidiFiles,
        UserPresets,
        Samples,
        Scripts,
        Binaries,
        Presets,
        XmlPresetBackups,
        AdditionalSourceCode,
        Documentation,
        DspNetworks,
        numSubDirectories
    };

    explicit FileHandlerBase (MainController* mc) : ControlledObject (mc) {}
    ~FileHandlerBase() override = default;

    /** The folder stored for that kind; an empty file when there is none. */
    virtual juce::File getSubDirectory (SubDirectories kind) const;

    /** The embedded network of that id; the base has none (an invalid tree). */
    virtual juce::ValueTree getEmbeddedNetwork (const juce::String& networkId);

    virtual juce::File getRootFolder() const = 0;

    /** The kinds this handler uses: all of them, in order. */
    virtual juce::Array<SubDirectories> getSubDirectoryIds() const;

    /** The folder that the "LinkOSX" file inside folder names; an empty file
        without such a file or when its text is no absolute path. The text is
        the path whole, untrimmed, as the link's writer stores it. */
    static juce::File getRedirectedFolder (const juce::File& folder);

protected:
    juce::Array<std::pair<SubDirectories, juce::File>> subDirectories;
};

} // namespace taiv
