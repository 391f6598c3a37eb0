#pragma once

#include "ui/network_editor/SimpleVisualiser.h"

namespace scriptnode
{

/** Registers the curve editors of the effect nodes; called by registerNodeEditors(). */
void registerFxNodeEditors();

namespace fx
{

/** The phase curve: a reference sine and the same sine shifted by "Frequency". */
class phase_delay_editor : public simple_visualiser
{
public:
    explicit phase_delay_editor (taiv::PooledUIUpdater* u) : simple_visualiser (u) {}
    void buildCurve (juce::Path& curve) override;
};

/** The staircase that "BitDepth" and "Mode" make of a ramp. */
class bitcrush_editor : public simple_visualiser
{
public:
    explicit bitcrush_editor (taiv::PooledUIUpdater* u) : simple_visualiser (u) {}
    void buildCurve (juce::Path& curve) override;
};

/** A sine held for "Counter" / 10 points at a time; nothing outside a node. */
class sampleandhold_editor : public simple_visualiser
{
public:
    explicit sampleandhold_editor (taiv::PooledUIUpdater* u) : simple_visualiser (u) {}
    void buildCurve (juce::Path& curve) override;
};

/** Nested rectangles from "Damping", "Width" and "Size". */
class reverb_editor : public simple_visualiser
{
public:
    explicit reverb_editor (taiv::PooledUIUpdater* u) : simple_visualiser (u) {}
    void buildCurve (juce::Path& curve) override;
};

} // namespace fx
} // namespace scriptnode
