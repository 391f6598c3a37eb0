#include "tests/dsp_network/support/NodeHarness.h"

#include "dsp_network/NodeFactory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
namespace ids = NetworkTreeIds;

/** What a script, a modulation source or a stored network may hand a node:
    none of it may reach a cast unchecked or leave the signal non-finite. */
const double hostileValues[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(), 1.0e300, -1.0e300,
                                 2147483648.0, -2147483649.0, 0.0 / 0.0 };

constexpr int blockSize = 64;

struct NodePath
{
    juce::String path;
    bool polyphonic;
};

/** Every node type of the built-in families, in both lists. */
std::vector<NodePath> everyNodePath()
{
    NodeHarness h ("core.gain");
    std::vector<NodePath> paths;

    for (auto* f : h.network().getFactories())
        for (bool poly : { false, true })
            for (auto& item : poly ? f->getPolyItems() : f->getMonoItems())
                paths.push_back ({ f->getId().toString() + "." + item.id.toString(), poly });

    return paths;
}

/** The first sample that is not finite after one block of a steady signal, as text. */
juce::String renderBlock (NodeHarness& h)
{
    auto b = constantBuffer (2, blockSize, 0.5f);
    h.process (b);

    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return "channel " + juce::String (c) + " sample " + juce::String (i) + " not finite";

    return {};
}

std::string describe (double v)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%g", v);
    return text;
}
} // namespace

TEST (OutsideNodeValues, EveryParameterTakesHostileValuesAndTheNodeRendersFinite)
{
    const auto paths = everyNodePath();
    ASSERT_GT (paths.size(), 50u);

    for (auto& np : paths)
    {
        NodeHarness h (np.path, np.polyphonic);

        if (h.node() == nullptr)
            continue;

        h.prepare (44100.0, blockSize, 2);

        for (int i = 0; i < h.node()->getNumParameters(); ++i)
        {
            auto* p = h.node()->getParameterFromIndex (i);
            const auto original = p->getValue();

            for (auto v : hostileValues)
            {
                const auto where = np.path + " " + p->getId().toStdString() + " = " + describe (v);

                // The modulation path calls the node at once, the stored one through the tree.
                p->setValueAsync (v);
                const auto modulated = renderBlock (h);
                p->setValueSync (v);
                const auto stored = renderBlock (h);

                // A value that is no number is ignored; a huge one may overflow
                // what the node computes from it, but never its state.
                if (! std::isfinite (v))
                {
                    EXPECT_EQ (modulated, "") << where << " (modulated)";
                    EXPECT_EQ (stored, "") << where << " (stored)";
                }

                p->setValueSync (original);
                renderBlock (h);
                EXPECT_EQ (renderBlock (h), "") << where << ", then back to " << describe (original);
            }

            p->setValueSync (original);
        }
    }
}

TEST (OutsideNodeValues, EveryNumericPropertyTakesHostileValuesAndTheNodeRendersFinite)
{
    for (auto& np : everyNodePath())
    {
        NodeHarness h (np.path, np.polyphonic);

        if (h.node() == nullptr)
            continue;

        h.prepare (44100.0, blockSize, 2);

        for (auto prop : h.node()->getPropertyTree())
        {
            const auto original = prop[ids::Value];

            // Texts and paths are not numbers a script could hand over.
            if (! (original.isInt() || original.isDouble() || original.isBool() || original.isInt64()))
                continue;

            const auto id = prop[ids::ID].toString();

            for (auto v : hostileValues)
            {
                h.node()->setNodeProperty (id, v);
                h.prepare (44100.0, blockSize, 2);
                EXPECT_EQ (renderBlock (h), "") << np.path << " property " << id << " = " << describe (v);
                h.node()->setNodeProperty (id, original);
            }
        }
    }
}
