#pragma once

#include "pools/FileHandlerBase.h"

#include <juce_data_structures/juce_data_structures.h>

namespace taiv
{

class MainControllerBase;
class PoolBase;

namespace PoolHelpers
{

/** How a load treats an entry that is already loaded, and what keeps a new one. */
enum LoadingType
{
    ReuseOrLoadWeak = 0,
    ReuseOrLoadStrong,
    ReloadWeak,
    ReloadStrong,
    LoadNewWeak,
    LoadNewStrong,
    ReuseOnly,
    LoadUncached,
    ReuseOrLoadWeakAlt,
    ReuseOrLoadStrongAlt
};

/** A resource named by a text that stays valid when a project moves: a folder
    wildcard, an expansion by name or an absolute path, resolved against the
    running engine into a mode, a file and a hash code. A small value, copied
    freely; construction never fails (an unresolvable text is Invalid). */
class Reference
{
public:
    enum Mode
    {
        Invalid = 0,
        AbsoluteFile,
        ExpansionFolder,
        ProjectFolder,
        Embedded
    };

    Reference() = default;

    /** Resolves the text for the kind; may create the "AudioFiles" and
        expansion folders on the way. Any thread that may read the expansions. */
    Reference (MainControllerBase* mc, const juce::String& text, FileHandlerBase::SubDirectories kind);

    /** The reference of an item of a pool's embedded data. */
    static Reference createEmbedded (PoolBase* embeddedPool, const juce::String& text, FileHandlerBase::SubDirectories kind);

    /** Back from a drag description; anything but an object gives Invalid. */
    explicit Reference (const juce::var& dragDescription);

    /** "HashCode", "Mode", "Reference", "Type", "File". */
    juce::var createDragDescription() const;

    const juce::String& getReferenceString() const noexcept { return reference; }
    juce::File getFile() const { return file; }
    Mode getMode() const noexcept { return mode; }
    juce::int64 getHashCode() const noexcept { return hashCode; }
    PoolBase* getPool() const noexcept { return pool; }
    FileHandlerBase::SubDirectories getFileType() const noexcept { return kind; }

    bool isValid() const noexcept { return mode != Invalid; }
    bool isEmbeddedReference() const noexcept { return mode == Embedded; }
    bool isAbsoluteFile() const noexcept { return mode == AbsoluteFile; }

    /** Still loadable: an absolute file that exists as a file, any other mode but Invalid. */
    bool isStillValid() const;

    /** h = h x 101 + code point over the text, wrapping; 0 for "". */
    static juce::int64 computeHashCode (const juce::String& text) noexcept { return text.hashCode64(); }

    bool operator== (const Reference& other) const noexcept { return hashCode == other.hashCode; }
    bool operator!= (const Reference& other) const noexcept { return hashCode != other.hashCode; }

    static const juce::String& projectFolderWildcard();
    static const juce::String& sampleFolderWildcard();
    static const juce::String& audioFilesWildcard();

private:
    juce::String reference;
    juce::File file;
    juce::String secondText;
    Mode mode = Invalid;
    juce::int64 hashCode = 0;
    PoolBase* pool = nullptr;
    FileHandlerBase::SubDirectories kind = FileHandlerBase::numSubDirectories;
};

} // namespace PoolHelpers

} // namespace taiv
