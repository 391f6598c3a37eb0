/*
 * Registers a display for each envelope node type and draws it. The registered functions get the
 * node's object as a void pointer, cast it to the type they were instantiated with and hand it to
 * a display. Both displays put a graph on the left and the handles of outputs 0 and 1 on the
 * right. The attack-release display turns the samples of the ring buffer into a path and marks the
 * current value on it, while the AHDSR display leaves its drawing to a graph component in a slot
 * editor.
 */
#include "ui/network_editor/EnvelopeDisplays.h"

#include "dsp_network/NodeEditorRegistry.h"
#include "dsp_network/data/DataWrapper.h"
#include "ui/network_editor/DataNodeEditors.h"
#include "widgets/data_editors/AhdsrGraph.h"

#include <limits>

namespace scriptnode
{

namespace
{
template <typename T> using EnvelopeWithDisplay = wrap::data<T, data::dynamic::displaybuffer>;

// The object is the inner T, although the registry key is the wrapper around it; the same untyped
// pointer is what the slot lookup takes.
template <typename T> juce::Component* makeAhdsrDisplay (void* o, taiv::PooledUIUpdater* u)
{
    auto* e = static_cast<T*> (o);
    return new envelope::dynamic::ahdsr_display (e, data::getSlotOfWrappedObject<EnvelopeWithDisplay<T>> (o), u);
}

template <typename T> juce::Component* makeArDisplay (void* o, taiv::PooledUIUpdater* u)
{
    // The cast to T has to come first: e is then passed three times, each time converted to a
    // different base of T, which a void pointer could not do.
    auto* e = static_cast<T*> (o);
    return new envelope::dynamic::env_display (e, e, e, u);
}
} // namespace

void registerEnvelopeDisplays()
{
    using namespace envelope;
    NodeEditorRegistry::add (typeid (EnvelopeWithDisplay<ahdsr<1>>), makeAhdsrDisplay<ahdsr<1>>);
    NodeEditorRegistry::add (typeid (EnvelopeWithDisplay<ahdsr<256>>), makeAhdsrDisplay<ahdsr<256>>);
    NodeEditorRegistry::add (typeid (EnvelopeWithDisplay<simple_ar<1>>), makeArDisplay<simple_ar<1>>);
    NodeEditorRegistry::add (typeid (EnvelopeWithDisplay<simple_ar<256>>), makeArDisplay<simple_ar<256>>);
}

namespace envelope::dynamic
{

// A null object is allowed here: both handles then get a null list and keep only their index.
envelope_display_base::envelope_display_base (ObjectType* o, taiv::PooledUIUpdater* updater)
    : ScriptnodeExtraComponent<ObjectType> (o, updater),
      cvHandle (o != nullptr ? &o->getParameter() : nullptr, 0),
      gtHandle (o != nullptr ? &o->getParameter() : nullptr, 1)
{
    for (auto* h : { &cvHandle, &gtHandle })
    {
        h->textFunction = [] (int index) { return juce::String (index == 0 ? "CV" : "GT"); };
        addAndMakeVisible (*h);
    }
}

envelope_display_base::~envelope_display_base()
{
    detach();
}

//==============================================================================
ahdsr_display::DisplayType::DisplayType (data::pimpl::dynamic_base* slot, taiv::PooledUIUpdater* updater)
    : editor_base (slot, updater)
{
    labelJustification = juce::Justification::topRight;
    // Called from this constructor because virtual calls made while a base is being constructed do
    // not reach the overrides of this class.
    rebuildDisplay();
    setSize (512, 130);
}

juce::Component* ahdsr_display::DisplayType::createDisplay()
{
    return new taiv::AhdsrGraph();
}

data::ui::pimpl::EditorLayout ahdsr_display::DisplayType::computeLayout() const
{
    // The button sits in a 28 pixel corner cell with a margin of 3. At 512 x 130 it gets (487,
    // 105, 22, 22) and the graph (0, 0, 484, 130); in a smaller editor the cell shrinks with it.
    const int w = getWidth(), h = getHeight();
    const int c = juce::jmin (w, 28), d = juce::jmin (h, 28);
    data::ui::pimpl::EditorLayout l;
    l.button = { w - c + 3, h - d + 3, juce::jmax (c - 6, 0), juce::jmax (d - 6, 0) };
    l.display = { 0, 0, w - c, h };
    return l;
}

ahdsr_display::ahdsr_display (ObjectType* o, data::pimpl::dynamic_base* slot, taiv::PooledUIUpdater* updater)
    : envelope_display_base (o, updater),
      graph (slot, updater)
{
    addAndMakeVisible (graph);
    setSize (200, 100);
}

ahdsr_display::~ahdsr_display()
{
    // Repeated in the derived destructor so that it runs before graph is destroyed; the base
    // destructor would come too late for that.
    detach();
}

void ahdsr_display::resized()
{
    const int w = getWidth(), h = getHeight();
    const int b = juce::jmax (h - 10, 0);
    const int c = juce::jmin (w, 100);
    const int x = w - c;
    const int h0 = juce::jmin (b, 32);
    // The lower handle only gets what the upper one leaves, so they never overlap: at height 50, b
    // is 40 and the handles are 32 and 8 high.
    const int h1 = juce::jmin (b - h0, 32);

    graph.setBounds (0, 0, juce::jmax (x - 10, 0), b);
    cvHandle.setBounds (x, 0, c, h0);
    gtHandle.setBounds (x, b - h1, c, h1);
}

//==============================================================================
env_display::visualiser::visualiser (env_display& p, taiv::PooledUIUpdater* updater)
    : simple_visualiser (updater),
      parent (p)
{
}

void env_display::createCurve (juce::Path& p, const float* samples, int numSamples, float a, float g)
{
    p.startNewSubPath (0.0f, 1.0f);

    if (samples == nullptr || numSamples <= 0)
        return;

    // c becomes the first sample near a and d the last one, so a value passed on the way up and
    // again on the way down gives two positions. For 0, 0.5, 1, 0.5, 0 and a = 0.5 they are 1 and
    // 3.
    int c = std::numeric_limits<int>::max(), d = 0;
    float previous = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const float f = samples[i];
        p.lineTo ((float) i, 1.0f - f);

        // At full level each rising sample pulls both positions along, which leaves them at the
        // top of the rise and not at the first sample within 0.01 of it.
        const bool rising = a > 0.999f && f > previous;
        const bool near = std::abs (f - a) < 0.01f;

        if (rising || (near && i < c))
            c = i;

        if (rising || (near && i > d))
            d = i;

        previous = f;
    }

    // An open gate picks the earlier position, a closed one the later. A d other than 0 also
    // proves that c was set, so its huge start value never becomes a coordinate.
    if (a > 0.0f && d != 0)
    {
        const float x = (float) (g > 0.5f ? c : d);
        p.startNewSubPath (x, 1.0f - a);
        p.lineTo (x, 1.0f);
    }
}

void env_display::visualiser::buildCurve (juce::Path& p)
{
    // The weak reference is tested first because model and displayBuffer are raw pointers, which
    // the registered function takes from the same object.
    auto* o = parent.node.get();

    if (o == nullptr || parent.model == nullptr || parent.displayBuffer == nullptr)
        return;

    auto* rb = parent.displayBuffer->getRingBuffer();

    if (rb == nullptr)
        return;

    const auto a = (float) o->getParameter().getLastValue (0);
    const auto g = rb->getUpdater().getLastDisplayValue();
    const auto& b = rb->getReadBuffer();
    createCurve (p, b.getNumChannels() > 0 ? b.getReadPointer (0) : nullptr, b.getNumChannels() > 0 ? b.getNumSamples() : 0, a, g);
}

env_display::env_display (ObjectType* o, pimpl::simple_ar_base* m, data::display_buffer_base<true>* d, taiv::PooledUIUpdater* updater)
    : envelope_display_base (o, updater),
      node (o),
      model (m),
      displayBuffer (d),
      curve (*this, updater)
{
    addAndMakeVisible (curve);
    setSize (300, 84);
}

env_display::~env_display()
{
    detach();
}

void env_display::resized()
{
    const int w = getWidth(), h = getHeight();
    const int b = juce::jmax (h - 10, 0);
    const int c = juce::jmin (w, 100);
    const int pad = juce::jmin (c, 10);
    // At 300 x 84 the curve gets 200 x 74 and the handles start at y = 0 and 42, each 32 high;
    // with less height the gap and then the lower handle shrink to 0.
    const int h0 = juce::jmin (b, 32);
    const int gap = juce::jmin (b - h0, 10);

    curve.setBounds (0, 0, w - c, b);
    cvHandle.setBounds (w - c + pad, 0, c - pad, h0);
    gtHandle.setBounds (w - c + pad, h0 + gap, c - pad, juce::jmin (b - h0 - gap, 32));
}

} // namespace envelope::dynamic
} // namespace scriptnode
