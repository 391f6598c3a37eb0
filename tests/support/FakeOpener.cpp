/*
 * Swaps what the system would open for a recording script by changing the process's environment
 * and working folder, and puts both back at the end. The constructor builds a scratch folder and
 * points PATH and the record's path into it; the script's calls come back through the record file,
 * which waitForCall() reads and removes. Environment and working folder belong to the whole
 * process, so two of these must not overlap.
 */
#include "tests/support/FakeOpener.h"
#include "tests/support/MessageLoop.h"

#include "core/platform/SystemNames.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace taiv::test
{
namespace
{
// A relative name, so a command that runs leaves its file in the working folder, where
// aCommandRan() looks.
constexpr const char* commandMark = "ran-by-the-name";

// Another process runs at its own pace on a busy machine.
constexpr int callTimeoutMs = 60000;

juce::File makeScratchFolder()
{
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    juce::Random random;

    for (;;)
    {
        const auto f = temp.getChildFile ("taiv_opener_" + juce::String ((int) ::getpid()) + "_"
                                          + juce::String::toHexString (random.nextInt64()));

        // mkdir fails on a name already taken, so success means the folder is new and this
        // object's own; otherwise another random number is tried.
        if (::mkdir (f.getFullPathName().toRawUTF8(), 0700) == 0)
            return f;
    }
}
} // namespace

FakeOpener::FakeOpener()
    : folder (makeScratchFolder()), record (folder.getChildFile ("record")),
      previousWorkingFolder (juce::File::getCurrentWorkingDirectory())
{
    const auto bin = folder.getChildFile ("bin");
    bin.createDirectory();

    for (auto* name : { "xdg-open", "firefox" })
        juce::File (TAIV_TEST_FAKE_OPENER).createSymbolicLink (bin.getChildFile (name), true);

    if (const char* path = std::getenv ("PATH"))
    {
        // Kept apart from the text, so that the destructor can tell an unset PATH from an empty
        // one.
        hadPath = true;
        previousPath = path;
    }

    // The folder comes first, so its openers are found before the system's; the rest stays for
    // other programs.
    const auto path = bin.getFullPathName().toStdString() + ":" + (hadPath ? previousPath : "/usr/bin:/bin");
    ::setenv ("PATH", path.c_str(), 1);
    ::setenv ("TAIV_OPENER_RECORD", record.getFullPathName().toRawUTF8(), 1);
    ::unsetenv ("TAIV_OPENER_FAILING");
    folder.setAsCurrentWorkingDirectory();
}

FakeOpener::~FakeOpener()
{
    previousWorkingFolder.setAsCurrentWorkingDirectory();

    if (hadPath)
        ::setenv ("PATH", previousPath.c_str(), 1);
    else
        ::unsetenv ("PATH");

    ::unsetenv ("TAIV_OPENER_RECORD");
    ::unsetenv ("TAIV_OPENER_FAILING");
    folder.deleteRecursively();
}

juce::File FakeOpener::makeProgram (const std::string& name) const
{
    const auto program = folder.getChildFile (platform::textOfSystemName (name.c_str()));
    return juce::File (TAIV_TEST_FAKE_OPENER).copyFileTo (program) && program.setExecutePermission (true) ? program : juce::File();
}

void FakeOpener::setFailing (const juce::String& names)
{
    ::setenv ("TAIV_OPENER_FAILING", names.toRawUTF8(), 1);
}

std::vector<std::string> FakeOpener::waitForCall()
{
    // The record's existence is the signal, so it is deleted once read and the next wait needs a
    // new call.
    if (! pumpUntil ([this] { return record.existsAsFile(); }, callTimeoutMs))
        return {};

    juce::MemoryBlock bytes;
    record.loadFileAsData (bytes);
    record.deleteFile();

    std::vector<std::string> call;
    const auto* p = static_cast<const char*> (bytes.getData());

    // Each argument ends with a zero byte: "a", 0, 0, "b c", 0 gives "a", "" and "b c", so empty
    // arguments and line breaks survive.
    for (size_t start = 0, i = 0; i < bytes.getSize(); ++i)
    {
        if (p[i] == 0)
        {
            call.emplace_back (p + start, i - start);
            start = i + 1;
        }
    }

    return call;
}

bool FakeOpener::aCommandRan()
{
    const auto mark = folder.getChildFile (commandMark);
    const bool ran = mark.exists();
    mark.deleteFile();
    return ran;
}

std::vector<std::string> FakeOpener::names()
{
    const std::string mark (commandMark);

    return {
        "Kit$(echo ran >" + mark + ")",
        "Kit`echo ran >" + mark + "`",
        "Drums $5 pack",
        "The \"Big\" Kit",
        "Two\nlines",
        "It's 'quoted'",
        "back\\slash \\\" and \\$",
        "; echo ran >" + mark + " #",
        " blanks around ",
        "Voil\xe0 - Pads",
    };
}

} // namespace taiv::test
