#pragma once

#include "widgets/data_editors/AhdsrGraph.h"
#include "widgets/data_editors/FilterGraph.h"
#include "widgets/data_editors/RingBufferComponentBase.h"
#include "widgets/data_editors/SliderPack.h"
#include "widgets/data_editors/TaivAudioThumbnail.h"
#include "widgets/data_editors/TableEditor.h"
#include "widgets/look_and_feel/ScriptnodeComboBoxLookAndFeel.h"

namespace scriptnode::data::ui::pimpl
{

/** The style of the data editors inside network nodes: dark panels with a
    thin outline, curves in the colour of the node that holds the editor
    (0xFFDADADA when it has none), lines snapped to device pixels. No state:
    every decision comes from the component being drawn. Message thread. */
class complex_ui_laf : public taiv::ScriptnodeComboBoxLookAndFeel,
                       public taiv::TableEditor::LookAndFeelMethods,
                       public taiv::SliderPack::LookAndFeelMethods,
                       public taiv::FilterGraph::LookAndFeelMethods,
                       public taiv::RingBufferComponentBase::LookAndFeelMethods,
                       public taiv::AhdsrGraph::LookAndFeelMethods,
                       public taiv::TaivAudioThumbnail::LookAndFeelMethods
{
public:
    static constexpr juce::uint32 panelColour = 0xFF262626;
    static constexpr juce::uint32 outlineColour = 0xFF060609;
    static constexpr juce::uint32 defaultNodeColour = 0xFFDADADA;

    /** The header colour of the first node component above c's parent; the
        default when there is none or its colour is exactly 0x00000000. */
    static juce::Colour getNodeColour (const juce::Component* c);

    /** One device pixel in the component's coordinates. */
    static float getOnePixel (juce::Graphics& g, const juce::Component& c);

    /** An alpha fraction as a byte: 0 at or below 0, 255 at or above 1, else rounded half to even. */
    static juce::uint8 alphaFromFraction (float a);

    /** The parts of a waveform thumbnail inside a node: a dark snapped panel
        with a 2-pixel frame, the waveform filled and outlined in the node
        colour (dashed while disabled), and a dark label box, centred for a
        "Drop ..." hint and at the right for a file name. The thumbnail's
        look-and-feel methods forward here. */
    static void paintThumbnailBackground (juce::Graphics& g, const juce::Component& thumbnail, juce::Rectangle<int> area);
    static void paintThumbnailPath (juce::Graphics& g, const juce::Component& thumbnail, bool enabled, const juce::Path& path);
    static void paintThumbnailText (juce::Graphics& g, const juce::Component& thumbnail, const juce::String& text,
                                    juce::Rectangle<float> area);

    void drawThumbnailBackground (juce::Graphics& g, taiv::TaivAudioThumbnail& th, bool, juce::Rectangle<int> area) override
    {
        paintThumbnailBackground (g, th, area);
    }

    void drawThumbnailPath (juce::Graphics& g, taiv::TaivAudioThumbnail& th, bool areaIsEnabled, const juce::Path& path) override
    {
        paintThumbnailPath (g, th, areaIsEnabled, path);
    }

    void drawThumbnailText (juce::Graphics& g, taiv::TaivAudioThumbnail& th, const juce::String& text,
                            juce::Rectangle<float> area) override
    {
        paintThumbnailText (g, th, text, area);
    }

    void drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool, bool isDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override {}
    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float, float, float,
                           juce::Slider::SliderStyle style, juce::Slider& s) override;

    bool shouldClosePath() override { return false; }
    void drawTableBackground (juce::Graphics& g, taiv::TableEditor& te, juce::Rectangle<float> area, double) override;
    void drawTablePath (juce::Graphics& g, taiv::TableEditor& te, juce::Path& p, juce::Rectangle<float> area, float) override;
    void drawTablePoint (juce::Graphics& g, taiv::TableEditor& te, juce::Rectangle<float> tablePoint, bool isEdge,
                         bool isHover, bool isDragged) override;
    void drawTableRuler (juce::Graphics& g, taiv::TableEditor& te, juce::Rectangle<float> area, float, double rulerPosition) override;
    void drawTableValueLabel (juce::Graphics& g, taiv::TableEditor& te, juce::Font f, const juce::String& text,
                              juce::Rectangle<int> textBox) override;

    void drawSliderPackBackground (juce::Graphics& g, taiv::SliderPack& s) override;
    void drawSliderPackFlashOverlay (juce::Graphics& g, taiv::SliderPack& s, int, juce::Rectangle<int> sliderBounds,
                                     float intensity) override;

    void drawGraphBackground (juce::Graphics& g, taiv::FilterGraph& graph) override;
    void drawResponsePath (juce::Graphics& g, taiv::FilterGraph& graph, const juce::Path& p) override;
    void drawGraphGrid (juce::Graphics& g, taiv::FilterGraph& graph, const juce::Path& grid) override;

    void drawRingBufferBackground (juce::Graphics& g, taiv::RingBufferComponentBase& ac, juce::Rectangle<float> area) override;
    void drawRingBufferPath (juce::Graphics& g, taiv::RingBufferComponentBase& ac, const juce::Path& p) override;
    void drawGoniometerDots (juce::Graphics& g, taiv::RingBufferComponentBase& ac, const juce::RectangleList<float>& dots,
                             int index) override;
    void drawRingBufferGrid (juce::Graphics& g, taiv::RingBufferComponentBase& ac, const juce::Path& grid) override;

    void drawAhdsrBackground (juce::Graphics& g, taiv::AhdsrGraph& graph) override;
    void drawAhdsrPath (juce::Graphics& g, taiv::AhdsrGraph& graph, const juce::Path& s, bool isActive) override;
    void drawAhdsrBall (juce::Graphics& g, taiv::AhdsrGraph& graph, juce::Point<float> p) override;
};

} // namespace scriptnode::data::ui::pimpl
