// Popup menu items from outside (script properties, presets): arbitrary lines
// into the menu builder, with ticks at several places, every id the built
// menu offers looked up as a choice would be, and the menu built page by page.
#include "fuzz/FuzzTarget.h"

#include "core/util/Utf8.h"
#include "widgets/MouseCallbackComponent.h"
#include "widgets/ShownText.h"

#include <cstdlib>

namespace fuzz_popup_items
{
void buildAndChoose (const taiv::TextLines& lines, int selected)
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

    // Page by page (of three entries here), the ids of the whole menu.
    const auto layout = taiv::MouseCallbackComponent::layOutPopupMenu (lines);

    if ((int) layout.entryOfId.size() != built.numIds)
        std::abort();

    for (int first = 0; first < (int) layout.entries.size(); first += 3)
    {
        juce::PopupMenu page;
        taiv::MouseCallbackComponent::addPopupMenuEntries (page, lines, layout, first, 3, selected);

        for (juce::PopupMenu::MenuItemIterator it (page, true); it.next();)
            if (it.getItem().itemID > built.numIds)
                std::abort();
    }

    // What a row shows of a line is where the line starts.
    for (int i = 0; i < lines.size(); ++i)
        if (! lines.getLine (i).startsWith (lines.getShownLine (i)))
            std::abort();
}

int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();

    juce::String text;

    if (! taiv::utf8::toString (data, size, text))
        return 0;

    // As a test hands them over, and as a panel's and an image's items text is read.
    const taiv::TextLines readings[] = { juce::StringArray::fromLines (text),
                                         taiv::TextLines (text, false, taiv::isWhitespaceOnly),
                                         taiv::TextLines (text, true, taiv::isWhitespaceOnly) };

    for (const auto& lines : readings)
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
