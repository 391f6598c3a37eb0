/*
 * Checks how a channel matrix maps sources to destinations and sends, when it tells its owner
 * about a change, and how it is stored in a value tree. A bare owner that counts callbacks shows
 * the matrix's own rules, while a gain master effect shows the stricter rule that two sources form
 * a stereo pair. Edits go through the matrix, and the results are read back both from it and from
 * the left and right channel fields of its owner. State tests feed hand-made or exported trees
 * into a restore and compare the connections that come out.
 */
#include "TestEffects.h"

#include "controller/MainController.h"

#include <gtest/gtest.h>

using namespace taiv;
using namespace taiv::test;

namespace
{
// Owner that only counts its callbacks. Calls made while the base class is being constructed can't
// reach these overrides, so the counters start at zero.
struct CountingRoutable : public RoutableProcessor
{
    void numSourceChannelsChanged() override { ++numSourceChanges; }
    void numDestinationChannelsChanged() override { ++numDestinationChanges; }
    void connectionChanged() override { ++numConnectionChanges; }

    int numSourceChanges = 0, numDestinationChanges = 0, numConnectionChanges = 0;
};

// Flattens the matrix to one entry per source channel: the index is the source, the value its
// destination, and -1 means unconnected.
juce::Array<int> connectionsOf (const RoutableProcessor::MatrixData& m)
{
    juce::Array<int> list;

    for (int i = 0; i < m.getNumSourceChannels(); ++i)
        list.add (m.getConnectionForSourceChannel (i));

    return list;
}
} // namespace

TEST (RoutingMatrix, DefaultMatrixExportsItsPropertiesInOrder)
{
    CountingRoutable r;
    const auto v = r.getMatrix().exportAsValueTree();

    ASSERT_TRUE (v.hasType ("RoutingMatrix"));
    // One channel count plus a connection and a send for each of the two sources: 1 + 2 * 2 = 5.
    // The number of destinations is not among them.
    ASSERT_EQ (v.getNumProperties(), 5);

    const char* names[] = { "NumSourceChannels", "Channel0", "Send0", "Channel1", "Send1" };
    const int values[] = { 2, 0, -1, 1, -1 };

    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (v.getPropertyName (i).toString(), juce::String (names[i]));
        EXPECT_EQ ((int) v.getProperty (v.getPropertyName (i)), values[i]);
    }

    EXPECT_EQ (r.leftSourceChannel, 0);
    EXPECT_EQ (r.rightSourceChannel, 1);
    EXPECT_EQ (r.leftDestinationChannel, 0);
    EXPECT_EQ (r.rightDestinationChannel, 1);
}

TEST (RoutingMatrix, ChannelCountsAreLimitedAndOnlyThePlainNotificationTellsTheOwner)
{
    // told is the expected number of calls to each of the two channel count callbacks.
    struct Case { int request; juce::NotificationType n; int expected; int told; };

    // Counts are held within 1 to 16, so 20 becomes 16 and 0 becomes 1. The sync and async
    // notifications change the count but leave the owner's count callbacks uncalled.
    const Case cases[] = {
        { 20, juce::sendNotification, 16, 1 },
        { 0, juce::sendNotification, 1, 1 },
        { 4, juce::sendNotificationSync, 4, 0 },
        { 3, juce::sendNotificationAsync, 3, 0 },
        { 5, juce::dontSendNotification, 5, 0 },
        { 2, juce::sendNotification, 2, 0 }, // unchanged: nothing happens
    };

    for (const auto& c : cases)
    {
        // A new owner for each case starts with 2 sources and 2 destinations, which makes the
        // request for 2 the one without a change.
        CountingRoutable r;
        const auto refreshesBefore = r.numConnectionChanges;
        r.getMatrix().setNumSourceChannels (c.request, c.n);
        r.getMatrix().setNumDestinationChannels (c.request, c.n);

        EXPECT_EQ (r.getMatrix().getNumSourceChannels(), c.expected) << c.request;
        EXPECT_EQ (r.getMatrix().getNumDestinationChannels(), c.expected) << c.request;
        EXPECT_EQ (r.numSourceChanges, c.told) << c.request;
        EXPECT_EQ (r.numDestinationChanges, c.told) << c.request;
        // Each of the two setters refreshes the connections once, even with dontSendNotification;
        // only an unchanged count skips it.
        EXPECT_EQ (r.numConnectionChanges - refreshesBefore, c.request == 2 ? 0 : 2) << c.request;
    }
}

TEST (RoutingMatrix, ConnectionEditsOutsideTheCountsAreRefused)
{
    struct Case { int source, destination; bool accepted; };
    // With two channels on both sides the valid indexes are 0 and 1. A destination of -1 is
    // refused too, so adding can't be used to disconnect.
    const Case cases[] = { { 0, 1, true }, { -1, 0, false }, { 0, -1, false }, { 2, 0, false }, { 0, 2, false }, { 1, 0, true } };

    for (const auto& c : cases)
    {
        CountingRoutable r;
        const auto before = r.numConnectionChanges;
        EXPECT_EQ (r.getMatrix().addConnection (c.source, c.destination), c.accepted);
        EXPECT_EQ (r.getMatrix().addSendConnection (c.source, c.destination), c.accepted);
        // An accepted row refreshes twice, once for the connection and once for the send; a
        // refused one must not refresh at all.
        EXPECT_EQ (r.numConnectionChanges - before, c.accepted ? 2 : 0);

        if (c.accepted)
        {
            EXPECT_EQ (r.getMatrix().getConnectionForSourceChannel (c.source), c.destination);
            EXPECT_EQ (r.getMatrix().getSendForSourceChannel (c.source), c.destination);
        }
    }
}

TEST (RoutingMatrix, StereoPairRulesOfMasterEffectsAsATableOfLayouts)
{
    struct Edit { bool add; int source, destination; };
    // The setup edits run first, then the one under test. left and right are the source channels
    // the effect should end up with.
    struct Case
    {
        const char* name;
        std::vector<Edit> setup;
        Edit edit;
        std::vector<int> expected;
        int left, right;
    };

    // Even and odd channels are the two sides of the pair. In the third row the setup turns { 0,
    // 1, -1, -1 } into { -1, -1, 0, 1 }; removing 3 to 1 leaves 2 to 0, and the missing odd side
    // returns as 1 to 1. Left is then 1 and right 2, because they follow the order of the sources
    // and not their destinations.
    const std::vector<Case> cases = {
        { "add replaces the old source of the same side", {}, { true, 2, 0 }, { -1, 1, 0, -1 }, 1, 2 },
        { "add of an odd source replaces source 1", {}, { true, 3, 3 }, { 0, -1, -1, 3 }, 0, 3 },
        { "removing one side of the last pair falls back to its default", { { true, 2, 0 }, { true, 3, 1 } }, { false, 3, 1 }, { -1, 1, 0, -1 }, 1, 2 },
        { "removing one side of the default pair keeps that side", {}, { false, 1, 1 }, { 0, 1, -1, -1 }, 0, 1 },
        { "re-adding within the pair keeps two connections", {}, { true, 0, 1 }, { 1, 1, -1, -1 }, 0, 1 },
    };

    MainController mc;

    for (const auto& c : cases)
    {
        GainMasterEffect fx (&mc, "fx");
        auto& m = fx.getMatrix();
        // Four channels leave room outside the default pair; the added ones start unconnected.
        m.setNumSourceChannels (4, juce::dontSendNotification);
        m.setNumDestinationChannels (4, juce::dontSendNotification);

        for (const auto& e : c.setup)
            ASSERT_TRUE (e.add ? m.addConnection (e.source, e.destination) : m.removeConnection (e.source, e.destination));

        // The edit has to report success even where the pair rule brings the removed connection
        // straight back.
        ASSERT_TRUE (c.edit.add ? m.addConnection (c.edit.source, c.edit.destination) : m.removeConnection (c.edit.source, c.edit.destination)) << c.name;

        EXPECT_EQ (connectionsOf (m), juce::Array<int> (c.expected.data(), (int) c.expected.size())) << c.name;
        EXPECT_EQ (fx.leftSourceChannel, c.left) << c.name;
        EXPECT_EQ (fx.rightSourceChannel, c.right) << c.name;
    }
}

TEST (RoutingMatrix, RestoreTakesStoredValuesButKeepsImpossibleChannelsUnconnected)
{
    MainController mc;

    {
        GainMasterEffect fx (&mc, "fx");
        juce::ValueTree v ("RoutingMatrix");
        // Channel0 and Channel1 are left out on purpose: a missing property means unconnected, not
        // the default connection.
        v.setProperty ("NumSourceChannels", 4, nullptr);
        v.setProperty ("Channel2", 0, nullptr);
        v.setProperty ("Channel3", 1, nullptr);
        fx.getMatrix().restoreFromValueTree (v);

        EXPECT_EQ (connectionsOf (fx.getMatrix()), juce::Array<int> ({ -1, -1, 0, 1 }));
        EXPECT_EQ (fx.leftSourceChannel, 2);
        EXPECT_EQ (fx.rightSourceChannel, 3);
    }

    {
        // Values outside the 16 channels any buffer can have, in both arrays.
        CountingRoutable r;
        juce::ValueTree v ("RoutingMatrix");
        v.setProperty ("NumSourceChannels", 3, nullptr);
        v.setProperty ("Channel0", 40, nullptr);
        v.setProperty ("Channel1", -7, nullptr);
        v.setProperty ("Channel2", 15, nullptr);
        v.setProperty ("Send0", 16, nullptr);
        v.setProperty ("Send1", 3, nullptr);
        r.getMatrix().restoreFromValueTree (v);

        // 40 and -7 are dropped, while 15 is kept as the highest possible channel, although this
        // matrix was never given that many destinations.
        EXPECT_EQ (connectionsOf (r.getMatrix()), juce::Array<int> ({ -1, -1, 15 }));
        EXPECT_EQ (r.getMatrix().getSendForSourceChannel (0), -1);
        EXPECT_EQ (r.getMatrix().getSendForSourceChannel (1), 3);
        // Send2 was not stored, so it reads as unconnected, like Send0 whose 16 is one too high.
        EXPECT_EQ (r.getMatrix().getSendForSourceChannel (2), -1);
        EXPECT_EQ (r.leftSourceChannel, 2);
        // Going from 2 to 3 sources during the restore tells the owner once.
        EXPECT_EQ (r.numSourceChanges, 1);
    }

    {
        // Another type is ignored; a restore without counts gives 2 sources.
        CountingRoutable r;
        // Differs from the default of 2, so a reset by the foreign tree would show.
        r.getMatrix().setNumSourceChannels (4, juce::dontSendNotification);
        r.getMatrix().restoreFromValueTree (juce::ValueTree ("Other"));
        EXPECT_EQ (r.getMatrix().getNumSourceChannels(), 4);

        r.getMatrix().restoreFromValueTree (juce::ValueTree ("RoutingMatrix"));
        EXPECT_EQ (r.getMatrix().getNumSourceChannels(), 2);
        EXPECT_EQ (connectionsOf (r.getMatrix()), juce::Array<int> ({ -1, -1 }));
    }
}

TEST (RoutingMatrix, MasterEffectStoresItsMatrixAsItsLastChild)
{
    MainController mc;
    GainMasterEffect fx (&mc, "fx");
    fx.getMatrix().setNumSourceChannels (4, juce::dontSendNotification);
    fx.getMatrix().setNumDestinationChannels (4, juce::dontSendNotification);
    // Takes the even side from source 0, which leaves 1 to 1 and 2 to 2.
    fx.getMatrix().addConnection (2, 2);

    const auto state = fx.exportAsValueTree();
    ASSERT_TRUE (state.getChild (state.getNumChildren() - 1).hasType ("RoutingMatrix"));

    GainMasterEffect restored (&mc, "fx");
    restored.restoreFromValueTree (state);
    EXPECT_EQ (connectionsOf (restored.getMatrix()), juce::Array<int> ({ -1, 1, 2, -1 }));
    EXPECT_EQ (restored.leftSourceChannel, 1);
    EXPECT_EQ (restored.rightSourceChannel, 2);

    // A state without the child leaves the matrix as it is.
    auto withoutMatrix = state.createCopy();
    withoutMatrix.removeChild (withoutMatrix.getChildWithName ("RoutingMatrix"), nullptr);
    restored.restoreFromValueTree (withoutMatrix);
    // Still 1 and not the default 0, so the matrix was not reset.
    EXPECT_EQ (restored.leftSourceChannel, 1);
}
