#pragma once

#include "core/platform/SystemNames.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <new>
#include <type_traits>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

/** The few places where the engine depends on the operating system. Everything
    here may be called from any thread unless noted; nothing here is called on
    the audio thread. */
namespace taiv::platform
{

/** The user's application-data area ("~/.config" on Linux, "~/Library/Application
    Support" on macOS). */
juce::File getUserApplicationDataFolder();

/** The folder of the product's own files (settings, presets, logs), below the
    application-data area in "<company>/<product>"; created when missing. */
juce::File getProductDataFolder();

/** Raises the soft limit on open files to min (200000, hard limit) when it is lower.
    The hard limit is never changed. Returns whether the limit now suffices. */
bool raiseOpenFileLimit();

/** The soft limit raiseOpenFileLimit() asks for, given the current limits
    (a negative hard limit stands for "unlimited"). */
std::int64_t chooseOpenFileSoftLimit (std::int64_t currentSoft, std::int64_t hard);

/** Loads each named shared library that the system finds and keeps it loaded
    for the life of the process, however often others load and unload it
    meanwhile; a name that cannot be loaded is skipped. Returns how many of
    the names it holds. */
int keepLibrariesLoaded (const juce::StringArray& names);

/** Whether a regular file lies at the path (links followed): not a folder, a
    device such as /dev/zero or a pipe, which a reader would wait on for ever. */
bool isRegularFile (const juce::File& file);

/** Creates an empty file named `name` + `suffix` in `folder`, or a numbered
    variant of that name when taken: a file no other writer (another instance,
    another process) was handed at the same time. An invalid file when none
    could be made. */
juce::File createUniqueFile (const juce::File& folder, const juce::String& name, const juce::String& suffix);

/** Creates an empty hidden file beside `target`, for a writer that fills it
    and then renames it over the target (or appends it there): its name is
    short whatever the target's (".taiv-" + 16 hex digits + ".tmp"), so a
    target of a name near the longest its folder takes is written too, and
    made exclusively. An invalid file when none could be made. */
juce::File createTemporarySibling (const juce::File& target);

/** Replaces target with the file `fill` writes into a fresh temporary
    sibling (above), which takes the target's place in one step once `fill`
    succeeded: where anything fails the old file stays as it was and the
    sibling is removed, and the reason is returned (fill's own, or one naming
    the target). */
juce::Result replaceThroughSibling (const juce::File& target, const std::function<juce::Result (const juce::File& sibling)>& fill);

/** The path of an existing file or folder with every link on the way
    resolved; empty when it does not exist. */
juce::String realPath (const juce::File& file);

/** Whether the real path of `inner` is `outer`'s real path or lies below it:
    no link on the way leads out of it. False when either does not exist. */
bool isReallyWithin (const juce::File& inner, const juce::File& outer);

/** The largest text file from outside (a script's data, a preset, a document)
    that is read whole. */
constexpr juce::int64 maxOutsideTextBytes = 64 * 1024 * 1024;

/** The largest MIDI file read whole: as much as JUCE's reader reads of one
    (juce::MidiFile::readFrom). */
constexpr juce::int64 maxMidiFileBytes = 200 * 1024 * 1024;

class RegularFileStream;

/** The check every reader of a path from outside (a script, a preset, a
    project) makes before it reads: only a regular file (links followed) of at
    most maxBytes is opened. A folder, a device such as /dev/zero or a named pipe,
    which a reader would wait on or read for ever, fails with a message naming
    the file, as does a path where nothing is. Only a path isRegularFile() takes
    is opened, and then without blocking and examined again as opened, so that
    neither a device nor a pipe put there meanwhile holds the caller. The stream
    reads through the descriptor examined: whatever takes the path afterwards is
    never read. */
juce::Result openRegularFile (const juce::File& file, juce::int64 maxBytes, std::unique_ptr<RegularFileStream>& result);

/** A stream over a file that openRegularFile() examined: it reads through the
    descriptor it examined, and never more than maxBytes of it, whatever size
    the file reports (a file of /proc reports none and may hold terabytes).
    Used by one thread at a time, as every stream. */
class RegularFileStream : public juce::InputStream
{
public:
    ~RegularFileStream() override;

    /** The path it was opened by. */
    const juce::File& getFile() const noexcept { return file; }

    /** A name under which the system opens this same file while the stream
        lives, whatever has taken its path since ("/proc/self/fd/N"): for the
        readers that take only a name, such as JUCE's memory maps. */
    juce::File getDescriptorFile() const;

    /** Fails, with a message naming the file, once a read failed or stopped at
        the bound with more of the file behind it. */
    juce::Result getStatus() const { return status; }

    juce::int64 getTotalLength() override;

    /** Lowers the bound, for a reader that learns from the content how much
        of it there can be. */
    void limitTo (juce::int64 maxBytes) noexcept { bound = juce::jlimit ((juce::int64) 0, bound, maxBytes); }

    /** True only where a read at the position would give nothing, never from
        the size the file reports alone: files of /sys report more than they
        hold, files of /proc nothing. Where the look fails, or finds more at
        the bound, the status says so. */
    bool isExhausted() override;
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;

private:
    friend juce::Result openRegularFile (const juce::File&, juce::int64, std::unique_ptr<RegularFileStream>&);
    RegularFileStream (const juce::File& file, int descriptor, juce::int64 maxBytes);

    /** Up to numBytes at `at`; -1 when the read failed. */
    juce::int64 readAt (void* dest, size_t numBytes, juce::int64 at);

    /** Whether bytes follow the position within the bound. Where none do,
        the end is noted; where the look fails or finds more at the bound,
        the status fails. */
    bool moreFollows();

    const juce::File file;
    const int fd;
    juce::int64 bound;
    juce::int64 position = 0;
    juce::int64 endAt = -1; // where a read gave nothing
    juce::Result status = juce::Result::ok();
   #if ! (JUCE_LINUX || JUCE_MAC)
    juce::FileInputStream fallback { file };
   #endif

    JUCE_DECLARE_NON_COPYABLE (RegularFileStream)
};

/** The whole content of a file that passes the check of openRegularFile(),
    read through the descriptor examined up to the file's end; more than
    maxBytes fails, however small the size the file reports. */
juce::Result readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& result);

/** Copies a file that passes the check of openRegularFile(), read through the
    descriptor examined, over `target` (which is replaced), as
    juce::File::copyFileTo copies by name: a pipe or a device in the source's
    place fails at once, as does a source that holds more than maxBytes. The
    copy goes in steps: its work needs no bound, whatever the size. A failed
    copy leaves no target. */
juce::Result copyRegularFile (const juce::File& source, const juce::File& target,
                              juce::int64 maxBytes = std::numeric_limits<juce::int64>::max());

/** The text of such a file, decoded as juce::File::loadFileAsString decodes it
    (UTF-16 after its byte-order mark, else UTF-8, else Windows-1252) but
    always well-formed (utf8::textOfData). */
juce::Result loadFileAsString (const juce::File& file, juce::int64 maxBytes, juce::String& result);

/** loadFileAsString() for the readers whose empty text is their failure
    (documentation pages, templates, caches). */
juce::String loadFileAsStringOrEmpty (const juce::File& file, juce::int64 maxBytes = maxOutsideTextBytes);

/** Reads a text file that comes from outside (a script include): only a file
    that passes the check of openRegularFile() and whose bytes are UTF-8 (a
    leading byte-order mark is dropped). */
juce::Result readTextFile (const juce::File& file, juce::int64 maxBytes, juce::String& result);

/** A shared library loaded from a file that passes the check of
    openRegularFile(), through the descriptor examined: the loader's own open
    of the path would wait in a pipe put there since. The loader knows a
    library by the name it was opened with, and a later descriptor of the same
    number would answer to that name: one descriptor per file (device and
    inode) stays open while the library is loaded, shared by every handle of
    the process that opens that file, and for good when closing leaves it
    loaded. The loader would look for the libraries a library finds beside
    itself ($ORIGIN) in the descriptor's folder: those beside the file are
    loaded first, the same way. Used by one thread at a time; handles of the
    same file on other threads are fine. */
class SharedLibrary
{
public:
    SharedLibrary() = default;
    ~SharedLibrary() { close(); }

    /** Closes what was open, then loads the library (all symbols now, kept local). */
    juce::Result open (const juce::File& file);
    void close();

    void* getFunction (const char* name) const;
    void* getNativeHandle() const noexcept { return handle; }

private:
    /** budget: how many more libraries this open may load. */
    juce::Result load (const juce::File& file, int& budget);
    void releaseFile();

    void* handle = nullptr;
    std::uint64_t device = 0, inode = 0;
    std::vector<std::unique_ptr<SharedLibrary>> dependencies;

    JUCE_DECLARE_NON_COPYABLE (SharedLibrary)
};

/** Replaces a file's content with a text, line ends written as "\n", through
    a hidden sibling that then takes the file's place, as
    juce::File::replaceWithText does, but without breaking its contract: a
    folder, a file whose folder is missing and a name the file system refuses
    fail at once (JUCE asserts on them, and retries a folder for half a
    second), with a message naming the file. */
juce::Result writeTextFile (const juce::File& file, const juce::String& text);

/** A zero-filled region of at least `numBytes` taken straight from the system:
    each of its pages becomes resident only when first written. calloc's
    memory may be freed heap that it clears, touching it whole. nullptr when
    no memory is left; give it back with releaseZeroedPages(). */
void* allocateZeroedPages (std::size_t numBytes);
void releaseZeroedPages (void* region, std::size_t numBytes) noexcept;

/** A table of `size` trivially copyable elements whose zero bytes are their
    empty value, in memory from allocateZeroedPages(): a large table that many
    instances hold and few write costs only the pages written. Writing a page
    for the first time is a page fault, not an allocation. */
template <typename ElementType>
class ZeroedTable
{
public:
    static_assert (std::is_trivially_copyable<ElementType>::value, "the table starts as zero bytes");

    explicit ZeroedTable (std::size_t numElements)
        : size (numElements),
          elements (static_cast<ElementType*> (allocateZeroedPages (numElements * sizeof (ElementType))))
    {
        if (elements == nullptr)
            throw std::bad_alloc();
    }

    ~ZeroedTable() { releaseZeroedPages (elements, size * sizeof (ElementType)); }

    ElementType& operator[] (std::size_t i) noexcept { return elements[i]; }
    const ElementType& operator[] (std::size_t i) const noexcept { return elements[i]; }

    ElementType* data() noexcept { return elements; }
    std::size_t getSize() const noexcept { return size; }

private:
    const std::size_t size;
    ElementType* const elements;

    JUCE_DECLARE_NON_COPYABLE (ZeroedTable)
};

/** The running operating system for support texts, e.g. "Linux (Debian GNU/Linux 12) 64bit". */
juce::String getOperatingSystemDescription();

/** The machine's model name, empty when the system does not tell. */
juce::String getDeviceModelName();

/** Whether the process runs in an application sandbox. */
bool isSandboxed();

/** Shows a file (selected) or a folder in the system's file browser. Message thread. */
void revealInFileBrowser (const juce::File& file);

/** Replaces what revealInFileBrowser() does (tests record the request instead of
    opening a window); an empty function restores the system's. */
void setRevealFunction (std::function<void (const juce::File&)> newFunction);

/** Opens or launches a file with parameters through the system (JUCE's
    startAsProcess); false when nothing exists there. Tests replace it. */
bool launchFile (const juce::File& file, const juce::String& parameters);

/** Replaces what launchFile() does; an empty function restores the system's. */
void setLaunchFunction (std::function<bool (const juce::File&, const juce::String&)> newFunction);

/** Puts a text on the clipboard that was installed with setClipboard(); false
    (nothing copied) while none is installed, so headless runs and tests never
    touch the system's clipboard. */
bool copyTextToClipboard (const juce::String& text);

/** Installs the clipboard copyTextToClipboard() writes to (the plug-in's
    editor installs the system's); an empty function removes it. */
void setClipboard (std::function<void (const juce::String&)> newClipboard);

/** The text of the clipboard installed with setClipboardReader(); empty while
    none is installed (headless runs and tests never read the system's). */
juce::String getTextFromClipboard();

/** Installs the clipboard getTextFromClipboard() reads (the plug-in's editor
    installs the system's); an empty function removes it. */
void setClipboardReader (std::function<juce::String()> newReader);

/** The installed monospace face that stands in for the code fonts of other systems. */
juce::String getMonospaceFontName();

/** Whether windows can be shown: a display server to talk to. Without one,
    questions are answered headless and no display is measured. */
bool hasDesktop();

/** The file an absolute path of this system names; none for a path written on
    another system ("C:\\Samples\\a.wav", or any whose separators are
    backslashes), or one whose ".." steps climb above its start ("/a/../../b",
    "~/../x"), which JUCE's File would take, asserting, as a path below the
    working folder. A project names its files as they were where it was made. */
juce::File fileOfAbsolutePath (const juce::String& path);

/** Whether a path's ".." steps climb above where it starts (its root, or the
    "~" of a home folder): JUCE's File takes such a path, asserting, as one
    below the working folder. */
bool climbsAboveItsStart (const juce::String& path);

} // namespace taiv::platform
