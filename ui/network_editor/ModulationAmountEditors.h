#pragma once

#include "dsp_network/ParameterRange.h"
#include "dsp_network/control/MultiParameter.h"
#include "ui/network_editor/ModulationSourceBaseComponent.h"

namespace scriptnode
{

/** Registers the dial editors of "pma" and "pma_unscaled"; called by registerNodeEditors(). */
void registerModulationAmountEditors();

namespace control
{

/** What the dial draws, from the node's state in the range of its "Value". */
struct PmaDial
{
    static constexpr juce::uint32 trackColour = 0xff4f4f4f;

    /** Clockwise from 12 o'clock: -2.5 at p 0, 2.5 at p 1, limited. */
    static float getAngle (double proportion) noexcept;

    /** The label decimals for a range step: -n for n = round (log10 (step)) below -1, else 1. */
    static int getNumDecimals (double step) noexcept;

    /** The track colour, 10 % brighter under the mouse and 10 % more while pressed. */
    static juce::Colour getTrackColour (bool isOver, bool isDown);

    /** Proportions of the input, the multiplied input and the output; the
        output is limited to 0..1 for limited (normalised) logics. */
    static PmaDial compute (const juce::NormalisableRange<double>& r, double value, double multiply, double add, bool limitOutput);

    double pIn = 0.0, pMul = 0.0, pOut = 0.0;
};

/** The dial of "pma" and "pma_unscaled": the input, multiplied input, offset
    and output as arcs in the range of the node's "Value", dots lit while the
    factor or the offset acts, and the range as three labels. The whole dial is
    the drag handle of the node's output. Repaints on every tick. Message thread. */
template <typename Logic> class pma_editor : public ModulationSourceBaseComponent
{
public:
    using ObjectType = pimpl::combined_parameter_base<Logic>;

    pma_editor (ObjectType* o, taiv::PooledUIUpdater* updater);
    ~pma_editor() override;

    /** The range of the node's "Value" (0..1 outside a node component); false
        when the node component shows a node without a "Value". */
    bool getValueRange (juce::NormalisableRange<double>& r) const;

    juce::Point<float> getCentre() const noexcept { return { getWidth() * 0.5f, getHeight() * 0.5f + 5.0f }; }
    juce::Rectangle<float> getFactorDot() const noexcept { return { getWidth() * 0.5f - 2.5f, getHeight() - 5.0f, 5.0f, 5.0f }; }
    juce::Rectangle<float> getOffsetDot() const noexcept { return { getWidth() * 5.0f / 6.0f - 2.5f, getHeight() - 5.0f, 5.0f, 5.0f }; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override { repaint(); }

    juce::WeakReference<ObjectType> object;
    juce::Path icon;
};

} // namespace control
} // namespace scriptnode
