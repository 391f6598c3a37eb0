/*
 * Turns a connected module into the component that draws it: an envelope graph, an EQ editor, a
 * filter response, a waveform or an analyser. The base panel calls createContentForIndex whenever
 * the connection changes and takes ownership of the component returned; null leaves the tile
 * empty. Colours are copied from the panel's style while the component is built, on top of the
 * defaults set in the constructors. The filter response panel also keeps state after building: it
 * follows its module through a timer or change messages and compares new values with the last ones
 * drawn.
 */
#include "ui/frontend/ModuleDisplayPanels.h"

#include "controller/MainController.h"
#include "data/ExternalData.h"
#include "modules/effects/CurveEq.h"
#include "modules/effects/FilterEffect.h"
#include "modules/generators/WavetableSynth.h"
#include "scripting/look_and_feel/ScriptedLookAndFeel.h"
#include "widgets/data_editors/AhdsrGraph.h"
#include "widgets/data_editors/WaveformDisplayComponent.h"

namespace taiv
{

namespace
{
using CH = FloatingTileContent::ColourHolder;

/** Content is opaque exactly when the panel's background is. */
void applyOpacity (juce::Component& c, const FloatingTileContent& panel)
{
    // JUCE doesn't paint what lies behind an opaque component, so the flag may be set only when
    // the background covers everything. An alpha of 0xfe already counts as see-through here. Call
    // this after the style colours are settled, as the flag isn't updated later.
    c.setOpaque (panel.getStyleColour (CH::bgColour).getAlpha() == 0xff);
}

// Appends the ids of the modules of class T below root, in the walker's order. T must also be a
// Processor, because the id is read through that base and the cast result is used directly.
template <class T>
void listModules (Processor* root, juce::StringArray& list)
{
    ModuleTreeWalker<T> walker (root);

    while (auto* m = walker.getNextProcessor())
        list.add (dynamic_cast<Processor*> (m)->getId());
}
} // namespace

//==============================================================================
AhdsrEnvelope::Panel::Panel (FloatingTile* parent)
    : PanelWithProcessorConnection (parent)
{
    // The alpha byte comes first: 0x1a is 26 of 255, about 10 % white for the fill, 0x80 about 50
    // % for the line and 0x0d about 5 % for the outline. The background has alpha 0, so with these
    // defaults applyOpacity leaves the graph non-opaque.
    auto& c = getColourHolder();
    c.setDefaultColour (CH::bgColour, juce::Colour (0x00000000));
    c.setDefaultColour (CH::itemColour1, juce::Colour (0x1affffff));
    c.setDefaultColour (CH::itemColour2, juce::Colour (0x80ffffff));
    c.setDefaultColour (CH::itemColour3, juce::Colour (0x0dffffff));
}

// The index is ignored, since the envelope graph reads display buffer 0. A module that holds no
// display buffer gives null, and the panel then stays empty.
juce::Component* AhdsrEnvelope::Panel::createContentForIndex (int)
{
    auto* holder = dynamic_cast<snex::ExternalDataHolder*> (getConnectedProcessor());

    if (holder == nullptr || holder->getNumDataObjects (snex::ExternalData::DataType::DisplayBuffer) == 0)
        return nullptr;

    auto* rb = holder->getDisplayBuffer (0);

    // A holder can report a buffer and still return null for it, so the pointer is checked as well
    // as the count before the graph is attached.
    if (rb == nullptr)
        return nullptr;

    auto graph = std::make_unique<AhdsrGraph>();
    graph->setComplexDataUIBase (rb);
    graph->setColour (AhdsrGraph::bgColour, getStyleColour (CH::bgColour));
    graph->setColour (AhdsrGraph::fillColour, getStyleColour (CH::itemColour1));
    graph->setColour (AhdsrGraph::lineColour, getStyleColour (CH::itemColour2));
    graph->setColour (AhdsrGraph::outlineColour, getStyleColour (CH::itemColour3));

    if (auto* mc = getMainController(); mc != nullptr && mc->getScriptLookAndFeelObject() != nullptr)
    {
        // The scripted look and feel is kept only if it implements the drawing methods of the
        // envelope graph. If it does, release hands it to the graph, with true marking the graph
        // as owner; if not, the unique_ptr deletes it at the end of this block and the graph keeps
        // its default drawing.
        auto laf = std::make_unique<ScriptingObjects::ScriptedLookAndFeel::Laf> (mc);

        if (dynamic_cast<AhdsrGraph::LookAndFeelMethods*> (laf.get()) != nullptr)
            graph->setSpecialLookAndFeel (laf.release(), true);
    }

    applyOpacity (*graph, *this);
    graph->repaint();
    // Until this release the unique_ptr owns the graph, so an early exit can't leak it. From here
    // on the caller has to delete it.
    return graph.release();
}

//==============================================================================
FilterDragOverlay::Panel::Panel (FloatingTile* parent)
    : PanelWithProcessorConnection (parent)
{
    auto& c = getColourHolder();
    c.setDefaultColour (CH::bgColour, juce::Colour (0x00000000));
    c.setDefaultColour (CH::textColour, juce::Colour (0xffffffff));
    c.setDefaultColour (CH::itemColour1, juce::Colour (0x80ffffff));
    c.setDefaultColour (CH::itemColour2, juce::Colour (0x33000000));
}

juce::Component* FilterDragOverlay::Panel::createContentForIndex (int)
{
    // The overlay edits the EQ directly, so it needs the concrete class; another kind of module
    // gives an empty panel.
    auto* eq = dynamic_cast<CurveEq*> (getConnectedProcessor());

    if (eq == nullptr)
        return nullptr;

    auto overlay = std::make_unique<FilterDragOverlay> (eq);
    overlay->setColour (FilterDragOverlay::bgColour, getStyleColour (CH::bgColour));
    overlay->setColour (FilterDragOverlay::dragComponentColour, getStyleColour (CH::textColour));
    // The overlay is made of several components, and each colour is set on the one that paints
    // with it: the handles take the panel's text colour, the response curve item colours 1 and 2,
    // the spectrum behind it item colour 3.
    overlay->getFilterGraph().setColour (FilterGraph::fillColour, getStyleColour (CH::itemColour1));
    overlay->getFilterGraph().setColour (FilterGraph::lineColour, getStyleColour (CH::itemColour2));
    overlay->getSpectrumDisplay().setColour (RingBufferComponentBase::fillColour, getStyleColour (CH::itemColour3));
    overlay->setFont (getFont());
    applyOpacity (*overlay, *this);
    return overlay.release();
}

void FilterDragOverlay::Panel::listConnectableModules (juce::StringArray& list)
{
    listModules<CurveEq> (getRootProcessor(), list);
}

//==============================================================================
FilterGraph::Panel::Panel (FloatingTile* parent)
    : PanelWithProcessorConnection (parent)
{
    auto& c = getColourHolder();
    c.setDefaultColour (CH::bgColour, juce::Colour (0xff333333));
    c.setDefaultColour (CH::textColour, juce::Colour (0xffffffff));
    c.setDefaultColour (CH::itemColour1, juce::Colour (0xffffffff));
    c.setDefaultColour (CH::itemColour2, juce::Colour (0x80ffffff));
    c.setDefaultColour (CH::itemColour3, juce::Colour (0x33ffffff));
}

FilterGraph::Panel::~Panel()
{
    // The timer stops first, so no tick reaches a half-destroyed panel. listenedModule is a weak
    // reference that turns null when the module is deleted, so a module that went away earlier
    // isn't touched.
    stopTimer();

    if (auto* p = listenedModule.get())
        p->removeChangeListener (this);
}

void FilterGraph::Panel::listConnectableModules (juce::StringArray& list)
{
    listModules<FilterEffect> (getRootProcessor(), list);
}

// Tries three kinds of module in a fixed order: filter effect, EQ, then holder of filter data. The
// first match wins, so a filter effect that also holds filter data is polled by the timer instead
// of being bound to its data object. A module of none of these kinds still gets a graph, without
// curves.
juce::Component* FilterGraph::Panel::createContentForIndex (int index)
{
    auto* p = getConnectedProcessor();

    if (p == nullptr)
        return nullptr;

    // The previous module must lose this listener before listenedModule is overwritten, because
    // the destructor unregisters only from the module named there.
    if (auto* old = listenedModule.get(); old != nullptr && old != p)
        old->removeChangeListener (this);

    p->addChangeListener (this);
    listenedModule = p;

    auto graph = std::make_unique<FilterGraph>();
    graph->setShowGrid (false);
    graph->setUseComponentColours (true);
    graph->setColour (FilterGraph::bgColour, getStyleColour (CH::bgColour));
    graph->setColour (FilterGraph::lineColour, getStyleColour (CH::itemColour1));
    graph->setColour (FilterGraph::fillColour, getStyleColour (CH::itemColour2));
    graph->setColour (FilterGraph::gridColour, getStyleColour (CH::itemColour3));
    graph->setColour (FilterGraph::textColour, getStyleColour (CH::textColour));

    if (dynamic_cast<FilterEffect*> (p) != nullptr)
    {
        graph->addFilter();
        // A placeholder curve until the first tick: a low-pass at 100 Hz with a Q of about 0.707.
        // It is also stored as the last known set, so timerCallback replaces it as soon as the
        // module's coefficients differ from it.
        lastCoefficients = juce::IIRCoefficients::makeLowPass (44100.0, 100.0, 1.0 / std::sqrt (2.0));
        graph->getFilterInfo (0)->setCoefficients (lastCoefficients);
        startTimer (30);
    }
    else if (auto* eq = dynamic_cast<CurveEq*> (p))
    {
        // The panel may have shown a filter effect before, and its timer would still be running.
        // An EQ announces its changes, so polling isn't needed.
        stopTimer();

        // Graph filter i stands for EQ band i; changeListenerCallback relies on this pairing. The
        // sample rate goes along because coefficients describe a curve relative to it: a set with
        // its cutoff at 1 kHz for 44100 Hz has it at 2 kHz for 88200 Hz.
        for (int i = 0; i < eq->getNumFilterBands(); ++i)
        {
            graph->addFilter();
            auto* band = graph->getFilterInfo (i);
            band->sampleRate = eq->getBandSampleRate();
            band->setCoefficients (eq->getCoefficients (i));
        }
    }
    else if (auto* holder = dynamic_cast<snex::ExternalDataHolder*> (p))
    {
        // The check rejects -1 (no index chosen) as well as an index past the end: with two filter
        // objects, 0 and 1 pass and 2 doesn't. A rejected index leaves the graph empty.
        if (juce::isPositiveAndBelow (index, holder->getNumDataObjects (snex::ExternalData::DataType::FilterCoefficients)))
            graph->setComplexDataUIBase (holder->getFilterData (index));
    }

    applyOpacity (*graph, *this);
    return graph.release();
}

// Runs every 30 ms once a filter effect has been shown. Module and graph are looked up anew on
// each tick, since either may have been replaced or removed since the timer started.
void FilterGraph::Panel::timerCallback()
{
    auto* filter = dynamic_cast<FilterEffect*> (getConnectedProcessor());
    auto* graph = getGraph();

    if (filter == nullptr || graph == nullptr || graph->getNumFilters() == 0)
        return;

    auto* p = getConnectedProcessor();

    // Bypass is handled before the coefficients because the comparison below returns early when
    // they are unchanged, and switching bypass alone would then never show.
    if (p->isBypassed() != graph->isBypassed())
    {
        graph->setBypassed (p->isBypassed());
        graph->repaint();
    }

    const auto c = filter->getCurrentCoefficients();

    // An exact comparison without tolerance: the smallest change of a coefficient redraws the
    // curve, while a filter at rest costs no repaint.
    if (std::equal (std::begin (c.coefficients), std::end (c.coefficients), std::begin (lastCoefficients.coefficients)))
        return;

    lastCoefficients = c;
    auto* band = graph->getFilterInfo (0);
    // A module that isn't prepared yet may report a rate of 0, which can't serve as the base of a
    // frequency axis, so 44100 Hz stands in.
    band->sampleRate = p->getSampleRate() > 0.0 ? p->getSampleRate() : 44100.0;
    band->setCoefficients (c);
    graph->repaint();
}

// Acts on EQs only. The panel is registered with filter effects and data holders too, but their
// messages end at the check below, as the timer or the data object updates those graphs.
void FilterGraph::Panel::changeListenerCallback (SafeChangeBroadcaster*)
{
    auto* graph = getGraph();
    auto* eq = dynamic_cast<CurveEq*> (getConnectedProcessor());

    if (graph == nullptr || eq == nullptr)
        return;

    // With a different number of bands the pairing by index no longer holds, so the filters are
    // built anew. If a fourth band joins three, all four are added again instead of one being
    // appended.
    if (eq->getNumFilterBands() != graph->getNumFilters())
    {
        graph->removeAllFilters();

        for (int i = 0; i < eq->getNumFilterBands(); ++i)
        {
            graph->addFilter();
            auto* band = graph->getFilterInfo (i);
            band->sampleRate = eq->getBandSampleRate();
            band->setCoefficients (eq->getCoefficients (i));
        }

        graph->repaint();
        return;
    }

    // Both counts are equal here, so i is valid on both sides and the existing filters are updated
    // in place.
    for (int i = 0; i < eq->getNumFilterBands(); ++i)
    {
        auto* band = graph->getFilterInfo (i);
        const auto coefficients = eq->getCoefficients (i);

        // Without a band object the graph filter keeps its enabled flag. The flag is loaded
        // explicitly as a plain value.
        if (auto* eqBand = eq->getFilterBand (i))
            band->enabled = eqBand->enabled.load();

        band->sampleRate = eq->getBandSampleRate();
        band->setCoefficients (coefficients);
    }

    graph->repaint();
}

//==============================================================================
WaveformComponent::Panel::Panel (FloatingTile* parent)
    : PanelWithProcessorConnection (parent)
{
    auto& c = getColourHolder();
    c.setDefaultColour (CH::bgColour, juce::Colour (0x00000000));
    c.setDefaultColour (CH::itemColour1, juce::Colour (0xffffffff));
    c.setDefaultColour (CH::itemColour2, juce::Colour (0x80ffffff));
}

juce::Component* WaveformComponent::Panel::createContentForIndex (int index)
{
    auto* broadcaster = dynamic_cast<WaveformComponent::Broadcaster*> (getConnectedProcessor());

    if (broadcaster == nullptr)
        return nullptr;

    // An index of -1, which means that none was chosen, is raised to 0, so the display starts with
    // the first waveform.
    auto display = std::make_unique<WaveformDisplayComponent> (broadcaster, juce::jmax (0, index));
    display->setColour (RingBufferComponentBase::bgColour, getStyleColour (CH::bgColour));
    display->setColour (RingBufferComponentBase::fillColour, getStyleColour (CH::itemColour1));
    display->setColour (RingBufferComponentBase::lineColour, getStyleColour (CH::itemColour2));
    applyOpacity (*display, *this);
    return display.release();
}

void WaveformComponent::Panel::listConnectableModules (juce::StringArray& list)
{
    listModules<WavetableSynth> (getRootProcessor(), list);
}

//==============================================================================
AudioAnalyserComponent::Panel::Panel (FloatingTile* parent)
    : PanelWithProcessorConnection (parent)
{
    auto& c = getColourHolder();
    c.setDefaultColour (CH::bgColour, juce::Colour (0xff333333));
    c.setDefaultColour (CH::itemColour1, juce::Colour (0xff888888));
    c.setDefaultColour (CH::itemColour2, juce::Colour (0xff444444));
}

// Lets the analyser displays ask for colours by number without knowing the panel's style. A number
// outside 12 to 14 yields a fully transparent colour, so an unknown request paints nothing.
juce::Colour AudioAnalyserComponent::Panel::getAnalyserPanelColour (int colourId) const
{
    switch (colourId)
    {
        case 12: return getStyleColour (CH::bgColour);
        case 13: return getStyleColour (CH::itemColour1);
        case 14: return getStyleColour (CH::itemColour2);
        default: return juce::Colours::transparentBlack;
    }
}

juce::Component* AudioAnalyserComponent::Panel::createContentForIndex (int index)
{
    // The raw pointer goes straight into a unique_ptr, so the display has an owner while its
    // opacity is set. A null display passes through as an empty panel.
    std::unique_ptr<juce::Component> c (AudioAnalyserComponent::createDisplay (getConnectedProcessor(), index));

    if (c == nullptr)
        return nullptr;

    applyOpacity (*c, *this);
    return c.release();
}

void AudioAnalyserComponent::Panel::listConnectableModules (juce::StringArray& list)
{
    // Analysers are recognised by their type id, the same one getAcceptedTypeId returns, so this
    // walks over all modules instead of those of one class.
    ModuleTreeWalker<Processor> walker (getRootProcessor());

    while (auto* p = walker.getNextProcessor())
        if (p->getType() == juce::Identifier ("Analyser"))
            list.add (p->getId());
}

void AudioAnalyserComponent::Panel::listIndexNames (juce::StringArray& list)
{
    // The position in this list is the index handed to createContentForIndex and stored in
    // layouts: "Spectral Analyser" is index 2 and gets item id 4 in the selector. Reordering the
    // names would make saved layouts open a different display.
    list.add ("Goniometer");
    list.add ("Oscilloscope");
    list.add ("Spectral Analyser");
}

} // namespace taiv
