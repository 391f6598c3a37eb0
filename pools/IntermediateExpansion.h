#pragma once

#include "pools/Expansion.h"

namespace taiv
{
namespace platform
{
class OpenFolder;
}

/** The packed kind of expansion: everything but its samples comes from one
    package file, "info.zqy" in its folder (the header an install unpacks).
    The package is one zstd frame of a content tree: an "ExpansionInfo"
    child with the metadata, a "UserPresets" child whose "Data" is the
    base-64 text of the presets' folder tree (compressed with the user-preset
    dictionary), and one child per pooled kind ("Images", "AudioFiles",
    "SampleMaps", "MidiFiles", "AdditionalSourceCode") whose "Data" is the
    base-64 text of that pool's embedded stream. Initialised like the
    file-based kind, on the message thread or the loading thread. */
class IntermediateExpansion : public Expansion
{
public:
    static constexpr int intermediateType = 1;

    /** The package may not be larger than this, nor expand to more. */
    static constexpr size_t maximumPackageSize = size_t (256) * 1024 * 1024;

    IntermediateExpansion (MainControllerBase* mc, const juce::File& folder);

    /** Reads the package: a missing or damaged one fails with the reason and
        leaves the pools as they were. Writes the user presets when their
        folder does not exist yet. */
    juce::Result initialise() override;

    int getExpansionType() const override { return intermediateType; }

    /** The content tree of "info.zqy", or a failure saying why there is none. */
    juce::Result readContentTree (juce::ValueTree& content) const;

    /** Writes the presets of the content tree into "UserPresets" below the
        root; with overwriting off nothing happens once that folder exists.
        The root is followed where it is a link (it was chosen so), the
        folders below it never. Fails for preset data that does not decode, and
        names what was not written (a folder link, a file the folder did not
        take) once the rest is. */
    juce::Result extractUserPresets (const juce::ValueTree& content, bool overwrite) const;

    /** The package's bytes as a content tree; what fuzzers call. */
    static juce::Result readContent (const juce::MemoryBlock& package, juce::ValueTree& content);

    /** The presets' folder tree of a content tree: invalid when there is none. */
    static juce::Result readUserPresetTree (const juce::ValueTree& content, juce::ValueTree& folderTree);

    /** The kind of expansion for a folder: packed when it holds "info.zqy"
        as a file, plain files otherwise. */
    static std::unique_ptr<Expansion> createForFolder (MainControllerBase* mc, const juce::File& folder);

    /** Writes a presets' folder tree below an opened folder, and says what it
        left out. The preset file format lives above this layer, which
        registers its writer here. */
    using UserPresetWriter = juce::Result (*) (const juce::ValueTree& folderTree, const platform::OpenFolder& folder);
    static void setUserPresetWriter (UserPresetWriter writer);

protected:
    juce::Array<SubDirectories> getFoldersToCreate() const override;

private:
    juce::Result restorePools (const juce::ValueTree& content);

    /** Size and modification time of the package the pools hold. */
    std::pair<juce::int64, juce::int64> restoredPackage { -1, 0 };

    JUCE_DECLARE_NON_COPYABLE (IntermediateExpansion)
};

} // namespace taiv
