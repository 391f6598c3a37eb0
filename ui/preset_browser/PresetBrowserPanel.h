/*
 * Hosts a PresetBrowser inside a floating tile and keeps the options it is shown with. The
 * property ids serve both the tile's stored state, through toDynamicObject and fromDynamicObject,
 * and the defaults that are asked for by index. The browser and its options are handed out to
 * callers, but the panel stays the owner of both.
 */
#pragma once

#include "ui/floating_tiles/FloatingTileContent.h"
#include "ui/preset_browser/PresetBrowser.h"

namespace taiv
{

/** The "PresetBrowser" tile: one preset browser over the whole tile, driven
    by 19 properties of its own that become the browser's options whenever
    they are read or the tile is resized. Message thread. */
class PresetBrowserPanel : public juce::Component,
                           public FloatingTileContent
{
public:
    enum SpecialPanelIds
    {
        // Starts where the base class's ids end, so one index can address either group without
        // overlap; numSpecialPanelIds therefore counts the base ids as well.
        ShowFolderButton = FloatingTileContent::numPropertyIds,
        ShowSaveButton,
        ShowNotes,
        ShowEditButtons,
        ShowFavoriteIcon,
        ShowExpansionsAsColumn,
        NumColumns,
        ColumnWidthRatio,
        EditButtonOffset,
        ListAreaOffset,
        ShowAddButton,
        ShowRenameButton,
        ShowDeleteButton,
        ButtonsInsideBorder,
        ColumnRowPadding,
        SearchBarBounds,
        SaveButtonBounds,
        MoreButtonBounds,
        FavoriteButtonBounds,
        numSpecialPanelIds
    };

    explicit PresetBrowserPanel (FloatingTile* parent);
    ~PresetBrowserPanel() override;

    TAIV_TILE_TYPE_ID ("PresetBrowser")

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numSpecialPanelIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;
    bool showTitleInPresentationMode() const override { return false; }

    void resized() override;

    PresetBrowser* getBrowser() const noexcept { return browser.get(); }
    const PresetBrowser::Options& getOptions() const noexcept { return options; }

private:
    // Declared ahead of browser: members are destroyed in reverse order, so the look-and-feel
    // outlives the browser.
    std::unique_ptr<juce::LookAndFeel> scriptLookAndFeel;
    PresetBrowser::Options options;
    std::unique_ptr<PresetBrowser> browser;
};

} // namespace taiv
