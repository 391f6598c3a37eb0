/*
 * Declares a tile content that is both a juce::Component and a FloatingTileContent, with its
 * settings as plain fields and the viewer behind a unique_ptr. The property overrides describe
 * those settings to the base class by index.
 */
#pragma once

#include "ui/documentation/MarkdownPreview.h"
#include "ui/floating_tiles/FloatingTileContent.h"

namespace taiv
{

/** "MarkdownPanel": the documentation viewer in a tile. The viewer is made the first time
    the properties are read and kept for the panel's lifetime. */
class MarkdownPreviewPanel : public juce::Component,
                             public FloatingTileContent
{
public:
    // Counting starts where the base class ids end, so one index covers both sets and
    // numSpecialPanelIds is the total of the two. New ids belong before it.
    enum SpecialPanelIds
    {
        ShowToc = FloatingTileContent::numPropertyIds,
        ShowSearch,
        ShowBack,
        BoldFontName,
        FixTocWidth,
        StartURL,
        ServerUpdateURL,
        CustomContent,
        numSpecialPanelIds
    };

    explicit MarkdownPreviewPanel (FloatingTile* parent);
    ~MarkdownPreviewPanel() override;

    TAIV_TILE_TYPE_ID ("MarkdownPanel")

    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numSpecialPanelIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    void createPreview();

    // Null until createPreview() has succeeded; the panel keeps ownership.
    TaivMarkdownPreview* getPreview() const noexcept { return preview.get(); }
    const MarkdownStyleData& getStyleData() const noexcept { return styleData; }
    int getFixTocWidth() const noexcept { return fixTocWidth; }

private:
    // These flags and the width below start with the same values that getDefaultProperty()
    // returns.
    bool showSearch = true, showBack = true, showToc = true;
    int fixTocWidth = -1;
    juce::String boldFontName;
    MarkdownStyleData styleData;
    juce::String startURL, serverUpdateURL, customContent;
    std::unique_ptr<TaivMarkdownPreview> preview;
};

} // namespace taiv
