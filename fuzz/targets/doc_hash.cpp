// The documentation server's "hash.json": the bytes as the server's answer, compared
// with the cached hashes by the updater, which then stores what it installed.
#include "fuzz/DocFolderHolder.h"
#include "fuzz/FuzzTarget.h"
#include "fuzz/WellFormedText.h"

#include "core/platform/Platform.h"
#include "core/threads/GlobalServer.h"
#include "ui/documentation/DocUpdater.h"

// Named after the target: the replay program compiles all targets together.
namespace fuzz_doc_hash
{
int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();

    // The text the updater's fetch makes of the server's bytes.
    const auto answer = taiv::GlobalServer::decodeAnswer (data, size);
    taiv::fuzz::requireWellFormed (answer);
    juce::ignoreUnused (taiv::DocUpdater::readHashes (answer));

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("taiv_fuzz_doc_hash_" + juce::String (juce::Time::getCurrentTime().toMilliseconds())
                                           + "_" + juce::String::toHexString (juce::Random().nextInt64()));
    folder.createDirectory();
    folder.getChildFile ("hash.json").replaceWithText ("{ \"content-hash\": 1, \"image-hash\": 2 }");

    {
        taiv::fuzz::DocFolderHolder holder (folder, juce::URL ("https://docs.invalid/"));
        taiv::DocUpdater updater (holder);
        updater.fastMode = true;
        updater.shouldExit = [] { return false; };
        updater.fetchText = [&answer] (const juce::URL&) { return answer; };
        updater.fetchFile = [] (const juce::URL&, const juce::File&) { return false; };
        juce::ignoreUnused (updater.downloadFromServer());
        const auto stored = taiv::platform::loadFileAsStringOrEmpty (folder.getChildFile ("hash.json"));
        taiv::fuzz::requireWellFormed (stored);
        juce::ignoreUnused (taiv::DocUpdater::readHashes (stored));
    }

    taiv::DatabaseCrawler::clearSharedTrees();
    folder.deleteRecursively();
    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    auto add = [&sink] (const char* name, const char* text)
    {
        sink (name, juce::MemoryBlock (text, strlen (text)));
    };

    add ("equal", "{ \"content-hash\": 1, \"image-hash\": 2 }");
    add ("changed", "{\n  \"content-hash\": 9007199254740993,\n  \"image-hash\": -7\n}");
    add ("strings", "{ \"content-hash\": \"12\", \"image-hash\": [1] }");
    add ("not_json", "<html>404</html>");
    add ("empty", "");
}

TAIV_FUZZ_TARGET ("doc_hash", run, writeSeeds)
} // namespace fuzz_doc_hash
