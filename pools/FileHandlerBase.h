#pragma once

#include "core/ControlledObject.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

namespace taiv
{

class DialogService;
class PoolCollection;

/** Base of the project-folder handlers: answers which folder holds each kind
    of project file and owns the pools through which that project's resources
    are loaded. Subclasses fill the folders; the base only reads them. */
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

    /** Builds the pool collection first; a null controller gets the pools
        of a project without expansions. */
    explicit FileHandlerBase (MainControllerBase* mc);
    ~FileHandlerBase() override;

    PoolCollection* getPoolCollection() const noexcept { return pool.get(); }

    /** "AudioFiles/" .. "DspNetworks" (the last without "/"); empty beyond. */
    static juce::String getSubDirectoryName (int kind);

    /** The ";"-separated wildcards of a kind; "*.*" beyond the table. */
    static juce::String getWildcardForFiles (int kind);

    /** The files of the kind's folder that match its wildcards; sorted by last
        access (most recent first) when asked. */
    juce::Array<juce::File> getFileList (int kind, bool sortByTime = false, bool searchInSubfolders = false) const;

    /** "C:\\..." drive paths and texts starting with "/" or "~"; never a "{" wildcard. */
    static bool isAbsolutePathCrossPlatform (const juce::String& path);

    /** Writes, replaces or (with a target that is no folder) deletes the
        "LinkOSX" of folder. Replacing an existing link on the message thread
        asks through the dialog service first and replaces it when the answer
        is OK (later, on the message thread); without a service the answer is
        Cancel. Elsewhere it replaces silently. */
    static void writeRedirectFile (const juce::File& folder, const juce::File& target, DialogService* dialogs = nullptr);

    /** The most a "LinkOSX" holds that is read as one: a path. */
    static constexpr juce::int64 maxRedirectFileBytes = 64 * 1024;

    /** The path text a "LinkOSX" file holds: its bytes read as the system's
        names read (platform::textOfSystemName), so that a folder whose name
        is no UTF-8 is followed; a UTF-8 mark before them is dropped, and
        after a UTF-16 mark the file reads as UTF-16. Links write the bytes
        of their folder's path. */
    static juce::Result readRedirectFile (const juce::File& link, juce::String& path);

    /** The folder stored for that kind; an empty file when there is none. */
    virtual juce::File getSubDirectory (SubDirectories kind) const;

    /** The embedded network of that id; the base has none (an invalid tree). */
    virtual juce::ValueTree getEmbeddedNetwork (const juce::String& networkId);

    virtual juce::File getRootFolder() const = 0;

    /** The kinds this handler uses: all of them, in order. */
    virtual juce::Array<SubDirectories> getSubDirectoryIds() const;

    /** The plug-in's own folders below the product data folder. "AudioFiles" there, created when missing. */
    static juce::File getAudioFilesFolder();

    /** The folder the "LinkOSX" file of the product data folder names; the
        empty file without a link, and where the link names no existing folder:
        a redirect is followed only into a folder that is there, never into
        one made for it. */
    static juce::File getLinkedSampleFolder();

    /** Creates the folder when missing and points the product data folder's
        "LinkOSX" at it, replacing a link without asking. */
    static void setLinkedSampleFolder (const juce::File& folder);

    /** The folder that the "LinkOSX" file inside folder names; an empty file
        without such a file or when its text is no absolute path. The text is
        the path whole, untrimmed, as the link's writer stores it. */
    static juce::File getRedirectedFolder (const juce::File& folder);

    /** Empty while the "LinkOSX" inside folder is missing or names an existing
        folder; otherwise the report that the link names no folder and is
        ignored, naming both. */
    static juce::String describeIgnoredRedirect (const juce::File& folder);

protected:
    std::unique_ptr<PoolCollection> pool;
    juce::Array<std::pair<SubDirectories, juce::File>> subDirectories;

private:
    /** Replaces the link with the bytes of the target's path, in one step. */
    static void writeRedirectBytes (const juce::File& link, const juce::File& target);
};

} // namespace taiv
