/*
 * Resolves a resource text into a mode, a file and a hash code by trying its possible forms in a
 * fixed order, the first match winning. Absolute paths inside a known folder are rewritten to a
 * wildcard form, so the text no longer depends on where that folder lies. The hash is taken from
 * the final text and is all that equality compares. Embedded references and those from drag
 * descriptions skip this resolution and take their values as given.
 */
#include "pools/PoolReference.h"

#include "core/MainControllerBase.h"
#include "core/platform/Platform.h"
#include "pools/FileHandlerBase.h"
#include "pools/ExpansionHandler.h"
#include "core/util/CheckedNumber.h"
#include "core/util/Utf8.h"

namespace taiv::PoolHelpers
{

namespace
{
// Relative paths carry backslashes on Windows; turning them gives the same text, and so the same
// hash, on each platform.
juce::String forwardSlashes (const juce::String& s)
{
    return s.replaceCharacter ('\\', '/');
}

// The name of the expansion whose folder holds the file: a loaded one of that
// folder, else the "Name" its info file gives; empty when neither tells.
juce::String findExpansionName (ExpansionHandler& eh, const juce::File& expansionFolder)
{
    for (int i = 0; i < eh.getNumExpansions(); ++i)
        if (auto* e = eh.getExpansion (i); e != nullptr && e->getRootFolder() == expansionFolder)
            return e->getName();

    if (auto xml = utf8::parseXmlFile (expansionFolder.getChildFile ("expansion_info.xml")))
        return xml->getStringAttribute ("Name");

    return {};
}
} // namespace

// Built on the first call, so the text is ready even for code that runs during static
// initialisation, and the returned reference stays good until exit.
const juce::String& Reference::projectFolderWildcard()
{
    static const juce::String w ("{PROJECT_FOLDER}");
    return w;
}

const juce::String& Reference::sampleFolderWildcard()
{
    static const juce::String w ("{SAMPLE_FOLDER}");
    return w;
}

const juce::String& Reference::audioFilesWildcard()
{
    static const juce::String w ("{AUDIO_FILES}");
    return w;
}

// The order of the branches matters: the sample-map branch near the end accepts any text, so
// absolute paths and expansion references must be recognised before it.
Reference::Reference (MainControllerBase* mc, const juce::String& text, FileHandlerBase::SubDirectories k)
    : kind (k)
{
    // Without a controller there are no expansions, and the remaining forms still resolve. The
    // enabled flag is asked only for absolute paths.
    auto* eh = mc != nullptr ? ExpansionHandler::getForController (mc) : nullptr;
    const bool expansionsEnabled = eh != nullptr && eh->isEnabled();
    const auto& t = text;

    if (t.isEmpty())
    {
        mode = Invalid;
    }
    else if (k == FileHandlerBase::AudioFiles && t.startsWith (audioFilesWildcard()))
    {
        // Counts as an absolute file although the text keeps its wildcard, so isStillValid looks
        // for the file on disk.
        mode = AbsoluteFile;
        reference = t;
        file = FileHandlerBase::getAudioFilesFolder().getChildFile (t.fromFirstOccurrenceOf (audioFilesWildcard(), false, false));
    }
    else if (FileHandlerBase::isAbsolutePathCrossPlatform (t))
    {
        // A drive path of a project made on another system names no file here.
        file = platform::fileOfAbsolutePath (t);
        const auto sampleFolder = FileHandlerBase::getLinkedSampleFolder();
        const auto expansionRoot = expansionsEnabled ? eh->getExpansionRootFolder() : juce::File();

        // Tested before the sample folder, so a file that lies in both becomes an expansion
        // reference.
        if (expansionsEnabled && file.isAChildOf (expansionRoot))
        {
            mode = ExpansionFolder;
            const auto relative = forwardSlashes (file.getRelativePathFrom (expansionRoot));
            const auto folderName = relative.upToFirstOccurrenceOf ("/", false, false);
            const auto name = findExpansionName (*eh, expansionRoot.getChildFile (folderName));

            // The rest is what follows the kind's folder name. If that name is "AudioFiles/" and
            // the expansion is called Drums, "Drums/AudioFiles/kick.wav" leaves "kick.wav" and
            // gives "{EXP::Drums}kick.wav".
            auto rest = relative.fromFirstOccurrenceOf (FileHandlerBase::getSubDirectoryName (k), false, false);

            // Sample maps are referred to without their extension: "Piano.xml" becomes "Piano".
            // The file member keeps the full path.
            if (k == FileHandlerBase::SampleMaps && rest.contains (".xml"))
                rest = rest.upToLastOccurrenceOf (".xml", false, false);

            reference = "{EXP::" + name + "}" + rest;
        }
        else if (k == FileHandlerBase::AudioFiles && sampleFolder != juce::File() && file.isAChildOf (sampleFolder))
        {
            // The sample folder branch further down takes this text back to the same file as long
            // as the linked folder is unchanged.
            mode = ProjectFolder;
            reference = sampleFolderWildcard() + forwardSlashes (file.getRelativePathFrom (sampleFolder));
        }
        else
        {
            // The text is kept exactly as given, so the hash covers that spelling of the path.
            mode = AbsoluteFile;
            reference = t;
        }
    }
    else if (auto* e = eh != nullptr ? eh->findExpansionForReference (t) : nullptr)
    {
        mode = ExpansionFolder;
        reference = t;
        // All after the first closing brace is a path inside the expansion's folder for this kind.
        file = e->getSubDirectory (k).getChildFile (t.fromFirstOccurrenceOf ("}", false, false));
    }
    else if (k == FileHandlerBase::AudioFiles && t.startsWith (sampleFolderWildcard()))
    {
        mode = ProjectFolder;
        reference = t;
        // Slashes are turned for the file only; the reference, and with it the hash, keeps the
        // text as given.
        file = FileHandlerBase::getLinkedSampleFolder().getChildFile (forwardSlashes (t).replace (sampleFolderWildcard(), {}));
    }
    else if (t.startsWith (projectFolderWildcard()) || k == FileHandlerBase::SampleMaps)
    {
        reference = t;

        // Samples lie on disk, so their project wildcard resolves to the linked sample folder.
        // Other kinds become Embedded, and their file stays empty.
        if (k == FileHandlerBase::Samples)
        {
            mode = ProjectFolder;
            file = FileHandlerBase::getLinkedSampleFolder().getChildFile (forwardSlashes (t).replace (projectFolderWildcard(), {}));
        }
        else
        {
            mode = Embedded;
        }
    }
    else
    {
        mode = Invalid;
    }

    // Clearing the text gives each Invalid reference the hash 0, so they all compare equal.
    if (mode == Invalid)
    {
        reference = {};
        file = juce::File();
    }

    // Must come after the branches, which may have rewritten the text. An absolute path to
    // kick.wav in the sample folder thereby equals "{SAMPLE_FOLDER}kick.wav".
    hashCode = computeHashCode (reference);
}

// The text is taken without any parsing and no file is set. The pool is a plain pointer that the
// reference does not own, so the pool has to outlive its use.
Reference Reference::createEmbedded (PoolBase* embeddedPool, const juce::String& text, FileHandlerBase::SubDirectories k)
{
    Reference r;
    r.reference = text;
    r.mode = Embedded;
    r.hashCode = computeHashCode (text);
    r.pool = embeddedPool;
    r.kind = k;
    return r;
}

Reference::Reference (const juce::var& dragDescription)
{
    if (auto* o = dragDescription.getDynamicObject())
    {
        // A description may come from anywhere a drag comes from: a mode or a
        // type outside the enums is none.
        constexpr auto noKind = (int) FileHandlerBase::numSubDirectories;
        // The stored hash is taken over, not computed again from the text. The pool is not part of
        // a description, so getPool gives null afterwards.
        hashCode = checkedInt64 (o->getProperty ("HashCode"), 0);
        mode = (Mode) checkedInt (o->getProperty ("Mode"), Invalid, Invalid, Embedded);
        reference = o->getProperty ("Reference").toString();
        // The upper limit includes noKind itself, because a default-constructed reference has that
        // kind and must come through a round trip unchanged.
        kind = (FileHandlerBase::SubDirectories) checkedInt (o->getProperty ("Type"), noKind, 0, noKind);

        file = platform::fileOfAbsolutePath (o->getProperty ("File").toString());
    }
}

// The property names must match those the drag constructor reads. The mode and kind travel as
// plain numbers, so both sides need the same enum order.
juce::var Reference::createDragDescription() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("HashCode", hashCode);
    o->setProperty ("Mode", (int) mode);
    o->setProperty ("Reference", reference);
    o->setProperty ("Type", (int) kind);
    o->setProperty ("File", file.getFullPathName());
    return juce::var (o);
}

bool Reference::isStillValid() const
{
    if (mode == AbsoluteFile)
        return file.existsAsFile();

    return mode != Invalid;
}

} // namespace taiv::PoolHelpers
