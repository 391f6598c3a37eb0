#include "core/platform/Platform.h"
#include "core/platform/LibraryNeeds.h"

#include "core/ProductInfo.h"
#include "core/util/Utf8.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <utility>

#if JUCE_LINUX || JUCE_MAC
 #include <dlfcn.h>
 #include <fcntl.h>
 #include <sys/mman.h>
 #include <sys/resource.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace taiv::platform
{

namespace
{
std::mutex revealLock;

std::function<void (const juce::File&)>& revealFunction()
{
    static std::function<void (const juce::File&)> f;
    return f;
}

// The system's own description files are a few lines long.
constexpr juce::int64 maxSystemFileBytes = 1 << 16;

juce::String readFirstLine (const juce::File& f)
{
    return loadFileAsStringOrEmpty (f, maxSystemFileBytes).upToFirstOccurrenceOf ("\n", false, false).trim();
}
} // namespace

juce::File getUserApplicationDataFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

   #if JUCE_MAC
    folder = folder.getChildFile ("Application Support");
   #endif

    return folder;
}

juce::File getProductDataFolder()
{
    auto folder = getUserApplicationDataFolder()
                      .getChildFile (ProductInfo::companyName)
                      .getChildFile (ProductInfo::productName);

    if (! folder.isDirectory())
        folder.createDirectory();

    return folder;
}

bool isRegularFile (const juce::File& file)
{
   #if JUCE_LINUX || JUCE_MAC
    struct stat info {};
    return ::stat (SystemName (file.getFullPathName()), &info) == 0 && S_ISREG (info.st_mode);
   #else
    return file.existsAsFile();
   #endif
}

juce::String realPath (const juce::File& file)
{
    char buffer[PATH_MAX];
    return ::realpath (SystemName (file.getFullPathName()), buffer) != nullptr ? textOfSystemName (buffer) : juce::String();
}

namespace
{
/** The first of up to 100 names that is made here and now: finding a free
    name and creating it are two steps, and the exclusive create makes a
    writer that lost the race try the next name. */
juce::File createFirstFreeOf (const std::function<juce::File()>& nextCandidate)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto candidate = nextCandidate();

       #if JUCE_LINUX || JUCE_MAC
        const int fd = ::open (SystemName (candidate.getFullPathName()), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);

        if (fd >= 0)
        {
            ::close (fd);
            return candidate;
        }

        if (errno != EEXIST)
            return {};
       #else
        if (! candidate.exists() && candidate.create().wasOk())
            return candidate;
       #endif
    }

    return {};
}
} // namespace

juce::File createTemporarySibling (const juce::File& target)
{
    std::random_device device;
    std::mt19937_64 random (((std::uint64_t) device() << 32) ^ device());
    const auto folder = target.getParentDirectory();

    return createFirstFreeOf ([&]
    {
        return folder.getChildFile (".taiv-" + juce::String::toHexString ((juce::int64) random()).paddedLeft ('0', 16) + ".tmp");
    });
}

juce::Result replaceThroughSibling (const juce::File& target, const std::function<juce::Result (const juce::File&)>& fill)
{
    const auto name = target.getFullPathName().quoted();
    const auto sibling = createTemporarySibling (target);

    if (sibling == juce::File())
        return juce::Result::fail ("Can't write " + name + ": no file can be made in its folder");

    auto result = fill (sibling);

    // rename replaces the old file in one step: it is either old or new.
    if (result.wasOk() && std::rename (SystemName (sibling.getFullPathName()), SystemName (target.getFullPathName())) != 0)
        result = juce::Result::fail ("Can't write " + name + " (" + juce::String (std::strerror (errno)) + ")");

    if (result.failed())
        sibling.deleteFile();

    return result;
}

bool isReallyWithin (const juce::File& inner, const juce::File& outer)
{
    const auto in = realPath (inner), out = realPath (outer);
    return in.isNotEmpty() && out.isNotEmpty() && (in == out || in.startsWith (out.trimCharactersAtEnd ("/") + "/"));
}

juce::File createUniqueFile (const juce::File& folder, const juce::String& name, const juce::String& suffix)
{
    return createFirstFreeOf ([&] { return folder.getNonexistentChildFile (name, suffix, true); });
}

juce::Result writeTextFile (const juce::File& file, const juce::String& text)
{
    const auto name = file.getFullPathName().quoted();

    if (file.isDirectory())
        return juce::Result::fail ("Can't write " + name + ": a folder is there");

    if (file == juce::File() || ! file.getParentDirectory().isDirectory())
        return juce::Result::fail ("Can't write " + name + ": its folder does not exist");

    // JUCE's replacing tries again for half a second where the name is one
    // no folder takes.
    return replaceThroughSibling (file, [&] (const juce::File& sibling)
    {
        juce::FileOutputStream out (sibling);

        if (! out.openedOk())
            return juce::Result::fail ("Can't write " + name);

        out.writeText (text, false, false, "\n");
        out.flush();

        if (out.getStatus().failed())
            return juce::Result::fail ("Can't write " + name + ": " + out.getStatus().getErrorMessage());

        return juce::Result::ok();
    });
}

namespace
{
/** The check of a file to be read: a regular file of at most maxBytes. A device
    is never opened (an open alone can set one going); where the system allows,
    a regular file is examined again through a descriptor opened without
    blocking (a pipe put there meanwhile would hold the open until a writer
    came), which stays open while this lives (-1 without one); `size` as
    examined. */
struct ExaminedFile
{
    ExaminedFile (const juce::File& file, juce::int64 maxBytes)
    {
        const auto name = file.getFullPathName().quoted();

        if (! file.exists())
        {
            result = juce::Result::fail ("Can't open " + name);
            return;
        }

        if (! isRegularFile (file))
        {
            result = juce::Result::fail (name + " is not a regular file");
            return;
        }

       #if JUCE_LINUX || JUCE_MAC
        fd = ::open (SystemName (file.getFullPathName()), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

        if (fd < 0)
        {
            result = juce::Result::fail ("Can't open " + name);
            return;
        }

        struct stat info {};
        const bool regular = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode);
        size = (juce::int64) info.st_size;
       #else
        const bool regular = file.existsAsFile();
        size = file.getSize();
       #endif

        if (! regular)
            result = juce::Result::fail (name + " is not a regular file");
        else if (size > maxBytes)
            result = juce::Result::fail (name + " is larger than " + juce::File::descriptionOfSizeInBytes (maxBytes));
    }

    ~ExaminedFile()
    {
       #if JUCE_LINUX || JUCE_MAC
        if (fd >= 0)
            ::close (fd);
       #endif
    }

    /** The descriptor, now the caller's to close. */
    int release() noexcept { return std::exchange (fd, -1); }

    juce::Result result = juce::Result::ok();
    int fd = -1;
    juce::int64 size = 0;

    JUCE_DECLARE_NON_COPYABLE (ExaminedFile)
};

#if JUCE_LINUX || JUCE_MAC
/** The name that opens what an open descriptor refers to, not what its path
    names now. */
juce::String descriptorName (int fd)
{
   #if JUCE_LINUX
    return "/proc/self/fd/" + juce::String (fd);
   #else
    return "/dev/fd/" + juce::String (fd);
   #endif
}
#endif
} // namespace

juce::Result openRegularFile (const juce::File& file, juce::int64 maxBytes, std::unique_ptr<RegularFileStream>& result)
{
    result.reset();
    ExaminedFile examined (file, maxBytes);

    if (examined.result.failed())
        return examined.result;

    result.reset (new RegularFileStream (file, examined.release(), maxBytes));
    return juce::Result::ok();
}

RegularFileStream::RegularFileStream (const juce::File& f, int descriptor, juce::int64 maxBytes)
    : file (f), fd (descriptor), bound (juce::jmax ((juce::int64) 0, maxBytes))
{
}

RegularFileStream::~RegularFileStream()
{
   #if JUCE_LINUX || JUCE_MAC
    if (fd >= 0)
        ::close (fd);
   #endif
}

juce::File RegularFileStream::getDescriptorFile() const
{
   #if JUCE_LINUX || JUCE_MAC
    return juce::File (descriptorName (fd));
   #else
    return file;
   #endif
}

juce::int64 RegularFileStream::readAt (void* dest, size_t numBytes, juce::int64 at)
{
   #if JUCE_LINUX || JUCE_MAC
    for (;;)
    {
        // At its own position: a second name of the descriptor (macOS's
        // /dev/fd) shares the offset.
        const auto n = ::pread (fd, dest, numBytes, (off_t) at);

        if (n >= 0 || errno != EINTR)
            return (juce::int64) n;
    }
   #else
    if (! fallback.setPosition (at))
        return -1;

    return (juce::int64) fallback.read (dest, (int) numBytes);
   #endif
}

juce::int64 RegularFileStream::getTotalLength()
{
   #if JUCE_LINUX || JUCE_MAC
    struct stat info {};
    const auto size = ::fstat (fd, &info) == 0 ? (juce::int64) info.st_size : (juce::int64) 0;
   #else
    const auto size = fallback.getTotalLength();
   #endif

    return juce::jmin (size, bound);
}

bool RegularFileStream::moreFollows()
{
    // Some files of /proc read only in steps of 8 bytes: a look of one byte fails there.
    char next[64];
    const auto n = readAt (next, sizeof (next), position);
    const auto name = file.getFullPathName().quoted();

    if (n < 0)
        status = juce::Result::fail ("Can't read " + name);
    else if (n == 0)
        endAt = position;
    else if (position >= bound)
        status = juce::Result::fail (name + " is larger than " + juce::File::descriptionOfSizeInBytes (bound));

    return n > 0 && status.wasOk();
}

bool RegularFileStream::isExhausted()
{
    if (status.failed() || position == endAt)
        return true;

    // Short of the size the file reports, a read tells: a file of /sys reports
    // 4096 bytes and holds a line, and a reader that waits for the rest asks
    // for ever. At or past it (a file of /proc reports no size at all), and at
    // the bound, a look tells: a reader that asks before each read takes the
    // answer for the end, and a cut or unread file for a whole one.
    if (position < getTotalLength())
        return false;

    return ! moreFollows();
}

int RegularFileStream::read (void* destBuffer, int maxBytesToRead)
{
    if (maxBytesToRead <= 0 || status.failed())
        return 0;

    // At the bound the file is over only when nothing follows.
    if (position >= bound)
    {
        moreFollows();
        return 0;
    }

    const auto n = readAt (destBuffer, (size_t) juce::jmin ((juce::int64) maxBytesToRead, bound - position), position);

    if (n < 0)
    {
        status = juce::Result::fail ("Can't read " + file.getFullPathName().quoted());
        return 0;
    }

    if (n == 0)
        endAt = position;

    position += n;
    return (int) n;
}

bool RegularFileStream::setPosition (juce::int64 newPosition)
{
    // Looked at anew: the file may have grown meanwhile.
    endAt = -1;
    position = juce::jmax ((juce::int64) 0, newPosition);
    return position == newPosition;
}

juce::Result readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& result)
{
    result.reset();
    std::unique_ptr<RegularFileStream> in;

    if (const auto r = openRegularFile (file, maxBytes, in); r.failed())
        return r;

    // Sized as the file reports, but read to its end: a file of /proc reports
    // no size, and one that grew meanwhile is read on, within the bound.
    constexpr size_t step = 1 << 14;
    const auto bound = (size_t) juce::jmin (maxBytes, (juce::int64) (std::numeric_limits<size_t>::max() / 2));
    result.setSize ((size_t) in->getTotalLength());
    size_t got = 0;

    for (;;)
    {
        if (got == result.getSize())
        {
            char more[step];
            const auto n = in->read (more, (int) step);

            if (n <= 0)
                break;

            result.setSize (juce::jmin (bound, juce::jmax (got * 2, got + (size_t) n)));
            std::memcpy (static_cast<char*> (result.getData()) + got, more, (size_t) n);
            got += (size_t) n;
            continue;
        }

        const auto n = in->read (static_cast<char*> (result.getData()) + got, (int) juce::jmin (result.getSize() - got, (size_t) 1 << 30));

        if (n <= 0)
            break;

        got += (size_t) n;
    }

    if (in->getStatus().failed())
    {
        result.reset();
        return in->getStatus();
    }

    result.setSize (got);
    return juce::Result::ok();
}

juce::Result copyRegularFile (const juce::File& source, const juce::File& target, juce::int64 maxBytes)
{
    std::unique_ptr<RegularFileStream> in;

    if (const auto r = openRegularFile (source, maxBytes, in); r.failed())
        return r;

    target.deleteFile();
    auto written = juce::Result::ok();

    {
        juce::FileOutputStream out (target);

        if (! out.openedOk())
            return juce::Result::fail ("Can't write " + target.getFullPathName().quoted());

        juce::HeapBlock<char> buffer (1 << 16);

        for (;;)
        {
            const auto n = in->read (buffer, 1 << 16);

            if (n <= 0)
                break;

            if (! out.write (buffer, (size_t) n))
            {
                written = juce::Result::fail ("Can't write " + target.getFullPathName().quoted());
                break;
            }
        }

        out.flush();

        if (written.wasOk() && out.getStatus().failed())
            written = juce::Result::fail ("Can't write " + target.getFullPathName().quoted());
    }

    if (written.wasOk())
        written = in->getStatus();

    if (written.failed())
        target.deleteFile();

    return written;
}

juce::Result loadFileAsString (const juce::File& file, juce::int64 maxBytes, juce::String& result)
{
    juce::MemoryBlock bytes;
    const auto r = readRegularFile (file, juce::jmin (maxBytes, (juce::int64) std::numeric_limits<int>::max()), bytes);

    if (r.wasOk())
        result = utf8::textOfData (bytes.getData(), bytes.getSize());

    return r;
}

juce::String loadFileAsStringOrEmpty (const juce::File& file, juce::int64 maxBytes)
{
    juce::String text;
    loadFileAsString (file, maxBytes, text);
    return text;
}

juce::Result readTextFile (const juce::File& file, juce::int64 maxBytes, juce::String& result)
{
    const auto name = file.getFullPathName().quoted();
    juce::MemoryBlock bytes;

    if (const auto r = readRegularFile (file, maxBytes, bytes); r.failed())
        return r;

    const auto* data = static_cast<const char*> (bytes.getData());
    auto size = bytes.getSize();

    if (size >= 3 && std::memcmp (data, "\xef\xbb\xbf", 3) == 0)
    {
        data += 3;
        size -= 3;
    }

    if (! utf8::toString (data, size, result))
        return juce::Result::fail (name + " is not UTF-8 text");

    return juce::Result::ok();
}

namespace
{
#if JUCE_LINUX || JUCE_MAC
/** The descriptor through which the process loads a file, with the handles
    that hold it; none may hold a descriptor still in a loaded library's name. */
struct LibraryFile
{
    int fd = -1;
    int holders = 0;
};

std::mutex libraryFilesLock;

std::map<std::pair<std::uint64_t, std::uint64_t>, LibraryFile>& libraryFiles()
{
    // Never destroyed: a library handle in a static may close after it would be.
    static auto* files = new std::map<std::pair<std::uint64_t, std::uint64_t>, LibraryFile>();
    return *files;
}
#endif

#if JUCE_LINUX
/** The libraries a library needs that its run path finds beside it
    ($ORIGIN), read from its dynamic section through the descriptor checked.
    Nothing when the file cannot be read as a library: the loader then says why. */
juce::Array<juce::File> findLibrariesBeside (int fd, const juce::File& file)
{
    struct stat info {};

    if (::fstat (fd, &info) != 0 || info.st_size <= 0
        || (std::uint64_t) info.st_size > (std::uint64_t) std::numeric_limits<size_t>::max())
        return {};

    // Mapped, not read: the tables may lie anywhere in a file of many megabytes.
    const auto size = (size_t) info.st_size;
    auto* bytes = ::mmap (nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);

    if (bytes == MAP_FAILED)
        return {};

    LibraryNeeds needs;
    const auto read = readLibraryNeeds (bytes, size, needs);
    ::munmap (bytes, size);

    if (read.failed())
        return {};

    juce::StringArray folders;
    const auto origin = file.getParentDirectory().getFullPathName();

    for (const auto& folder : needs.runPath)
        if (folder.contains ("$ORIGIN") || folder.contains ("${ORIGIN}"))
            folders.add (folder.replace ("${ORIGIN}", origin).replace ("$ORIGIN", origin));

    juce::Array<juce::File> beside;

    for (const auto& name : needs.needed)
    {
        // A name with a slash is a path of its own, not looked for.
        if (name.isEmpty() || name.containsChar ('/'))
            continue;

        for (const auto& folder : folders)
        {
            const auto candidate = juce::File::isAbsolutePath (folder) ? juce::File (folder).getChildFile (name) : juce::File();

            if (candidate != juce::File() && isRegularFile (candidate))
            {
                beside.add (candidate);
                break;
            }
        }
    }

    return beside;
}
#endif
} // namespace

juce::Result SharedLibrary::open (const juce::File& file)
{
    close();

    // A library and all it loads beside itself, however they need each other.
    int budget = 64;
    return load (file, budget);
}

juce::Result SharedLibrary::load (const juce::File& file, int& budget)
{
   #if JUCE_LINUX || JUCE_MAC
    if (--budget < 0)
        return juce::Result::fail ("Can't load " + file.getFullPathName().quoted() + ": it needs too many libraries");

    ExaminedFile examined (file, std::numeric_limits<juce::int64>::max());
    struct stat info {};

    if (examined.result.failed())
        return examined.result;

    if (::fstat (examined.fd, &info) != 0)
        return juce::Result::fail ("Can't open " + file.getFullPathName().quoted());

    #if JUCE_LINUX
    // A library beside it that cannot be loaded is left to the loader, whose
    // message then names it.
    for (const auto& other : findLibrariesBeside (examined.fd, file))
    {
        auto dependency = std::make_unique<SharedLibrary>();

        if (dependency->load (other, budget).wasOk())
            dependencies.push_back (std::move (dependency));
    }
    #endif

    device = (std::uint64_t) info.st_dev;
    inode = (std::uint64_t) info.st_ino;
    int fd = -1;

    {
        const std::lock_guard<std::mutex> sl (libraryFilesLock);
        auto& f = libraryFiles()[{ device, inode }];

        if (f.fd < 0)
            f.fd = examined.release();

        ++f.holders;
        fd = f.fd;
    }

    // The held descriptor stays open while this loads.
    handle = ::dlopen (descriptorName (fd).toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
    {
        const auto loadError = textOfSystemName (::dlerror());
        releaseFile();
        dependencies.clear();
        return juce::Result::fail ("Can't load " + file.getFullPathName().quoted() + ": " + loadError);
    }
   #else
    juce::ignoreUnused (budget);

    if (! file.existsAsFile())
        return juce::Result::fail ("Can't open " + file.getFullPathName().quoted());

    auto* library = new juce::DynamicLibrary();

    if (! library->open (file.getFullPathName()))
    {
        delete library;
        return juce::Result::fail ("Can't load " + file.getFullPathName().quoted());
    }

    handle = library;
   #endif

    return juce::Result::ok();
}

void SharedLibrary::releaseFile()
{
   #if JUCE_LINUX || JUCE_MAC
    const std::lock_guard<std::mutex> sl (libraryFilesLock);
    auto& files = libraryFiles();
    const auto found = files.find ({ device, inode });

    if (found == files.end() || --found->second.holders > 0)
        return;

    // Still loaded under the descriptor's name (another road loaded it, or it
    // cannot be unloaded): the number stays taken, for the next open of the file.
    if (auto* stillLoaded = ::dlopen (descriptorName (found->second.fd).toRawUTF8(), RTLD_NOLOAD | RTLD_LAZY))
    {
        ::dlclose (stillLoaded);
        return;
    }

    ::close (found->second.fd);
    files.erase (found);
   #endif
}

void SharedLibrary::close()
{
    if (handle != nullptr)
    {
       #if JUCE_LINUX || JUCE_MAC
        ::dlclose (std::exchange (handle, nullptr));
        releaseFile();
       #else
        delete static_cast<juce::DynamicLibrary*> (std::exchange (handle, nullptr));
       #endif
    }

    // Those it needed, once it no longer holds them.
    while (! dependencies.empty())
        dependencies.pop_back();
}

void* SharedLibrary::getFunction (const char* name) const
{
    if (handle == nullptr)
        return nullptr;

   #if JUCE_LINUX || JUCE_MAC
    return ::dlsym (handle, name);
   #else
    return static_cast<juce::DynamicLibrary*> (handle)->getFunction (name);
   #endif
}

std::int64_t chooseOpenFileSoftLimit (std::int64_t currentSoft, std::int64_t hard)
{
    constexpr std::int64_t wanted = 200000;
    const auto ceiling = hard < 0 ? wanted : juce::jmin (wanted, hard);
    return juce::jmax (currentSoft, ceiling);
}

int keepLibrariesLoaded (const juce::StringArray& names)
{
    int held = 0;

   #if JUCE_LINUX || JUCE_MAC
    // The handles are never closed: they only hold each library's count up.
    for (const auto& name : names)
        if (dlopen (name.toRawUTF8(), RTLD_LAZY | RTLD_LOCAL) != nullptr)
            ++held;
   #else
    juce::ignoreUnused (names);
   #endif

    return held;
}

bool raiseOpenFileLimit()
{
   #if JUCE_LINUX || JUCE_MAC
    rlimit limits {};

    if (getrlimit (RLIMIT_NOFILE, &limits) != 0)
        return false;

    const auto hard = limits.rlim_max == RLIM_INFINITY ? std::int64_t (-1) : (std::int64_t) limits.rlim_max;
    const auto soft = limits.rlim_cur == RLIM_INFINITY ? std::numeric_limits<std::int64_t>::max()
                                                       : (std::int64_t) limits.rlim_cur;
    const auto newSoft = chooseOpenFileSoftLimit (soft, hard);

    if (newSoft == soft)
        return true;

    limits.rlim_cur = (rlim_t) newSoft;
    return setrlimit (RLIMIT_NOFILE, &limits) == 0;
   #else
    return true;
   #endif
}

juce::String getOperatingSystemDescription()
{
    juce::String name = juce::SystemStats::getOperatingSystemName();

   #if JUCE_LINUX
    juce::StringArray lines;
    lines.addLines (loadFileAsStringOrEmpty (juce::File ("/etc/os-release"), maxSystemFileBytes));

    for (auto& line : lines)
    {
        if (line.startsWith ("PRETTY_NAME="))
        {
            name << " (" << line.fromFirstOccurrenceOf ("=", false, false).unquoted() << ")";
            break;
        }
    }
   #endif

    return name + (juce::SystemStats::isOperatingSystem64Bit() ? " 64bit" : " 32bit");
}

juce::String getDeviceModelName()
{
   #if JUCE_LINUX
    return readFirstLine (juce::File ("/sys/devices/virtual/dmi/id/product_name"));
   #else
    return juce::SystemStats::getDeviceDescription();
   #endif
}

bool isSandboxed()
{
    // macOS gives every sandboxed process this variable; elsewhere it is never set.
    return juce::SystemStats::getEnvironmentVariable ("APP_SANDBOX_CONTAINER_ID", {}).isNotEmpty();
}

void revealInFileBrowser (const juce::File& file)
{
    std::function<void (const juce::File&)> f;

    {
        std::lock_guard<std::mutex> sl (revealLock);
        f = revealFunction();
    }

    if (f)
        f (file);
    else if (file.exists())
        file.revealToUser();
    else
        file.getParentDirectory().startAsProcess();
}

void setRevealFunction (std::function<void (const juce::File&)> newFunction)
{
    std::lock_guard<std::mutex> sl (revealLock);
    revealFunction() = std::move (newFunction);
}

namespace
{
std::mutex serviceLock;

std::function<bool (const juce::File&, const juce::String&)>& launchFunction()
{
    static std::function<bool (const juce::File&, const juce::String&)> f;
    return f;
}

std::function<void (const juce::String&)>& clipboardFunction()
{
    static std::function<void (const juce::String&)> f;
    return f;
}

std::function<juce::String()>& clipboardReaderFunction()
{
    static std::function<juce::String()> f;
    return f;
}
} // namespace

bool launchFile (const juce::File& file, const juce::String& parameters)
{
    std::function<bool (const juce::File&, const juce::String&)> f;

    {
        std::lock_guard<std::mutex> sl (serviceLock);
        f = launchFunction();
    }

    if (! file.exists())
        return false;

    return f ? f (file, parameters) : file.startAsProcess (parameters);
}

void setLaunchFunction (std::function<bool (const juce::File&, const juce::String&)> newFunction)
{
    std::lock_guard<std::mutex> sl (serviceLock);
    launchFunction() = std::move (newFunction);
}

bool copyTextToClipboard (const juce::String& text)
{
    std::function<void (const juce::String&)> f;

    {
        std::lock_guard<std::mutex> sl (serviceLock);
        f = clipboardFunction();
    }

    if (! f)
        return false;

    f (text);
    return true;
}

void setClipboard (std::function<void (const juce::String&)> newClipboard)
{
    std::lock_guard<std::mutex> sl (serviceLock);
    clipboardFunction() = std::move (newClipboard);
}

juce::String getTextFromClipboard()
{
    std::function<juce::String()> f;

    {
        std::lock_guard<std::mutex> sl (serviceLock);
        f = clipboardReaderFunction();
    }

    return f ? f() : juce::String();
}

void setClipboardReader (std::function<juce::String()> newReader)
{
    std::lock_guard<std::mutex> sl (serviceLock);
    clipboardReaderFunction() = std::move (newReader);
}

juce::String getMonospaceFontName()
{
   #if JUCE_MAC
    return "Menlo";
   #else
    // Installed by the setup script (fonts-dejavu-core); Menlo itself derives from it.
    return "DejaVu Sans Mono";
   #endif
}

bool hasDesktop()
{
   #if JUCE_LINUX || JUCE_BSD
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty()
        && juce::SystemStats::getEnvironmentVariable ("WAYLAND_DISPLAY", {}).isEmpty())
        return false;

    // A name alone proves no server: JUCE finds no display when it cannot
    // open one, and a window on its null display crashes. JUCE's windowing
    // answers only on the message thread.
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return true;

    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
   #else
    return true;
   #endif
}

void* allocateZeroedPages (std::size_t numBytes)
{
    numBytes = juce::jmax ((std::size_t) 1, numBytes);

   #if JUCE_LINUX || JUCE_MAC
    auto* region = ::mmap (nullptr, numBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

    if (region == MAP_FAILED)
        return nullptr;

    #if JUCE_LINUX && defined (MADV_NOHUGEPAGE)
    // A large page would make the whole region resident at its first write.
    ::madvise (region, numBytes, MADV_NOHUGEPAGE);
    #endif
    return region;
   #else
    return std::calloc (1, numBytes);
   #endif
}

void releaseZeroedPages (void* region, std::size_t numBytes) noexcept
{
    if (region == nullptr)
        return;

   #if JUCE_LINUX || JUCE_MAC
    ::munmap (region, juce::jmax ((std::size_t) 1, numBytes));
   #else
    juce::ignoreUnused (numBytes);
    std::free (region);
   #endif
}

// JUCE takes each ".." step away together with the step before it, the root
// or the "~" it starts from too, and then has a path that no longer starts
// where it did.
bool climbsAboveItsStart (const juce::String& path)
{
    if (! path.contains ("./"))
        return false;

    juce::StringArray steps;
    steps.addTokens (path, "/", {});
    int below = 0;

    for (int i = 1; i < steps.size(); ++i)
    {
        if (steps[i] == ".")
            continue;

        if (steps[i] != "..")
            ++below;
        else if (--below < 0)
            return true;
    }

    return false;
}

juce::File fileOfAbsolutePath (const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path) || climbsAboveItsStart (path))
        return {};

   #if ! JUCE_WINDOWS
    // A backslash is a separator of another system unless a slash comes first.
    const auto backslash = path.indexOfChar ('\\');
    const auto slash = path.indexOfChar ('/');

    if (backslash >= 0 && (slash < 0 || slash > backslash))
        return {};
   #endif

    return juce::File (path);
}

} // namespace taiv::platform
