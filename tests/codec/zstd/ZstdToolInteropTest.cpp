/*
 * Checks that zstd frames pass both ways between ZCompressor and the installed zstd command-line
 * tool. One templated helper does the work for a dictionary provider: it writes the provider's
 * dictionary to a temporary file, compresses a text with ZCompressor and lets the tool decode it,
 * then lets the tool encode the same text and expands that frame with ZCompressor. Both directions
 * share one original block as the reference. On a machine without the tool the tests are skipped
 * rather than failed.
 */
#include "codec/zstd/ZCompressor.h"

#include <gtest/gtest.h>

// Frames of this layer are plain zstd frames: the command-line tool reads
// them with the same dictionary, and we read the tool's frames.
namespace
{

juce::File findZstdTool()
{
    for (auto path : { "/usr/bin/zstd", "/usr/local/bin/zstd", "/bin/zstd" })
        if (juce::File (path).existsAsFile())
            return juce::File (path);

    return {};
}

bool run (const juce::StringArray& args)
{
    juce::ChildProcess process;

    if (! process.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;

    // Reading until the tool closes its output keeps a full pipe from blocking it, and puts the
    // exit code query after its work.
    process.readAllProcessOutput();
    return process.getExitCode() == 0;
}

template <typename Provider>
void checkBothDirections (const juce::String& name)
{
    const auto tool = findZstdTool();

    if (tool == juce::File())
        GTEST_SKIP() << "zstd command-line tool not installed (scripts/setup installs it)";

    juce::TemporaryFile dictionaryFile (".dict"), frameFile (".zst"), plainFile (".bin"), toolFrame (".zst"),
        decoded (".bin");
    juce::StringArray dictionaryArgs;

    // The branch is compiled only for providers with a dictionary. For the others dictionaryArgs
    // stays empty, and adding it to a command line changes nothing.
    if constexpr (Provider::hasDictionary)
    {
        const auto dictionary = Provider::getDictionaryData();
        ASSERT_TRUE (dictionaryFile.getFile().replaceWithData (dictionary.getData(), dictionary.getSize()));
        dictionaryArgs = { "-D", dictionaryFile.getFile().getFullPathName() };
    }

    zstd::ZCompressor<Provider> compressor (2, 19);

    juce::MemoryBlock original;
    for (int i = 0; i < 200; ++i)
    {
        const auto line = "line " + juce::String (i) + " of " + name + "\n";
        // The byte count leaves out the terminating zero, so the block holds plain text lines
        // only.
        original.append (line.toRawUTF8(), line.getNumBytesAsUTF8());
    }

    // compress() and expand() replace the block they are given, so a copy goes in and the original
    // stays for the comparisons.
    auto frame = original;
    ASSERT_TRUE (compressor.compress (frame).wasOk());
    ASSERT_TRUE (frameFile.getFile().replaceWithData (frame.getData(), frame.getSize()));

    juce::StringArray decode { tool.getFullPathName(), "-q", "-f", "-d" };
    decode.addArray (dictionaryArgs);
    decode.addArray ({ frameFile.getFile().getFullPathName(), "-o", decoded.getFile().getFullPathName() });
    ASSERT_TRUE (run (decode)) << name;

    // If the file cannot be loaded the block stays empty, and the comparison below fails on that
    // too.
    juce::MemoryBlock roundTrip;
    decoded.getFile().loadFileAsData (roundTrip);
    EXPECT_EQ (roundTrip, original) << name;

    ASSERT_TRUE (plainFile.getFile().replaceWithData (original.getData(), original.getSize()));
    juce::StringArray encode { tool.getFullPathName(), "-q", "-f", "-19" };
    encode.addArray (dictionaryArgs);
    encode.addArray ({ plainFile.getFile().getFullPathName(), "-o", toolFrame.getFile().getFullPathName() });
    ASSERT_TRUE (run (encode)) << name;

    juce::MemoryBlock fromTool;
    toolFrame.getFile().loadFileAsData (fromTool);
    ASSERT_TRUE (compressor.expand (fromTool).wasOk()) << name;
    EXPECT_EQ (fromTool, original) << name;
}

TEST (ZstdToolInterop, WithoutDictionary) { checkBothDirections<zstd::NoDictionaryProvider<void>> ("none"); }
TEST (ZstdToolInterop, PresetDictionary) { checkBothDirections<taiv::PresetDictionaryProvider> ("preset"); }
TEST (ZstdToolInterop, ScriptDictionary) { checkBothDirections<taiv::JavascriptDictionaryProvider> ("script"); }
TEST (ZstdToolInterop, UserPresetDictionary) { checkBothDirections<taiv::UserPresetDictionaryProvider> ("user preset"); }
TEST (ZstdToolInterop, SampleMapDictionary) { checkBothDirections<taiv::SampleMapDictionaryProvider> ("sample map"); }

} // namespace
