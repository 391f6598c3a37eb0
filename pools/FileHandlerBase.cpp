/*
 * Maps each kind of project file to a name, a wildcard and a stored folder, and lists what lies
 * there. The folders come from subDirectories, which a subclass must fill before the lookups find
 * anything. The second half deals with redirects: a "LinkOSX" file holds the path of another
 * folder. Writers end in writeRedirectBytes; readers pass through readRedirectFile and
 * getRedirectedFolder, and whoever calls the latter checks that the target exists.
 */
#include "pools/FileHandlerBase.h"

#include "core/dialogs/DialogService.h"
#include "core/platform/Platform.h"
#include "core/util/WellFormedText.h"
#include "pools/PoolCollection.h"

#include <juce_events/juce_events.h>

namespace taiv
{

// The collection receives this handler while it is still being built: subDirectories is declared
// after pool and does not exist yet, and getRootFolder() is still pure virtual. The collection's
// constructor must therefore not ask for folders.
FileHandlerBase::FileHandlerBase (MainControllerBase* mc)
    : ControlledObject (mc),
      pool (std::make_unique<PoolCollection> (mc, this))
{
}

// Members die in reverse order of declaration, which would take subDirectories before pool; the
// explicit reset turns that order round.
FileHandlerBase::~FileHandlerBase()
{
    // The pools go first: their entries may still name this handler's folders.
    pool.reset();
    subDirectories.clear();
}

juce::String FileHandlerBase::getSubDirectoryName (int kind)
{
    // The index is the enum value, so a new kind needs its entry at the same position: 1 gives
    // "Images/", 12 gives "DspNetworks", and 13 is already out of range.
    static const char* const names[] = { "AudioFiles/", "Images/", "SampleMaps/", "MidiFiles/", "UserPresets/",
                                         "Samples/", "Scripts/", "Binaries/", "Presets/", "XmlPresetBackups/",
                                         "AdditionalSourceCode/", "Documentation/", "DspNetworks" };

    return juce::isPositiveAndBelow (kind, (int) numSubDirectories) ? juce::String (names[kind]) : juce::String();
}

juce::String FileHandlerBase::getWildcardForFiles (int kind)
{
    // Both letter cases are listed because matching is case-sensitive where file names are; there
    // "a.Wav" matches neither "*.wav" nor "*.WAV".
    static const juce::String audio ("*.wav;*.aif;*.aiff;*.brik;*.flac;*.WAV;*.AIF;*.AIFF;*.BRIK;*.FLAC");

    switch (kind)
    {
        case AudioFiles:
        case Samples:          return audio;
        case Images:           return "*.jpg;*.png;*.PNG;*.JPG";
        case SampleMaps:       return "*.xml";
        case MidiFiles:        return "*.mid;*.MID";
        case UserPresets:      return "*.preset";
        case Scripts:          return "*.js";
        case Presets:          return "*.wvu";
        case XmlPresetBackups: return "*.xml";
        case DspNetworks:      return "*.xml";
        default:               return "*.*";
    }
}

juce::Array<juce::File> FileHandlerBase::getFileList (int kind, bool sortByTime, bool searchInSubfolders) const
{
    // A kind outside the table, such as -1 or 13, lists the root folder with "*.*" instead of
    // failing.
    const auto folder = juce::isPositiveAndBelow (kind, (int) numSubDirectories) ? getSubDirectory ((SubDirectories) kind)
                                                                                 : getRootFolder();

    // A kind without a stored folder arrives here as the empty file and gives an empty list.
    if (! folder.isDirectory())
        return {};

    auto files = folder.findChildFiles (juce::File::findFiles, searchInSubfolders, getWildcardForFiles (kind));

    if (sortByTime && files.size() > 1)
    {
        std::stable_sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
        {
            return a.getLastAccessTime() > b.getLastAccessTime();
        });
    }

    return files;
}

bool FileHandlerBase::isAbsolutePathCrossPlatform (const juce::String& path)
{
    if (path.startsWithChar ('{'))
        return false;

    // Skips the drive letter without checking it: "C:\a" leaves ":\a" and matches on every
    // platform, while "C:/a" does not.
    if (path.substring (1).startsWith (":\\"))
        return true;

    return path.startsWithChar ('/') || path.startsWithChar ('~');
}

void FileHandlerBase::writeRedirectFile (const juce::File& folder, const juce::File& target, DialogService* dialogs)
{
    const auto link = folder.getChildFile ("LinkOSX");
    const bool targetIsFolder = target != juce::File() && target.isDirectory();

    // Captures copies, since the dialog's answer may come after this function has returned.
    auto replaceLink = [link, target] { writeRedirectBytes (link, target); };

    if (link.existsAsFile())
    {
        // A target that is no folder removes the link without a question, on whichever thread this
        // runs.
        if (! targetIsFolder)
        {
            link.deleteFile();
            return;
        }

        auto* mm = juce::MessageManager::getInstanceWithoutCreating();

        if (mm != nullptr && mm->currentThreadHasLockedMessageManager())
        {
            // No modal loop runs here: the answer arrives later, and without a
            // service it is Cancel.
            if (dialogs != nullptr)
            {
                dialogs->askOkCancel ("Already there", "Link redirect file exists. Do you want to replace it?",
                                      DialogService::Question, [replaceLink, target] (bool ok)
                                      {
                                          // The target is tested again because the folder may have
                                          // vanished while the question was open.
                                          if (ok && target.isDirectory())
                                              replaceLink();
                                      });
            }

            return;
        }
    }

    // Reached when there was no link yet, or when an existing one is replaced off the message
    // thread.
    if (targetIsFolder)
        replaceLink();
}

juce::File FileHandlerBase::getSubDirectory (SubDirectories kind) const
{
    // The first entry of a kind wins if it was stored twice, and its folder is returned without a
    // check that it exists.
    for (const auto& d : subDirectories)
        if (d.first == kind)
            return d.second;

    return {};
}

juce::ValueTree FileHandlerBase::getEmbeddedNetwork (const juce::String&)
{
    return {};
}

juce::Array<FileHandlerBase::SubDirectories> FileHandlerBase::getSubDirectoryIds() const
{
    juce::Array<SubDirectories> ids;

    for (int i = 0; i < numSubDirectories; ++i)
        ids.add ((SubDirectories) i);

    return ids;
}

juce::Result FileHandlerBase::readRedirectFile (const juce::File& link, juce::String& path)
{
    // A redirect is a short path text: a device or a pipe named like one is none.
    juce::MemoryBlock bytes;

    // On failure path keeps the caller's value, so the result must be tested before path is used.
    if (const auto r = platform::readRegularFile (link, maxRedirectFileBytes, bytes); r.failed())
        return r;

    const auto* data = static_cast<const char*> (bytes.getData());
    auto size = bytes.getSize();

    // The size is tested before the two mark bytes are read. The mark stays in the data passed on,
    // where it tells the byte order.
    if (size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (data)
                      || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (data)))
    {
        path = utf8::textOfData (data, size);
        return juce::Result::ok();
    }

    // Left in place, the mark would become the path's first character, and "/a" would no longer
    // start with "/".
    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (data))
    {
        data += 3;
        size -= 3;
    }

    path = platform::textOfSystemName (data, size);
    return juce::Result::ok();
}

void FileHandlerBase::writeRedirectBytes (const juce::File& link, const juce::File& target)
{
    // The temporary sibling replaces the link in one step, so no reader sees half a path.
    const platform::SystemName bytes (target.getFullPathName());
    link.replaceWithData (bytes.get(), bytes.size());
}

juce::File FileHandlerBase::getRedirectedFolder (const juce::File& folder)
{
    const auto link = folder.getChildFile ("LinkOSX");

    juce::String path;

    // A missing link, an unreadable one and a text that is no absolute path all give the same
    // empty file.
    if (! link.existsAsFile() || readRedirectFile (link, path).failed())
        return {};

    return platform::fileOfAbsolutePath (path);
}

juce::File FileHandlerBase::getAudioFilesFolder()
{
    auto folder = platform::getProductDataFolder().getChildFile ("AudioFiles");

    if (! folder.isDirectory())
        folder.createDirectory();

    return folder;
}

juce::String FileHandlerBase::describeIgnoredRedirect (const juce::File& folder)
{
    const auto target = getRedirectedFolder (folder);

    // The empty file also stands for a link that could not be read as a path, so such a link gets
    // no report.
    if (target == juce::File() || target.isDirectory())
        return {};

    return folder.getChildFile ("LinkOSX").getFullPathName().quoted() + " names " + target.getFullPathName().quoted()
           + ", which is no folder: the link is ignored";
}

juce::File FileHandlerBase::getLinkedSampleFolder()
{
    // A link to a folder that is missing made the folder, parents and all, at
    // every start: a small file of the data folder could make any folder.
    const auto folder = getRedirectedFolder (platform::getProductDataFolder());
    return folder.isDirectory() ? folder : juce::File();
}

void FileHandlerBase::setLinkedSampleFolder (const juce::File& folder)
{
    // The folder has to exist before it is linked, because getLinkedSampleFolder ignores a link to
    // a missing one.
    if (! folder.isDirectory())
        folder.createDirectory();

    // Bypasses writeRedirectFile, which on the message thread would leave an existing link
    // untouched without a dialog service.
    writeRedirectBytes (platform::getProductDataFolder().getChildFile ("LinkOSX"), folder);
}

} // namespace taiv
