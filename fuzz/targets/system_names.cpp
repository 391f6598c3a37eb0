// Names as the system hands them over, any bytes: each reads as the text the
// system's own UTF-8 decoder (glibc's iconv) gives, every byte it refuses
// standing for itself, and goes back to the system as the same bytes. A folder
// of files with those names (pieces of the input between "/") is listed, by
// JUCE and by the walk of a sample folder reached through a link, as exactly
// those files, each of which opens and holds its own name; the real path of
// each through the link is the real folder's with the name.
#include "fuzz/FuzzTarget.h"

#include "controller/FrontendHandler.h"
#include "core/platform/Platform.h"
#include "core/util/Utf8.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

// Named after the target: the replay program compiles all targets together.
namespace fuzz_system_names
{
std::string bytesOf (const juce::File& f)
{
    return taiv::platform::SystemName (f.getFullPathName()).get();
}

/** The characters glibc decodes, each byte it refuses as U+10FF00 + byte, and
    each character that stands for a byte itself as its four bytes so. */
std::u32string readByGlibc (const char* s, size_t n)
{
    static const iconv_t decoder = iconv_open ("UTF-32LE", "UTF-8");
    std::u32string result;
    std::vector<char32_t> decoded (n + 1);

    const auto addByte = [&result] (unsigned char b) { result += (char32_t) (0x10ff00 + b); };

    for (size_t at = 0; at < n;)
    {
        auto* in = const_cast<char*> (s + at);
        auto* out = reinterpret_cast<char*> (decoded.data());
        size_t inLeft = n - at, outLeft = decoded.size() * sizeof (char32_t);
        iconv (decoder, nullptr, nullptr, nullptr, nullptr);
        const auto ended = iconv (decoder, &in, &inLeft, &out, &outLeft);

        for (auto* c = decoded.data(); reinterpret_cast<char*> (c) < out; ++c)
        {
            if (*c >= 0x10ff80 && *c <= 0x10ffff)
                for (const auto b : { 0xf4, 0x8f, (int) (0x80 | ((*c >> 6) & 0x3f)), (int) (0x80 | (*c & 0x3f)) })
                    addByte ((unsigned char) b);
            else
                result += *c;
        }

        at = (size_t) (in - s);

        // Refused or cut short: that byte stands for itself, and decoding goes on after it.
        if (ended == (size_t) -1 && at < n)
            addByte ((unsigned char) s[at++]);
    }

    return result;
}

std::u32string charactersOf (const juce::String& text)
{
    std::u32string result;

    for (auto c = text.getCharPointer(); ! c.isEmpty();)
        result += (char32_t) c.getAndAdvance();

    return result;
}

void checkText (const char* bytes, size_t n)
{
    const auto text = taiv::platform::textOfSystemName (bytes, n);

    if (! taiv::utf8::isValid (text.toRawUTF8(), text.getNumBytesAsUTF8())
        || charactersOf (text) != readByGlibc (bytes, n)
        || std::string (taiv::platform::SystemName (text).get()) != std::string (bytes, n)
        || ! taiv::platform::SystemName (text).namesAFile()
        || juce::String (juce::CharPointer_UTF8 (text.toRawUTF8())) != text)
        std::abort();

    // The bytes as a text that may stand for others: it names only the bytes
    // that read as it again, so no two texts name one file.
    if (taiv::utf8::isValid (bytes, n))
    {
        const auto asText = juce::String::fromUTF8 (bytes, (int) n);
        const taiv::platform::SystemName named (asText);

        if (named.namesAFile() && taiv::platform::textOfSystemName (named.get(), named.size()) != asText)
            std::abort();
    }
}

/** The names of the files: the pieces of the input between "/", of 1 to 255
    bytes, eight at most; none of dots alone, which JUCE never lists (it takes
    them all for "." and ".."). */
std::set<std::string> namesIn (const std::string& input)
{
    std::set<std::string> names;
    size_t start = 0;

    while (start <= input.size() && names.size() < 8)
    {
        const auto end = std::min (input.find ('/', start), input.size());
        const auto name = input.substr (start, end - start);

        if (! name.empty() && name.size() <= 255 && name.find_first_not_of ('.') != std::string::npos)
            names.insert (name);

        start = end + 1;
    }

    return names;
}

bool holdsItsName (const juce::File& f, const std::string& name)
{
    juce::MemoryBlock content;
    return f.getSize() == (juce::int64) name.size() && f.loadFileAsData (content)
           && std::string (static_cast<const char*> (content.getData()), content.getSize()) == name;
}

/** Whether the files are those of the names in the folder, each once and each
    holding its name. */
bool areTheFiles (const juce::Array<juce::File>& files, const juce::File& folder, const std::set<std::string>& names)
{
    std::set<std::string> found;
    const auto prefix = bytesOf (folder) + "/";

    for (const auto& f : files)
    {
        const auto path = bytesOf (f);

        if (path.compare (0, prefix.size(), prefix) != 0 || ! holdsItsName (f, path.substr (prefix.size()))
            || ! found.insert (path.substr (prefix.size())).second)
            return false;
    }

    return found == names;
}

int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();

    // A name the system takes is at most a path long.
    if (size > 4096)
        return 0;

    const std::string input (reinterpret_cast<const char*> (data), size);
    checkText (input.c_str(), ::strnlen (input.c_str(), input.size()));

    static const auto base = taiv::fuzz::getPrivateFolder().getChildFile ("names");
    static const auto folder = base.getChildFile ("folder");
    static const auto link = base.getChildFile ("link");
    taiv::fuzz::removeFolder (base);
    folder.createDirectory();
    ::symlink ("folder", bytesOf (link).c_str());

    std::set<std::string> names;

    for (const auto& name : namesIn (input.substr (0, ::strnlen (input.c_str(), input.size()))))
    {
        const int fd = ::open ((bytesOf (folder) + "/" + name).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);

        // The system may refuse a name (more bytes than its file system takes).
        if (fd < 0)
            continue;

        if (::write (fd, name.data(), name.size()) == (ssize_t) name.size())
            names.insert (name);

        ::close (fd);
    }

    if (! areTheFiles (folder.findChildFiles (juce::File::findFiles, false, "*"), folder, names))
        std::abort();

    const auto walked = taiv::FrontendHandler::walkSampleFolder (link);

    if (! areTheFiles (walked, link, names))
        std::abort();

    char real[PATH_MAX];

    // A name that begins with "~" is a home folder's to JUCE's File.
    for (const auto& name : names)
    {
        if (name[0] == '~' || ::realpath (bytesOf (folder).c_str(), real) == nullptr)
            continue;

        const juce::File inLink (taiv::platform::realPath (link.getChildFile (taiv::platform::textOfSystemName (name.c_str()))));

        if (bytesOf (inLink) != std::string (real) + "/" + name)
            std::abort();
    }

    taiv::fuzz::removeFolder (base);
    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    const auto seed = [&sink] (const juce::String& name, const std::string& bytes)
    {
        sink (name, juce::MemoryBlock (bytes.data(), bytes.size()));
    };

    seed ("latin1_names", "Voil\xe0 - Warm Pad.preset/\xe0" "bc/\xc0" "bc/\xf0" "bc/Caf\xe9");
    seed ("utf8_names", "Voil\xc3\xa0.preset/\xe6\x97\xa5\xe6\x9c\xac.wav/\xf0\x9f\x98\x80");
    seed ("long_name", "Pad \xe0 " + std::string (103, 'x') + ".wav");
    seed ("malformed", "\xc0\xaf/\xed\xa0\x80/\xf4\x90\x80\x80/\xf0\x9f\x98/\x80\xbf/\xf8\xff");
    seed ("standing_for_bytes", "\xf4\x8f\xbf\xa0/\xf4\x8f\xbe\x80x/\xf4\x8f\xbd\xbf");
    seed ("texts_of_other_names", "Caf\xf4\x8f\xbf\x83\xf4\x8f\xbe\xa9/Caf\xc3\xa9/\xf4\x8f\xbf\xa9");
}

TAIV_FUZZ_TARGET ("system_names", run, writeSeeds)
} // namespace fuzz_system_names
