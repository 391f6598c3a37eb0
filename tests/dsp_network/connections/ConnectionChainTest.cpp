/*
 * Tests how a list of connections becomes one callback and how values travel through it.
 * createChainForConnections() resolves the elements of a Connections tree: a single target without
 * scaling gives its own callback, several give a dynamic_chain that converts the value for each
 * target, and an unresolvable element gives null. Further tests cover the objects that describe a
 * connection and the search back through cables. The last group sends whole blocks through holders
 * and chains and compares the result with a twin that gets the same values call by call; one
 * target's share goes to an array instead of calling it.
 */
#include "tests/dsp_network/connections/ConnectionTestDoubles.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
// network is null until macroWithTargets() has run. chainFor() and gainParameter() dereference it,
// so that call has to come first.
struct Chains : public ConnectionFixture
{
    /** A macro container holding gain nodes; the macro's list is returned. */
    juce::ValueTree macroWithTargets (double start, double end, const juce::Array<juce::ValueTree>& targets,
                                      const juce::StringArray& ids, const juce::String& parameterId = "Gain")
    {
        auto macros = makeNode ("macros", "container.macros");

        for (auto& t : targets)
            addChild (macros, t);

        auto macro = addMacro (macros, "Param1", start, end);

        // Ids are written as given, without a check that such a node exists; the test of
        // unresolvable connections relies on this.
        for (auto& id : ids)
            macro.getChildWithName (ids::Connections).addChild (connection (id, parameterId), -1, nullptr);

        network = build ({ macros });
        // The list is taken from the built network, so edits that a test makes to it later, such
        // as removing an element, are seen by the next chainFor().
        return network->findNodeById ("macros")->getValueTree().getChildWithName (ids::Parameters).getChild (0)
                   .getChildWithName (ids::Connections);
    }

    parameter::dynamic_base::Ptr chainFor (const juce::ValueTree& list, bool scaled = true)
    {
        return parameter::createChainForConnections (network->findNodeById ("macros"), list, scaled);
    }

    Parameter* gainParameter (const juce::String& id) { return network->findNodeById (id)->getParameterFromName ("Gain"); }

    DspNetwork* network = nullptr;
};
} // namespace

TEST_F (Chains, OneTargetThatNeedsNoScalingIsItsOwnCallback)
{
    struct Case { const char* name; double start, end; const char* path; bool scaled; };
    // No conversion is needed if the ranges differ by less than 0.001 (1.0005 against 1.0), if the
    // target takes raw values, or if the source is declared unscaled.
    const Case cases[] = {
        { "equal range", 0.0, 1.0, "core.gain", true },
        { "within 0.001", 0.0, 1.0005, "core.gain", true },
        { "unscaled target", 0.0, 10.0, "core.rawgain", true },
        { "unscaled source", 0.0, 10.0, "core.gain", false },
    };

    for (const auto& c : cases)
    {
        auto list = macroWithTargets (c.start, c.end, { makeNode ("target", c.path) }, { "target" });
        auto chain = chainFor (list, c.scaled);
        ASSERT_NE (chain, nullptr) << c.name;
        // Compares addresses: no wrapper may stand in between, so 0.75 arrives as 0.75 even from a
        // macro of 0 to 10.
        EXPECT_EQ (chain.get(), gainParameter ("target")->getDynamicParameter().get()) << c.name;

        chain->call (0.75);
        EXPECT_DOUBLE_EQ (gainParameter ("target")->getValue(), 0.75) << c.name;
    }
}

TEST_F (Chains, ConversionTable)
{
    struct Target { double start, end, interval, skew; bool inverted; double expected; };
    struct Case { const char* name; double sourceStart, sourceEnd; double value; std::vector<Target> targets; };

    // A value is normalised in the source range and then mapped into each target range. With skew
    // 0.2, 0.5 to the power of 5 is 0.03125, and times 19980 plus 20 that is 644.375. A macro at 5
    // of 10 gives 0.5, which is 150 in 100 to 200. Inverted, 0.25 becomes 0.75 and then 7.5. With
    // an interval of 0.5, 3.3 goes down to 3.0, where rounding to the nearest step would give 3.5.
    const Case cases[] = {
        { "skewed frequency", 0.0, 1.0, 0.5, { { 20.0, 20000.0, 0.0, 0.2, false, std::exp (std::log (0.5) / 0.2) * 19980.0 + 20.0 } } },
        { "macro to two ranges", 0.0, 10.0, 5.0, { { 0.0, 1.0, 0.0, 1.0, false, 0.5 }, { 100.0, 200.0, 0.0, 1.0, false, 150.0 } } },
        { "inverted target", 0.0, 1.0, 0.25, { { 0.0, 10.0, 0.0, 1.0, true, 7.5 } } },
        { "interval snaps down", 0.0, 1.0, 0.33, { { 0.0, 10.0, 0.5, 1.0, false, 3.0 } } },
    };

    for (const auto& c : cases)
    {
        juce::Array<juce::ValueTree> nodes;
        juce::StringArray ids;

        for (size_t i = 0; i < c.targets.size(); ++i)
        {
            auto id = "t" + juce::String ((int) i);
            auto n = makeNode (id, "core.gain");
            ParameterSpec spec (0, "Gain", 0.0f, 1.0f, 0.0f);
            auto p = spec.createValueTree();
            const auto& t = c.targets[i];
            // An inverted range is written to the tree by swapping its ends, here as 10 to 0.
            setRange (p, t.inverted ? t.end : t.start, t.inverted ? t.start : t.end, t.interval, t.skew);
            n.getOrCreateChildWithName (ids::Parameters, nullptr).addChild (p, -1, nullptr);
            nodes.add (n);
            ids.add (id);
        }

        auto list = macroWithTargets (c.sourceStart, c.sourceEnd, nodes, ids);
        auto chain = chainFor (list);
        ASSERT_NE (chain, nullptr) << c.name;
        chain->call (c.value);

        for (size_t i = 0; i < c.targets.size(); ++i)
            EXPECT_NEAR (gainParameter (ids[(int) i])->getValue(), c.targets[i].expected, 1.0e-9) << c.name << " " << (int) i;
    }
}

TEST_F (Chains, AnUnresolvableConnectionSilencesTheWholeList)
{
    struct Case { const char* name; juce::StringArray ids; const char* parameter; };
    // One bad element is enough: a and b exist, yet no partial chain comes back. Callers have to
    // expect null, which an invalid tree and an empty list give as well.
    const Case cases[] = {
        { "missing node among valid ones", { "a", "missing", "b" }, "Gain" },
        { "missing parameter", { "a" }, "Nothing" },
    };

    for (const auto& c : cases)
    {
        auto list = macroWithTargets (0.0, 10.0, { makeNode ("a", "core.gain"), makeNode ("b", "core.gain") }, c.ids, c.parameter);
        EXPECT_EQ (chainFor (list), nullptr) << c.name;
    }

    EXPECT_EQ (parameter::createChainForConnections (network->getRootNode(), {}, true), nullptr);
    EXPECT_EQ (parameter::createChainForConnections (network->getRootNode(), juce::ValueTree (ids::Connections), true), nullptr);
}

TEST_F (Chains, TargetsWithoutCallbacksAreSkippedInAChain)
{
    auto list = macroWithTargets (0.0, 10.0, { makeNode ("a", "core.gain"), makeNode ("b", "core.gain") }, { "a", "b" });
    // The connection to a still resolves but has no callback, which drops this one target and not
    // the whole list.
    gainParameter ("a")->installCallback (nullptr);

    auto chain = chainFor (list);
    ASSERT_NE (chain, nullptr);
    // Two connections give a dynamic_chain even if one target remains in it, so the static cast
    // holds.
    EXPECT_EQ (static_cast<parameter::dynamic_chain<true>*> (chain.get())->getNumTargets(), 1);

    // Takes out b. A lone connection hands out the callback of its target, and a has none.
    list.removeChild (1, nullptr);
    EXPECT_EQ (chainFor (list), nullptr) << "one connection without callback";
}

TEST_F (Chains, ABypassConnectionNeedsASoftBypassContainer)
{
    // The macro runs from 0 to 1, so the last step needs no conversion and yields the bypass
    // target itself, not a chain around it.
    auto list = macroWithTargets (0.0, 1.0, { makeNode ("g", "core.gain"), makeNode ("sb", "container.soft_bypass") }, { "g" }, "Bypassed");
    EXPECT_EQ (chainFor (list), nullptr);

    auto* g = network->findNodeById ("g");
    EXPECT_EQ (network->getErrorList().getError (g).kind, (int) Error::SoftBypassRequired);
    EXPECT_EQ (network->getErrorList().getErrorText (g), "g - Can't add a bypass here");

    list.getChild (0).setProperty (ids::NodeId, "sb", nullptr);
    auto chain = chainFor (list);
    ASSERT_NE (dynamic_cast<NodeBase::DynamicBypassParameter*> (chain.get()), nullptr);
}

TEST_F (Chains, ManyTargetsKeepTheirUnscaledFlags)
{
    juce::Array<juce::ValueTree> nodes;
    juce::StringArray ids;

    for (int i = 0; i < 40; ++i)
    {
        nodes.add (makeNode ("n" + juce::String (i), i % 2 == 0 ? "core.gain" : "core.rawgain"));
        ids.add ("n" + juce::String (i));
    }

    auto list = macroWithTargets (0.0, 10.0, nodes, ids);
    auto chain = chainFor (list);
    ASSERT_NE (chain, nullptr);
    chain->call (5.0);

    // Even ids scale 5 of 10 to 0.5, odd ones take the raw 5. Alternating the kinds over 40
    // targets exposes a flag that slips to a neighbour or is kept in just 32 bits.
    for (int i = 0; i < 40; ++i)
        EXPECT_DOUBLE_EQ (gainParameter (ids[i])->getValue(), i % 2 == 0 ? 0.5 : 5.0) << i;
}

TEST_F (Chains, AddConnectionToListKeepsAnExistingPair)
{
    juce::ValueTree list (ids::Connections);
    auto a = parameter::addConnectionToList (list, "gain", "Gain", nullptr);
    auto b = parameter::addConnectionToList (list, "gain", "Gain", nullptr);
    // The == of ValueTree asks whether both handles refer to the same data, so the second call
    // must return the existing element and not an equal copy.
    EXPECT_EQ (a, b);
    EXPECT_EQ (list.getNumChildren(), 1);

    parameter::addConnectionToList (list, "gain", "Other", nullptr);
    EXPECT_EQ (list.getNumChildren(), 2);

    // An invalid list cannot take a child, so the element comes back filled in but without a
    // parent.
    auto detached = parameter::addConnectionToList ({}, "x", "y", nullptr);
    EXPECT_FALSE (detached.getParent().isValid());
    EXPECT_EQ (detached[ids::NodeId].toString(), "x");
}

TEST_F (Chains, ConnectionObjects)
{
    auto frame = makeNode ("frame", "container.frame");
    addChild (frame, makeNode ("mod", "core.mod"));
    addChild (frame, makeNode ("gain", "core.gain"));
    auto* n = build ({ frame });
    n->setNumChannels (2);
    n->prepareToPlay (44100.0, 512);

    auto* mod = dynamic_cast<ModulationSourceNode*> (n->findNodeById ("mod"));
    auto* gain = n->findNodeById ("gain")->getParameterFromName ("Gain");
    ASSERT_NE (mod, nullptr);

    // v holds a counted reference to the connection object; c is a plain pointer into it and stays
    // valid as long as v does.
    auto v = mod->addConnectionTo (*gain, 0);
    auto* c = dynamic_cast<ConnectionBase*> (v.getObject());
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->getObjectName().toString(), "Connection");
    EXPECT_TRUE (c->isConnected());
    EXPECT_EQ (c->getTarget(), gain);
    EXPECT_EQ (c->getSourceNode (false), mod);
    EXPECT_EQ (c->getSourceNode (true), mod);
    EXPECT_EQ (c->getConnectionType(), (int) ConnectionBase::ModulationConnection);
    EXPECT_TRUE ((bool) gain->data[ids::Automated]);
    EXPECT_TRUE (Parameter::isInConnectionList (*mod, *gain));
    EXPECT_TRUE (Parameter::matchesConnection (*gain, n->getRootNode()->getValueTree()));

    // The update rate follows the container around the source: with a block size of 1 the
    // connection updates with each sample.
    n->findNodeById ("frame")->setCurrentBlockSize (1);
    EXPECT_EQ (c->getUpdateRate(), 1);

    // The same pair again gives the same element.
    mod->addConnectionTo (*gain, 0);
    EXPECT_EQ (mod->getConnectionTree().getNumChildren(), 1);

    // The element leaves the tree, but the object lives on in v and has to report that what it
    // described is gone.
    c->disconnect();
    EXPECT_FALSE (c->isConnected());
    EXPECT_TRUE (c->referenceIsGone());
    EXPECT_EQ (mod->getConnectionTree().getNumChildren(), 0);
}

TEST (GraphLookups, UpdateRateText)
{
    EXPECT_EQ (getUpdateRateText (1), "1 sample");
    EXPECT_EQ (getUpdateRateText (0), "0 samples");
    EXPECT_EQ (getUpdateRateText (512), "512 samples");
    EXPECT_EQ (getUpdateRateText (-4), "-4 samples");
}

TEST_F (Chains, RealModulationSourceFollowsCablesBack)
{
    auto* n = build ({ makeNode ("mod", "core.mod"), makeNode ("cable1", "core.cable"), makeNode ("cable2", "core.cable"),
                       makeNode ("lonely", "core.cable"), makeNode ("gain", "core.gain") });
    auto* mod = dynamic_cast<ModulationSourceNode*> (n->findNodeById ("mod"));
    auto* cable1 = dynamic_cast<ModulationSourceNode*> (n->findNodeById ("cable1"));
    auto* cable2 = n->findNodeById ("cable2");

    // The path is mod to cable1 to cable2, and a cable takes its input through its parameter 0.
    // From cable2 the search passes cable1 and ends at mod.
    mod->addConnectionTo (*cable1->getParameterFromIndex (0), 0);
    cable1->addConnectionTo (*cable2->getParameterFromIndex (0), 0);

    // A node that is not a cable counts as its own source, while a cable that nothing feeds has
    // none.
    EXPECT_EQ (findRealModulationSource (n->findNodeById ("gain")), n->findNodeById ("gain"));
    EXPECT_EQ (findRealModulationSource (cable2), mod);
    EXPECT_EQ (findRealModulationSource (n->findNodeById ("lonely")), nullptr);
    EXPECT_EQ (findRealModulationSource (nullptr), nullptr);
}

namespace
{
/** Keeps every value it is called with. */
struct RecordingTarget : public parameter::dynamic_base
{
    explicit RecordingTarget (ParameterRange r) { setRange (r); }
    // Calls the base class as well, so that getLastValue() follows; the tests compare it.
    void call (double v) noexcept override { values.push_back (v); dynamic_base::call (v); }
    std::vector<double> values;
};

/** How a block reaches a holder: inside a batch that the sender opens, or whole. */
enum class BlockSend { InBatch, Whole };
const BlockSend blockSends[] = { BlockSend::InBatch, BlockSend::Whole };

const char* nameOf (BlockSend how) { return how == BlockSend::Whole ? "whole" : "in a batch"; }

// sent[i] marks the samples that carry a value; the others are skipped. The share of the streamed
// target lands in stream at the same index, converted as a call would convert it, and the target
// itself is not called. The result is false if the holder refuses the block.
bool sendAsBlock (BlockSend how, parameter::dynamic_base& holder, const double* values, const uint8_t* sent, int numValues,
                  const parameter::dynamic_base* streamed, double* stream)
{
    if (how == BlockSend::Whole)
        return holder.sendWholeBlock (values, sent, numValues, streamed, stream);

    // endBatch() belongs to a beginBatch() that returned true; after a refusal there is nothing to
    // end.
    if (! holder.beginBatch())
        return false;

    holder.sendBlock (values, sent, numValues, streamed, stream);
    holder.endBatch();
    return true;
}

/** What a block sent is compared with: its values call by call in a batch. */
void callInABatch (parameter::dynamic_base& holder, const double* values, const uint8_t* sent, int numValues)
{
    // A fatal assertion leaves this helper but not its caller, so after a refused batch the test
    // goes on with a reference that got no values.
    ASSERT_TRUE (holder.beginBatch());

    for (int i = 0; i < numValues; ++i)
        if (sent[i] != 0)
            holder.callBatched (values[i]);

    holder.endBatch();
}
} // namespace

TEST (ChainBlocks, ABlockSendGivesEachTargetWhatItsCallsWouldAndStreamsOne)
{
    // Values come before some samples only; one target takes its share as a
    // stream, the others are called as they would be value by value.
    const double values[] = { 1.0, 2.5, 3.0, 7.25, 5.0, 9.0 };
    // Three samples carry a value: 1.0, 3.0 and 7.25. The rest must have no effect, which the last
    // value of 7.25 confirms. From the chain's 0 to 10 the target of 100 to 200 gets 110, 130 and
    // 172.5, and the inverted one of 0 to 10 gets 9, 7 and 2.75.
    const uint8_t sent[] = { 1, 0, 1, 1, 0, 0 };
    constexpr int numValues = 6;

    struct Set
    {
        juce::ReferenceCountedObjectPtr<RecordingTarget> scaled { new RecordingTarget ({ 100.0, 200.0 }) };
        juce::ReferenceCountedObjectPtr<RecordingTarget> unscaled { new RecordingTarget ({ 0.0, 1.0 }) };
        juce::ReferenceCountedObjectPtr<RecordingTarget> skewed { new RecordingTarget ({ 20.0, 20000.0, 0.0, 0.3 }) };
        juce::ReferenceCountedObjectPtr<RecordingTarget> streamed { new RecordingTarget ({ 0.0, 10.0, 0.0, 1.0, true }) };
        parameter::dynamic_base_holder holder;
        parameter::dynamic_base::Ptr chain;
        juce::ReferenceCountedObjectPtr<parameter::dynamic_base_holder> inner { new parameter::dynamic_base_holder() };

        /** 0: the streamed target alone; 1: beside a skewed one; 2: beside a scaled and an
            unscaled one; 3: beside a holder that passes to the skewed one. */
        explicit Set (int shape)
        {
            if (shape > 0)
            {
                auto* c = new parameter::dynamic_chain<true>();
                c->setRange ({ 0.0, 10.0 });

                if (shape == 1)
                {
                    c->addTarget (streamed, false);
                    c->addTarget (skewed, false);
                }
                else if (shape == 3)
                {
                    // This holder passes on to a target, so it has to receive each value of the
                    // block and not just the last.
                    inner->setParameter (nullptr, skewed);
                    c->addTarget (streamed, false);
                    c->addTarget (inner, false);
                }
                else
                {
                    c->addTarget (scaled, false);
                    c->addTarget (streamed, false);
                    // true marks the target as unscaled: it gets 1.0, 3.0 and 7.25 as they are.
                    c->addTarget (unscaled, true);
                }

                chain = c;
            }
            else
            {
                chain = streamed;
            }

            holder.setParameter (nullptr, chain);

            // The wiring may already have called the targets, so their records are emptied before
            // a test sends anything.
            for (auto* t : { scaled.get(), unscaled.get(), skewed.get(), streamed.get() })
                t->values.clear();
        }
    };

    for (auto how : blockSends)
    for (int shape : { 0, 1, 2, 3 })
    {
        Set block (shape), reference (shape);
        double stream[numValues] = {};

        ASSERT_TRUE (sendAsBlock (how, block.holder, values, sent, numValues, block.streamed.get(), stream));

        callInABatch (reference.holder, values, sent, numValues);

        const auto where = "shape " + std::to_string (shape) + ", sent " + nameOf (how);
        EXPECT_EQ (block.scaled->values, reference.scaled->values) << where;
        EXPECT_EQ (block.unscaled->values, reference.unscaled->values) << where;
        EXPECT_EQ (block.skewed->values, reference.skewed->values) << where;
        EXPECT_TRUE (block.streamed->values.empty()) << where;
        ASSERT_EQ (reference.streamed->values.size(), 3u) << where;

        int k = 0;

        for (int i = 0; i < numValues; ++i)
        {
            // k counts the samples that carry a value, as the reference recorded three values for
            // six samples.
            if (sent[i] != 0)
            {
                EXPECT_EQ (stream[i], reference.streamed->values[(size_t) k++]) << where << ", value " << i;
            }
        }

        // Although it was not called, the streamed target must end up with the last value that
        // calls would have left in it.
        EXPECT_EQ (block.streamed->getLastValue(), reference.streamed->getLastValue()) << where;
        EXPECT_EQ (block.holder.getLastValue(), 7.25) << where;
    }
}

namespace
{
// Copying the bytes is the well-defined way to read the bits. Comparing them is stricter than ==
// on doubles, which takes 0 and -0 as equal.
uint64_t bitsOf (double v)
{
    uint64_t b;
    std::memcpy (&b, &v, sizeof (b));
    return b;
}
} // namespace

TEST (ChainBlocks, StreamedValuesHaveTheBitsOfCallsForEveryRangePair)
{
    // Source ranges of the chain against ranges of the streamed target, among
    // them the inverted 0..1 of a compressor driving a multiplier.
    const ParameterRange sources[] = { { 0.0, 1.0 }, { 0.0, 1.0, 0.0, 1.0, true }, { -2.0, 6.0 }, { 0.0, 10.0, 0.0, 0.5 } };
    const ParameterRange targets[] = { { 0.0, 1.0 }, { 0.0, 1.0, 0.0, 1.0, true }, { 0.0, 10.0, 0.0, 1.0, true },
                                       { 2.0, 5.0 }, { 20.0, 20000.0, 0.0, 0.3 }, { 0.0, 8.0, 1.0 } };
    double values[21];
    uint8_t sent[21];

    for (int i = 0; i < 21; ++i)
    {
        // Runs from -0.1875 at i = 0 in steps of about 1/16 to just above 1 at i = 19, so both
        // ends of a 0 to 1 source are crossed. The tiny offset gives most values longer bit
        // patterns, in which a different order of arithmetic can show.
        values[i] = i == 20 ? 1.0 : (i - 3) * 0.0625 + 1.0e-9 * i; // a few below 0, 1 last
        sent[i] = 1;
    }

    int pair = 0;

    for (const auto& source : sources)
    {
        for (const auto& target : targets)
        {
            // Builds a chain of the streamed target and a holder without a target. Block and
            // reference each get their own, and the holder is returned so that its last value can
            // be compared at the end.
            auto make = [&] (juce::ReferenceCountedObjectPtr<RecordingTarget>& streamed, parameter::dynamic_base_holder& holder)
            {
                streamed = new RecordingTarget (target);
                juce::ReferenceCountedObjectPtr<parameter::dynamic_base_holder> meter (new parameter::dynamic_base_holder());
                auto* chain = new parameter::dynamic_chain<true>();
                chain->setRange (source);
                chain->addTarget (streamed, false);
                chain->addTarget (meter, false);
                holder.setParameter (nullptr, chain);
                streamed->values.clear();
                return meter;
            };

            for (auto how : blockSends)
            {
                juce::ReferenceCountedObjectPtr<RecordingTarget> streamed, reference;
                parameter::dynamic_base_holder blockHolder, callHolder;
                auto blockMeter = make (streamed, blockHolder);
                auto callMeter = make (reference, callHolder);

                double stream[21] = {};
                ASSERT_TRUE (sendAsBlock (how, blockHolder, values, sent, 21, streamed.get(), stream));

                // Plain calls this time, not a batch: the streamed values have to match this route
                // bit for bit as well.
                for (int i = 0; i < 21; ++i)
                    callHolder.call (values[i]);

                ASSERT_EQ (reference->values.size(), 21u);

                for (int i = 0; i < 21; ++i)
                    EXPECT_EQ (bitsOf (stream[i]), bitsOf (reference->values[(size_t) i])) << "pair " << pair << ", value " << i
                                                                                         << ", sent " << nameOf (how);

                EXPECT_EQ (bitsOf (blockMeter->getLastValue()), bitsOf (callMeter->getLastValue())) << "pair " << pair;
                EXPECT_EQ (bitsOf (streamed->getLastValue()), bitsOf (reference->getLastValue())) << "pair " << pair;
            }

            // Names the combination in a failure message: with six targets per source, pair 8 is
            // source 1 with target 2, both counted from 0.
            ++pair;
        }
    }
}

TEST (ChainBlocks, AMeterHolderGetsItsLastValueAndEveryValueOnceItHasATarget)
{
    // A compressor's shape: the streamed multiplier and the meter's holder. The
    // holder's target and the ranges change between blocks.
    const double values[] = { 0.1, 0.25, 0.5, 0.75, 0.3, 0.9, 0.05, 0.6 };
    const uint8_t sent[] = { 1, 1, 0, 1, 1, 1, 0, 1 };
    constexpr int numValues = 8;

    struct Set
    {
        juce::ReferenceCountedObjectPtr<RecordingTarget> streamed { new RecordingTarget ({ 0.0, 1.0, 0.0, 1.0, true }) };
        juce::ReferenceCountedObjectPtr<RecordingTarget> behindMeter { new RecordingTarget ({ -10.0, 10.0 }) };
        juce::ReferenceCountedObjectPtr<parameter::dynamic_base_holder> meter { new parameter::dynamic_base_holder() };
        juce::ReferenceCountedObjectPtr<parameter::dynamic_chain<true>> chain { new parameter::dynamic_chain<true>() };
        parameter::dynamic_base_holder holder;

        Set()
        {
            chain->addTarget (streamed, false);
            chain->addTarget (meter, false);
            holder.setParameter (nullptr, chain.get());
        }
    };

    using Edit = std::function<void (Set&)>;
    // The edits build on one another, so their order counts: the skewed range goes to the target
    // that the second row put behind the meter, and the last row takes that target away. Without a
    // target the meter needs its last value alone; with one it has to pass on each value. Whatever
    // is prepared for block sending must follow these changes.
    const std::pair<const char*, Edit> edits[] = {
        { "as built", [] (Set&) {} },
        { "a target behind the meter", [] (Set& s) { s.meter->setParameter (nullptr, s.behindMeter); } },
        { "a new source range", [] (Set& s) { s.chain->setRange ({ 0.0, 2.0 }); } },
        { "a new streamed range", [] (Set& s) { s.streamed->setRange ({ 0.0, 4.0, 0.0, 1.0, true }); } },
        { "a skewed target behind the meter", [] (Set& s) { s.behindMeter->setRange ({ 20.0, 200.0, 0.0, 0.3 }); } },
        { "the meter's target gone", [] (Set& s) { s.meter->setParameter (nullptr, nullptr); } },
    };

    for (auto how : blockSends)
    {
        // One pair of sets lives through the whole table, so state left by an earlier block meets
        // the next edit.
        Set block, reference;

        for (const auto& [editName, edit] : edits)
        {
            const auto name = std::string (editName) + ", sent " + nameOf (how);
            // The edits come before the records are cleared, because an edit may itself call a
            // target.
            edit (block);
            edit (reference);

            for (auto* s : { &block, &reference })
            {
                s->streamed->values.clear();
                s->behindMeter->values.clear();
            }

            double stream[numValues] = {};
            ASSERT_TRUE (sendAsBlock (how, block.holder, values, sent, numValues, block.streamed.get(), stream));

            callInABatch (reference.holder, values, sent, numValues);

            EXPECT_EQ (block.behindMeter->values, reference.behindMeter->values) << name;
            EXPECT_EQ (block.meter->getLastValue(), reference.meter->getLastValue()) << name;
            EXPECT_EQ (block.meter->getDisplayValue(), reference.meter->getDisplayValue()) << name;
            EXPECT_TRUE (block.streamed->values.empty()) << name;

            for (int i = 0, k = 0; i < numValues; ++i)
                if (sent[i] != 0)
                {
                    EXPECT_EQ (stream[i], reference.streamed->values[(size_t) k++]) << name << ", value " << i;
                }
        }
    }
}

TEST (ChainBlocks, AWholeBlockThatMeetsAHeldFlagLeavesWhatCallsWould)
{
    // A holder's flag held elsewhere (a swap on the editing thread) while a
    // block is sent whole; the reference gets the same values call by call.
    const double values[] = { 0.2, 0.4, 0.1, 0.8, 0.6 };
    const uint8_t sent[] = { 1, 1, 0, 1, 1 };
    constexpr int numValues = 5;

    struct Set
    {
        juce::ReferenceCountedObjectPtr<RecordingTarget> streamed { new RecordingTarget ({ 0.0, 1.0, 0.0, 1.0, true }) };
        juce::ReferenceCountedObjectPtr<RecordingTarget> behindMeter { new RecordingTarget ({ -10.0, 10.0 }) };
        juce::ReferenceCountedObjectPtr<parameter::dynamic_base_holder> meter { new parameter::dynamic_base_holder() };
        parameter::dynamic_base_holder holder;

        explicit Set (bool meterHasTarget)
        {
            auto* chain = new parameter::dynamic_chain<true>();
            chain->addTarget (streamed, false);
            chain->addTarget (meter, false);
            holder.setParameter (nullptr, chain);

            if (meterHasTarget)
                meter->setParameter (nullptr, behindMeter);

            streamed->values.clear();
            behindMeter->values.clear();
        }
    };

    struct Case
    {
        const char* name;
        bool meterHasTarget;
        bool holdMeter;   // else the outer holder's flag is held
    };

    const Case cases[] = {
        { "the meter's flag, no target behind it", false, true },
        { "the meter's flag, a target behind it", true, true },
        { "the sender's flag", true, false },
    };

    for (const auto& c : cases)
    {
        Set block (c.meterHasTarget), reference (c.meterHasTarget);
        double stream[numValues] = {};

        auto& blockHeld = c.holdMeter ? *block.meter : block.holder;
        auto& referenceHeld = c.holdMeter ? *reference.meter : reference.holder;
        // Taking the flag through beginBatch() on this same thread plays the part of the other
        // thread with fixed timing.
        ASSERT_TRUE (blockHeld.beginBatch());
        ASSERT_TRUE (referenceHeld.beginBatch());

        // A held meter does not stop the block, which is sent and gives true; a held outer holder
        // refuses it and gives false.
        EXPECT_EQ (block.holder.sendWholeBlock (values, sent, numValues, block.streamed.get(), stream), c.holdMeter) << c.name;

        // After a refusal the reference gets no values either, so the checks below then demand
        // that the refused block left nothing behind.
        for (int i = 0; i < numValues; ++i)
            if (sent[i] != 0 && c.holdMeter)
                reference.holder.call (values[i]);

        EXPECT_TRUE (block.behindMeter->values.empty()) << c.name << ": nothing passes a held flag";
        // Both flags are released before the comparison, so that anything a holder delivers late
        // on release has to match too.
        blockHeld.endBatch();
        referenceHeld.endBatch();

        EXPECT_EQ (block.behindMeter->values, reference.behindMeter->values) << c.name;
        EXPECT_EQ (block.meter->getLastValue(), reference.meter->getLastValue()) << c.name;
        EXPECT_EQ (block.streamed->values.size(), 0u) << c.name;

        for (int i = 0, k = 0; i < numValues; ++i)
            if (sent[i] != 0 && c.holdMeter)
            {
                EXPECT_EQ (stream[i], reference.streamed->values[(size_t) k++]) << c.name << ", value " << i;
            }
    }
}
