/*
 * Puts a preset browser into a floating tile and carries its settings between the tile's saved
 * object and the browser. fromDynamicObject() fills the options member and hands it to the
 * browser, toDynamicObject() writes that member back, and resized() applies it again at the new
 * size. The property ids, their names and their defaults have to stay in step. Without a main
 * controller there is no browser, yet the options are still read and written.
 */
#include "ui/preset_browser/PresetBrowserPanel.h"

#include "controller/MainController.h"
#include "scripting/look_and_feel/ScriptedLookAndFeel.h"
#include "ui/floating_tiles/FloatingTile.h"

namespace taiv
{

namespace
{
juce::var numberArray (std::initializer_list<double> values)
{
    juce::Array<juce::var> a;

    for (auto v : values)
        a.add (v);

    return a;
}
} // namespace

PresetBrowserPanel::PresetBrowserPanel (FloatingTile* parent)
    : FloatingTileContent (parent)
{
    // Set before the early return below, so a tile without an engine has its default colours too.
    getColourHolder().setDefaultColour (ColourHolder::bgColour, juce::Colour (0xf7000000));
    getColourHolder().setDefaultColour (ColourHolder::textColour, juce::Colours::white);
    getColourHolder().setDefaultColour (ColourHolder::itemColour1, juce::Colour (0xff90ffb1));

    MainControllerBase* mc = parent != nullptr ? parent->getMainController() : nullptr;

    // A tile without an engine (a layout being edited alone) shows nothing.
    if (mc == nullptr)
        return;

    browser = std::make_unique<PresetBrowser> (mc);
    addAndMakeVisible (*browser);

    using SLAF = ScriptingObjects::ScriptedLookAndFeel;

    // The cast finds out whether the script has set a look of its own; otherwise the browser is
    // left with its usual drawing.
    if (mc != nullptr && dynamic_cast<SLAF*> (mc->getScriptLookAndFeelObject()) != nullptr)
    {
        scriptLookAndFeel = std::make_unique<SLAF::Laf> (asMainController (mc));
        // setLookAndFeel() doesn't take ownership, so the panel has to keep the object alive for
        // as long as the browser uses it.
        browser->setLookAndFeel (scriptLookAndFeel.get());
    }
}

PresetBrowserPanel::~PresetBrowserPanel()
{
    // The browser still refers to the look-and-feel, so it has to be destroyed first.
    browser = nullptr;
    scriptLookAndFeel = nullptr;
}

juce::Identifier PresetBrowserPanel::getDefaultablePropertyId (int index) const
{
    if (index < FloatingTileContent::numPropertyIds)
        return FloatingTileContent::getDefaultablePropertyId (index);

    // The position in this list decides which id a name belongs to, so the order has to follow the
    // ids. A swapped pair would store two settings under each other's names.
    static const char* names[] = { "ShowFolderButton", "ShowSaveButton", "ShowNotes", "ShowEditButtons", "ShowFavoriteIcon",
                                   "ShowExpansionsAsColumn", "NumColumns", "ColumnWidthRatio", "EditButtonOffset",
                                   "ListAreaOffset", "ShowAddButton", "ShowRenameButton", "ShowDeleteButton",
                                   "ButtonsInsideBorder", "ColumnRowPadding", "SearchBarBounds", "SaveButtonBounds",
                                   "MoreButtonBounds", "FavoriteButtonBounds" };

    // The first id after the base class's gives 0, which is "ShowFolderButton". An id past the
    // last name gives a null Identifier.
    const auto i = index - (int) FloatingTileContent::numPropertyIds;
    return juce::isPositiveAndBelow (i, (int) std::size (names)) ? juce::Identifier (names[i]) : juce::Identifier();
}

juce::var PresetBrowserPanel::getDefaultProperty (int index) const
{
    if (index < FloatingTileContent::numPropertyIds)
        return FloatingTileContent::getDefaultProperty (index);

    constexpr double third = 1.0 / 3.0;

    // Arrays equal to these values are left out when saving, so changing a default also changes
    // what an object saved without that entry means.
    switch (index)
    {
        case ShowFolderButton:
        case ShowSaveButton:
        case ShowNotes:
        case ShowEditButtons:
        case ShowFavoriteIcon:
        case ShowAddButton:
        case ShowRenameButton:
        case ShowDeleteButton: return true;
        case ShowExpansionsAsColumn:
        case ButtonsInsideBorder: return false;
        case NumColumns: return 3;
        case ColumnWidthRatio: return numberArray ({ third, third, third });
        case EditButtonOffset: return 10;
        case ListAreaOffset:
        case ColumnRowPadding: return numberArray ({ 0, 0, 0, 0 });
        case SearchBarBounds:
        case SaveButtonBounds:
        case MoreButtonBounds:
        case FavoriteButtonBounds: return juce::var (juce::Array<juce::var>());
        default: return {};
    }
}

juce::var PresetBrowserPanel::toDynamicObject() const
{
    // The base class makes the object and the code below adds to it, so it has to hold a
    // DynamicObject.
    auto object = FloatingTileContent::toDynamicObject();
    const auto& o = options;

    auto store = [&] (int index, const juce::var& value) { storePropertyInObject (object, index, value, getDefaultProperty (index)); };

    // Arrays compare by identity in a var: one equal to the default is left out here.
    auto storeArray = [&] (int index, const juce::Array<juce::var>& value)
    {
        const auto defaultValue = getDefaultProperty (index);
        const auto* d = defaultValue.getArray();
        auto same = d != nullptr && d->size() == value.size();

        // The numbers are compared exactly, as doubles. For ListAreaOffset, [0, 0, 0, 0] is left
        // out and [0, 0, 0, 4] is written; a column ratio of 0.333 differs from 1.0 / 3.0 and is
        // written too.
        for (int i = 0; same && i < value.size(); ++i)
            same = (double) value[i] == (double) (*d)[i];

        if (! same)
            object.getDynamicObject()->setProperty (getDefaultablePropertyId (index), juce::var (value));
    };

    store (ShowSaveButton, o.showSaveButton);
    store (ShowExpansionsAsColumn, o.showExpansionsAsColumn);
    store (ShowFolderButton, o.showFolderButton);
    store (ShowNotes, o.showNotes);
    store (ShowEditButtons, o.showEditButtons);
    store (EditButtonOffset, o.editButtonOffset);
    store (ShowAddButton, o.showAddButton);
    store (ShowRenameButton, o.showRenameButton);
    store (ShowDeleteButton, o.showDeleteButton);
    store (ShowFavoriteIcon, o.showFavoriteIcon);
    store (ButtonsInsideBorder, o.buttonsInsideBorder);
    store (NumColumns, o.numColumns);
    storeArray (ColumnWidthRatio, o.columnWidthRatio);
    storeArray (ListAreaOffset, o.listAreaOffset);
    storeArray (ColumnRowPadding, o.columnRowPadding);
    storeArray (SearchBarBounds, o.searchBarBounds);
    storeArray (MoreButtonBounds, o.moreButtonBounds);
    storeArray (SaveButtonBounds, o.saveButtonBounds);
    storeArray (FavoriteButtonBounds, o.favoriteButtonBounds);

    return object;
}

void PresetBrowserPanel::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);

    auto& o = options;
    auto read = [&] (int index) { return getPropertyWithDefault (object, index); };
    auto readArray = [&] (int index, juce::Array<juce::var>& field)
    {
        // A value that isn't an array leaves the field as it was instead of emptying it.
        const auto value = read (index);

        if (const auto* a = value.getArray())
            field = *a;
    };

    o.showSaveButton = (bool) read (ShowSaveButton);
    o.showFolderButton = (bool) read (ShowFolderButton);
    o.showNotes = (bool) read (ShowNotes);
    o.showEditButtons = (bool) read (ShowEditButtons);
    o.showAddButton = (bool) read (ShowAddButton);
    o.showRenameButton = (bool) read (ShowRenameButton);
    o.showDeleteButton = (bool) read (ShowDeleteButton);
    o.buttonsInsideBorder = (bool) read (ButtonsInsideBorder);
    o.editButtonOffset = checkedInt (read (EditButtonOffset), 10, -largestLayoutPixels, largestLayoutPixels);
    o.showExpansionsAsColumn = (bool) read (ShowExpansionsAsColumn);
    // The browser has three columns at most, so 1 and 3 are passed as the limits and 3 as the
    // fallback.
    o.numColumns = checkedInt (read (NumColumns), 3, 1, 3);
    readArray (ColumnWidthRatio, o.columnWidthRatio);
    readArray (ListAreaOffset, o.listAreaOffset);
    readArray (ColumnRowPadding, o.columnRowPadding);
    readArray (SearchBarBounds, o.searchBarBounds);
    readArray (FavoriteButtonBounds, o.favoriteButtonBounds);
    readArray (MoreButtonBounds, o.moreButtonBounds);
    readArray (SaveButtonBounds, o.saveButtonBounds);
    o.showFavoriteIcon = (bool) read (ShowFavoriteIcon);

    // The colours and the font are asked for after the base class has read the object, and travel
    // to the browser with the other options.
    o.highlightColour = getStyleColour (ColourHolder::itemColour1);
    o.backgroundColour = getStyleColour (ColourHolder::bgColour);
    o.textColour = getStyleColour (ColourHolder::textColour);
    o.font = getFont();

    // The options are filled in even without a browser, so a layout edited alone can save again
    // what it loaded.
    if (browser != nullptr)
        browser->applyOptions (o);
}

void PresetBrowserPanel::resized()
{
    if (browser == nullptr)
        return;

    // The bounds come first, so that applyOptions() works with the new size. If no object was read
    // before, the options still hold their initial values.
    browser->setBounds (getLocalBounds());
    browser->applyOptions (options);
}

} // namespace taiv
