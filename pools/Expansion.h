#pragma once

#include "pools/FileHandlerBase.h"
#include "pools/PoolReference.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace taiv
{

/** An add-on content pack in its own child folder of the expansion root: the
    file-based kind, whose content is plain files below its folder: the
    metadata in "expansion_info.xml" and seven sub-folders, each of which may
    redirect elsewhere with a "LinkOSX" file. Created and initialised by the
    expansion handler, on the message thread (or the loading thread at the
    end of an install). */
class Expansion : public FileHandlerBase
{
public:
    /** The file-based type; the handler's allowed types name it. */
    static constexpr int fileBasedType = 0;

    static constexpr const char* infoFileName = "expansion_info.xml";
    static constexpr const char* archiveInfoFileName = "info.zqy";

    /** The metadata tree and its five properties, which it always holds: a
        property the tree lacks is written in with its default. */
    class Data
    {
    public:
        Data (const juce::File& root, const juce::ValueTree& tree);

        juce::ValueTree v;

        juce::String getName() const { return v.getProperty ("Name").toString(); }
        juce::String getProjectName() const { return v.getProperty ("ProjectName").toString(); }
        juce::String getVersion() const { return v.getProperty ("Version").toString(); }
        juce::String getProjectVersion() const { return v.getProperty ("ProjectVersion").toString(); }
        juce::String getTags() const { return v.getProperty ("Tags").toString(); }
    };

    /** No file access here. */
    Expansion (MainControllerBase* mc, const juce::File& folder);

    /** Writes "expansion_info.xml" once more; a failure is logged, never thrown. */
    ~Expansion() override;

    juce::File getRootFolder() const override { return root; }

    juce::Array<SubDirectories> getSubDirectoryIds() const override;

    /** Shares the product's embedded networks. */
    juce::ValueTree getEmbeddedNetwork (const juce::String& networkId) override;

    /** Reads the metadata (defaults for a missing or broken file), writes it
        back, makes the seven sub-folders, resolves their redirects and loads
        the sample maps and MIDI files. The file-based type never fails. */
    virtual juce::Result initialise();

    virtual int getExpansionType() const { return fileBasedType; }

    /** The "Name" property; empty before the first initialisation. */
    juce::String getName() const { return data != nullptr ? data->getName() : juce::String(); }
    const Data* getData() const noexcept { return data.get(); }

    /** "{EXP::" + name + "}". */
    juce::String getWildcard() const { return "{EXP::" + getName() + "}"; }

    /** The pool reference of a file of that kind below the expansion. */
    PoolHelpers::Reference createReferenceForFile (const juce::String& relativePath, SubDirectories kind) const;

    /** Whether the kind's sub-folder held a "LinkOSX" file when the
        sub-folders were last resolved. */
    bool isSubDirectoryLinked (SubDirectories kind) const noexcept { return linkedKinds.contains (kind); }

    /** Resolves the sub-folders again, after their redirects changed. */
    void checkSubDirectories() { resolveSubDirectories(); }

    /** The basic formats and the engine's lossless one, for the expansion's
        own audio files. */
    juce::AudioFormatManager& getAudioFormatManager() noexcept { return audioFormats; }

    /** Writes a "LinkOSX" redirect into the kind's sub-folder. */
    void createLinkFile (SubDirectories kind, const juce::File& target);

    /** Writes "expansion_info.xml" unless "info.zqy" is there or the root is
        no folder; false when the write failed. */
    bool saveExpansionInfoFile() const;

    /** Where the active references of presets are counted. */
    int numActiveReferences = 0;

    /** "FileBased" or "Intermediate": how refusals of a type name it. */
    static juce::String getTypeName (int expansionType);

protected:
    /** Replaces the metadata by one on this tree (defaults written in). */
    void setData (const juce::ValueTree& tree);

    /** Makes the folders the type keeps on disk (the Samples one first). */
    void createSubDirectories();
    void resolveSubDirectories();

    /** The folders createSubDirectories makes: all seven for plain files. */
    virtual juce::Array<SubDirectories> getFoldersToCreate() const;

private:
    juce::File resolveSubDirectory (SubDirectories kind);
    void askForMissingSampleFolder (const juce::File& missing);

    const juce::File root;
    std::unique_ptr<Data> data;
    juce::Array<SubDirectories> linkedKinds;
    juce::AudioFormatManager audioFormats;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Expansion)
    JUCE_DECLARE_NON_COPYABLE (Expansion)
};

} // namespace taiv
