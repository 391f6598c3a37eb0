/*
 * Registers a dial editor for four node types and paints it from the node's current state. On each
 * paint, getValueRange() finds the range of "Value", PmaDial::compute() turns the state into
 * proportions of that range, and getAngle() turns those into arc ends. PmaDial holds the
 * arithmetic apart from the component, so it needs no node or graphics context. The icon is
 * prepared in resized() and reused by paint().
 */
#include "ui/network_editor/ModulationAmountEditors.h"

#include "core/ids/Typefaces.h"
#include "core/util/NumberText.h"
#include "dsp_network/NodeBase.h"
#include "dsp_network/NodeEditorRegistry.h"
#include "dsp_network/Parameter.h"
#include "ui/network_editor/NodeComponent.h"

#include <cmath>

namespace scriptnode
{

namespace
{
// The pointer must really be a multi_parameter<NV, Logic>, because a void* carries no type to
// check. It is cast to that type first so that the second cast can adjust the address to the base
// class; going straight from void* to the base would skip this.
template <int NV, typename Logic> juce::Component* makePmaEditor (void* o, taiv::PooledUIUpdater* u)
{
    auto* node = static_cast<control::multi_parameter<NV, Logic>*> (o);
    return new control::pma_editor<Logic> (static_cast<control::pimpl::combined_parameter_base<Logic>*> (node), u);
}

juce::Path arcPath (juce::Point<float> c, float radius, float from, float to)
{
    juce::Path p;
    p.addCentredArc (c.x, c.y, radius, radius, 0.0f, from, to, true);
    return p;
}
} // namespace

void registerModulationAmountEditors()
{
    using namespace control;
    // The template arguments of the typeid and of the factory function must match on each line,
    // since the factory casts blindly to its own type.
    NodeEditorRegistry::add (typeid (multi_parameter<1, multilogic::pma>), makePmaEditor<1, multilogic::pma>);
    NodeEditorRegistry::add (typeid (multi_parameter<256, multilogic::pma>), makePmaEditor<256, multilogic::pma>);
    NodeEditorRegistry::add (typeid (multi_parameter<1, multilogic::pma_unscaled>), makePmaEditor<1, multilogic::pma_unscaled>);
    NodeEditorRegistry::add (typeid (multi_parameter<256, multilogic::pma_unscaled>), makePmaEditor<256, multilogic::pma_unscaled>);
}

namespace control
{

float PmaDial::getAngle (double p) noexcept
{
    // The 5 radian sweep is centred on 12 o'clock: 0.25 gives -1.25 and 0.5 gives 0. NaN and
    // infinite input fall back to the start of the dial.
    const double a = 5.0 * p - 2.5;
    return (float) (std::isfinite (a) ? juce::jlimit (-2.5, 2.5, a) : -2.5);
}

int PmaDial::getNumDecimals (double step) noexcept
{
    // Written as a negation so that NaN is caught along with zero and negative steps, for which
    // the logarithm has no usable integer result.
    if (! (step > 0.0) || ! std::isfinite (step))
        return 1;

    // A step of 0.01 gives n = -2 and two decimals; 0.05 gives about -1.3, rounds to -1 and so
    // gets one.
    const int n = (int) std::round (std::log10 (step));
    return n < -1 ? -n : 1;
}

juce::Colour PmaDial::getTrackColour (bool isOver, bool isDown)
{
    auto c = juce::Colour (trackColour);

    if (isOver)
        c = c.withMultipliedBrightness (1.1f);

    if (isDown)
        c = c.withMultipliedBrightness (1.1f);

    return c;
}

PmaDial PmaDial::compute (const juce::NormalisableRange<double>& r, double value, double multiply, double add, bool limitOutput)
{
    auto proportion = [&r] (double v)
    {
        // An empty, reversed or NaN range would make the conversion meaningless, so such values
        // sit at the start of the dial.
        if (! (r.end > r.start) || ! std::isfinite (v))
            return 0.0;

        return juce::jlimit (0.0, 1.0, r.convertTo0to1 (juce::jlimit (r.start, r.end, v)));
    };

    // The limit applies to the output value itself, before it is placed in the range. In a range
    // of 0..2, value 1, multiply 1 and add 0.5 give 1.5; limited, that is 1.0 and pOut is 0.5,
    // otherwise 0.75.
    double out = value * multiply + add;

    if (limitOutput)
        out = juce::jlimit (0.0, 1.0, out);

    PmaDial d;
    d.pIn = proportion (value);
    d.pMul = proportion (value * multiply);
    d.pOut = proportion (out);
    return d;
}

//==============================================================================
template <typename Logic>
pma_editor<Logic>::pma_editor (ObjectType* o, taiv::PooledUIUpdater* updater)
    : ModulationSourceBaseComponent (updater),
      object (o)
{
    setSize (300, 120);
}

template <typename Logic> pma_editor<Logic>::~pma_editor()
{
    detach();
}

// Without a node component above, or with one that has no node, the default 0..1 stays and the
// result is true. The range is read from the parameter's data on each call, so a later paint
// follows an edited range.
template <typename Logic> bool pma_editor<Logic>::getValueRange (juce::NormalisableRange<double>& r) const
{
    r = juce::NormalisableRange<double> (0.0, 1.0);

    if (auto* nc = NodeComponent::findAbove (const_cast<pma_editor*> (this)))
    {
        if (auto* n = nc->getNode())
        {
            auto* p = n->getParameterFromName ("Value");

            if (p == nullptr)
                return false;

            r = RangeHelpers::getDoubleRange (p->data).rng;
        }
    }

    return true;
}

template <typename Logic> void pma_editor<Logic>::resized()
{
    const float w = (float) getWidth(), h = (float) getHeight();
    setRepaintsOnMouseActivity (true);
    // The path is created anew on each resize, because the transform below would otherwise pile up
    // on the previous one.
    icon = createDragPath();
    getProperties().set ("circleOffsetY", 2.0 - h / 2.0);

    const auto b = icon.getBounds();

    if (b.getWidth() > 0.0f && b.getHeight() > 0.0f)
    {
        // The smaller factor fits the icon into 28 x 28 with its proportions kept: a 14 x 7 path
        // is scaled by 2. The bounds check above prevents a division by zero.
        const float s = juce::jmin (28.0f / b.getWidth(), 28.0f / b.getHeight());
        // Moving the icon's centre to the origin first makes the scaling act around that centre;
        // the last step places it at the same point as getCentre().
        icon.applyTransform (juce::AffineTransform::translation (-b.getCentreX(), -b.getCentreY())
                                 .scaled (s)
                                 .translated (w * 0.5f, h * 0.5f + 5.0f));
    }
}

template <typename Logic> void pma_editor<Logic>::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto c = getCentre();
    auto stroke = [] (float width) { return juce::PathStrokeType (width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt); };

    const auto track = PmaDial::getTrackColour (isMouseOver (true), isMouseButtonDown (true));
    g.setColour (track);
    // The three tracks cover radii 41 to 44, 35 to 40 and 31 to 34, leaving one pixel between
    // them.
    g.strokePath (arcPath (c, 42.5f, -2.5f, 2.5f), stroke (3.0f));
    g.strokePath (arcPath (c, 37.5f, -2.5f, 2.5f), stroke (5.0f));
    g.strokePath (arcPath (c, 32.5f, -2.5f, 2.5f), stroke (3.0f));

    if (! icon.isEmpty())
        g.fillPath (icon);

    // Without a node or its "Value" there is no range to draw the state in.
    auto* o = object.get();
    juce::NormalisableRange<double> r;

    if (o == nullptr || ! getValueRange (r))
        return;

    // One copy of the state feeds the arcs and the dots, so they agree within a paint.
    const auto s = o->getLogicState();
    const double value = s.value, multiply = s.multiply, add = s.add;
    const auto d = PmaDial::compute (r, value, multiply, add, Logic::isNormalised);

    auto drawArc = [&] (float radius, float from, float to, juce::uint32 colour, float width)
    {
        if (from == to)
            return;

        g.setColour (juce::Colour (colour));
        g.strokePath (arcPath (c, radius, from, to), stroke (width));
    };

    const float a0 = PmaDial::getAngle (0.0);
    // The outer arc spans the effect of the offset. A negative offset puts the output below the
    // multiplied input, hence the sorting: pMul 0.6 and pOut 0.4 draw from -0.5 to 0.5.
    drawArc (42.5f, PmaDial::getAngle (juce::jmin (d.pMul, d.pOut)), PmaDial::getAngle (juce::jmax (d.pMul, d.pOut)), 0xccf0ffb2, 2.0f);
    g.setColour (juce::Colour (0xf0ffb2).withAlpha ((juce::uint8) (add == 0.0 ? 41 : 204)));
    g.fillEllipse (getOffsetDot());
    drawArc (37.5f, a0, PmaDial::getAngle (d.pOut), 0xffd7d7d7, 4.0f);
    // Input and multiplied input share this radius. The fainter, thinner input goes first, and
    // stays visible past the end of the multiplied arc when the factor shrinks it.
    drawArc (32.5f, a0, PmaDial::getAngle (d.pIn), 0x52b2ffff, 2.0f);
    g.setColour (juce::Colour (0xb2ffff).withAlpha ((juce::uint8) (multiply == 1.0 ? 41 : 204)));
    g.fillEllipse (getFactorDot());
    drawArc (32.5f, a0, PmaDial::getAngle (d.pMul), 0xccb2ffff, 3.0f);

    const int decimals = PmaDial::getNumDecimals (r.interval);
    // The range comes from the network's tree, which may hold any number.
    const juce::String texts[] = { taiv::numberText::toText (r.start, decimals),
                                   taiv::numberText::toText (r.convertFrom0to1 (0.5), decimals),
                                   taiv::numberText::toText (r.end, decimals) };
    const float xs[] = { w * 0.5f - 105.0f, w * 0.5f - 35.0f, w * 0.5f + 35.0f };

    g.setFont (taiv::Typefaces::getBoldFont (14.0f));
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x4c));

    for (int i = 0; i < 3; ++i)
        g.drawText (texts[i], juce::Rectangle<float> (xs[i], 80.0f, 70.0f, 15.0f), juce::Justification::centred, true);

    juce::ignoreUnused (h);
}

// The member templates are defined in this source file, so a further Logic used elsewhere needs
// its own instantiation here.
template class pma_editor<multilogic::pma>;
template class pma_editor<multilogic::pma_unscaled>;

} // namespace control
} // namespace scriptnode
