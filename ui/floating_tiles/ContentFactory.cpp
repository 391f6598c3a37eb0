/*
 * Maps the type identifiers of floating tile panels to the functions that create them and to small
 * vector icons. Registration fills parallel lists of ids, create functions and icon numbers;
 * indexOf turns an identifier into the shared index that createContent and getIconNumber use, so
 * the lists must stay in step. An icon number leads on through getIconPath to one of the drawing
 * helpers in tile_icons. The types have to be registered before a lookup: with empty lists
 * createContent returns null.
 */
#include "ui/floating_tiles/FloatingTileContent.h"

#include "sampler/ModulatorSampler.h"
#include "ui/FrontendPanels.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/floating_tiles/FloatingTileContainer.h"
#include "ui/floating_tiles/PanelTypes.h"
#include "ui/floating_tiles/VisibilityToggleBar.h"

namespace taiv
{

// The number beside a type only picks its icon in getIconPath, and it need not be unique: 62
// serves both markdown panels. A number without a case there, such as 38, gives an empty path,
// which FloatingTile::paint skips.
void FloatingTileContent::ContentFactory::registerAllPanelTypes()
{
    registerType<SpacerPanel> (2);
    registerType<VisibilityToggleBar> (3);
    registerType<HorizontalTile> (5);
    registerType<VerticalTile> (6);
    registerType<FloatingTabComponent> (7);
    registerType<Note> (8);
    registerType<RLottieFloatingTile> (32);
    registerType<ExpansionEditBar> (38);
    registerType<ExternalFileTableBase<juce::Image>> (42);
    registerType<ExternalFileTableBase<SharedFileReference<juce::MidiFile>>> (46);
    registerType<ExternalFileTableBase<juce::AudioBuffer<float>>> (43);
    registerType<ExternalFileTableBase<juce::ValueTree>> (45);

    registerFrontendPanelTypes();

    registerType<PopoutButtonPanel> (47);
    registerType<InterfaceContentPanel> (25);
    registerType<SampleMapBrowser> (57);
    registerType<GlobalConnectorPanel<ModulatorSampler>> (16);
    registerType<TableEditorPanel> (26);
    registerType<SliderPackPanel> (27);
    registerType<PlotterPanel> (28);
    registerType<MarkdownEditorPanel> (62);
}

void FloatingTileContent::ContentFactory::registerFrontendPanelTypes()
{
    registerType<EmptyComponent> (1);
    registerType<PresetBrowserPanel> (15);
    registerType<AboutPagePanel> (56);
    registerType<MidiKeyboardPanel> (12);
    registerType<PerformanceLabelPanel> (48);
    registerType<MidiOverlayPanel> (13);
    registerType<ActivityLedPanel> (49);
    registerType<CustomSettingsWindowPanel> (52);
    registerType<MidiSourcePanel> (54);
    registerType<MidiChannelPanel> (55);
    registerType<TooltipPanel> (53);
    registerType<MidiLearnPanel> (11);
    registerType<FrontendMacroPanel> (14);
    registerType<AudioAnalyserComponent::Panel> (29);
    registerType<WaveformComponent::Panel> (58);
    registerType<FilterGraph::Panel> (63);
    registerType<FilterDragOverlay::Panel> (64);
    registerType<MPEPanel> (65);
    registerType<AhdsrEnvelope::Panel> (59);
    registerType<MarkdownPreviewPanel> (62);
}

int FloatingTileContent::ContentFactory::indexOf (const juce::Identifier& id) const
{
    // Pooled identifiers: compared by identity.
    for (int i = 0; i < ids.size(); ++i)
        if (ids.getReference (i) == id)
            return i;

    // The two callers treat this differently: createContent falls back to entry 0, getIconNumber
    // to number 0, which has no icon.
    return -1;
}

FloatingTileContent* FloatingTileContent::ContentFactory::createContent (const juce::Identifier& id, FloatingTile* parent) const
{
    if (createFunctions.isEmpty())
        return nullptr;

    // An unknown identifier, for example from a layout that names a type not registered here,
    // still yields a panel: the one at index 0. The order of registration therefore decides what
    // the fallback is.
    const auto index = indexOf (id);
    return createFunctions[index >= 0 ? index : 0] (parent);
}

int FloatingTileContent::ContentFactory::getIconNumber (const juce::Identifier& id) const
{
    const auto index = indexOf (id);
    return index >= 0 ? iconNumbers[index] : 0;
}

// Follows the first child down through nested containers until it meets a panel or a container
// without children. A row tile whose first child is a column tile that starts with a Note gives
// the icon of the Note, number 8. An empty container shows its own icon.
juce::Path FloatingTileContent::ContentFactory::getIconOfTile (const FloatingTile& tile) const
{
    const auto* t = &tile;

    for (;;)
    {
        auto* c = t->getCurrentContent();

        // Number 1 has no case in getIconPath, so a tile without content gets an empty path.
        if (c == nullptr)
            return getIconPath (1);

        if (auto* container = dynamic_cast<FloatingTileContainer*> (c); container != nullptr && container->getNumComponents() > 0)
        {
            t = container->getComponent (0);
            continue;
        }

        return getIconPath (getIconNumber (c->getTypeId()));
    }
}

//==============================================================================
namespace tile_icons
{
// Every icon is drawn in a 24 x 24 box and filled; lines are stroked outlines.
juce::Path stroked (const juce::Path& p, float thickness = 1.5f)
{
    // Turns a line into the outline of its stroke, because the icons are painted with fillPath,
    // which would fill the area a bare line encloses.
    juce::Path result;
    juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded).createStrokedPath (result, p);
    return result;
}

juce::Path frame()
{
    juce::Path p;
    p.addRectangle (2.0f, 2.0f, 20.0f, 20.0f);
    return stroked (p);
}

juce::Path spacer()
{
    juce::Path square;
    square.addRectangle (2.0f, 2.0f, 20.0f, 20.0f);

    juce::Path dashed;
    // Dashes of 3 units with gaps of 2.
    const float dashes[] = { 3.0f, 2.0f };
    juce::PathStrokeType (1.5f).createDashedStroke (dashed, square, dashes, 2);

    juce::Path arrow;
    arrow.addArrow ({ 12.0f, 12.0f, 18.0f, 6.0f }, 1.5f, 5.0f, 4.0f);
    arrow.addArrow ({ 12.0f, 12.0f, 6.0f, 18.0f }, 1.5f, 5.0f, 4.0f);

    dashed.addPath (arrow);
    return dashed;
}

juce::Path power()
{
    juce::Path ring;
    // Angles run clockwise from the top in radians, so starting at 0.7 and ending 0.7 short of a
    // full turn leaves a gap of 1.4 at the top, where the upright bar goes.
    ring.addCentredArc (12.0f, 13.0f, 8.0f, 8.0f, 0.0f, 0.7f, juce::MathConstants<float>::twoPi - 0.7f, true);

    auto p = stroked (ring, 2.0f);
    p.addRoundedRectangle (11.0f, 2.0f, 2.0f, 10.0f, 1.0f);
    return p;
}

// Three bars, stacked as rows when horizontal is true and side by side otherwise.
juce::Path bars (bool horizontal)
{
    juce::Path p;

    for (int i = 0; i < 3; ++i)
    {
        // The bars start at 2, 9.5 and 17; with a thickness of 5 the last one ends at 22, which
        // leaves the same margin of 2 on both sides.
        const auto offset = 2.0f + (float) i * 7.5f;

        if (horizontal)
            p.addRoundedRectangle (2.0f, offset, 20.0f, 5.0f, 1.0f);
        else
            p.addRoundedRectangle (offset, 2.0f, 5.0f, 20.0f, 1.0f);
    }

    return p;
}

juce::Path tabs()
{
    juce::Path back;
    back.addRectangle (2.0f, 2.0f, 14.0f, 12.0f);

    auto p = stroked (back);
    p.addRectangle (8.0f, 9.0f, 14.0f, 13.0f);
    return p;
}

juce::Path notePad()
{
    juce::Path pad;
    pad.addRoundedRectangle (3.0f, 4.0f, 18.0f, 18.0f, 2.0f);
    auto p = stroked (pad);

    // The binder rings start at x = 5, 9, 13 and 17, across the top edge of the pad.
    for (int i = 0; i < 4; ++i)
        p.addEllipse (5.0f + (float) i * 4.0f, 1.5f, 2.5f, 5.0f);

    for (int i = 0; i < 4; ++i)
        p.addRectangle (6.0f, 9.0f + (float) i * 3.0f, 12.0f, 1.2f);

    return p;
}

juce::Path star()
{
    juce::Path s;
    s.addStar ({ 12.0f, 12.5f }, 5, 4.5f, 10.5f, 0.0f);
    return stroked (s);
}

juce::Path connector()
{
    juce::Path lines;
    // Both lines start at the centre of the left circle and end inside the right ones, so the
    // filled circles cover their ends.
    lines.startNewSubPath (6.0f, 12.0f);
    lines.lineTo (18.0f, 5.0f);
    lines.startNewSubPath (6.0f, 12.0f);
    lines.lineTo (18.0f, 19.0f);

    auto p = stroked (lines);
    p.addEllipse (2.0f, 8.0f, 8.0f, 8.0f);
    p.addEllipse (15.0f, 2.0f, 7.0f, 7.0f);
    p.addEllipse (15.0f, 15.0f, 7.0f, 7.0f);
    return p;
}

juce::Path tableCurve()
{
    juce::Path curve;
    curve.startNewSubPath (4.0f, 20.0f);
    curve.quadraticTo (14.0f, 19.0f, 20.0f, 4.0f);

    auto p = frame();
    p.addPath (stroked (curve));
    return p;
}

juce::Path sliderBars()
{
    auto p = frame();

    for (int i = 0; i < 4; ++i)
    {
        // The heights are 4, 8, 12 and 16. Subtracting them from 20 puts all bars on one base
        // line, since y grows downwards.
        const auto h = 4.0f + (float) i * 4.0f;
        p.addRectangle (5.0f + (float) i * 4.0f, 20.0f - h, 2.5f, h);
    }

    return p;
}

juce::Path sine()
{
    juce::Path wave;
    wave.startNewSubPath (2.0f, 12.0f);

    for (int i = 1; i <= 40; ++i)
    {
        const auto x = (float) i / 40.0f;
        // One full period in 40 segments. The minus sign makes the wave rise first: at i = 10, x
        // is 0.25 and the point is (7, 4), the crest.
        wave.lineTo (2.0f + x * 20.0f, 12.0f - 8.0f * std::sin (x * juce::MathConstants<float>::twoPi));
    }

    return stroked (wave, 2.0f);
}

juce::Path markdownMark()
{
    juce::Path box;
    box.addRoundedRectangle (1.0f, 5.0f, 22.0f, 14.0f, 2.0f);

    juce::Path m;
    m.startNewSubPath (4.0f, 16.0f);
    m.lineTo (4.0f, 8.0f);
    m.lineTo (7.0f, 12.0f);
    m.lineTo (10.0f, 8.0f);
    m.lineTo (10.0f, 16.0f);

    auto p = stroked (box);
    p.addPath (stroked (m));
    p.addRectangle (16.0f, 8.0f, 2.0f, 5.0f);
    p.addTriangle (13.5f, 12.0f, 20.5f, 12.0f, 17.0f, 16.0f);
    return p;
}
} // namespace tile_icons

// Numbers without a case return an empty path; callers have to check for that before scaling or
// drawing.
juce::Path FloatingTileContent::ContentFactory::getIconPath (int iconNumber)
{
    switch (iconNumber)
    {
        case 2: return tile_icons::spacer();
        case 3: return tile_icons::power();
        case 5: return tile_icons::bars (true);
        case 6: return tile_icons::bars (false);
        case 7: return tile_icons::tabs();
        case 8: return tile_icons::notePad();
        case 15: return tile_icons::star();
        case 16: return tile_icons::connector();
        case 26: return tile_icons::tableCurve();
        case 27: return tile_icons::sliderBars();
        case 28: return tile_icons::sine();
        case 62: return tile_icons::markdownMark();
        default: return {};
    }
}

} // namespace taiv
