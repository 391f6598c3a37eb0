#pragma once

#include "scripting/graphics/DrawActions.h"

namespace taiv
{
namespace ScriptedPostDrawActions
{

// The pixel operations a script attaches to its innermost open layer. They run
// on the layer's image, in recording order, after the layer's children drew.

using DrawActions::PostActionBase;
using DrawActions::PostGraphicsRenderer;

struct guassianBlur : public PostActionBase
{
    explicit guassianBlur (int b) : blur (b) {}
    void perform (PostGraphicsRenderer& r) override;
    int getReach() const override;
    const int blur;
};

/** The same stack blur as guassianBlur: scripts may call either. */
struct boxBlur : public PostActionBase
{
    explicit boxBlur (int b) : blur (b) {}
    void perform (PostGraphicsRenderer& r) override;
    int getReach() const override;
    const int blur;
};

struct desaturate : public PostActionBase
{
    void perform (PostGraphicsRenderer& r) override;
};

/** Keeps the layer only where a path covers it (or only where it does not). */
struct applyMask : public PostActionBase
{
    applyMask (const juce::Path& p, bool i) : path (p), invert (i) {}
    void perform (PostGraphicsRenderer& r) override;
    bool needsStackData() const override { return true; }
    const juce::Path path;
    const bool invert;
};

struct applyHSL : public PostActionBase
{
    applyHSL (float h, float s, float l) : hue (h), saturation (s), lightness (l) {}
    void perform (PostGraphicsRenderer& r) override;
    const float hue, saturation, lightness;
};

struct applyGamma : public PostActionBase
{
    explicit applyGamma (float g) : gamma (g) {}
    void perform (PostGraphicsRenderer& r) override;
    const float gamma;
};

struct applyGradientMap : public PostActionBase
{
    applyGradientMap (juce::uint32 c1, juce::uint32 c2) : colour1 (c1), colour2 (c2) {}
    void perform (PostGraphicsRenderer& r) override;
    const juce::uint32 colour1, colour2;
};

struct applySharpness : public PostActionBase
{
    explicit applySharpness (int d) : delta (d) {}
    void perform (PostGraphicsRenderer& r) override;
    int getReach() const override { return getNumPasses(); } // a pixel's neighbours, once a pass
    int getNumPasses() const;

    /** Passes beyond this change nothing visible and would only stall the paint. */
    static constexpr int maxPasses = 256;
    const int delta;
};

struct applySepia : public PostActionBase
{
    void perform (PostGraphicsRenderer& r) override;
};

/** Recorded with its three numbers; changes no pixel. */
struct applyVignette : public PostActionBase
{
    applyVignette (float a, float r, float f) : amount (a), radius (r), falloff (f) {}
    void perform (PostGraphicsRenderer&) override {}
    const float amount, radius, falloff;
};

/** An ordinary draw action: a cached noise image drawn over an area at an
    opacity. Holds a share of the process's noise maps while it lives. */
struct addNoise : public DrawActions::ActionBase
{
    addNoise (float alpha, float scaleFactor, juce::Rectangle<int> area, bool monochromatic);
    ~addNoise() override;

    void perform (juce::Graphics& g) override;

    /** The size of the noise image for the area at the scale factor, at most
        maxMapSize a side (a larger area gets the map stretched over it). */
    juce::Rectangle<int> getMapSize() const;

    static constexpr int maxMapSize = 4096;

    DrawActions::NoiseMapManager& noiseMaps;
    const float alpha, scaleFactor;
    const juce::Rectangle<int> area;
    const bool monochromatic;
};

} // namespace ScriptedPostDrawActions
} // namespace taiv
