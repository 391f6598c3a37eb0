// Any "db.json" in a preset root: read as an object (an empty one when it is
// none), a favourite set, and the database written and read back.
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

    if (! taiv::fuzz::writeInputFile (root.getChildFile ("db.json"), data, size))
        return 0;

    {
        pbf::FavoriteDatabase db (root);

        if (db.getData().getDynamicObject() == nullptr)
            std::abort();

        db.setFavorite (preset, true);

        if (! db.isFavorite (preset) || db.writePending().failed())
            std::abort();
    }

    if (! pbf::readFavoriteFlag (pbf::FavoriteDatabase::readDatabase (root), preset))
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
