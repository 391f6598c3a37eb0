#pragma once

#include "core/events/TaivEvent.h"
#include "dsp_network/ParameterRange.h"
#include "tests/dsp_network/support/NodeHarness.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace scriptnode::test
{

/** One node of a family as the harness builds it. */
struct FamilyNode
{
    juce::String path;
    bool poly;
};

/** Every node a family's factory makes: each mono item, and each poly item in
    a polyphonic network. */
inline std::vector<FamilyNode> familyNodes (const juce::Identifier& family)
{
    std::vector<FamilyNode> result;
    NodeHarness probe ("container.chain");

    for (bool poly : { false, true })
        if (auto* f = probe.network().getFactory (family))
            for (auto& item : poly ? f->getPolyItems() : f->getMonoItems())
                result.push_back ({ family.toString() + "." + item.id.toString(), poly });

    return result;
}

/** What a race between a rendering thread and a setting thread left behind. */
struct RaceOutcome
{
    int numParameters = 0;
    int numRounds = 0;
    int numBlocks = 0;
    /** Heap calls on the rendering thread once its first blocks are done. */
    size_t renderHeapCalls = 0;
};

/** Renders the harness's network block by block on one thread (with a note
    now and then) while another thread sets every parameter of the node, in
    turn through the script's asynchronous and synchronous setters and the
    module's attribute road, to values across each range. Ends with the
    setting thread giving each parameter its middle value while blocks still
    run, then checks that every parameter reads back that value. The rendering
    thread counts its heap calls from its ninth block on. */
inline RaceOutcome renderWhileSettingEveryParameter (NodeHarness& h, int minRounds = 12, int minBlocks = 120)
{
    RaceOutcome outcome;
    auto* node = h.node();

    if (node == nullptr)
    {
        ADD_FAILURE() << "no node";
        return outcome;
    }

    struct Target
    {
        Parameter::Ptr parameter;
        ParameterRange range;
    };

    std::vector<Target> targets;

    for (int i = 0; i < node->getNumParameters(); ++i)
        if (auto* p = node->getParameterFromIndex (i))
            targets.push_back ({ p, RangeHelpers::getDoubleRange (p->data) });

    outcome.numParameters = (int) targets.size();

    std::atomic<bool> settingDone { false };
    std::atomic<int> blocksRendered { 0 };
    std::atomic<int> rounds { 0 };
    auto& handler = h.network().getParameterHandler();

    std::thread renderer ([&]
    {
        juce::AudioBuffer<float> b (2, 64);
        taiv::TaivEvent events[1];
        std::optional<taiv::test::ScopedAllocationCounter> counter;

        for (int block = 0; block < minBlocks || ! settingDone.load(); ++block)
        {
            if (block == 8)
                counter.emplace();

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 64; ++i)
                    b.setSample (c, i, 0.5f * std::sin (0.05f * (float) (i + 64 * block) + (float) c));

            ProcessBlockData d { const_cast<float**> (b.getArrayOfWritePointers()), nullptr, 64, 0, 2 };

            // A note on, then its note off, so that envelopes and voices move.
            if (block % 16 == 0 || block % 16 == 8)
            {
                const bool on = block % 16 == 0;
                events[0] = taiv::TaivEvent (on ? taiv::TaivEvent::Type::NoteOn : taiv::TaivEvent::Type::NoteOff, 1, 60, on ? 100 : 0);
                events[0].setTimestamp (5);
                d.events = events;
                d.numEvents = 1;
            }

            h.network().process (d);
            blocksRendered.store (block + 1);
        }

        outcome.renderHeapCalls = counter->getNumHeapCalls();
    });

    std::thread setter ([&]
    {
        juce::Random r (17);

        for (int round = 0; round < minRounds || blocksRendered.load() < minBlocks; ++round)
        {
            for (size_t i = 0; i < targets.size(); ++i)
            {
                auto& t = targets[i];
                const auto v = t.range.rng.start + (t.range.rng.end - t.range.rng.start) * r.nextDouble();

                switch ((round + (int) i) % 3)
                {
                    case 0: t.parameter->setValueAsync (v); break;
                    case 1: t.parameter->setValueSync (v); break;
                    default: handler.setParameter ((int) i, (float) v); break;
                }
            }

            rounds.store (round + 1);
        }

        for (auto& t : targets)
            t.parameter->setValueAsync (0.5 * (t.range.rng.start + t.range.rng.end));

        settingDone.store (true);
    });

    setter.join();
    renderer.join();

    outcome.numRounds = rounds.load();
    outcome.numBlocks = blocksRendered.load();

    for (auto& t : targets)
        EXPECT_EQ (t.parameter->getValue(), 0.5 * (t.range.rng.start + t.range.rng.end)) << t.parameter->getId();

    return outcome;
}

/** The tree of a node under test, made from its factory path. */
using NodeTreeMaker = std::function<juce::ValueTree (const juce::String& factoryPath)>;

/** The race above for every node of a family, each the root of its own
    network (its tree as the maker gives it, else the bare node). */
inline void raceEveryNodeOfFamily (const juce::Identifier& family, const NodeTreeMaker& makeTree = {})
{
    const auto nodes = familyNodes (family);
    ASSERT_FALSE (nodes.empty()) << family.toString();

    for (auto& n : nodes)
    {
        SCOPED_TRACE (n.path + (n.poly ? " (polyphonic)" : ""));
        NodeHarness h (makeTree ? makeTree (n.path) : NodeHarness::makeNodeTree (n.path, "node"), n.poly);
        ASSERT_NE (h.node(), nullptr);
        h.prepare (44100.0, 64, 2);

        auto outcome = renderWhileSettingEveryParameter (h);
        EXPECT_GE (outcome.numBlocks, 120);
        EXPECT_EQ (outcome.renderHeapCalls, 0u);
    }
}

} // namespace scriptnode::test
