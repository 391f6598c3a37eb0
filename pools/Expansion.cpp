/*
 * Brings a content pack's folder into use and keeps its metadata file up to date. initialise runs
 * the steps in a fixed order: metadata first, then the sub-folders are created, then their
 * redirects are followed, and the pools load last. The folder list is rebuilt as a whole whenever
 * redirects are resolved, which also happens after the user picks a replacement for a missing
 * folder. That answer can arrive late, so the dialog callbacks hold the expansion by weak
 * reference.
 */
#include "pools/Expansion.h"
#include "core/audio/AudioFormats.h"

#include "core/MainControllerBase.h"
#include "core/ProductInfo.h"
#include "core/dialogs/DialogService.h"
#include "core/platform/Platform.h"
#include "core/util/Utf8.h"
#include "core/valuetree/ValueTreeConversion.h"
#include "codec/brik/TaivLosslessAudioFormat.h"
#include "pools/PoolCollection.h"

namespace taiv
{

//==============================================================================
Expansion::Data::Data (const juce::File& root, const juce::ValueTree& tree) : v (tree)
{
    // For a folder named Strings whose tree has no "Name", the name becomes "Strings".
    const std::pair<const char*, juce::String> defaults[] = {
        { "Name", root.getFileName() },
        { "Version", "1.0.0" },
        { "ProjectName", ProductInfo::productName },
        { "ProjectVersion", "1.0.0" },
        { "Tags", {} },
    };

    // Tests for presence and not for content, so a property that is there but empty stays empty. A
    // ValueTree shares its data, so the defaults also appear in the tree the caller passed.
    for (const auto& d : defaults)
        if (! v.hasProperty (d.first))
            v.setProperty (d.first, d.second, nullptr);
}

//==============================================================================
Expansion::Expansion (MainControllerBase* mc, const juce::File& folder)
    : FileHandlerBase (mc),
      root (folder)
{
    taiv::audioformats::registerBasicFormats (audioFormats);
    // The format manager takes ownership of the new format and deletes it; false means it is not
    // the default format.
    audioFormats.registerFormat (new brik::TaivLosslessAudioFormat(), false);
}

Expansion::~Expansion()
{
    // Never out of a destructor: a failed write is logged and dropped.
    try
    {
        if (! saveExpansionInfoFile())
            juce::Logger::writeToLog ("Could not write the expansion info of " + root.getFullPathName());
    }
    catch (...)
    {
        juce::Logger::writeToLog ("Could not write the expansion info of " + root.getFullPathName());
    }

    // From here on, weak references held by dialog callbacks give null, so a late answer does
    // nothing.
    masterReference.clear();
}

juce::Array<FileHandlerBase::SubDirectories> Expansion::getSubDirectoryIds() const
{
    return { AdditionalSourceCode, Images, AudioFiles, SampleMaps, MidiFiles, Samples, UserPresets };
}

juce::ValueTree Expansion::getEmbeddedNetwork (const juce::String& networkId)
{
    auto* mc = getMainController();
    // An expansion holds no networks of its own and asks the main project's handler; without a
    // controller the result is an invalid tree.
    return mc != nullptr ? mc->getProjectFileHandler().getEmbeddedNetwork (networkId) : juce::ValueTree();
}

juce::Result Expansion::initialise()
{
    juce::ValueTree tree;
    const auto info = root.getChildFile (infoFileName);

    if (info.existsAsFile())
        if (auto xml = utf8::parseXmlFile (info))
            tree = ValueTreeConversion::fromXml (*xml);

    // Covers both a missing file and one that does not parse, since either leaves the tree
    // invalid.
    if (! tree.isValid())
        tree = juce::ValueTree ("ExpansionInfo");

    // The data must be set before the save, so that the file on disk also receives the defaults
    // that were filled in.
    setData (tree);
    saveExpansionInfoFile();
    createSubDirectories();
    resolveSubDirectories();

    // Loaded only now, when the redirects are resolved and the folder list holds their targets.
    if (auto* pools = getPoolCollection())
    {
        if (auto* maps = pools->getSampleMapPool())
            maps->loadAllFilesFromProjectFolder();

        if (auto* midi = pools->getMidiFilePool())
            midi->loadAllFilesFromProjectFolder();
    }

    return juce::Result::ok();
}

void Expansion::setData (const juce::ValueTree& tree)
{
    // The old Data object is destroyed here, so a pointer taken from getData earlier must not be
    // used afterwards.
    data = std::make_unique<Data> (root, tree);
}

juce::String Expansion::getTypeName (int expansionType)
{
    return expansionType == fileBasedType ? "FileBased" : "Intermediate";
}

bool Expansion::saveExpansionInfoFile() const
{
    // Having nothing to write counts as success, so the destructor logs no failure for a pack
    // whose folder is gone.
    if (! root.isDirectory() || root.getChildFile (archiveInfoFileName).exists())
        return true;

    juce::String text;

    if (data != nullptr)
        if (auto xml = ValueTreeConversion::createXml (data->v))
        {
            juce::XmlElement::TextFormat format;
            format.lineWrapLength = 60;
            // A fixed line ending keeps the file the same on each platform.
            format.newLineChars = "\n";
            text = xml->toString (format);
        }

    return root.getChildFile (infoFileName).replaceWithText (text, false, false, "\n");
}

juce::Array<FileHandlerBase::SubDirectories> Expansion::getFoldersToCreate() const
{
    return { Samples, AdditionalSourceCode, AudioFiles, Images, SampleMaps, MidiFiles, UserPresets };
}

void Expansion::createSubDirectories()
{
    subDirectories.clear();

    for (auto kind : getFoldersToCreate())
    {
        const auto folder = root.getChildFile (getSubDirectoryName (kind));
        // Lists the plain folder without looking at redirects; resolveSubDirectories replaces
        // these entries.
        subDirectories.add ({ kind, folder });

        if (! folder.isDirectory())
            folder.createDirectory();
    }
}

void Expansion::resolveSubDirectories()
{
    subDirectories.clear();
    linkedKinds.clear();

    for (auto kind : getSubDirectoryIds())
    {
        subDirectories.add ({ kind, resolveSubDirectory (kind) });

        // Looks for the link file in the pack's own folder, not in the resolved one, so a kind
        // counts as linked even if its redirect could not be followed.
        if (root.getChildFile (getSubDirectoryName (kind)).getChildFile ("LinkOSX").existsAsFile())
            linkedKinds.add (kind);
    }
}

juce::File Expansion::resolveSubDirectory (SubDirectories kind)
{
    const auto folder = root.getChildFile (getSubDirectoryName (kind));
    const auto link = folder.getChildFile ("LinkOSX");

    // A redirect is a short path text: a device or a pipe named like one is none.
    if (juce::String text; link.existsAsFile() && readRedirectFile (link, text).wasOk())
    {
        // A relative text redirects only through the sample folder wildcard. Any other one, such
        // as "../Samples", falls through to the pack's own folder below.
        if (! isAbsolutePathCrossPlatform (text))
        {
            if (text.contains ("{GLOBAL_SAMPLE_FOLDER}"))
                return getLinkedSampleFolder();
        }
        else
        {
            const juce::File target (text);

            if (! target.isDirectory())
                askForMissingSampleFolder (target);

            // A missing folder stays as written until the user picks another.
            return target;
        }
    }

    if (folder.isDirectory())
        return folder;

    // Reached only when the folder is not a directory, as with a link whose target is missing; the
    // target is still returned, so the intended place stays known.
    if (folder.isSymbolicLink())
        return folder.getLinkedTarget();

    return {};
}

void Expansion::askForMissingSampleFolder (const juce::File& missing)
{
    auto* mc = getMainController();

    if (mc == nullptr)
        return;

    juce::ignoreUnused (missing);
    // The expansion may be deleted while a dialog is open, so both callbacks check this reference
    // before they touch it.
    juce::WeakReference<Expansion> self (this);
    auto& dialogs = mc->getDialogService();

    dialogs.askOkCancel ("Missing Sample Folder",
                         "The sample relocation folder does not exist. Press OK to choose a new location or Cancel to ignore this.",
                         DialogService::Warning, [self, &dialogs] (bool ok)
    {
        if (! ok || self.get() == nullptr)
            return;

        dialogs.chooseFolder ("Redirect sample folder to the following location", {}, [self] (const juce::File& chosen)
        {
            auto* e = self.get();

            if (e == nullptr || chosen == juce::File())
                return;

            // The link file has to be written first, because resolving reads the redirect back
            // from disk.
            e->createLinkFile (Samples, chosen);
            e->resolveSubDirectories();
        }, [self] { return self.get() != nullptr; });
    }, [self] { return self.get() != nullptr; });
}

void Expansion::createLinkFile (SubDirectories kind, const juce::File& target)
{
    auto* mc = getMainController();
    writeRedirectFile (root.getChildFile (getSubDirectoryName (kind)), target, mc != nullptr ? &mc->getDialogService() : nullptr);
}

PoolHelpers::Reference Expansion::createReferenceForFile (const juce::String& relativePath, SubDirectories kind) const
{
    // The reference is built from the full path in the kind's folder: "loops/a.wav" in a folder
    // /x/AudioFiles gives /x/AudioFiles/loops/a.wav.
    const auto full = getSubDirectory (kind).getChildFile (relativePath).getFullPathName();
    return PoolHelpers::Reference (getMainController(), full, kind);
}

} // namespace taiv
