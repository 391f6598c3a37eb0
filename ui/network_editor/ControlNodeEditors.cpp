/*
 * Binds the control node types to their editors and implements those editors.
 * registerNodeEditors() stores functions that take an untyped node object and cast it back to the
 * type it was registered under. The min-max, intensity and bipolar editors poll: timerCallback()
 * compares the object's state with the last copy, rebuildPaths() turns a changed copy into two
 * paths, and paint() only draws these cached paths. The paths are scaled to graphArea, so
 * resized() has to rebuild them too. The crossfader graph rebuilds on property changes instead and
 * polls just for its input marker.
 */
#include "ui/network_editor/ControlNodeEditors.h"

#include "core/ids/NetworkTreeIds.h"
#include "core/ids/Typefaces.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/NodeEditorRegistry.h"
#include "dsp_network/Parameter.h"
#include "dsp_network/control/TimeNodes.h"
#include "ui/network_editor/CloneCableEditor.h"
#include "ui/network_editor/DataNodeEditors.h"
#include "ui/network_editor/TableNodeEditors.h"
#include "ui/network_editor/EnvelopeDisplays.h"
#include "ui/network_editor/FxNodeEditors.h"
#include "ui/network_editor/ModulationAmountEditors.h"
#include "ui/network_editor/ValueNodeEditors.h"

#include <cmath>

namespace scriptnode
{

namespace ids = NetworkTreeIds;

namespace
{
const juce::Colour editorBackground (0xff262626);
const juce::Colour editorOutline (0xff060609);

void drawGraphBackground (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setColour (editorBackground);
    g.fillRect (area);
    g.setColour (editorOutline);
    g.drawRect (area, 1.0f);
}

/** The dashed whole curve and the solid active part, whole device pixels wide. */
void drawCurves (juce::Graphics& g, const juce::Path& full, const juce::Path& active, juce::Colour c)
{
    // One device pixel in logical units: at a scale factor of 2, u is 0.5, so a dash of 4 * u
    // covers 2 units or 4 device pixels.
    auto u = 1.0f / g.getInternalContext().getPhysicalPixelScaleFactor();

    // A scale factor of zero makes the division infinite, which would spoil every width below, so
    // fall back to one logical unit.
    if (! std::isfinite (u) || u == 0.0f)
        u = 1.0f;

    juce::Path dashed;
    const float dashes[] = { 4.0f * u, 4.0f * u };
    // createDashedStroke() writes the outline of the dashes, already stroked to their width, which
    // is why the result is filled and not stroked again.
    juce::PathStrokeType (2.0f * u, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createDashedStroke (dashed, full, dashes, 2);
    g.setColour (c);
    g.fillPath (dashed);
    g.strokePath (active, juce::PathStrokeType (4.0f * u));
}

// Hands over the address of the node's value member, not of the node itself. The cast holds only
// if T is the very type whose typeid the function is registered under; a mismatch would still
// compile.
template <typename T> juce::Component* makeSmootherEditor (void* o, taiv::PooledUIUpdater* u)
{
    return new smoothers::dynamic_editor (&static_cast<T*> (o)->value, u);
}

// The cast goes from void* to T first, so that the compiler can then convert T* to the editor's
// base class pointer with the right offset. Casting void* straight to the base would skip that
// adjustment.
template <typename T> juce::Component* makeMinmaxEditor (void* o, taiv::PooledUIUpdater* u)
{
    return new control::minmax_editor (static_cast<T*> (o), u);
}
template <typename Editor, typename T> juce::Component* makeEditor (void* o, taiv::PooledUIUpdater* u)
{
    return new Editor (static_cast<T*> (o), u);
}

/** The square graph of the value-mapping editors: panel, centre guides, inner frame. */
void drawSquareGraph (juce::Graphics& g, juce::Rectangle<float> area)
{
    drawGraphBackground (g, area);
    // The cast picks the 0 to 255 overload of withAlpha(); a plain int would be ambiguous with the
    // float one. 0x1a is 26 of 255, about 10 percent.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
    const auto b = area.reduced (5.0f);

    if (b.isEmpty())
        return;

    // The guides are rounded to whole coordinates so that the one unit wide lines stay sharp: a
    // centre of 108.5 is drawn at 109.
    g.fillRect (juce::Rectangle<float> (b.getX(), std::round (area.getCentreY()), b.getWidth(), 1.0f));
    g.fillRect (juce::Rectangle<float> (std::round (area.getCentreX()), b.getY(), 1.0f, b.getHeight()));
    g.drawRect (b, 1.0f);
}

template <typename T> juce::Component* makeLogicEditor (void* o, taiv::PooledUIUpdater* u)
{
    return new control::logic_op_editor (static_cast<T*> (o), u);
}
} // namespace

// The keys are exact types. Each combination of template arguments has its own typeid, so a
// further instantiation needs its own line here, with the same type in the key and in the
// factory's template argument.
void registerNodeEditors()
{
    NodeEditorRegistry::setSourceHandleFactory ([] (void*, taiv::PooledUIUpdater* u) -> juce::Component*
    {
        return new ModulationSourceBaseComponent (u);
    });

    NodeEditorRegistry::add (typeid (control::xfader), [] (void* o, taiv::PooledUIUpdater* u) -> juce::Component*
    {
        return new faders::dynamic_editor (static_cast<control::xfader*> (o), u);
    });

    NodeEditorRegistry::add (typeid (control::smoothed_parameter_pimpl<1, true>), makeSmootherEditor<control::smoothed_parameter_pimpl<1, true>>);
    NodeEditorRegistry::add (typeid (control::smoothed_parameter_pimpl<256, true>), makeSmootherEditor<control::smoothed_parameter_pimpl<256, true>>);
    NodeEditorRegistry::add (typeid (control::smoothed_parameter_pimpl<1, false>), makeSmootherEditor<control::smoothed_parameter_pimpl<1, false>>);
    NodeEditorRegistry::add (typeid (control::smoothed_parameter_pimpl<256, false>), makeSmootherEditor<control::smoothed_parameter_pimpl<256, false>>);

    NodeEditorRegistry::add (typeid (control::multi_parameter<1, control::multilogic::logic_op>),
                             makeLogicEditor<control::multi_parameter<1, control::multilogic::logic_op>>);
    NodeEditorRegistry::add (typeid (control::multi_parameter<256, control::multilogic::logic_op>),
                             makeLogicEditor<control::multi_parameter<256, control::multilogic::logic_op>>);

    using namespace control;
    NodeEditorRegistry::add (typeid (multi_parameter<1, multilogic::intensity>), makeEditor<intensity_editor, multi_parameter<1, multilogic::intensity>>);
    NodeEditorRegistry::add (typeid (multi_parameter<256, multilogic::intensity>), makeEditor<intensity_editor, multi_parameter<256, multilogic::intensity>>);
    NodeEditorRegistry::add (typeid (multi_parameter<1, multilogic::bipolar>), makeEditor<bipolar_editor, multi_parameter<1, multilogic::bipolar>>);
    NodeEditorRegistry::add (typeid (multi_parameter<256, multilogic::bipolar>), makeEditor<bipolar_editor, multi_parameter<256, multilogic::bipolar>>);

    NodeEditorRegistry::add (typeid (control::multi_parameter<1, control::multilogic::minmax>),
                             makeMinmaxEditor<control::multi_parameter<1, control::multilogic::minmax>>);
    NodeEditorRegistry::add (typeid (control::multi_parameter<256, control::multilogic::minmax>),
                             makeMinmaxEditor<control::multi_parameter<256, control::multilogic::minmax>>);

    registerValueNodeEditors();
    registerDataNodeEditors();
    registerModulationAmountEditors();
    registerFxNodeEditors();
    registerEnvelopeDisplays();
    registerTableNodeEditors();
    registerCloneCableEditor();
}

//==============================================================================
namespace faders
{

// Without an object or a node no listener is set, and the graph then keeps the curves built here.
// Otherwise a change of the output count or of a value in the node's tree rebuilds them
// asynchronously.
dynamic_editor::FaderGraph::FaderGraph (control::xfader* x, taiv::PooledUIUpdater* updater)
    : ScriptnodeExtraComponent<control::xfader> (x, updater)
{
    if (x != nullptr)
        if (auto* n = x->getParameter().getNode())
            treeListener.setCallback (n->getValueTree(), { ids::NumParameters, ids::Value }, taiv::valuetree::AsyncMode::Asynchronous,
                                      [this] (juce::ValueTree, juce::Identifier) { rebuildFaders(); });

    rebuildFaders();
}

// Builds raw curves in sample units and lets resized() fit them to the component. During
// construction the size is still zero, so the curves stay raw until the first real size arrives.
void dynamic_editor::FaderGraph::rebuildFaders()
{
    paths.clearQuick();

    if (auto* x = object.get())
    {
        const int n = x->getParameter().getNumOutputs();
        const int mode = x->fader.getModeIndex();

        for (int k = 0; k < juce::jmin (n, 8); ++k)
        {
            juce::Path p;
            p.startNewSubPath (0.0f, 0.0f);

            // The gain is negated because y grows downwards: a gain of 1 becomes -1, above the
            // base line at 0. The input runs from 0 to 255 / 256.
            for (int i = 0; i < 256; ++i)
                p.lineTo ((float) i, (float) -faders::dynamic::getFadeValue (mode, k, n, (double) i / 256.0));

            // Back down to the base line, so that the closed shape can be filled and
            // getClippedLine() in paint() has an inside to test against.
            p.lineTo (255.0f, 0.0f);
            p.closeSubPath();
            paths.add (p);
        }
    }

    // Called directly because the size has not changed, so nothing else would scale the new
    // curves.
    resized();
    repaint();
}

// Scales the paths in place, starting from their present bounds, so it works on raw curves and on
// ones that were already scaled. The curves share one vertical factor, which keeps their relative
// heights.
void dynamic_editor::FaderGraph::resized()
{
    const float W = (float) juce::jmax (getWidth() - 4, 0), H = (float) juce::jmax (getHeight() - 4, 0);
    float c = 0.0f;

    for (auto& p : paths)
        c = juce::jmax (c, p.getBounds().getHeight());

    // Also protects the stored shapes: scaling them to a zero size would flatten them, and a later
    // resize could not bring them back.
    if (W == 0.0f || H == 0.0f || c == 0.0f)
        return;

    for (auto& p : paths)
    {
        const auto b = p.getBounds();

        if (b.getWidth() <= 0.0f || b.getHeight() <= 0.0f)
            continue;

        // Moves the curve to the origin, scales it, then drops it onto the common base line. At a
        // component height of 70, H is 66: with peaks of 1 and 0.5, the second curve becomes 33
        // high and starts at 2 + 66 - 33 = 35, so both end at 68.
        p.applyTransform (juce::AffineTransform::translation (-b.getX(), -b.getY())
                              .scaled (W / b.getWidth(), H / c)
                              .translated (2.0f, 2.0f + H - H * (b.getHeight() / c)));
    }

    repaint();
}

void dynamic_editor::FaderGraph::timerCallback()
{
    if (auto* x = object.get())
    {
        // Reading and clearing the flag in one atomic step keeps a change that arrives in between
        // from being lost. The value is fetched after the clear, and a later change raises the
        // flag again for the next tick.
        if (x->displayChanged.exchange (0, std::memory_order_relaxed) != 0)
        {
            inputValue = (double) x->getShownValue();
            repaint();
        }
    }
}

void dynamic_editor::FaderGraph::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    drawGraphBackground (g, { 0.0f, 0.0f, w, h });

    const float x = w * (float) inputValue;
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4c));
    g.fillRect (juce::Rectangle<float> (x, 2.0f, 1.0f, juce::jmax (0.0f, h - 4.0f)));

    const int m = paths.size();

    for (int k = 0; k < m; ++k)
    {
        const auto c = MultiOutputDragSource::getOutputColour (k, m);
        g.setColour (c.withMultipliedAlpha (0.7f));
        g.fillPath (paths.getReference (k));
        g.setColour (c);
        g.strokePath (paths.getReference (k), juce::PathStrokeType (1.0f));
    }

    // A second pass, so that no dot is covered by the fill of a later curve.
    for (int k = 0; k < m; ++k)
    {
        // Keeps the part of the input line inside the filled curve; its upper end is the curve
        // itself. At a height of 70 the line stops at 65 while the base is at 68, so an output
        // less than 3 pixels high at this input gets no dot.
        const auto line = paths.getReference (k).getClippedLine ({ x, 5.0f, x, h - 5.0f }, false);
        const auto top = line.getStartY() < line.getEndY() ? line.getStart() : line.getEnd();

        // An empty result leaves both ends at the origin, which stands for "no crossing".
        if (top != juce::Point<float>())
        {
            g.setColour (MultiOutputDragSource::getOutputColour (k, m).withAlpha (1.0f));
            g.fillEllipse (juce::Rectangle<float> (5.0f, 5.0f).withCentre (top));
        }
    }
}

dynamic_editor::dynamic_editor (control::xfader* x, taiv::PooledUIUpdater* updater)
    : ScriptnodeExtraComponent<control::xfader> (x, updater),
      outputList (x != nullptr ? &x->getParameter() : nullptr, updater),
      graph (x, updater)
{
    addAndMakeVisible (outputList);
    addAndMakeVisible (mode);

    if (x != nullptr)
        mode.setupModes (faders::dynamic::getModeNames(), x->getParameter().getNode());

    addAndMakeVisible (graph);
    // Comes after the children are added and triggers resized(). Of the 184 units, 24 + 10 + 70 go
    // to the selector, the gap and the graph, which leaves 80 for the outputs.
    setSize (256, 184);
    setRepaintsOnMouseActivity (true);
    stop();
}

dynamic_editor::~dynamic_editor()
{
    // Done in the destructor body because the members are still alive here; they are destroyed
    // once it returns.
    detach();
}

void dynamic_editor::resized()
{
    // Each strip takes at most the height that is left, so a small editor loses its parts from the
    // bottom: at a height of 50 the graph gets 16 and the outputs get nothing.
    auto b = getLocalBounds();
    mode.setBounds (b.removeFromTop (juce::jmin (b.getHeight(), 24)));
    b.removeFromTop (juce::jmin (b.getHeight(), 10));
    graph.setBounds (b.removeFromTop (juce::jmin (b.getHeight(), 70)));
    outputList.setBounds (b);
}

} // namespace faders

//==============================================================================
namespace smoothers
{

dynamic_editor::dynamic_editor (dynamic_base* s, taiv::PooledUIUpdater* updater)
    : ScriptnodeExtraComponent<dynamic_base> (s, updater),
      dragger (updater)
{
    addAndMakeVisible (mode);
    addAndMakeVisible (dragger);
    setSize (200, 58);
}

dynamic_editor::~dynamic_editor()
{
    detach();
}

void dynamic_editor::resized()
{
    auto b = getLocalBounds();
    mode.setBounds (b.removeFromTop (juce::jmin (b.getHeight(), 24)));
    b.removeFromTop (juce::jmin (b.getHeight(), 10));
    dragger.setBounds (b);
}

void dynamic_editor::timerCallback()
{
    auto* s = object.get();

    if (s == nullptr)
        return;

    // The change flag is cleared by this read, so the dot stays lit only for ticks that follow a
    // new change.
    dotColour = s->checkAndClearChanged() ? juce::Colour (0xff90ffb1) : juce::Colour (0xff808080);
    repaint();

    // The constructor is given no node, so the selector is set up here, on the first tick at which
    // the drag handle can find its source node. Until then each tick tries again.
    if (! mode.isInitialised())
        if (auto* n = dragger.findSourceNode())
            mode.setupModes (dynamic_base::getModeNames(), n);
}

// A square at the right end of the strip below the selector, inset by 5 on each side. At 200 x 58
// with a selector of 24, the gap of 10 leaves 24, so the dot is 14 x 14 at (181, 39). The offsets
// must match resized().
juce::Rectangle<float> dynamic_editor::getDotArea() const
{
    const int w = getWidth(), h = getHeight();
    const int ch = juce::jmin (mode.getHeight(), h);
    int rest = h - ch;
    const int gap = juce::jmin (rest, 10);
    rest -= gap;
    const int side = juce::jmin (rest, w);
    return { (float) (w - side + 5), (float) (ch + gap + 5), (float) juce::jmax (side - 10, 0), (float) juce::jmax (rest - 10, 0) };
}

void dynamic_editor::paint (juce::Graphics& g)
{
    g.setColour (dotColour.withAlpha ((juce::uint8) 0x66));
    g.fillEllipse (getDotArea());
}

} // namespace smoothers

//==============================================================================
namespace control
{

minmax_editor::minmax_editor (ObjectType* o, taiv::PooledUIUpdater* updater)
    : ScriptnodeExtraComponent<ObjectType> (o, updater),
      dragger (updater)
{
    addAndMakeVisible (presetSelector);
    addAndMakeVisible (dragger);
    presetSelector.setLookAndFeel (&comboLaf);
    presetSelector.setColour (juce::ComboBox::textColourId, juce::Colours::white.withAlpha ((juce::uint8) 0xcc));

    // Item ids are shifted by one because a ComboBox reserves 0 for "nothing selected".
    for (auto& p : presets.presets)
        presetSelector.addItem (p.id, p.index + 1);

    presetSelector.onChange = [this] { applyPreset (presetSelector.getText()); };
    setSize (256, 128);
}

minmax_editor::~minmax_editor()
{
    detach();
    // comboLaf is declared after presetSelector and so is destroyed before it; the selector must
    // let go of it first.
    presetSelector.setLookAndFeel (nullptr);
}

void minmax_editor::resized()
{
    const int w = getWidth(), h = getHeight();
    const int rh = juce::jmin (h, 28);
    const int dw = juce::jmin (w, 28);
    dragger.setBounds (w - dw, h - rh, dw, rh);
    presetSelector.setBounds (0, h - rh, juce::jmax (0, w - dw - 10), rh);
    graphArea = juce::Rectangle<int> (0, 0, w, juce::jmax (0, h - rh - 10)).toFloat();
    rebuildPaths();
}

void minmax_editor::timerCallback()
{
    auto* o = object.get();

    if (o == nullptr)
        return;

    const auto d = o->getLogicState();

    if (d.start != lastData.start || d.end != lastData.end || d.skew != lastData.skew || d.interval != lastData.interval
        || d.inverted != lastData.inverted || d.value != lastData.value)
    {
        lastData = d;
        rebuildPaths();
    }
}

// Draws output over input with x from 0 to 1 and y as the negated output value, then maps the
// result onto graphArea. It works from lastData alone and does not read the object.
void minmax_editor::rebuildPaths()
{
    fullPath.clear();
    valuePath.clear();

    const int w = getWidth();
    const auto& r = lastData;

    if (w == 0 || r.start >= r.end)
        return;

    // Maps an input of 0 to 1 into the range. With a range of 0 to 100 and a skew of 0.5, an input
    // of 0.5 gives 100 * 0.5^2 = 25. An input of 0 passes through log() as minus infinity and, for
    // a positive skew, comes out as the start value.
    auto f = [&r] (double p)
    {
        if (r.identity)
            return p;

        if (r.skew != 1.0)
            return r.start + (r.end - r.start) * std::exp (std::log (p) / r.skew);

        auto v = r.start + (r.end - r.start) * p;

        if (r.interval != 0.0)
            v -= std::fmod (v, r.interval);

        return v;
    };

    // Rounds to the nearest step counted from the range start, then clamps. With a start of 0 and
    // an interval of 3, 5 becomes 3 * floor(1.67 + 0.5) = 6.
    auto snap = [&r] (double v) -> double
    {
        if (r.interval > 0.0)
            v = r.start + r.interval * std::floor ((v - r.start) / r.interval + 0.5);

        if (v <= r.start || r.end <= r.start)
            return r.start;

        return v >= r.end ? (double) r.end : v;
    };

    const auto top = (float) f (1.0), bottom = (float) f (0.0);

    for (auto* p : { &fullPath, &valuePath })
    {
        p->startNewSubPath (1.0f, -top);
        p->startNewSubPath (1.0f, -bottom);
        p->startNewSubPath (0.0f, -top);
        // The last of these corner points is also where the first lineTo() below starts from, at
        // the lower left.
        p->startNewSubPath (0.0f, -bottom);
    }

    // One sample every three pixels is enough for the curve. The loop ends before x = 1, so the
    // end point is added after it.
    for (int px = 0; px < w; px += 3)
    {
        const float p = (float) px / (float) w;
        const auto v = (float) snap (f (p));
        fullPath.lineTo (p, -v);

        if (r.value > (double) p)
            valuePath.lineTo (p, -v);
    }

    fullPath.lineTo (1.0f, -top);

    if (r.value == 1.0)
        valuePath.lineTo (1.0f, -top);

    const auto area = graphArea.reduced (10.0f);

    // The three source points must not lie on one line; with top equal to bottom they would, and
    // no such mapping exists.
    if (area.getWidth() > 0.0f && area.getHeight() > 0.0f && top != bottom)
    {
        const auto t = juce::AffineTransform::fromTargetPoints (0.0f, -top, area.getX(), area.getY(),
                                                                 1.0f, -top, area.getRight(), area.getY(),
                                                                 0.0f, -bottom, area.getX(), area.getBottom());
        fullPath.applyTransform (t);
        valuePath.applyTransform (t);
    }

    repaint();
}

void minmax_editor::paint (juce::Graphics& g)
{
    drawGraphBackground (g, graphArea);

    g.setFont (taiv::Typefaces::getBoldFont (14.0f));
    g.setColour (juce::Colours::white);
    const auto text = "[" + juce::String (lastData.start) + " - " + juce::String (lastData.end) + "]";
    // With a skew below 1 the curve sags under the diagonal and leaves the top free for the text.
    g.drawText (text, graphArea.reduced (10.0f), lastData.skew < 1.0 ? juce::Justification::centredTop : juce::Justification::centredBottom, true);

    drawCurves (g, fullPath, valuePath, getNodeColour (juce::Colours::white.withAlpha ((juce::uint8) 0xcc)));
}

// Writes the preset to the node's properties with its undo manager. Outside a NodeComponent there
// is no node to write to and nothing is stored. The path rebuild at the end still uses the old
// lastData; a new range is drawn once timerCallback() has noticed it.
void minmax_editor::applyPreset (const juce::String& name)
{
    for (auto& p : presets.presets)
    {
        if (p.id != name)
            continue;

        const auto r = p.range;
        auto* nc = findParentComponentOfClass<NodeComponent>();
        auto* n = nc != nullptr ? nc->getNode() : nullptr;

        if (n == nullptr)
            continue;

        auto* um = n->getUndoManager();

        for (int i : { 1, 2 })
            if (auto* param = n->getParameterFromIndex (i))
                RangeHelpers::storeDoubleRange (param->data, r, um);

        auto setValue = [n, um] (int index, double v)
        {
            if (auto* param = n->getParameterFromIndex (index))
                param->data.setProperty (ids::Value, v, um);
        };

        // An inverted preset swaps the two ends and sets the flag: 20 to 20000 inverted stores
        // 20000 in parameter 1, 20 in parameter 2 and 1.0 in parameter 5.
        setValue (1, r.inverted ? r.rng.end : r.rng.start);
        setValue (2, r.inverted ? r.rng.start : r.rng.end);
        setValue (3, r.rng.skew);
        setValue (4, r.rng.interval);
        setValue (5, r.inverted ? 1.0 : 0.0);
    }

    rebuildPaths();
}

//==============================================================================
logic_op_editor::logic_op_editor (ObjectType* o, taiv::PooledUIUpdater* updater)
    : ScriptnodeExtraComponent<ObjectType> (o, updater),
      dragger (updater)
{
    lastData.leftState = lastData.rightState = lastData.operation = 0;
    lastData.pending = false;
    setSize (256, 60);
    addAndMakeVisible (dragger);
}

logic_op_editor::~logic_op_editor()
{
    detach();
}

void logic_op_editor::resized()
{
    const int w = getWidth(), h = getHeight();
    const int t = w / 3;
    // Centres the handle in the right third. At 256 x 60, t is 85 and the handle starts at 171 +
    // 14 = 185, 16 from the top.
    dragger.setBounds ((w - t) + (t - 56) / 2, (h - 28) / 2, 56, 28);
}

void logic_op_editor::timerCallback()
{
    auto* o = object.get();

    if (o == nullptr)
        return;

    const auto d = o->getLogicState();

    if (d.leftState != lastData.leftState || d.rightState != lastData.rightState || d.operation != lastData.operation)
    {
        lastData = d;
        repaint();
    }
}

bool logic_op_editor::isResultOn (const multilogic::logic_op& d)
{
    // A state other than True counts as off, so with only the left input True, AND is off while OR
    // and XOR are on.
    const bool l = d.leftState == multilogic::logic_op::True, r = d.rightState == multilogic::logic_op::True;

    switch (d.operation)
    {
        case 0: return l && r;
        case 1: return l || r;
        case 2: return l != r;
        default: return false;
    }
}

juce::Rectangle<float> logic_op_editor::getCircle (int which) const
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto t = (float) (getWidth() / 3);

    if (which == 0)
        return { (t - 16.0f) * 0.5f, (h - 16.0f) * 0.5f, 16.0f, 16.0f };

    if (which == 1)
    {
        const auto m = juce::jmin (t, w - t);
        return { t + (m - 16.0f) * 0.5f, (h - 16.0f) * 0.5f, 16.0f, 16.0f };
    }

    // The result circle is centred in the right half of the drag handle and so follows resized().
    // With the handle at (185, 16) it lands at (219, 22), level with the input circles.
    const auto hb = dragger.getBounds().toFloat();
    return { hb.getX() + hb.getWidth() / 2.0f + (hb.getWidth() / 2.0f - 16.0f) * 0.5f, hb.getY() + (hb.getHeight() - 16.0f) * 0.5f, 16.0f, 16.0f };
}

void logic_op_editor::paint (juce::Graphics& g)
{
    const auto lc = getCircle (0), rc = getCircle (1), oc = getCircle (2);
    const auto u = lc.getUnion (rc);
    const auto e = u.expanded (6.0f);

    g.setColour (editorBackground);
    g.fillRoundedRectangle (e, e.getHeight() / 2.0f);
    g.setColour (editorOutline);
    g.drawRoundedRectangle (e.translated (0.5f, 0.5f).withSizeKeepingCentre (juce::jmax (0.0f, e.getWidth() - 1.0f), juce::jmax (0.0f, e.getHeight() - 1.0f)),
                            e.getHeight() / 2.0f, 1.0f);

    const auto c = juce::Colours::white.withAlpha ((juce::uint8) 0xe6);
    g.setColour (c);

    for (auto& r : { lc, rc, oc })
        g.drawEllipse (r, 2.0f);

    static const char* names[] = { "AND", "OR", "XOR" };
    g.setFont (taiv::Typefaces::getMonospaceFont (15.0f));

    // Guards the array access; an operator outside 0 to 2 gets no name, just as isResultOn()
    // reports it as off.
    if (juce::isPositiveAndBelow (lastData.operation, 3))
        g.drawText (names[lastData.operation], u, juce::Justification::centred, true);

    auto dot = [&g] (juce::Rectangle<float> r) { g.fillEllipse (r.getX() + 4.0f, r.getY() + 4.0f, 8.0f, 8.0f); };

    if (lastData.leftState == multilogic::logic_op::True)
        dot (lc);

    if (lastData.rightState == multilogic::logic_op::True)
        dot (rc);

    if (isResultOn (lastData))
        dot (oc);
}

//==============================================================================
intensity_editor::intensity_editor (ObjectType* o, taiv::PooledUIUpdater* updater)
    : ScriptnodeExtraComponent<ObjectType> (o, updater),
      dragger (updater)
{
    setSize (256, 256);
    addAndMakeVisible (dragger);
}

intensity_editor::~intensity_editor()
{
    detach();
}

void intensity_editor::resized()
{
    const int w = getWidth(), h = getHeight();
    const int rh = juce::jmin (h, 28);
    dragger.setBounds (0, h - rh, w, rh);
    const float H = (float) (h - rh);
    // A square inset by 10 and centred across the width. At 256 x 256 the handle takes 28, H is
    // 228, and the square is 208 wide at (24, 10).
    graphArea = { ((float) w - H) * 0.5f + 10.0f, 10.0f, juce::jmax (H - 20.0f, 0.0f), juce::jmax (H - 20.0f, 0.0f) };
    rebuildPaths();
}

void intensity_editor::timerCallback()
{
    auto* o = object.get();

    if (o == nullptr)
        return;

    const auto d = o->getLogicState();

    if (d.intensityValue != lastIntensity || d.value != lastValue)
    {
        lastIntensity = d.intensityValue;
        lastValue = d.value;
        lastChanged = d.pending;
        rebuildPaths();
    }
}

// Works in a unit square with y pointing down. The curve rises from the lower left corner to (0,
// a) and runs straight to the upper right.
void intensity_editor::rebuildPaths()
{
    fullPath.clear();
    valuePath.clear();

    const auto a = (float) lastIntensity, b = (float) lastValue;

    for (auto* p : { &fullPath, &valuePath })
    {
        p->startNewSubPath (1.0f, 0.0f);
        p->startNewSubPath (0.0f, 1.0f);
    }

    fullPath.lineTo (0.0f, a);
    fullPath.lineTo (1.0f, 0.0f);
    valuePath.lineTo (0.0f, a);
    // The point on that line at the input: with a = 0.5 and b = 0.5, y is 0.25, an output of 0.75.
    valuePath.lineTo (b, (1.0f - b) * a);

    const auto area = graphArea.reduced (10.0f);

    if (area.getWidth() > 0.0f && area.getHeight() > 0.0f)
    {
        const auto t = juce::AffineTransform::scale (area.getWidth(), area.getHeight()).translated (area.getX(), area.getY());
        fullPath.applyTransform (t);
        valuePath.applyTransform (t);
    }

    repaint();
}

void intensity_editor::paint (juce::Graphics& g)
{
    drawSquareGraph (g, graphArea);
    drawCurves (g, fullPath, valuePath, getNodeColour (juce::Colours::white.withAlpha ((juce::uint8) 0xcc)));
}

//==============================================================================
bipolar_editor::bipolar_editor (ObjectType* o, taiv::PooledUIUpdater* updater)
    : ScriptnodeExtraComponent<ObjectType> (o, updater),
      dragger (updater)
{
    setSize (256, 256);
    addAndMakeVisible (dragger);
}

bipolar_editor::~bipolar_editor()
{
    detach();
}

void bipolar_editor::resized()
{
    const int w = getWidth(), h = getHeight();
    const int rh = juce::jmin (h, 28);
    dragger.setBounds (0, h - rh, w, rh);
    const int b = juce::jmax (0, h - rh - 10);
    const int side = juce::jmin (w, b);
    graphArea = juce::Rectangle<int> ((w - side) / 2, (b - side) / 2, side, side).toFloat();
    rebuildPaths();
}

void bipolar_editor::timerCallback()
{
    auto* o = object.get();

    if (o == nullptr)
        return;

    const auto d = o->getLogicState();

    if (d.value != lastValue || d.gamma != lastGamma || d.scale != lastScale)
    {
        lastValue = d.value;
        lastScale = d.scale;
        lastGamma = d.gamma;
        lastChanged = d.pending;
        rebuildPaths();
    }
}

void bipolar_editor::rebuildPaths()
{
    fullPath.clear();
    valuePath.clear();

    // These lone points pin the bounds of both paths to the unit square, because scaleToFit()
    // works from the bounds. Without them a short active part would be blown up to the full
    // square.
    for (auto* p : { &fullPath, &valuePath })
    {
        p->startNewSubPath (0.0f, 0.0f);
        p->startNewSubPath (1.0f, 1.0f);
    }

    const int n = (int) graphArea.getWidth();
    const auto v = lastValue, s = lastScale, gm = lastGamma;
    bool firstFull = true, firstValue = true;

    for (int d = 0; d < n; ++d)
    {
        const double x = (double) d / (double) n;
        const double m = x - 0.5;
        // Applies the exponent to the distance from the centre and restores the sign afterwards,
        // since pow() of a negative base with a fractional exponent is not a number. For x = 0.75
        // and gm = 2, c is 0.5^2 * 0.5 = 0.125, so with s = 1 the point lies at y = 0.375.
        const double c = gm != 1.0 ? (m >= 0.0 ? 1.0 : -1.0) * std::pow (std::abs (2.0 * m), gm) * 0.5 : m;
        const auto pt = juce::Point<float> ((float) x, (float) (1.0 - (c * s + 0.5)));

        // The curve opens its own sub-path; a plain lineTo() would draw a line from the corner
        // point set above.
        if (firstFull)
            fullPath.startNewSubPath (pt);
        else
            fullPath.lineTo (pt);

        firstFull = false;

        // Selects the samples strictly between the centre and the input: an input of 0.8 takes
        // those from 0.5 to 0.8, one of 0.2 those from 0.2 to 0.5. At exactly 0.5 nothing is
        // active.
        const bool active = (x > 0.5 && v > 0.5 && v > x) || (x < 0.5 && v <= 0.5 && v < x);

        if (active)
        {
            if (firstValue)
                valuePath.startNewSubPath (pt);
            else
                valuePath.lineTo (pt);

            firstValue = false;
        }
    }

    const auto side = graphArea.getWidth();
    const auto target = juce::Rectangle<float> (graphArea.getX() + 10.0f, graphArea.getY() + 10.0f,
                                                 juce::jmax (side - 20.0f, 0.0f), juce::jmax (side - 20.0f, 0.0f));

    if (! target.isEmpty())
    {
        fullPath.scaleToFit (target.getX(), target.getY(), target.getWidth(), target.getHeight(), true);
        valuePath.scaleToFit (target.getX(), target.getY(), target.getWidth(), target.getHeight(), true);
    }

    repaint();
}

void bipolar_editor::paint (juce::Graphics& g)
{
    drawSquareGraph (g, graphArea);
    drawCurves (g, fullPath, valuePath, getNodeColour (juce::Colours::white.withAlpha ((juce::uint8) 0xcc)));
}

} // namespace control
} // namespace scriptnode
