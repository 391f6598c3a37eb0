// Popup menu items from outside (script properties, presets): arbitrary lines
// into the menu builder, with ticks at several places, and every id the
// built menu offers looked up as a choice would be.
#include "fuzz/FuzzTarget.h"

#include "core/util/Utf8.h"
#include "widgets/MouseCallbackComponent.h"

#include <cstdlib>

namespace fuzz_popup_items
{
void buildAndChoose (const juce::StringArray& lines, int selected)
{
    auto built = taiv::MouseCallbackComponent::buildPopupMenu (lines, selected);

    int numItems = 0;

    for (juce::PopupMenu::MenuItemIterator it (built.menu, true); it.next();)
        if (it.getItem().itemID > 0)
        {
            ++numItems;

            if (it.getItem().itemID > built.numIds)
                std::abort(); // an id the choice could not be mapped back from
        }

    if (built.entryOfId.size() != built.numIds || numItems > built.numIds)
        std::abort();

    for (int id = 0; id <= built.numIds + 1; ++id)
        juce::ignoreUnused (id > 0 ? built.entryOfId[id - 1] : juce::String());
}

int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();

    juce::String text;

    if (! taiv::utf8::toString (data, size, text))
        return 0;

    auto lines = juce::StringArray::fromLines (text);

    for (auto selected : { -1, 0, 1, 7 })
        buildAndChoose (lines, selected);

    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    auto add = [&sink] (const char* name, const juce::String& t)
    { sink (name, juce::MemoryBlock (t.toRawUTF8(), t.getNumBytesAsUTF8())); };

    add ("flat", "A\nB\nC");
    add ("markup", "**Header**\nA\n___\n%SKIP%\n~~off~~\n~~half\n**\n");
    add ("sub_menus", "X::a\nY::b\nX::c\nplain\n::empty\nname::\nX::**H**\nX::___\nX::%SKIP%");
    add ("odd", "::\n::::\n~~\n****\n\n\r\n\t");
}

TAIV_FUZZ_TARGET ("popup_items", run, writeSeeds)
} // namespace fuzz_popup_items
