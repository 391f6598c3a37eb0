#pragma once

#include "widgets/data_editors/RingBufferComponentBase.h"

#include <array>
#include <optional>

namespace taiv
{

/** Draws an attack-hold-decay-sustain-release envelope from the nine values its
    envelope writes into a ring buffer, highlights the segment the envelope is in
    and puts a ball on the curve at its position (state number + fraction, from
    DisplayValue events). Message thread only. */
class AhdsrGraph : public RingBufferComponentBase,
                   public juce::Component
{
public:
    enum ColourIds
    {
        bgColour = 0,
        fillColour = 1,
        lineColour = 2,
        outlineColour = 3
    };

    struct LookAndFeelMethods
    {
        virtual ~LookAndFeelMethods() = default;

        virtual void drawAhdsrBackground (juce::Graphics& g, AhdsrGraph& graph);
        virtual void drawAhdsrPath (juce::Graphics& g, AhdsrGraph& graph, const juce::Path& s, bool isActive);
        virtual void drawAhdsrBall (juce::Graphics& g, AhdsrGraph& graph, juce::Point<float> p);
    };

    struct DefaultLookAndFeel : public juce::LookAndFeel_V3,
                                public RingBufferComponentBase::LookAndFeelMethods,
                                public LookAndFeelMethods
    {
    };

    /** The order of the values in the buffer. */
    enum ValueIndex
    {
        AttackTime,
        AttackLevel,
        HoldTime,
        DecayTime,
        SustainLevel,
        ReleaseTime,
        AttackCurve,
        numDisplayedValues
    };

    AhdsrGraph();
    ~AhdsrGraph() override;

    void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, const juce::var& value) override;
    void refresh() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    void setUseComponentColours (bool on) noexcept { useComponentColours = on; }
    bool isUsingComponentColours() const noexcept { return useComponentColours; }

    float getBallPosition() const noexcept { return position; }
    void setBallPosition (float p);

    /** Beyond the last state: a display value above it shows no ball. */
    static constexpr float maxBallPosition = 100.0f;

    const juce::Path& getEnvelopePath() const noexcept { return envelopePath; }

    /** The shape highlighted for a position (null for none). */
    const juce::Path* getStatePath (float statePosition) const noexcept;

    /** Where the ball sits, when it is drawn. */
    std::optional<juce::Point<float>> getBallPoint() const;

    AhdsrGraph::LookAndFeelMethods& getAhdsrLookAndFeel();

    int getNumRebuilds() const noexcept { return numRebuilds; }

private:
    void rebuildPaths();

    juce::Path envelopePath, attackPath, holdPath, decayPath, releasePath;
    float position = -1.0f;
    bool useComponentColours = false;
    std::array<float, numDisplayedValues> values {};
    int numRebuilds = 0;
    DefaultLookAndFeel ownLookAndFeel;
};

} // namespace taiv
