/*
 * Draws and runs the knob of one node parameter and keeps three values in step: the slider's own,
 * the "Value" property in the tree and the live value of the parameter. A user change reaches
 * sliderValueChanged, which writes it to the tree; the listeners set up in the constructor bring
 * tree changes back without notification, so the loop ends there. Once the parameter is automated
 * the knob is disabled, and a timer polls the live value and drives the flash ring. The look and
 * feel reads its state from the slider it draws, and its text box switches between name and value.
 */
#include "ui/network_editor/ParameterSlider.h"

#include "controller/MainController.h"
#include "core/ids/NetworkTreeIds.h"
#include "core/ids/Typefaces.h"
#include "core/util/CheckedNumber.h"
#include "dsp_network/DspNetwork.h"
#include "dsp_network/NetworkTreeEditing.h"
#include "dsp_network/WrapperNode.h"
#include "dsp_network/containers/CloneHolder.h"
#include "dsp_network/containers/CloneNode.h"
#include "modules/Processor.h"
#include "ui/floating_tiles/ZoomableViewport.h"
#include "ui/frontend/PresetHandler.h"
#include "ui/network_editor/MacroPropertyEditor.h"
#include "ui/network_editor/DspNetworkGraph.h"
#include "ui/network_editor/ParameterTransfer.h"
#include "ui/network_editor/NodeComponent.h"

#include <cmath>

namespace scriptnode
{

namespace ids = NetworkTreeIds;

namespace
{
const juce::Colour accent (0xff90ffb1);

// One function shared by all knobs, built on first use. It is empty until setPendingLinkFunction
// fills it, and mouseDown tests for that before calling.
ParameterSlider::LinkFunction& pendingLink()
{
    static ParameterSlider::LinkFunction f;
    return f;
}

// Runs in the constructor's initialiser list, before any member exists, so it works from the node
// alone. A gap anywhere in the chain from node to controller gives null.
taiv::PooledUIUpdater* findUpdater (NodeBase* n)
{
    if (n != nullptr)
        if (auto* network = n->getRootNetwork())
            if (auto* mc = network->getMainController())
                return mc->getGlobalUIUpdater();

    return nullptr;
}

// The walk starts at the parent, so a clone container does not count as inside itself, only if
// another one encloses it.
bool isInsideClone (NodeBase* n)
{
    for (auto* p = n != nullptr ? n->findParentNode() : nullptr; p != nullptr; p = p->findParentNode())
        if (dynamic_cast<CloneNode*> (p) != nullptr)
            return true;

    return false;
}

/** A circle crossed by a bar: the sign of a refused drop. */
juce::Path makeRefusedPath()
{
    juce::Path p;
    // Even-odd filling turns the two nested circles into a ring 2 units wide; with non-zero
    // winding the inner one would be filled as well.
    p.setUsingNonZeroWinding (false);
    p.addEllipse (0.0f, 0.0f, 16.0f, 16.0f);
    p.addEllipse (2.0f, 2.0f, 12.0f, 12.0f);
    juce::Path bar;
    bar.addRectangle (-1.0f, 7.0f, 18.0f, 2.0f);
    bar.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi * 0.25f, 8.0f, 8.0f));
    p.addPath (bar);
    return p;
}

/** A rounded square with a "U" cut out: the mark of a parameter that takes unscaled values. */
juce::Path makeUnscaledPath()
{
    juce::Path p;
    // Even-odd filling is what makes the stroked "U" a hole in the square rather than part of it.
    p.setUsingNonZeroWinding (false);
    p.addRoundedRectangle (0.0f, 0.0f, 10.0f, 10.0f, 2.0f);
    juce::Path u;
    u.startNewSubPath (3.0f, 2.0f);
    u.lineTo (3.0f, 6.5f);
    u.quadraticTo (5.0f, 8.5f, 7.0f, 6.5f);
    u.lineTo (7.0f, 2.0f);
    juce::Path stroked;
    juce::PathStrokeType (1.4f).createStrokedPath (stroked, u);
    p.addPath (stroked);
    return p;
}
} // namespace

//==============================================================================
ParameterKnobLookAndFeel::ParameterKnobLookAndFeel() = default;
ParameterKnobLookAndFeel::~ParameterKnobLookAndFeel() = default;

juce::Font ParameterKnobLookAndFeel::getLabelFont (juce::Label&)
{
    return taiv::Typefaces::getBoldFont (14.0f);
}

juce::Rectangle<int> ParameterKnobLookAndFeel::getKnobArea (int width, int height)
{
    // A 100 × 66 slider gives x = 26, y = 3. Below 48 in height the knob moves up instead of
    // shrinking: height 40 gives y = -1. The flash ring in ParameterSlider::paint repeats this
    // arithmetic, so change both together.
    return { (width - 48) / 2, (juce::jmin (height, 48) - 48) / 2 + 3, 48, 48 };
}

float ParameterKnobLookAndFeel::getKnobProportion (double value, double start, double end, double skew)
{
    // With 0..10, value 5 and skew 0.5 this is 0.5 ^ 0.5, about 0.71. An empty range divides by
    // zero, and a value below the start can give NaN under a fractional skew.
    auto p = std::pow ((float) ((value - start) / (end - start)), (float) skew);

    // isnormal is false for zero, subnormals, infinity and NaN, so all of these draw the knob at
    // its start and none reaches jlimit.
    if (! std::isnormal (p))
        return 0.0f;

    return juce::jlimit (0.0f, 1.0f, p);
}

void ParameterKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int, int, int, int, float, float, float, juce::Slider& s)
{
    auto* ps = dynamic_cast<ParameterSlider*> (&s);

    // The parameter is held weakly and may be gone before its knob; then nothing is drawn.
    if (ps == nullptr || ps->parameter == nullptr)
        return;

    // The position argument from JUCE is ignored, since it follows the slider's own value, which
    // can lag behind the live one while the parameter is automated.
    const auto v = ps->getDisplayValue();
    const auto a = s.getMinimum(), b = s.getMaximum();
    const auto p = getKnobProportion (v, a, b, s.getSkewFactor());

    const bool highlighted = s.isMouseOverOrDragging (true) || (bool) ps->parameterTree.getProperty (NetworkTreeIds::Automated, false);
    const bool pressed = s.isMouseButtonDown (false);
    // An exact comparison: -1..1 counts as bipolar, -1..1.5 does not.
    const bool bipolar = b == -a;

    drawVectorRotaryKnob (g, getKnobArea (s.getWidth(), s.getHeight()).toFloat(), p, p, bipolar, highlighted, pressed,
                          s.isEnabled());
}

juce::Label* ParameterKnobLookAndFeel::createSliderTextBox (juce::Slider& s)
{
    // The slider takes ownership of the returned label and deletes it when it builds a new text
    // box.
    return new SliderLabel (s);
}

juce::Slider::SliderLayout ParameterKnobLookAndFeel::getSliderLayout (juce::Slider& s)
{
    // The knob's own layout (text box 100 × 18 below), not the engine's text box on the right.
    return juce::LookAndFeel_V2::getSliderLayout (s);
}

//==============================================================================
ParameterKnobLookAndFeel::SliderLabel::SliderLabel (juce::Slider& s)
    : slider (&s)
{
    // JUCE puts the slider's value text into a new text box right after creating it, so the name
    // is set later from the message queue. The label may be deleted by then, hence the weak
    // reference, and the name is copied so that the callback doesn't touch the slider.
    juce::WeakReference<SliderLabel> safe (this);
    auto name = s.getName();

    juce::MessageManager::callAsync ([safe, name]
    {
        if (auto* l = safe.get())
            l->setText (name, juce::dontSendNotification);
    });

    setJustificationType (juce::Justification::centred);
    setKeyboardType (juce::TextInputTarget::decimalKeyboard);

    const auto c = s.findColour (juce::Slider::textBoxTextColourId);
    setColour (juce::Label::textColourId, c);
    setColour (juce::Label::backgroundColourId, juce::Colour (0x00000000));
    setColour (juce::Label::outlineColourId, juce::Colour (0x00000000));
    setColour (juce::TextEditor::textColourId, c);
    setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
    setColour (juce::TextEditor::highlightColourId, juce::Colour (0x8090ffb1));
    setColour (juce::TextEditor::focusedOutlineColourId, accent);
    setColour (juce::Label::outlineWhenEditingColourId, accent);
}

ParameterKnobLookAndFeel::SliderLabel::~SliderLabel()
{
    masterReference.clear();
}

// Hovering over this label counts as hovering over the slider, because child components are
// included in the test. Label::setText closes an open editor, which is why nothing may happen here
// while textUpdatesEnabled is off.
void ParameterKnobLookAndFeel::SliderLabel::updateText()
{
    if (! textUpdatesEnabled || slider == nullptr)
        return;

    if (slider->isMouseOverOrDragging (true))
    {
        auto v = slider->getValue();

        // An automated knob is disabled, and its slider value need not follow the modulation, so
        // the text comes from the parameter itself.
        if (! slider->isEnabled())
            if (auto* ps = dynamic_cast<ParameterSlider*> (slider.getComponent()))
                if (auto* p = ps->parameter.get())
                    v = p->getValue();

        setText (slider->getTextFromValue (v), juce::dontSendNotification);
    }
    else
    {
        setText (slider->getName(), juce::dontSendNotification);
    }

    repaint();
}

// Unlike updateText, this shows the value without asking where the mouse is.
void ParameterKnobLookAndFeel::SliderLabel::showValueText()
{
    if (slider != nullptr)
        setText (slider->getTextFromValue (slider->getValue()), juce::dontSendNotification);
}

void ParameterKnobLookAndFeel::SliderLabel::mouseEnter (const juce::MouseEvent&) { updateText(); }
void ParameterKnobLookAndFeel::SliderLabel::mouseExit (const juce::MouseEvent&) { updateText(); }

void ParameterKnobLookAndFeel::SliderLabel::resized()
{
    // Setting the text would close an open editor and drop what was typed, so a resize leaves the
    // label alone during editing.
    if (getCurrentTextEditor() == nullptr && slider != nullptr)
        setText (slider->getName(), juce::dontSendNotification);
}

void ParameterKnobLookAndFeel::SliderLabel::editorShown (juce::TextEditor* editor)
{
    // Switched off first, so that no hover or value update can close the editor that has just
    // opened.
    textUpdatesEnabled = false;
    juce::Label::editorShown (editor);
    editor->setJustification (juce::Justification::centred);

    // JUCE fills the editor with the label's text, which may be the parameter name. It is replaced
    // by the value, as that is what the user is about to type.
    if (slider != nullptr)
        editor->setText (slider->getTextFromValue (slider->getValue()), false);

    editor->selectAll();
    editor->setBounds (getLocalBounds());
}

void ParameterKnobLookAndFeel::SliderLabel::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    juce::Label::textEditorReturnKeyPressed (editor);
    textUpdatesEnabled = true;
}

void ParameterKnobLookAndFeel::SliderLabel::editorAboutToBeHidden (juce::TextEditor* editor)
{
    // Escape and a lost focus close the editor too; the label must not stay frozen.
    juce::Label::editorAboutToBeHidden (editor);
    textUpdatesEnabled = true;
}

//==============================================================================
void ParameterSlider::setPendingLinkFunction (LinkFunction f) { pendingLink() = std::move (f); }

// The node must not be null, although findUpdater would accept that. An index without a parameter
// leaves a null parameter and an invalid tree, and getTextFromValue then answers "Empty".
ParameterSlider::ParameterSlider (NodeBase* n, int index)
    : taiv::PooledUIUpdater::SimpleTimer (findUpdater (n), false),
      parameter (n->getParameterFromIndex (index)),
      parameterTree (n->getParameterFromIndex (index) != nullptr ? n->getParameterFromIndex (index)->data : juce::ValueTree()),
      node (n),
      parameterIndex (index)
{
    addAndMakeVisible (rangeButton);
    // Must come before setLookAndFeel below, which builds the text box; the label copies the name
    // at that moment.
    setName (parameterTree[ids::ID].toString());

    auto* network = n->getRootNetwork();
    // Only knobs of the network's root node can be offered to the pending link function in
    // mouseDown.
    learnable = network != nullptr && network->getRootNode() == n;
    setTooltip (n->getValueTree()[ids::ID].toString() + "." + getName());

    // Listens from the root of the tree, because a connection to this parameter may be stored
    // under a different node. connectionChanged filters out what concerns other parameters.
    connectionListener.setTypesToWatch ({ ids::Connections, ids::ModulationTargets, ids::Nodes });
    connectionListener.setCallback (parameterTree.getRoot(), taiv::valuetree::AsyncMode::Asynchronous,
                                    [this] (juce::ValueTree c, bool wasAdded) { connectionChanged (c, wasAdded); });

    rangeListener.setCallback (parameterTree, RangeHelpers::getRangePropertyIds (false), taiv::valuetree::AsyncMode::Coalesced,
                               [this] (juce::Identifier id, juce::var v) { rangeChanged (id, v); });

    valueListener.setCallback (parameterTree, { ids::Value }, taiv::valuetree::AsyncMode::Asynchronous,
                               [this] (juce::Identifier, juce::var v)
                               {
                                   // Without notification, so that a change coming from the tree
                                   // isn't written back to it by sliderValueChanged. The current
                                   // value is the fallback for a property that isn't a usable
                                   // number.
                                   setValue (taiv::checkedDouble (v, getValue()), juce::dontSendNotification);
                                   repaint();
                               });

    automationListener.setCallback (parameterTree, { ids::Automated }, taiv::valuetree::AsyncMode::Asynchronous,
                                    [this] (juce::Identifier, juce::var) { updateAutomationState(); });

    // The knob listens to itself: user changes and the start and end of a drag arrive through the
    // Slider::Listener methods at the end of the class.
    addListener (this);
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::TextBoxBelow, false, 100, 18);
    setColour (juce::Slider::textBoxTextColourId, juce::Colours::white);
    setLookAndFeel (&knobLookAndFeel);
    updateLabel();
    updateAutomationState();
    // With this off, JUCE passes wheel moves on to the parent component instead of changing the
    // value.
    setScrollWheelEnabled (false);
}

ParameterSlider::~ParameterSlider()
{
    detach();
    removeListener (this);
    currentConnection = juce::var();
    // The range editor holds a reference to this knob, so it goes while the knob is still whole.
    rangeComponent = nullptr;
    // knobLookAndFeel is a member and is destroyed before the Slider base, which must not be left
    // pointing to it.
    setLookAndFeel (nullptr);
    masterReference.clear();
}

juce::ValueTree ParameterSlider::getConnectionSourceTree (Parameter* p)
{
    return p != nullptr ? p->findConnectionSourceTree() : juce::ValueTree();
}

// Only the nearest clone container counts; outer ones are ignored. Callers tell three cases apart:
// -1 is outside any clone, 0 is the first clone, and above 0 is a later one, whose connections
// can't be edited here.
int ParameterSlider::getCloneIndex (NodeBase* n)
{
    if (n == nullptr)
        return -1;

    for (auto* p = n->findParentNode(); p != nullptr; p = p->findParentNode())
    {
        if (dynamic_cast<CloneNode*> (p) != nullptr)
        {
            CloneIterator it (p->getValueTree(), n->getValueTree(), false);
            const auto& path = it.getIndexPath();
            return path.isEmpty() ? 0 : path.getFirst();
        }
    }

    return -1;
}

juce::String ParameterSlider::getTextFromValue (double v)
{
    auto* p = parameter.get();

    if (p == nullptr)
        return "Empty";

    // The span decides, not the value: 0..10 passes 1, while 0..1 and a span of exactly 4 pass 2.
    if (p->valueNames.isEmpty())
        return taiv::numberText::toText (v, (getMaximum() - getMinimum()) > 4.0 ? 1 : 2);

    // The value is an index into the names: 1.0 shows the second one. The fallback -1 fails the
    // bounds check, so an unusable value gives an empty text, as does an index past the end.
    const int i = taiv::checkedInt (v, -1);
    return juce::isPositiveAndBelow (i, p->valueNames.size()) ? p->valueNames[i] : juce::String();
}

// The reverse of getTextFromValue. Names must match exactly, including case, and the first of two
// equal names wins. Any other text, such as a typed number, goes to JUCE's own parser.
double ParameterSlider::getValueFromText (const juce::String& text)
{
    auto* p = parameter.get();

    if (p == nullptr)
        return 0.0;

    for (int i = 0; i < p->valueNames.size(); ++i)
        if (p->valueNames[i] == text)
            return (double) i;

    return juce::Slider::getValueFromText (text);
}

// The "Automated" property decides everything here: a driven knob is disabled and polled by the
// timer, a free one is enabled and needs no polling. Other methods use the enabled state as the
// sign of a connection, for example mouseDoubleClick.
void ParameterSlider::updateAutomationState()
{
    const bool a = parameter != nullptr && (bool) parameter->data.getProperty (ids::Automated, false);
    automated = a;
    setEnabled (! a);
    startOrStop (a);
    repaintGraph();
}

void ParameterSlider::connectionChanged (juce::ValueTree child, bool wasAdded)
{
    // An added node is skipped, but a removed one goes on to the check, since the connection to
    // this parameter may have gone with it.
    if (child.hasType (ids::Node) && wasAdded)
        return;

    if (auto* p = parameter.get())
        if (Parameter::matchesConnection (*p, child))
            updateAutomationState();
}

// The arguments are ignored and the whole range is read again, so it doesn't matter which property
// changed or in what order. An end below the start is raised to it: 5..2 becomes 5..5.
void ParameterSlider::rangeChanged (juce::Identifier, juce::var)
{
    const auto r = RangeHelpers::getDoubleRange (parameterTree);
    setRange (r.rng.start, juce::jmax (r.rng.start, r.rng.end), r.rng.interval);
    setSkewFactor (r.rng.skew, false);
    repaint();
}

bool ParameterSlider::isRootNodeOfFrozenNetwork() const
{
    if (auto* n = node.get())
        if (auto* network = n->getRootNetwork())
            return network->getRootNode() == n && network->getProjectNodeHolder().isEnabled();

    return false;
}

double ParameterSlider::getDisplayValue() const
{
    auto* p = parameter.get();

    if (p == nullptr || isRootNodeOfFrozenNetwork())
        return getValue();

    return p->getValue();
}

// Searched on each call rather than stored, because JUCE replaces the text box when the look and
// feel or text box style changes.
ParameterKnobLookAndFeel::SliderLabel* ParameterSlider::getSliderLabel() const
{
    for (auto* c : getChildren())
        if (auto* l = dynamic_cast<ParameterKnobLookAndFeel::SliderLabel*> (c))
            return l;

    return nullptr;
}

void ParameterSlider::updateLabel()
{
    if (auto* l = getSliderLabel())
        l->updateText();
}

void ParameterSlider::repaintGraph()
{
    // The canvas draws the cables, whose strength follows the mouse; outside
    // a canvas the node component is all there is to repaint.
    if (auto* g = findParentComponentOfClass<DspNetworkGraph>())
        g->repaint();
    else if (auto* nc = NodeComponent::findAbove (this))
        nc->repaint();
}

void ParameterSlider::mouseMove (const juce::MouseEvent& e)
{
    // The null check keeps an open range editor from being created anew with every mouse move.
    if (e.mods.isAltDown() && rangeComponent == nullptr)
        showRangeComponent (true);
    else
        juce::Slider::mouseMove (e);

    rangeButton.repaint();
}

void ParameterSlider::mouseEnter (const juce::MouseEvent& e)
{
    updateLabel();

    if (! isEnabled())
        repaintGraph();

    if (e.mods.isAltDown())
        showRangeComponent (true);
    else
        juce::Slider::mouseEnter (e);
}

void ParameterSlider::resized()
{
    // 14 × 14 normally, but never past the far margin: a knob 10 wide gives a button 6 wide, and
    // one under 4 gives 0 rather than a negative size.
    rangeButton.setBounds (2, 2, juce::jmax (0, juce::jmin (getWidth() - 4, 14)), juce::jmax (0, juce::jmin (getHeight() - 4, 14)));
    juce::Slider::resized();
}

void ParameterSlider::mouseExit (const juce::MouseEvent& e)
{
    // openingEditor is set while mouseDown opens the text editor. An exit event in that moment
    // must not set the label text, which would close the editor again.
    if (! openingEditor)
        updateLabel();

    if (! isEnabled())
        repaintGraph();

    juce::Slider::mouseExit (e);
}

// Linking comes first and doesn't use up the click, which then goes on to one of three ends: Shift
// opens the text editor, the right button opens the connection editor, and the rest starts a
// normal drag. The first two return early, so the slider never begins dragging.
void ParameterSlider::mouseDown (const juce::MouseEvent& e)
{
    if (learnable && pendingLink() != nullptr)
    {
        ParameterLinkInfo info;

        if (auto* n = node.get())
            if (auto* network = n->getRootNetwork())
                if (auto* o = network->getParentHolder())
                    if (auto* pr = o->getNetworkOwner())
                        info.processorId = pr->getId();

        info.parameterId = getName();
        info.value = (float) getValue();
        info.text = getName();
        const auto r = RangeHelpers::getDoubleRange (parameterTree);
        info.range = juce::NormalisableRange<double> (r.rng.start, r.rng.end, r.rng.interval, r.rng.skew);
        pendingLink() (info);
    }

    // A script component waiting in the owning script module takes the
    // parameter of any node's knob.
    applyParameterToWaitingScriptComponent (*this);

    if (e.mods.isShiftDown())
    {
        const auto wasOpening = openingEditor;
        openingEditor = true;

        if (auto* l = getSliderLabel())
            l->showEditor();

        openingEditor = wasOpening;
        return;
    }

    if (e.mods.isRightButtonDown())
    {
        if (auto* viewport = findParentComponentOfClass<taiv::ZoomableViewport>())
        {
            auto* editor = new MacroPropertyEditor (node.get(), parameterTree, ids::Connections);
            editor->setName ("Edit Parameter");
            // The knob's bounds are converted to viewport coordinates, as the window is placed
            // there and not in the knob.
            viewport->showModalWindow (editor, viewport->getLocalArea (this, getLocalBounds()));
        }

        return;
    }

    juce::Slider::mouseDown (e);
}

// Only a disabled, that is automated, knob reacts. The base method isn't called, so JUCE's return
// to a default value on double-click doesn't happen.
void ParameterSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    if (isEnabled())
        return;

    auto* p = parameter.get();

    if (p == nullptr)
        return;

    if (getCloneIndex (node.get()) > 0)
    {
        taiv::MainControllerBase* mc = nullptr;

        if (auto* n = node.get())
            if (auto* network = n->getRootNetwork())
                mc = network->getMainController();

        taiv::PresetHandler::showMessageWindow (mc, "Use the first clone",
                                                "Double click on the first clone parameter to remove the connection",
                                                taiv::PresetHandler::IconType::Info);
        return;
    }

    // An empty source removes the connection. The slider then takes over the parameter's current
    // value silently, so the knob doesn't jump and nothing is written to the tree.
    p->addConnectionFrom (juce::var());
    setValue (p->getValue(), juce::dontSendNotification);
}

void ParameterSlider::paint (juce::Graphics& g)
{
    juce::Slider::paint (g);

    const int w = getWidth(), h = getHeight();

    if (parameterTree.isValid() && parameter::isUnscaledParameter (parameterTree))
    {
        auto icon = makeUnscaledPath();
        const auto box = juce::Rectangle<int> (w - juce::jmin (w, 10), 0, juce::jmin (w, 10), juce::jmin (h, 10)).toFloat();
        icon.applyTransform (icon.getTransformToScaleToFit (box, true));
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x66));
        g.fillPath (icon);
    }

    // The automated flag is needed as well, because the timer stops with the automation and may
    // leave the flash above zero.
    if (modulationFlash > 0.0f && automated)
    {
        g.setColour (juce::Colours::white.withAlpha (modulationFlash * 0.7f));
        // The ring is centred in the 48 pixel knob area: 8.8 + 30.4 + 8.8 = 48. At a width of 100,
        // x is 26 + 8.8 = 34.8.
        const float x = (float) (w - 48) / 2.0f + 8.8f;
        const float y = (float) (juce::jmin (h, 48) - 48) / 2.0f + 3.0f + 8.8f;
        g.drawEllipse (x, y, 30.4f, 30.4f, 4.0f);
    }

    if (dropHighlight != -1)
    {
        g.setColour (accent);
        g.drawRect (getLocalBounds(), 1);
    }

    // A target that refuses a drag gets no itemDragExit from JUCE, so the mark is cleared here, at
    // the first repaint with no mouse button down.
    if (! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
    {
        dragRefused = false;
    }
    else if (dragRefused)
    {
        auto icon = makeRefusedPath();
        const auto box = juce::Rectangle<int> (w - juce::jmin (w, 16), 0, juce::jmin (w, 16), juce::jmin (h, 16)).toFloat();
        icon.applyTransform (icon.getTransformToScaleToFit (box, true));
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x66));
        g.fillPath (icon);
    }
}

void ParameterSlider::timerCallback()
{
    const auto v = getDisplayValue();

    // An unchanged value still has to pass while the ring is fading, or it would stay visible.
    if (v == lastDisplayValue && modulationFlash <= 0.0f)
        return;

    const auto span = getMaximum() - getMinimum();

    // Only a change above 1 % of the range flashes and is remembered. Smaller steps leave
    // lastDisplayValue alone, so a slow drift adds up until it crosses the limit: in 0..1, steps
    // of 0.004 flash at the third.
    if (std::abs (v - lastDisplayValue) / span > 0.01)
    {
        modulationFlash = 1.0f;
        lastDisplayValue = v;
        updateLabel();
    }
    else
    {
        // A full flash fades to zero in 13 ticks: twelve leave 0.04, and the next is clamped.
        modulationFlash = juce::jmax (0.0f, modulationFlash - 0.08f);
    }

    repaint();
}

// The order of the tests matters. Later clones are refused before anything else about the nodes is
// compared, and the clone source case must come before the inside/outside test, which would turn
// it down. Setting dragRefused makes paint draw the refusal mark; the other rejections stay
// silent.
bool ParameterSlider::isInterestedInDragSource (const SourceDetails& details)
{
    auto* source = details.sourceComponent.get();

    if (source == this)
        return false;

    auto* sourceComponent = NodeComponent::findAbove (source);
    auto* sourceNode = sourceComponent != nullptr ? sourceComponent->getNode() : nullptr;

    if (sourceNode == nullptr)
        return false;

    auto* ownNode = node.get();
    const int ownClone = getCloneIndex (ownNode);

    if (getCloneIndex (sourceNode) > 0 || ownClone > 0)
    {
        dragRefused = true;
        return false;
    }

    if (sourceNode == ownNode)
    {
        dragRefused = true;
        repaint();
        return false;
    }

    if (auto* mod = dynamic_cast<ModulationSourceNode*> (sourceNode))
    {
        if (dynamic_cast<parameter::clone_holder*> (mod->getModulationTargetHolder()) != nullptr)
        {
            // A source that addresses clones may connect across the container's border, but only
            // to a parameter in the first clone.
            if (ownClone == 0)
                return true;

            dragRefused = true;
            return false;
        }
    }

    // Any other source must be on the same side as the target: both within a clone container or
    // both outside.
    if (isInsideClone (sourceNode) != isInsideClone (ownNode))
    {
        dragRefused = true;
        repaint();
        return false;
    }

    if (source->getProperties()["DynamicCableEditor"])
        return false;

    return true;
}

void ParameterSlider::itemDragEnter (const SourceDetails&)
{
    dropHighlight = 1;
    repaint();
}

void ParameterSlider::itemDragExit (const SourceDetails&)
{
    dragRefused = false;
    dropHighlight = -1;
    repaint();
}

// JUCE sends no itemDragExit after a drop, so the highlight has to be cleared here too.
void ParameterSlider::itemDropped (const SourceDetails& details)
{
    dropHighlight = -1;
    dragRefused = false;
    repaint();

    if (auto* p = parameter.get())
        currentConnection = p->addConnectionFrom (details.description);
}

void ParameterSlider::sliderValueChanged (juce::Slider*)
{
    if (auto* p = parameter.get())
    {
        const auto v = getValue();

        // A true result implies that both the node and its network exist, so they are used here
        // without a check. The frozen node is addressed by parameter index and gets the value
        // directly, in addition to the tree.
        if (isRootNodeOfFrozenNetwork())
            node->getRootNetwork()->getProjectNodeHolder().setParameter (parameterIndex, (float) v);

        auto* network = node != nullptr ? node->getRootNetwork() : nullptr;
        parameterTree.setProperty (ids::Value, v, network != nullptr ? network->getUndoManager() : nullptr);
        juce::ignoreUnused (p);
    }

    updateLabel();
}

void ParameterSlider::sliderDragStarted (juce::Slider*)
{
    if (auto* l = getSliderLabel())
        l->showValueText();
}

// The name returns at once, even with the mouse still over the knob; the next updateText shows the
// value again.
void ParameterSlider::sliderDragEnded (juce::Slider*)
{
    if (auto* l = getSliderLabel())
        l->setText (getName(), juce::dontSendNotification);
}

} // namespace scriptnode
