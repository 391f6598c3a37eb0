/*
 * Shows project documentation in a floating tile and stores the settings that shape it.
 * fromDynamicObject() reads the stored properties into fields and styleData, then calls
 * createPreview(), which builds the viewer from them if a documentation holder can be reached
 * through the parent tile. Until that succeeds preview is null, and visibilityChanged() and
 * resized() return early. Property ids below FloatingTileContent::numPropertyIds are answered by
 * the base class and the rest here.
 */
#include "ui/documentation/MarkdownPreviewPanel.h"

#include "controller/MainController.h"
#include "ui/ProjectDocDatabaseHolder.h"
#include "ui/floating_tiles/FloatingTile.h"

namespace taiv
{

MarkdownPreviewPanel::MarkdownPreviewPanel (FloatingTile* parent) : FloatingTileContent (parent)
{
    auto& colours = getColourHolder();
    // Alpha comes first in these values: the default background is fully transparent, the other
    // four colours are opaque. fromDynamicObject() uses itemColour1 for headlines and itemColour2
    // for links; createPreview() uses itemColour3 behind the toc.
    const std::pair<int, juce::uint32> defaults[] = { { ColourHolder::bgColour, 0x00000000 },
                                                      { ColourHolder::textColour, 0xffffffff },
                                                      { ColourHolder::itemColour1, 0xff90ffb1 },
                                                      { ColourHolder::itemColour2, 0xff708090 },
                                                      { ColourHolder::itemColour3, 0xff222222 } };

    for (const auto& [id, argb] : defaults)
    {
        colours.setDefaultColour (id, juce::Colour (argb));
        colours.setColour (id, juce::Colour (argb));
    }
}

MarkdownPreviewPanel::~MarkdownPreviewPanel()
{
    // The viewer is a child of this component, so it is destroyed while the panel is still whole.
    preview.reset();
}

juce::var MarkdownPreviewPanel::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();

    // The panel's own keys are always written, also when they equal their defaults.
    storePropertyInObject (object, ShowBack, showBack);
    storePropertyInObject (object, ShowSearch, showSearch);
    storePropertyInObject (object, ShowToc, showToc);
    storePropertyInObject (object, BoldFontName, boldFontName);
    storePropertyInObject (object, FixTocWidth, fixTocWidth);
    storePropertyInObject (object, StartURL, startURL);
    storePropertyInObject (object, ServerUpdateURL, serverUpdateURL);
    storePropertyInObject (object, CustomContent, customContent);
    return object;
}

void MarkdownPreviewPanel::fromDynamicObject (const juce::var& object)
{
    FloatingTileContent::fromDynamicObject (object);

    serverUpdateURL = numberText::toText (getPropertyWithDefault (object, ServerUpdateURL));
    showSearch = (bool) getPropertyWithDefault (object, ShowSearch);
    showBack = (bool) getPropertyWithDefault (object, ShowBack);
    showToc = (bool) getPropertyWithDefault (object, ShowToc);
    startURL = numberText::toText (getPropertyWithDefault (object, StartURL));
    customContent = numberText::toText (getPropertyWithDefault (object, CustomContent));
    boldFontName = numberText::toText (getPropertyWithDefault (object, BoldFontName));

    // The font is set before the bold font lookup because that lookup needs the height.
    styleData.f = getFont();
    styleData.fontSize = styleData.f.getHeight();

    if (boldFontName.isNotEmpty())
    {
        // Finding a font by name takes the main controller. Without a tile or a controller the
        // bold font in styleData stays as it was.
        if (auto* mc = getParentTile() != nullptr ? getParentTile()->getMainController() : nullptr)
        {
            styleData.boldFont = mc->findFontByName (boldFontName, styleData.fontSize);
            styleData.useSpecialBoldFont = true;
        }
    }

    const auto& colours = getColourHolder();
    styleData.backgroundColour = colours.getColour (ColourHolder::bgColour).getARGB();
    styleData.textColour = colours.getColour (ColourHolder::textColour).getARGB();
    styleData.headlineColour = colours.getColour (ColourHolder::itemColour1).getARGB();
    styleData.linkColour = colours.getColour (ColourHolder::itemColour2).getARGB();

    fixTocWidth = checkedInt (getPropertyWithDefault (object, FixTocWidth), -1, -1, largestLayoutPixels);

    // Has to stay last: createPreview() copies the fields and styleData into the viewer only while
    // making it, so a value read after this call would not reach it.
    createPreview();
}

void MarkdownPreviewPanel::createPreview()
{
    if (preview != nullptr)
        return;

    auto* tile = getParentTile();
    auto* mc = tile != nullptr ? tile->getMainController() : nullptr;
    auto* holder = mc != nullptr ? mc->getProjectDocHolder() : nullptr;

    // Without a controller (or without an interface that makes documentation) there is
    // nothing to show.
    if (holder == nullptr)
        return;

    // From here on the holder is known to exist. An earlier return leaves preview null, so the
    // next read of the properties tries again.
    preview = std::make_unique<TaivMarkdownPreview> (*holder);
    addAndMakeVisible (*preview);

    // Search and Back both bring in the Topbar flag, while Toc does not. With only showToc set the
    // result is Edit | Toc, without a top bar.
    int options = MarkdownPreview::Edit;

    if (showSearch)
        options |= MarkdownPreview::Search | MarkdownPreview::Topbar;

    if (showBack)
        options |= MarkdownPreview::Back | MarkdownPreview::Topbar;

    if (showToc)
        options |= MarkdownPreview::Toc;

    preview->viewOptions = options;

    const auto tocColour = getColourHolder().getColour (ColourHolder::itemColour3);
    preview->toc.fixedWidth = fixTocWidth;
    preview->toc.bgColour = tocColour;
    preview->toc.tree.setColour (juce::TreeView::backgroundColourId, tocColour);

    // The renderer and the internal component are each given the style, and text already in the
    // renderer is parsed again after the change.
    preview->renderer.setStyleData (styleData);

    if (preview->renderer.getMarkdownText().isNotEmpty())
        preview->renderer.parse();

    preview->internalComponent.styleData = styleData;

    // Custom content takes precedence over startURL and needs no database. Otherwise the database
    // is rebuilt before the link is followed, so that navigation starts from current entries.
    if (customContent.isNotEmpty())
    {
        preview->internalComponent.setNewText (customContent, true);
    }
    else
    {
        holder->rebuildDatabase();
        preview->renderer.navigateToLink (DocLink (holder->getDatabaseRootDirectory(), startURL));
    }

    // Both are called by hand because the panel may have been shown and sized before the viewer
    // existed, when these two methods returned without doing anything.
    visibilityChanged();
    resized();
}

void MarkdownPreviewPanel::visibilityChanged()
{
    if (preview == nullptr || ! isVisible())
        return;

    // The address is passed on only if the holder is a ProjectDocDatabaseHolder and the text looks
    // like a website address; otherwise the holder keeps what it has.
    if (auto* holder = dynamic_cast<ProjectDocDatabaseHolder*> (&preview->getHolder()))
        if (juce::URL::isProbablyAWebsiteURL (serverUpdateURL))
            holder->setServerUpdateURL (juce::URL (serverUpdateURL));
}

void MarkdownPreviewPanel::paint (juce::Graphics& g)
{
    g.fillAll (getStyleColour (ColourHolder::bgColour));
}

void MarkdownPreviewPanel::resized()
{
    if (preview == nullptr)
        return;

    // Inside a tile the viewer fills the tile's content bounds; without one it fills the panel.
    if (auto* tile = getParentTile())
        preview->setBounds (tile->getContentBounds());
    else
        preview->setBounds (getLocalBounds());
}

juce::var MarkdownPreviewPanel::getDefaultProperty (int index) const
{
    if (index < FloatingTileContent::numPropertyIds)
        return FloatingTileContent::getDefaultProperty (index);

    // An id without a case gives a void var, so a new entry in SpecialPanelIds needs a case here
    // and another in getDefaultablePropertyId().
    switch (index)
    {
        case ShowToc:
        case ShowSearch:
        case ShowBack: return true;
        case BoldFontName: return juce::String();
        case FixTocWidth: return -1;
        case StartURL: return "/";
        case ServerUpdateURL:
        case CustomContent: return juce::String();
        default: return {};
    }
}

juce::Identifier MarkdownPreviewPanel::getDefaultablePropertyId (int index) const
{
    if (index < FloatingTileContent::numPropertyIds)
        return FloatingTileContent::getDefaultablePropertyId (index);

    switch (index)
    {
        case ShowToc: return "ShowToc";
        case ShowSearch: return "ShowSearch";
        case ShowBack: return "ShowBack";
        case BoldFontName: return "BoldFontName";
        case FixTocWidth: return "FixTocWidth";
        case StartURL: return "StartURL";
        case ServerUpdateURL: return "ServerUpdateURL";
        case CustomContent: return "CustomContent";
        default: return {};
    }
}

} // namespace taiv
