// Any "db.json" in a preset root. One the engine reads takes a favourite (or
// refuses it with a reason, when the list would grow past what its reader
// takes), and is written and read back with it; one it cannot read is left
// as it is, byte for byte, and takes no mark.
#include "fuzz/FuzzTarget.h"

#include "controller/PresetBrowserFiles.h"

#include <cstdlib>

// Named after the target: the replay program compiles all targets together.
namespace fuzz_favorites_db
{
namespace pbf = taiv::PresetBrowserFiles;

int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();

    const auto root = taiv::fuzz::getPrivateFolder().getChildFile ("favorites");
    const auto preset = root.getChildFile ("Keys/Soft/Warm Pad.preset");

    if (! preset.existsAsFile())
    {
        preset.getParentDirectory().createDirectory();
        preset.replaceWithText ("<Preset/>");
    }

    const auto file = root.getChildFile ("db.json");

    if (! taiv::fuzz::writeInputFile (file, data, size))
        return 0;

    bool marked = false, readable = false;

    {
        pbf::FavoriteDatabase db (root);

        if (db.getData().getDynamicObject() == nullptr)
            std::abort();

        readable = db.getReadResult().wasOk();
        const auto r = db.setFavorite (preset, true);
        marked = r.wasOk();

        if ((marked && ! readable) || (! marked && r.getErrorMessage().isEmpty()) || db.isFavorite (preset) != marked)
            std::abort();

        if (db.writePending().failed())
            std::abort();
    }

    juce::MemoryBlock after;

    if (! file.loadFileAsData (after))
        std::abort();

    // What was not marked is not written: the file is what it was.
    if (! marked && after != juce::MemoryBlock (data, size))
        std::abort();

    juce::var back;

    if (marked && (pbf::FavoriteDatabase::readDatabase (root, back).failed() || ! pbf::readFavoriteFlag (back, preset)))
        std::abort();

    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    auto add = [&] (const juce::String& name, const juce::String& text)
    {
        sink (name, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    };

    add ("one_favorite", "{\"Keys_Soft_WarmPad\": {\"Favorite\": true}, \"Other\": {\"Favorite\": false}}");
    add ("entry_not_object", "{\"Keys_Soft_WarmPad\": 5}");
    add ("array", "[1, 2, 3]");
    add ("broken", "{\"a\": ");
}

TAIV_FUZZ_TARGET ("favorites_db", run, writeSeeds)
} // namespace fuzz_favorites_db
