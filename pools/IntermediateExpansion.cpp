#include "pools/IntermediateExpansion.h"

#include "codec/zstd/ZCompressor.h"
#include "core/platform/OpenFolder.h"
#include "core/platform/Platform.h"
#include "core/util/Base64.h"
#include "pools/PoolCollection.h"

#include <atomic>
#include <iterator>

namespace taiv
{

namespace
{
std::atomic<IntermediateExpansion::UserPresetWriter> userPresetWriter { nullptr };

constexpr FileHandlerBase::SubDirectories pooledKinds[] = { FileHandlerBase::AdditionalSourceCode, FileHandlerBase::Images,
                                                            FileHandlerBase::AudioFiles, FileHandlerBase::SampleMaps,
                                                            FileHandlerBase::MidiFiles };

juce::Identifier getContentChildType (FileHandlerBase::SubDirectories kind)
{
    return FileHandlerBase::getSubDirectoryName (kind).trimCharactersAtEnd ("/");
}

/** The bytes of a child's base-64 "Data"; false when the text is no base-64
    form the package could hold. No child, or no "Data", is no bytes. */
bool decodeChildData (const juce::ValueTree& child, juce::MemoryBlock& bytes)
{
    bytes.reset();

    if (! child.isValid() || ! child.hasProperty ("Data"))
        return true;

    return base64::decode (child.getProperty ("Data").toString(), bytes, IntermediateExpansion::maximumPackageSize);
}
} // namespace

IntermediateExpansion::IntermediateExpansion (MainControllerBase* mc, const juce::File& folder)
    : Expansion (mc, folder)
{
}

std::unique_ptr<Expansion> IntermediateExpansion::createForFolder (MainControllerBase* mc, const juce::File& folder)
{
    if (folder.getChildFile (archiveInfoFileName).existsAsFile())
        return std::make_unique<IntermediateExpansion> (mc, folder);

    return std::make_unique<Expansion> (mc, folder);
}

void IntermediateExpansion::setUserPresetWriter (UserPresetWriter writer)
{
    userPresetWriter = writer;
}

juce::Array<FileHandlerBase::SubDirectories> IntermediateExpansion::getFoldersToCreate() const
{
    // The package holds the rest; data files a script writes still need a place.
    return { Samples, AdditionalSourceCode };
}

juce::Result IntermediateExpansion::readContent (const juce::MemoryBlock& package, juce::ValueTree& content)
{
    content = {};

    if (package.getSize() == 0)
        return juce::Result::fail ("The expansion package is empty");

    zstd::ZCompressor<zstd::NoDictionaryProvider<void>> expander (zstd::ZCompressor<zstd::NoDictionaryProvider<void>>::expandOnly, 19);
    expander.setMaximumContentSize (maximumPackageSize);

    juce::ValueTree tree;
    const auto r = expander.expand (package, tree);

    if (r.failed())
        return juce::Result::fail ("The expansion package is damaged: " + r.getErrorMessage());

    content = tree;
    return juce::Result::ok();
}

juce::Result IntermediateExpansion::readContentTree (juce::ValueTree& content) const
{
    content = {};
    const auto file = getRootFolder().getChildFile (archiveInfoFileName);

    if (! file.existsAsFile())
        return juce::Result::fail ("The expansion has no package");

    if (file.getSize() > (juce::int64) maximumPackageSize)
        return juce::Result::fail ("The expansion package is too large");

    juce::MemoryBlock bytes;

    // A device or a pipe in the package's place is never read: its read would not end.
    if (platform::readRegularFile (file, (juce::int64) maximumPackageSize, bytes).failed())
        return juce::Result::fail ("Can't read the expansion package");

    return readContent (bytes, content);
}

juce::Result IntermediateExpansion::readUserPresetTree (const juce::ValueTree& content, juce::ValueTree& folderTree)
{
    folderTree = {};
    const auto child = content.getChildWithName ("UserPresets");
    juce::MemoryBlock bytes;

    if (! decodeChildData (child, bytes))
        return juce::Result::fail ("The user presets of the package are no base-64 text");

    if (bytes.getSize() == 0)
        return juce::Result::ok();

    zstd::ZCompressor<UserPresetDictionaryProvider> expander (zstd::ZCompressor<UserPresetDictionaryProvider>::expandOnly, 19);
    expander.setMaximumContentSize (maximumPackageSize);
    const auto r = expander.expand (bytes, folderTree);

    if (r.failed())
        return juce::Result::fail ("The user presets of the package are damaged: " + r.getErrorMessage());

    return juce::Result::ok();
}

juce::Result IntermediateExpansion::extractUserPresets (const juce::ValueTree& content, bool overwrite) const
{
    const auto folder = getRootFolder().getChildFile ("UserPresets");

    if (folder.isDirectory() && ! overwrite)
        return juce::Result::ok();

    juce::ValueTree tree;
    const auto r = readUserPresetTree (content, tree);

    if (r.failed() || tree.getNumChildren() == 0)
        return r;

    auto* writer = userPresetWriter.load();

    if (writer == nullptr)
        return juce::Result::fail ("No writer for user presets");

    // Written below the root as opened, its own folder opened without
    // following a link: a link in the expansion's folder leads out of it.
    platform::OpenFolder root, presets;
    juce::String reached;

    if (const auto opened = platform::OpenFolder::open (getRootFolder(), root); opened.failed())
        return opened;

    switch (root.openFolders (juce::StringArray (folder.getFileName()), true, presets, reached))
    {
        case platform::OpenFolder::Level::opened:
            return writer (tree, presets);
        case platform::OpenFolder::Level::link:
            return juce::Result::fail ("The folder link " + reached.quoted()
                                       + " is not written through: the presets of the package are left out");
        case platform::OpenFolder::Level::missing:
        case platform::OpenFolder::Level::failed:
            break;
    }

    return juce::Result::fail ("Can't create " + reached.quoted());
}

juce::Result IntermediateExpansion::restorePools (const juce::ValueTree& content)
{
    juce::MemoryBlock streams[std::size (pooledKinds)];

    // Every stream is checked before one replaces what a pool holds, so a
    // damaged package leaves all of them as they were.
    for (size_t i = 0; i < std::size (pooledKinds); ++i)
    {
        const auto type = getContentChildType (pooledKinds[i]);

        if (! decodeChildData (content.getChildWithName (type), streams[i]))
            return juce::Result::fail ("The " + type.toString() + " of the package are no base-64 text");

        if (streams[i].getSize() == 0)
            continue;

        const auto r = PoolBase::DataProvider().restorePool (std::make_unique<juce::MemoryInputStream> (streams[i], false));

        if (r.failed())
            return juce::Result::fail ("The " + type.toString() + " of the package are damaged: " + r.getErrorMessage());
    }

    auto* pools = getPoolCollection();

    if (pools == nullptr)
        return juce::Result::ok();

    for (size_t i = 0; i < std::size (pooledKinds); ++i)
    {
        auto* pool = pools->getPoolBase (pooledKinds[i]);

        if (pool == nullptr || pool->getDataProvider() == nullptr)
            continue;

        // No stream: the pool holds no embedded items any more.
        if (streams[i].getSize() == 0)
        {
            juce::ignoreUnused (pool->getDataProvider()->restorePool ({}));
            continue;
        }

        const auto r = pool->getDataProvider()->restorePool (std::make_unique<juce::MemoryInputStream> (std::move (streams[i])));

        if (r.failed())
            return r;
    }

    return juce::Result::ok();
}

juce::Result IntermediateExpansion::initialise()
{
    juce::ValueTree content;
    auto r = readContentTree (content);

    if (r.failed())
    {
        // Named after its folder, as a broken plain-file expansion would be.
        if (getData() == nullptr)
            setData (juce::ValueTree ("ExpansionInfo"));

        return r;
    }

    const auto info = content.getChildWithName ("ExpansionInfo");
    setData (info.isValid() ? info.createCopy() : juce::ValueTree ("ExpansionInfo"));
    createSubDirectories();

    const auto presetsWritten = extractUserPresets (content, false);

    // Only preset data that does not decode keeps the pools as they are: a
    // preset the folder did not take is no fault of the package.
    juce::ValueTree presets;
    r = presetsWritten.wasOk() ? presetsWritten : readUserPresetTree (content, presets);

    // Restoring drops what the pools hold: only a changed package does that.
    const auto file = getRootFolder().getChildFile (archiveInfoFileName);
    const auto stamp = std::make_pair (file.getSize(), file.getLastModificationTime().toMilliseconds());

    if (r.wasOk() && stamp != restoredPackage)
    {
        r = restorePools (content);
        restoredPackage = r.wasOk() ? stamp : std::make_pair (juce::int64 (-1), juce::int64 (0));
    }

    resolveSubDirectories();
    return r.wasOk() ? presetsWritten : r;
}

} // namespace taiv
