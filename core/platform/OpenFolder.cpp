/*
 * Works on the files of a folder through its open descriptor, so names are looked up in that very
 * folder even if its path comes to lead elsewhere. New content goes into a locked temporary file
 * that is renamed over the final name once complete; a move between file systems takes the same
 * road and then removes the source. The lock is what links writing and clearing up: a temporary
 * whose lock can be taken has no writer and may be deleted. The path is kept for messages and for
 * the text openFolders() reports.
 */
#include "core/platform/OpenFolder.h"
#include "core/platform/SystemNames.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace taiv::platform
{

namespace
{
// Adds the text of the current errno, so it belongs right after the failed system call.
// writeFile() puts a stream's saved error back into errno for this.
juce::Result failure (const juce::String& what)
{
    return juce::Result::fail (what + " (" + juce::String (std::strerror (errno)) + ")");
}

/** Writes through a descriptor it does not own, in large steps. */
class DescriptorOutputStream : public juce::OutputStream
{
public:
    explicit DescriptorOutputStream (int descriptor) : fd (descriptor), buffer (bufferSize) {}
    // Still writes what is buffered, so the descriptor has to stay open until the stream is gone.
    ~DescriptorOutputStream() override { flush(); }

    bool failed() const noexcept { return error != 0; }
    int getError() const noexcept { return error; }

    void flush() override
    {
        if (used > 0 && ! failed())
            writeAll (buffer.get(), used);

        // Emptied after a failure too: those bytes are dropped, and the kept error marks the
        // stream as failed.
        used = 0;
    }

    bool write (const void* data, size_t numBytes) override
    {
        if (failed())
            return false;

        if (numBytes == 0)
            return true;

        // With 60000 bytes held, 10000 more would pass 65536, so the held ones go out first and
        // the new ones are buffered. A piece of 65536 or more skips the buffer, but only after the
        // flush, which keeps the bytes in order.
        if (used + numBytes > bufferSize)
        {
            flush();

            if (numBytes >= bufferSize)
            {
                writeAll (data, numBytes);
                position += (juce::int64) numBytes;
                return ! failed();
            }
        }

        std::memcpy (buffer.get() + used, data, numBytes);
        used += numBytes;
        position += (juce::int64) numBytes;
        return true;
    }

    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        // Bytes still buffered belong at the old position, so they are written before the
        // descriptor moves.
        flush();

        if (failed() || ::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
            return false;

        position = newPosition;
        return true;
    }

private:
    static constexpr size_t bufferSize = 1 << 16;

    void writeAll (const void* data, size_t numBytes)
    {
        auto* p = static_cast<const char*> (data);

        while (numBytes > 0)
        {
            const auto n = ::write (fd, p, numBytes);

            if (n < 0 && errno == EINTR)
                continue;

            // A result of 0 sets no errno and would keep the loop turning, so it is taken as a
            // full disk.
            if (n <= 0)
            {
                error = n < 0 ? errno : ENOSPC;
                return;
            }

            p += n;
            numBytes -= (size_t) n;
        }
    }

    const int fd;
    juce::HeapBlock<char> buffer;
    size_t used = 0;
    // Counts the bytes accepted, including those still in the buffer.
    juce::int64 position = 0;
    // The errno of the failed write. It is not reset, so later writes are refused.
    int error = 0;
};

juce::Time modificationTimeOf (const struct stat& info)
{
   #if JUCE_MAC
    const auto& t = info.st_mtimespec;
   #else
    const auto& t = info.st_mtim;
   #endif

    // Parts of a millisecond are cut off: 5 s and 1999999 ns give 5001.
    return juce::Time ((juce::int64) t.tv_sec * 1000 + (juce::int64) t.tv_nsec / 1000000);
}

/** A name no file of the folder has had: made exclusively, so it is ours
    once created, and short, so it fits where the name it stands for fits. */
juce::String freshName (std::mt19937_64& random)
{
    // The padding keeps the length at 6 + 16 + 5 = 27, which isFreshName() relies on: 0x2a becomes
    // fourteen zeros and "2a".
    return ".taiv-" + juce::String::toHexString ((juce::int64) random()).paddedLeft ('0', 16) + ".part";
}

/** Whether a name the folder lists is one freshName() gives: its bytes as
    they are, which need be no text. */
bool isFreshName (const char* name) noexcept
{
    if (std::strlen (name) != 27 || std::memcmp (name, ".taiv-", 6) != 0 || std::memcmp (name + 22, ".part", 5) != 0)
        return false;

    // strchr() would also find the terminating 0, but the length test has ruled that out for these
    // places.
    for (int i = 6; i < 22; ++i)
        if (std::strchr ("0123456789abcdef", name[i]) == nullptr)
            return false;

    return true;
}

bool sameFile (const struct stat& a, const struct stat& b) noexcept
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/** Whether the name still leads to the file open as `descriptor`. */
bool nameHolds (int folder, const char* name, int descriptor)
{
    // The name is looked at without following a link, so a link put there doesn't pass for the
    // file it leads to.
    struct stat named {}, opened {};
    return ::fstatat (folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat (descriptor, &opened) == 0
        && sameFile (named, opened);
}
} // namespace

OpenFolder::~OpenFolder() { close(); }

// The source is left with -1, so its destructor closes nothing.
OpenFolder::OpenFolder (OpenFolder&& other) noexcept : fd (std::exchange (other.fd, -1)), path (std::move (other.path)) {}

OpenFolder& OpenFolder::operator= (OpenFolder&& other) noexcept
{
    if (this != &other)
    {
        close();
        fd = std::exchange (other.fd, -1);
        path = std::move (other.path);
    }

    return *this;
}

void OpenFolder::close() noexcept
{
    if (fd >= 0)
        ::close (fd);

    fd = -1;
}

juce::Result OpenFolder::open (const juce::File& folder, OpenFolder& result)
{
    // Closed before the attempt, so after a failure the result has no folder open.
    result.close();
    const auto path = folder.getFullPathName();
    const int descriptor = ::open (SystemName (path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (descriptor < 0)
        return failure ("Can't open the folder " + path.quoted());

    result = OpenFolder (descriptor, path);
    return juce::Result::ok();
}

OpenFolder::Kind OpenFolder::kindOf (const juce::String& name) const
{
    struct stat info {};

    // Links are followed here: a link to a file is a file, and one that leads nowhere is none, as
    // is a name that can't be examined.
    if (fd < 0 || ::fstatat (fd, SystemName (name), &info, 0) != 0)
        return Kind::none;

    return S_ISREG (info.st_mode) ? Kind::file : S_ISDIR (info.st_mode) ? Kind::folder : Kind::other;
}

juce::Time OpenFolder::getLastModificationTime (const juce::String& name) const
{
    struct stat info {};

    if (fd < 0 || ::fstatat (fd, SystemName (name), &info, 0) != 0)
        return {};

    return modificationTimeOf (info);
}

OpenFolder::Level OpenFolder::openFolders (const juce::StringArray& names, bool make, OpenFolder& result,
                                           juce::String& reached) const
{
    // Grows by one level per step, so on a failure it ends with the level that stopped the walk.
    // Each name has to be a single level, as splitRelativePath() gives them: O_NOFOLLOW guards
    // only the last part of a name.
    reached = path;

    if (fd < 0)
        return Level::failed;

    // A copy, because the walk closes each level once the next is open and must leave this
    // object's own descriptor alone. With no names the result is this same folder.
    int current = ::dup (fd);

    if (current < 0)
        return Level::failed;

    for (const auto& name : names)
    {
        reached << "/" << name;
        const SystemName raw (name);

        // Made by another writer meanwhile is as good: only what opens below
        // counts, and that open follows no link.
        if (make && ::mkdirat (current, raw, 0777) != 0 && errno != EEXIST)
        {
            ::close (current);
            return Level::failed;
        }

        const int next = ::openat (current, raw, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

        if (next < 0)
        {
            // Saved first, as the calls below may change errno. The open's error alone doesn't
            // tell a link from some other thing that is no folder, hence the second look.
            const auto error = errno;
            struct stat info {};
            const bool isLink = ::fstatat (current, raw, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK (info.st_mode);
            ::close (current);
            return isLink ? Level::link : error == ENOENT ? Level::missing : Level::failed;
        }

        ::close (current);
        current = next;
    }

    // Takes over the last descriptor. On the other ways out the result is left as it was.
    result = OpenFolder (current, reached);
    return Level::opened;
}

juce::Result OpenFolder::writeFile (const juce::String& name, const WriteFunction& write, juce::Time modificationTime,
                                    bool& fileFailed) const
{
    // Stays true for trouble with the file written here. It turns false on success, or when the
    // write function fails by itself while the stream is sound, so a caller can tell a bad source
    // from a bad destination.
    fileFailed = true;

    if (fd < 0)
        return juce::Result::fail ("No folder to write " + name.quoted() + " into");

    std::random_device device;
    std::mt19937_64 random (((std::uint64_t) device() << 32) ^ device());
    juce::String temporary;
    int out = -1;

    // Only a name already taken, or a file removed before its lock, leads to another try. Where
    // flock() itself fails, the file is kept and filled without a lock.
    for (int attempt = 0; attempt < 100 && out < 0; ++attempt)
    {
        temporary = freshName (random);
        out = ::openat (fd, temporary.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);

        if (out < 0 && errno != EEXIST)
            return failure ("Can't create a file in " + path.quoted());

        // Held while it is filled, so that removeLeftovers() keeps it. One
        // removed between its making and the lock is given up for another.
        if (out >= 0 && ::flock (out, LOCK_EX) == 0 && ! nameHolds (fd, temporary.toRawUTF8(), out))
        {
            ::close (out);
            out = -1;
        }
    }

    if (out < 0)
        return failure ("Can't create a file in " + path.quoted());

    // The lock lasts while a descriptor of it is open: this one keeps it past
    // the close that tells whether the bytes went out, until the rename.
    const int lockHolder = ::dup (out);
    auto result = juce::Result::ok();

    {
        // The block ends the stream before the descriptor is closed, as its destructor may still
        // write.
        DescriptorOutputStream stream (out);
        result = write (stream);
        // Flushed by hand so that an error in the last buffered bytes is seen by the test below.
        stream.flush();

        // Comes before the function's own result, which is often just the consequence; this
        // message carries the system's reason.
        if (stream.failed())
        {
            errno = stream.getError();
            result = failure ("Can't write " + pathOf (name).quoted());
        }
        else if (result.failed())
        {
            fileFailed = false;
        }
    }

    // Some file systems report a failed write only on closing. An earlier failure keeps its own
    // message.
    if (::close (out) != 0 && result.wasOk())
        result = failure ("Can't write " + pathOf (name).quoted());

    // Set after the last write, which would change the time again, and before the rename, so the
    // final name appears with it. If it can't be set, the file is still good. The default time
    // means leave it alone.
    if (result.wasOk() && modificationTime != juce::Time())
    {
        const auto ms = modificationTime.toMilliseconds();
        // The access time is left as it is; 1500 ms becomes 1 s and 500000000 ns.
        const struct timespec times[2] = { { 0, UTIME_OMIT }, { (time_t) (ms / 1000), (long) (ms % 1000) * 1000000 } };
        ::utimensat (fd, temporary.toRawUTF8(), times, AT_SYMLINK_NOFOLLOW);
    }

    // Replaces an existing file in one step: whoever opens the name gets the old content or the
    // new, not a part of it.
    if (result.wasOk() && ::renameat (fd, temporary.toRawUTF8(), fd, SystemName (name)) != 0)
        result = failure ("Can't replace " + pathOf (name).quoted());

    if (result.failed())
        ::unlinkat (fd, temporary.toRawUTF8(), 0);
    else
        fileFailed = false;

    if (lockHolder >= 0)
        ::close (lockHolder);

    return result;
}

juce::Result OpenFolder::moveFile (const juce::String& name, const OpenFolder& destination, const juce::String& newName) const
{
    const auto what = pathOf (name).quoted() + " to " + destination.pathOf (newName).quoted();

    if (fd < 0 || destination.fd < 0)
        return juce::Result::fail ("No folder to move " + what);

    const SystemName from (name);
    struct stat info {};

    // Doesn't follow a link, so a link is refused below rather than moved.
    if (::fstatat (fd, from, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return failure ("Can't move " + what);

    if (! S_ISREG (info.st_mode))
        return juce::Result::fail ("Can't move " + what + ": it is no file");

    if (::renameat (fd, from, destination.fd, SystemName (newName)) == 0)
        return juce::Result::ok();

    // Only a destination on another file system is worth a copy; other errors would meet it too.
    if (errno != EXDEV)
        return failure ("Can't move " + what);

    // Another file system: the file opened is the one copied, whatever takes
    // its name meanwhile, and written there whole before it goes from here.
    // Not blocking: a pipe put in its place meanwhile is refused, not waited on.
    const int in = ::openat (fd, from, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

    if (in < 0)
        return failure ("Can't read " + pathOf (name).quoted());

    // Asked again of the descriptor, since the name may have changed hands since the first look.
    // The time passed on below is therefore that of the file copied.
    if (::fstat (in, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (in);
        return juce::Result::fail ("Can't move " + what + ": it is no file");
    }

    bool fileFailed = false;
    auto result = destination.writeFile (newName, [&] (juce::OutputStream& out)
    {
        juce::HeapBlock<char> buffer (1 << 16);

        for (;;)
        {
            const auto n = ::read (in, buffer.get(), 1 << 16);

            if (n < 0 && errno == EINTR)
                continue;

            if (n < 0)
                return failure ("Can't read " + pathOf (name).quoted());

            if (n == 0)
                return juce::Result::ok();

            if (! out.write (buffer.get(), (size_t) n))
                return juce::Result::fail ("Can't write " + destination.pathOf (newName).quoted());
        }
    }, modificationTimeOf (info), fileFailed);

    ::close (in);

    // The source goes only once the copy stands under its new name. If removing it fails, both
    // files exist and the move counts as failed.
    if (result.wasOk() && ::unlinkat (fd, from, 0) != 0)
        result = failure ("Can't remove " + pathOf (name).quoted() + " after its copy");

    return result;
}

juce::Result OpenFolder::removeFile (const juce::String& name) const
{
    if (fd < 0)
        return juce::Result::fail ("No folder to remove " + name.quoted() + " from");

    // A file already gone is a success. Without AT_REMOVEDIR a folder is refused.
    if (::unlinkat (fd, SystemName (name), 0) != 0 && errno != ENOENT)
        return failure ("Can't remove " + pathOf (name).quoted());

    return juce::Result::ok();
}

void OpenFolder::removeLeftovers() const
{
    if (fd < 0)
        return;

    // Opened anew because closedir() closes the descriptor it was given, and a dup() would share
    // its reading position with fd.
    const int listed = ::openat (fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listed >= 0 ? ::fdopendir (listed) : nullptr;

    if (dir == nullptr)
    {
        // A failed fdopendir() leaves the descriptor with us.
        if (listed >= 0)
            ::close (listed);

        return;
    }

    // Listed in full first, so that nothing is deleted while readdir() is still walking the
    // folder.
    juce::StringArray names;

    while (const auto* e = ::readdir (dir))
        if (isFreshName (e->d_name))
            names.add (juce::String (e->d_name));

    ::closedir (dir);

    for (const auto& name : names)
    {
        // Neither follows a link nor waits on a pipe that bears such a name.
        const int part = ::openat (fd, name.toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

        if (part < 0)
            continue;

        // The name is checked after the lock is taken: the writer may have renamed its file
        // between the open and the lock. Closing the descriptor gives the lock back.
        struct stat info {};

        // Where no lock can be taken nothing tells a leftover from a file being filled.
        if (::fstat (part, &info) == 0 && S_ISREG (info.st_mode) && ::flock (part, LOCK_EX | LOCK_NB) == 0
            && nameHolds (fd, name.toRawUTF8(), part))
            ::unlinkat (fd, name.toRawUTF8(), 0);

        ::close (part);
    }
}

// "a/./b//../c" gives a and c when climbing is allowed. After a false result, levels may hold the
// part read so far.
bool OpenFolder::splitRelativePath (const juce::String& text, bool allowClimbing, juce::StringArray& levels)
{
    levels.clear();

    if (text.startsWithChar ('/') || text.startsWithChar ('~'))
        return false;

    for (const auto& level : juce::StringArray::fromTokens (text, "/", ""))
    {
        if (level.isEmpty() || level == ".")
            continue;

        if (level == "..")
        {
            // Even when allowed, climbing can't leave the starting folder: "a/../.." fails at its
            // second "..".
            if (! allowClimbing || levels.isEmpty())
                return false;

            levels.remove (levels.size() - 1);
            continue;
        }

        levels.add (level);
    }

    return true;
}

} // namespace taiv::platform
