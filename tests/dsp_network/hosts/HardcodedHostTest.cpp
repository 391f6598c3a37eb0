/*
 * Tests the master and the polyphonic host for compiled networks, first with no network factory,
 * where a host can only keep its state, then with a test factory whose networks record what
 * reaches them. The probes open up the loaded network, so a test can drive the host and read the
 * counters on the other side. Changes of network are announced through a broadcaster on the
 * message thread, so messages have to be pumped before the log is read. The last two tests change
 * or lock networks on one thread while another makes the audio calls.
 */
#include "controller/MainController.h"
#include "core/events/TaivEventBuffer.h"
#include "data/MultiChannelAudioBuffer.h"
#include "data/SliderPackData.h"
#include "data/Table.h"
#include "dsp_network/hosts/HardcodedNetworkEffects.h"
#include "modules/ModuleCatalogue.h"
#include "modules/effects/SlotFX.h"
#include "tests/dsp_network/hosts/TestNetworkFactory.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <thread>
#include <tuple>

using namespace taiv;
using namespace taiv::test;

namespace
{
/** The hosts with a look at the network they hold. */
struct MasterProbe : public HardcodedMasterFX
{
    using HardcodedMasterFX::HardcodedMasterFX;

    // Null while no network is loaded. The cast is unchecked, so this may only be used with
    // networks from the test factory.
    RecordingNetwork<1>* net() const
    {
        auto* n = getNetwork();
        return n != nullptr ? static_cast<RecordingNetwork<1>*> (n->getObject()) : nullptr;
    }
};

struct PolyProbe : public HardcodedPolyphonicFX
{
    // The voice count has to agree with RecordingNetwork<256>, the type that net() casts to.
    PolyProbe (MainControllerBase* mc, const juce::String& id) : HardcodedPolyphonicFX (mc, id, 256) {}

    RecordingNetwork<256>* net() const
    {
        auto* n = getNetwork();
        return n != nullptr ? static_cast<RecordingNetwork<256>*> (n->getObject()) : nullptr;
    }
};

/** What a host's broadcaster delivered, in order. */
struct BroadcastLog
{
    // Passing false keeps attaching itself out of the log, so an entry stands for a change made
    // afterwards.
    void attach (HardcodedSwappableEffect& h)
    {
        h.effectUpdater.addListener (*this, [] (BroadcastLog& l, juce::String id, int layout, bool hasParameters)
                                     { l.received.push_back ({ id, layout, hasParameters }); }, false);
    }

    std::vector<std::tuple<juce::String, int, bool>> received;
    JUCE_DECLARE_WEAK_REFERENCEABLE (BroadcastLog)
};

// The event id is what ties a later note-off to its voice, so tests that send note-offs have to
// give each note its own.
TaivEvent hostNoteOn (int channel, int note, uint16_t eventId)
{
    TaivEvent e (TaivEvent::Type::NoteOn, (uint8_t) channel, (uint8_t) note, 100);
    e.setEventId (eventId);
    return e;
}

// No sample is 0, so a gain shows everywhere: channel 1, sample 10 is 0.02 + 0.01 = 0.03. Values
// can repeat between channels, though: channel 0 has 0.02 at sample 10, where channel 1 starts.
juce::AudioBuffer<float> hostRamp (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, 0.01f * (float) (c + 1) + 0.001f * (float) i);

    return b;
}
} // namespace

//==============================================================================
TEST (HardcodedHosts, IdentityOfBothHosts)
{
    MainController mc;
    HardcodedMasterFX master (&mc, "m");
    HardcodedPolyphonicFX poly (&mc, "p", 16);

    struct Row
    {
        Processor* p;
        const char* type;
        const char* name;
        const char* description;
    };

    // The master host has the spaced form as its type and the joined one as its name; the
    // polyphonic host has them the other way round. Saved states and the module catalogue use the
    // type, so the exact spelling matters.
    for (const auto& r : { Row { &master, "Hardcoded Master FX", "HardcodedMasterFX", "A master effect wrapper around a compiled DSP network" },
                           Row { &poly, "HardcodedPolyphonicFX", "Hardcoded Polyphonic FX", "A polyphonic hardcoded FX." } })
    {
        EXPECT_EQ (r.p->getType().toString(), r.type);
        EXPECT_EQ (r.p->getName(), r.name);
        EXPECT_EQ (r.p->getDescription(), r.description);
        EXPECT_EQ (r.p->getNumChildProcessors(), 0);
        EXPECT_EQ (r.p->getNumInternalChains(), 0);
        // With no network there are no attributes, and reading any index gives 0 instead of
        // failing.
        EXPECT_EQ (r.p->getAttribute (16), 0.0f);
        EXPECT_EQ (r.p->getNumAttributes(), 0);
    }

    EXPECT_EQ (master.getMatrix().getNumAllowedConnections(), 16);
    EXPECT_EQ (poly.getMatrix().getNumAllowedConnections(), 16);

    for (HardcodedSwappableEffect* h : { (HardcodedSwappableEffect*) &master, (HardcodedSwappableEffect*) &poly })
    {
        EXPECT_EQ (h->getCurrentEffectId(), "No network");
        EXPECT_TRUE (h->getModuleList().isEmpty());
        EXPECT_EQ (h->getNumChannelsInList(), 2);
        EXPECT_EQ (h->getChannelInList (0), 0);
        EXPECT_EQ (h->getChannelInList (1), 1);
        // The list already names channels 0 and 1, but without a network there is nothing to
        // match.
        EXPECT_FALSE (h->channelCountMatches());
        EXPECT_FALSE (h->hasHardcodedTail());
        EXPECT_EQ (h->getParameterProperties().size(), 0);
    }

    EXPECT_FALSE (master.isPolyphonicHost());
    EXPECT_TRUE (poly.isPolyphonicHost());
    EXPECT_EQ (poly.getNumActiveVoices(), 0);
    EXPECT_EQ (poly.getPolyHandler().getVoiceResetter(), &poly);
}

TEST (HardcodedHosts, WithoutFactoryAnyOtherIdLeavesNoNetworkAndSaysSoLater)
{
    MainController mc;
    HardcodedMasterFX master (&mc, "m");
    HardcodedPolyphonicFX poly (&mc, "p", 16);

    for (HardcodedSwappableEffect* h : { (HardcodedSwappableEffect*) &master, (HardcodedSwappableEffect*) &poly })
    {
        BroadcastLog log;
        log.attach (*h);

        // A fresh host already has this id, so the call succeeds as a request for the current
        // effect and announces nothing.
        EXPECT_TRUE (h->setEffect ("No network", true));
        pumpMessages();
        EXPECT_TRUE (log.received.empty());

        // An id that cannot be loaded leaves the empty string as the current id, not "No network".
        EXPECT_FALSE (h->setEffect ("gain", true));
        EXPECT_EQ (h->getCurrentEffectId(), "");
        EXPECT_TRUE (log.received.empty()); // delivered on the message thread, not at once
        pumpMessages();
        ASSERT_EQ (log.received.size(), 1u);
        EXPECT_EQ (log.received[0], std::make_tuple (juce::String(), 1, false));

        // The empty id is now the current one.
        EXPECT_TRUE (h->setEffect ("", true));
        // The log ends with this round of the loop while the host lives on, so it is taken off the
        // broadcaster first.
        h->effectUpdater.removeListener (log);
    }
}

TEST (HardcodedHosts, WithoutFactoryRestoreThenExportGivesTheSameTree)
{
    MainController mc;
    HardcodedMasterFX master (&mc, "m");
    HardcodedPolyphonicFX poly (&mc, "p", 16);

    juce::ValueTree state ("Processor");
    state.setProperty ("Type", "Hardcoded Master FX", nullptr);
    state.setProperty ("ID", "m", nullptr);
    state.setProperty ("Network", "someCompiledNetwork", nullptr);
    state.setProperty ("Gain", 0.25, nullptr);
    juce::ValueTree tables ("Tables");
    tables.appendChild (juce::ValueTree ("Table").setProperty ("EmbeddedData", "abc", nullptr), nullptr);
    state.appendChild (tables, nullptr);
    state.appendChild (juce::ValueTree ("Whatever").setProperty ("x", 1, nullptr), nullptr);

    for (Processor* p : { (Processor*) &master, (Processor*) &poly })
    {
        // Both hosts get the same tree, although its Type names the master host. As the network
        // cannot be loaded, the export has to give back everything, including the child and the
        // properties that the host cannot interpret. Otherwise, saving a project without the
        // factory would lose the settings.
        p->restoreFromValueTree (state);
        EXPECT_TRUE (p->exportAsValueTree().isEquivalentTo (state)) << p->getType().toString();
        // The stored Gain of 0.25 is kept in the tree only; it does not become an attribute
        // without a network to define it.
        EXPECT_EQ (p->getAttribute (0), 0.0f);
    }

    // Without a restored state the hosts write their own.
    HardcodedMasterFX fresh (&mc, "f");
    const auto own = fresh.exportAsValueTree();
    EXPECT_EQ (own["Network"].toString(), "No network");
    EXPECT_TRUE (own.getChildWithName ("RoutingMatrix").isValid());
}

TEST (HardcodedHosts, CatalogueBuildsBothOnceRegisteredAndTheSlotHoldsTheMasterHost)
{
    // This one call supplies the create functions for both host types, though it belongs to the
    // master host. It has to come before the entries are looked up and used.
    HardcodedMasterFX::registerModuleCreators();
    MainController mc;

    for (auto* type : { "Hardcoded Master FX", "HardcodedPolyphonicFX" })
    {
        const auto* e = ModuleCatalogue::findEntry (type);
        ASSERT_NE (e, nullptr);
        ASSERT_NE (e->create, nullptr) << type;

        ModuleCatalogue::CreationContext c;
        c.mainController = &mc;
        c.id = "fx";
        c.numVoices = 8;
        std::unique_ptr<Processor> p (e->create (c));
        EXPECT_EQ (p->getType().toString(), type);
        EXPECT_NE (dynamic_cast<HotswappableProcessor*> (p.get()), nullptr);
    }

    {
        SlotFX slot (&mc, "slot");
        EXPECT_TRUE (slot.setEffect ("Hardcoded Master FX", true));
        EXPECT_NE (dynamic_cast<HardcodedMasterFX*> (slot.getCurrentEffect()), nullptr);
        // The slot takes the master host but turns the polyphonic one down, even though both can
        // be hot-swapped.
        EXPECT_FALSE (slot.setEffect ("HardcodedPolyphonicFX", true));
    }

    // Delivers what the slot change left in the queue while the controller still exists.
    pumpMessages();
}

//==============================================================================
TEST (HardcodedHostsWithFactory, LoadingMakesTheParametersTheAttributes)
{
    // Declared first and so destroyed last: the hosts let go of their networks before the factory
    // that made them goes away.
    ScopedTestNetworkFactory factory;
    MainController mc;
    MasterProbe host (&mc, "m");
    host.prepareToPlay (44100.0, 256);
    BroadcastLog log;
    log.attach (host);

    EXPECT_EQ (host.getModuleList(), juce::StringArray ({ "stereo", "quad", "mono", "twoTables", "allData", "broken" }));
    ASSERT_TRUE (host.setEffect ("stereo", true));
    EXPECT_EQ (host.getCurrentEffectId(), "stereo");
    ASSERT_NE (host.net(), nullptr);

    ASSERT_EQ (host.getNumAttributes(), 2);
    EXPECT_EQ (host.getAttributeId (0).toString(), "Value");
    EXPECT_EQ (host.getAttributeId (1).toString(), "Offset");
    EXPECT_EQ (host.getAttribute (0), 1.0f);
    EXPECT_EQ (host.getAttribute (1), 0.0f);
    EXPECT_TRUE (host.channelCountMatches());
    EXPECT_TRUE (host.hasTail());

    // Prepared before it went in, with the module's values and its voice handler.
    EXPECT_EQ (host.net()->lastSpecs.sampleRate, 44100.0);
    EXPECT_EQ (host.net()->lastSpecs.blockSize, 256);
    EXPECT_EQ (host.net()->lastSpecs.numChannels, 2);
    EXPECT_EQ (host.net()->lastSpecs.voiceIndex, &host.getPolyHandler());

    host.setAttribute (1, 0.5f, juce::dontSendNotification);
    EXPECT_EQ (host.getAttribute (1), 0.5f);
    EXPECT_EQ (host.net()->offset.load(), 0.5f);

    const auto props = host.getParameterProperties();
    ASSERT_EQ (props.size(), 2);
    EXPECT_EQ (props[1]["text"].toString(), "Offset");
    EXPECT_EQ ((double) props[1]["min"], -1.0);
    EXPECT_EQ ((double) props[1]["max"], 1.0);
    EXPECT_EQ ((double) props[1]["stepSize"], 0.25);
    // In a juce::NormalisableRange the proportion p lies at start + length * p^(1 / skew). Half
    // way with skew 0.5 is 0.5^2 = 0.25, so the middle is -1 + 2 * 0.25 = -0.5.
    EXPECT_NEAR ((double) props[1]["middlePosition"], -1.0 + 2.0 * 0.25, 1.0e-9); // skew 0.5
    EXPECT_EQ ((double) props[1]["defaultValue"], 0.0);
    EXPECT_EQ ((double) props[0]["middlePosition"], 0.5);

    pumpMessages();
    ASSERT_FALSE (log.received.empty());
    // The layout flag is 0 here because this network needs no data objects, so none had to be
    // made.
    EXPECT_EQ (log.received.back(), std::make_tuple (juce::String ("stereo"), 0, true));

    // The same id again changes nothing.
    const auto prepares = host.net()->numPrepares;
    EXPECT_TRUE (host.setEffect ("stereo", true));
    EXPECT_EQ (host.net()->numPrepares, prepares);

    // An unknown id still removes the network that was loaded; the live node count shows that it
    // was really deleted.
    EXPECT_FALSE (host.setEffect ("nope", true));
    EXPECT_EQ (host.net(), nullptr);
    EXPECT_EQ (TestNetworkFactory::numLiveNodes().load(), 0);
    // The attribute ids stay as they were.
    EXPECT_EQ (host.getNumAttributes(), 2);
    host.effectUpdater.removeListener (log);
}

TEST (HardcodedHostsWithFactory, AListedNetworkThatFailsToSetUpLeavesNoNetwork)
{
    ScopedTestNetworkFactory factory;
    MainController mc;
    MasterProbe host (&mc, "m");
    BroadcastLog log;
    log.attach (host);

    // Loaded first so that the failure below has tables, attributes and a changed value it could
    // damage.
    ASSERT_TRUE (host.setEffect ("twoTables", true));
    host.setAttribute (1, 0.75f, juce::dontSendNotification);
    pumpMessages();
    // Clears the messages of the successful load, so the single entry expected later can only come
    // from the failed one.
    log.received.clear();

    // This id is in the module list, so unlike an unknown one it gets as far as being created. The
    // half-built network must be deleted again, and the old one does not come back.
    EXPECT_FALSE (host.setEffect ("broken", true));
    EXPECT_EQ (host.getCurrentEffectId(), "");
    EXPECT_EQ (host.net(), nullptr);
    EXPECT_EQ (TestNetworkFactory::numLiveNodes().load(), 0);

    // Data and attributes untouched.
    EXPECT_EQ (host.getNumDataObjects (snex::ExternalData::DataType::Table), 2);
    EXPECT_EQ (host.getNumAttributes(), 2);
    // There is no network to ask any more, so the value comes from what the host itself has
    // stored.
    EXPECT_EQ (host.getAttribute (1), 0.75f);

    pumpMessages();
    ASSERT_EQ (log.received.size(), 1u);
    EXPECT_EQ (log.received[0], std::make_tuple (juce::String(), 1, false));
    host.effectUpdater.removeListener (log);
}

TEST (HardcodedHostsWithFactory, DataObjectsAreMadeLinkedAndOnlyEverGrow)
{
    ScopedTestNetworkFactory factory;
    MainController mc;
    MasterProbe host (&mc, "m");
    BroadcastLog log;
    log.attach (host);
    using DT = snex::ExternalData::DataType;

    // A module that already holds three tables.
    for (int i = 0; i < 3; ++i)
        ASSERT_NE (host.getTable (i), nullptr);

    ASSERT_TRUE (host.setEffect ("twoTables", true));
    // The network needs two tables and the host has three: the spare one stays and no new one is
    // added.
    EXPECT_EQ (host.getNumDataObjects (DT::Table), 3);
    // One update for each of the two linked tables; the third belongs to no slot of this network.
    EXPECT_EQ (host.net()->numDataUpdates, 2);

    // A change of a linked table reaches the network again.
    const auto before = host.net()->numDataUpdates;
    // Sent synchronously, so the network has been told before the next line reads its counter.
    host.getTable (1)->getUpdater().sendEvent (ComplexDataUIUpdaterBase::EventType::ContentEdit, 0, juce::sendNotificationSync, true);
    EXPECT_EQ (host.net()->numDataUpdates, before + 1);
    EXPECT_EQ (host.net()->lastDataIndex, 1);

    ASSERT_TRUE (host.setEffect ("allData", true));
    EXPECT_EQ (host.getNumDataObjects (DT::Table), 3);
    EXPECT_EQ (host.getNumDataObjects (DT::SliderPack), 1);
    EXPECT_EQ (host.getNumDataObjects (DT::AudioFile), 1);
    EXPECT_EQ (host.getNumDataObjects (DT::DisplayBuffer), 1);
    EXPECT_EQ (host.getNumDataObjects (DT::Filter), 0); // never counted
    // Asking for filter data makes it on demand like the other kinds, yet the count above stays at
    // 0.
    EXPECT_NE (host.getFilterData (0), nullptr);

    ASSERT_TRUE (host.setEffect ("stereo", true));
    // The stereo network uses no slider pack, but the one made for the network before it is kept
    // for later.
    EXPECT_EQ (host.getNumDataObjects (DT::SliderPack), 1);

    // Loading allData again: the filter slot alone sets the layout flag once more.
    ASSERT_TRUE (host.setEffect ("allData", true));
    pumpMessages();

    std::vector<int> layoutFlags;

    for (auto& r : log.received)
        layoutFlags.push_back (std::get<1> (r));

    EXPECT_EQ (layoutFlags.back(), 1);
    host.effectUpdater.removeListener (log);
}

TEST (HardcodedHostsWithFactory, StateHoldsTheNetworkItsParametersAndItsData)
{
    ScopedTestNetworkFactory factory;
    MainController mc;
    MasterProbe a (&mc, "a");
    ASSERT_TRUE (a.setEffect ("allData", true));
    a.setAttribute (0, 0.5f, juce::dontSendNotification);
    a.setAttribute (1, -0.25f, juce::dontSendNotification);
    // Four sliders with the third at 0.75 make a content that a restored pack can be recognised
    // by.
    a.getSliderPack (0)->setNumSliders (4);
    a.getSliderPack (0)->setValue (2, 0.75f, juce::dontSendNotification);

    const auto state = a.exportAsValueTree();
    EXPECT_EQ (state["Network"].toString(), "allData");
    EXPECT_EQ ((double) state["Value"], 0.5);
    EXPECT_EQ ((double) state["Offset"], -0.25);

    // Each kind of data that is saved gets one child under its plural name, with one entry per
    // object and the content in EmbeddedData. Display buffers are not saved, as checked below.
    for (auto* name : { "Tables", "SliderPacks", "AudioFiles" })
    {
        const auto plural = state.getChildWithName (name);
        ASSERT_EQ (plural.getNumChildren(), 1) << name;
        EXPECT_TRUE (plural.getChild (0).hasProperty ("EmbeddedData")) << name;
    }

    const auto audioFile = state.getChildWithName ("AudioFiles").getChild (0);
    EXPECT_EQ (audioFile.getType().toString(), "AudioFile");
    EXPECT_TRUE (audioFile.hasProperty ("MinValue"));
    EXPECT_TRUE (audioFile.hasProperty ("MaxValue"));
    EXPECT_FALSE (state.getChildWithName ("DisplayBuffers").isValid());

    MasterProbe b (&mc, "b");
    b.restoreFromValueTree (state);
    EXPECT_EQ (b.getCurrentEffectId(), "allData");
    EXPECT_EQ (b.getAttribute (0), 0.5f);
    EXPECT_EQ (b.getAttribute (1), -0.25f);
    // Read from the network itself: a restore that only filled the host's stored values would pass
    // the attribute checks above and still sound wrong.
    EXPECT_EQ (b.net()->offset.load(), -0.25f);
    EXPECT_EQ (b.getSliderPack (0)->getNumSliders(), 4);
    EXPECT_EQ (b.getSliderPack (0)->getValue (2), 0.75f);
    // The two states may differ in the module id alone. The id is changed on a copy, because a
    // ValueTree is a shared handle and setting it directly would alter the original state too.
    EXPECT_TRUE (b.exportAsValueTree().isEquivalentTo (state.createCopy().setProperty ("ID", "b", nullptr)));

    // A network without stored data kinds adds no child; missing parameters take their defaults.
    juce::ValueTree plain ("Processor");
    plain.setProperty ("Network", "stereo", nullptr);
    b.restoreFromValueTree (plain);
    // The host held 0.5 from the state before, so 1 shows that a parameter missing from the state
    // is set to its default and not left as it was.
    EXPECT_EQ (b.getAttribute (0), 1.0f);
    const auto plainState = b.exportAsValueTree();
    EXPECT_FALSE (plainState.getChildWithName ("Tables").isValid());
    EXPECT_FALSE (plainState.getChildWithName ("SliderPacks").isValid());
}

TEST (HardcodedHostsWithFactory, SwapExchangesLikeHostsOnly)
{
    ScopedTestNetworkFactory factory;
    MainController mc;
    MasterProbe a (&mc, "a"), b (&mc, "b");
    PolyProbe p (&mc, "p");

    ASSERT_TRUE (a.setEffect ("twoTables", true));
    a.setAttribute (1, 0.5f, juce::dontSendNotification);
    ASSERT_TRUE (b.setEffect ("quad", true));
    // Raw pointers, to prove that the swap moves the network and the table themselves and does not
    // make copies.
    auto* aNet = a.net();
    auto* aTable = a.getTable (0);

    // A host of the other kind and a null pointer are both refused, and a refusal leaves the
    // network where it was.
    EXPECT_FALSE (a.swap (&p));
    EXPECT_FALSE (a.swap (nullptr));
    EXPECT_EQ (a.net(), aNet);

    BroadcastLog logA, logB;
    logA.attach (a);
    logB.attach (b);

    ASSERT_TRUE (a.swap (&b));
    EXPECT_EQ (a.getCurrentEffectId(), "quad");
    EXPECT_EQ (b.getCurrentEffectId(), "twoTables");
    EXPECT_EQ (b.net(), aNet);
    EXPECT_EQ (b.getTable (0), aTable);
    EXPECT_EQ (b.getNumDataObjects (snex::ExternalData::DataType::Table), 2);
    // A swap exchanges the data objects whole, so here a host can end up with fewer than before: b
    // had none, and a is left with none.
    EXPECT_EQ (a.getNumDataObjects (snex::ExternalData::DataType::Table), 0);
    EXPECT_EQ (b.getAttribute (1), 0.5f);
    // Attribute values travel with their network: the 0.5 went to b, and a now shows the default
    // of the network it received.
    EXPECT_EQ (a.getAttribute (1), 0.0f);

    // The channel lists stay: a four-channel network in a stereo host does not fit.
    EXPECT_FALSE (a.channelCountMatches());
    EXPECT_TRUE (b.channelCountMatches());

    pumpMessages();
    ASSERT_FALSE (logA.received.empty());
    // Both hosts report a changed layout after a swap, even the one whose new network has no data
    // objects.
    EXPECT_EQ (logA.received.back(), std::make_tuple (juce::String ("quad"), 1, true));
    EXPECT_EQ (logB.received.back(), std::make_tuple (juce::String ("twoTables"), 1, true));
    a.effectUpdater.removeListener (logA);
    b.effectUpdater.removeListener (logB);
}

//==============================================================================
TEST (HardcodedHostsWithFactory, MasterHostProcessesTheChannelsItsMatrixNames)
{
    ScopedTestNetworkFactory factory;
    MainController mc;
    MasterProbe host (&mc, "m");
    auto& m = host.getMatrix();
    m.setNumSourceChannels (4);
    m.setNumDestinationChannels (4);
    // Channels 0 and 1 are connected from the start, so these two connections bring the list to
    // the four channels that the network expects.
    m.addConnection (2, 2);
    m.addConnection (3, 3);
    host.prepareToPlay (44100.0, 64);

    ASSERT_EQ (host.getNumChannelsInList(), 4);
    ASSERT_TRUE (host.setEffect ("quad", true));
    ASSERT_TRUE (host.channelCountMatches());
    host.setAttribute (0, 0.5f, juce::dontSendNotification);
    host.setBypassed (true); // no ramp on this road: the bypass ramp is the stereo road's

    // Two channels more than the matrix names: 4 and 5 must come back untouched, while 0 to 3 are
    // halved.
    auto b = hostRamp (6, 64);
    const auto original = b;
    host.setBypassed (false);
    host.renderWholeBuffer (b);

    for (int c = 0; c < 6; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (b.getSample (c, i), c < 4 ? original.getSample (c, i) * 0.5f : original.getSample (c, i)) << c << " " << i;

    EXPECT_EQ (host.net()->lastNumChannels, 4);

    // A stereo list with a mono network leaves the buffer alone.
    MasterProbe mono (&mc, "mono");
    mono.prepareToPlay (44100.0, 64);
    ASSERT_TRUE (mono.setEffect ("mono", true));
    EXPECT_FALSE (mono.channelCountMatches());
    auto s = hostRamp (2, 64);
    const auto stereoOriginal = s;
    mono.renderWholeBuffer (s);

    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (s.getSample (0, i), stereoOriginal.getSample (0, i));
}

TEST (HardcodedHostsWithFactory, MasterHostOnTheStereoRoadGetsTheBlocksEvents)
{
    ScopedTestNetworkFactory factory;
    MainController mc;
    MasterProbe host (&mc, "m");
    host.prepareToPlay (44100.0, 64);
    ASSERT_TRUE (host.setEffect ("stereo", true));
    host.setAttribute (0, 0.25f, juce::dontSendNotification);

    TaivEventBuffer events;
    events.addEvent (hostNoteOn (1, 60, 1));
    events.addEvent (hostNoteOn (1, 62, 2));
    // The host goes on using this buffer in later blocks until another is set, so it has to be
    // taken away again before events goes out of scope.
    host.setEventBuffer (&events);

    auto b = hostRamp (2, 64);
    const auto original = b;
    host.renderWholeBuffer (b);
    EXPECT_EQ (b.getSample (1, 10), original.getSample (1, 10) * 0.25f);
    EXPECT_EQ (host.net()->numEventsInBlocks, 2);

    host.setEventBuffer (nullptr);
    host.applyEffect (b, 0, 64);
    // Still 2: with no event buffer the block runs without events and does not see the old ones
    // again.
    EXPECT_EQ (host.net()->numEventsInBlocks, 2);

    // Allocation-free, with events and without.
    host.setEventBuffer (&events);
    // Started only after the buffers and events exist, as making them uses the heap.
    ScopedAllocationCounter counter;

    // Covers the three ways into the processing, one of them with a part of the block only: 32
    // samples from sample 16.
    for (int i = 0; i < 8; ++i)
    {
        host.renderWholeBuffer (b);
        host.applyEffect (b, 16, 32);
        host.processData (b, &events, 0, 64);
    }

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
    host.setEventBuffer (nullptr);
}

//==============================================================================
TEST (HardcodedHostsWithFactory, VoiceListFollowsStartsAndResets)
{
    ScopedTestNetworkFactory factory;
    MainController mc;
    PolyProbe host (&mc, "p");
    host.prepareToPlay (44100.0, 64);

    // Without a network nothing is recorded.
    host.startVoice (1, hostNoteOn (1, 60, 1));
    EXPECT_EQ (host.getNumActiveVoices(), 0);

    ASSERT_TRUE (host.setEffect ("stereo", true));

    for (int v : { 3, 5, 7 })
        host.startVoice (v, hostNoteOn (1, 60 + v, (uint16_t) (100 + v)));

    EXPECT_EQ (host.getNumActiveVoices(), 3);
    EXPECT_EQ (host.net()->lastResetVoice, 7);
    // Starting a voice makes it the current one for the length of the call only. Afterwards both
    // indices are back at -1, so later calls are not taken for that voice.
    EXPECT_EQ (host.getVoiceBeingStarted(), -1);
    EXPECT_EQ (host.getPolyHandler().getVoiceIndex(), -1);

    // The last record moves into the gap: the list 3, 5, 7 becomes 7, 5. Removal needs no
    // shifting, but the order of the voices is not kept.
    host.reset (3);
    ASSERT_EQ (host.getNumActiveVoices(), 2);
    EXPECT_EQ (host.getVoiceBlock().getRecord (0).voiceIndex, 7);
    EXPECT_EQ (host.getVoiceBlock().getRecord (1).voiceIndex, 5);

    host.reset (42); // not in the list
    EXPECT_EQ (host.getNumActiveVoices(), 2);

    host.onVoiceReset (false, 7);
    EXPECT_EQ (host.getNumActiveVoices(), 1);
    // With true every voice is dropped and the index is ignored: voice 0 was never started, yet
    // the remaining voice 5 goes.
    host.onVoiceReset (true, 0);
    EXPECT_EQ (host.getNumActiveVoices(), 0);

    for (int i = 0; i < 256; ++i)
        host.startVoice (i, hostNoteOn (1, 60, (uint16_t) i));

    // The list takes at most 255 records, so of 256 voices started the last one is not listed.
    EXPECT_EQ (host.getNumActiveVoices(), 255);
}

TEST (HardcodedHostsWithFactory, EventsReachTheVoicesTheyBelongTo)
{
    ScopedTestNetworkFactory factory;
    MainController mc;
    PolyProbe host (&mc, "p");
    host.prepareToPlay (44100.0, 64);
    ASSERT_TRUE (host.setEffect ("stereo", true));
    // Good for the whole test only because no other network is loaded further down.
    auto* net = host.net();

    // Gives each event recorded from this position on, with the voice that was current when it
    // arrived; -1 means that none was.
    auto eventsSince = [net] (int start)
    {
        std::vector<std::pair<TaivEvent::Type, int>> list;

        for (int i = start; i < net->numEvents.load(); ++i)
            list.push_back ({ net->events[i].type, net->events[i].voiceIndex });

        return list;
    };

    using T = TaivEvent::Type;
    using List = std::vector<std::pair<T, int>>;

    // A pitch bend with no voice reaches the network once, with no voice set.
    auto start = net->numEvents.load();
    TaivEvent bend (T::PitchBend, 1, 0, 0);
    host.handleEvent (bend);
    EXPECT_EQ (eventsSince (start), (List { { T::PitchBend, -1 } }));

    // Voice 2 plays on channel 1 with event id 10, voice 4 on channel 2 with id 11. Each case
    // below is decided by these two pairs.
    host.startVoice (2, hostNoteOn (1, 60, 10));
    host.startVoice (4, hostNoteOn (2, 62, 11));
    // The note-on reached the network at the start, in voice 2's and 4's slot.
    EXPECT_EQ (eventsSince (start + 1), (List { { T::NoteOn, 2 }, { T::NoteOn, 4 } }));

    struct Case
    {
        const char* name;
        TaivEvent event;
        List expected;
    };

    // Note and channel are the same for each note-off made here and match voice 2's note, so the
    // id alone decides: 10 finds the voice and 99 finds none.
    auto noteOff = [] (uint16_t id)
    {
        TaivEvent e (T::NoteOff, 1, 60, 0);
        e.setEventId (id);
        return e;
    };

    // Pitch bend, aftertouch and controller 74 go to the voices on their own channel. Controller 1
    // goes to every voice, even from channel 3, where none is playing. Note-ons are skipped
    // because the network already gets them when the voice starts.
    const Case cases[] = {
        { "note-off of voice 2's note", noteOff (10), { { T::NoteOff, 2 } } },
        { "note-off of no voice", noteOff (99), {} },
        { "note-on is ignored", hostNoteOn (1, 70, 12), {} },
        { "pitch bend on channel 2", TaivEvent (T::PitchBend, 2, 0, 0), { { T::PitchBend, 4 } } },
        { "aftertouch on channel 1", TaivEvent (T::Aftertouch, 1, 60, 5), { { T::Aftertouch, 2 } } },
        { "controller 74 on channel 2", TaivEvent (T::Controller, 2, 74, 5), { { T::Controller, 4 } } },
        { "controller 1 reaches every voice", TaivEvent (T::Controller, 3, 1, 5), { { T::Controller, 2 }, { T::Controller, 4 } } },
    };

    for (const auto& c : cases)
    {
        const auto before = net->numEvents.load();
        auto e = c.event;
        host.handleEvent (e);
        EXPECT_EQ (eventsSince (before), c.expected) << c.name;
        // A voice index left behind would tie whatever comes next to that single voice.
        EXPECT_EQ (host.getPolyHandler().getVoiceIndex(), -1);
    }

    // Audio-thread calls never touch the heap.
    juce::AudioBuffer<float> voice (2, 64);
    voice.clear();
    ScopedAllocationCounter counter;
    host.startVoice (6, hostNoteOn (1, 64, 20));
    auto cc = TaivEvent (T::Controller, 1, 1, 3);
    host.handleEvent (cc);
    host.applyEffect (6, voice, 0, 64);
    host.reset (6);
    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}

TEST (HardcodedHostsWithFactory, AVoiceRingsOnWhileListedAndTheNetworkHasATail)
{
    ScopedTestNetworkFactory factory;
    MainController mc;
    PolyProbe host (&mc, "p");
    host.prepareToPlay (44100.0, 64);

    juce::AudioBuffer<float> voice (2, 64);
    // The input stays silent, so a voice that rings on cannot owe this to its signal level: it has
    // to be listed, and its network has to fit the channels and have a tail.
    voice.clear();

    // No network: not sounding.
    host.applyEffect (1, voice, 0, 64);
    EXPECT_FALSE (host.isTailing());

    ASSERT_TRUE (host.setEffect ("stereo", true));
    EXPECT_TRUE (host.hasTail());
    host.startVoice (1, hostNoteOn (1, 60, 1));
    host.renderVoice (1, voice, 0, 64);
    EXPECT_TRUE (host.isTailing());
    EXPECT_EQ (host.net()->lastNumChannels, 2);

    host.applyEffect (2, voice, 0, 64); // a voice the network does not list
    EXPECT_FALSE (host.isTailing());

    host.onVoiceReset (false, 1);
    host.applyEffect (1, voice, 0, 64);
    EXPECT_FALSE (host.isTailing());

    ASSERT_TRUE (host.setEffect ("quad", true));
    EXPECT_FALSE (host.hasTail());
    host.startVoice (1, hostNoteOn (1, 60, 1));
    host.applyEffect (1, voice, 0, 64); // four channels of network, two in the list
    EXPECT_FALSE (host.isTailing());
}

//==============================================================================
TEST (HardcodedHostsWithFactory, NetworksChangeWhileBlocksAndVoicesRender)
{
    ScopedTestNetworkFactory factory;
    MainController mc;
    MasterProbe a (&mc, "a"), b (&mc, "b");
    PolyProbe p (&mc, "p"), q (&mc, "q");

    for (Processor* x : { (Processor*) &a, (Processor*) &b, (Processor*) &p, (Processor*) &q })
        x->prepareToPlay (44100.0, 64);

    std::atomic<bool> stop { false };

    // Plays the part of the audio thread, while the main thread loads and swaps networks below.
    std::thread audio ([&]
    {
        auto buffer = hostRamp (2, 64);
        TaivEventBuffer events;
        events.addEvent (hostNoteOn (1, 60, 1));
        TaivEvent cc (TaivEvent::Type::Controller, 1, 1, 2);
        int voice = 0;

        while (! stop.load())
        {
            a.setEventBuffer (&events);
            a.renderWholeBuffer (buffer);
            b.applyEffect (buffer, 0, 64);
            p.startVoice (voice, hostNoteOn (1, 60, (uint16_t) voice));
            p.handleEvent (cc);
            p.renderVoice (voice, buffer, 0, 64);
            q.applyEffect (voice, buffer, 0, 64);
            p.reset (voice);
            // Eight voices in rotation, each started, played and reset within one round.
            voice = (voice + 1) % 8;
            // The same buffer goes through the hosts again in the next round, so it is silenced
            // here to keep offsets from piling up.
            buffer.applyGain (0.0f);
        }

        // The events live on this thread's stack, so the host has to forget them before the thread
        // ends.
        a.setEventBuffer (nullptr);
    });

    // The last id is unknown, so now and then a host runs with no network. The offsets in the loop
    // give a, p and q different ids in each round.
    const char* ids[] = { "stereo", "quad", "twoTables", "allData", "nope" };

    for (int i = 0; i < 300; ++i)
    {
        a.setEffect (ids[i % 5], true);
        p.setEffect (ids[(i + 2) % 5], true);
        q.setEffect (ids[(i + 1) % 5], true);
        // "Offset" is an atomic of the test network; the mul node's own "Value"
        // is a plain float that its parameter callback writes.
        a.setAttribute (1, 0.25f, juce::dontSendNotification);

        // The host b never loads anything itself, so swaps are its only source of networks. The
        // two kinds of hosts swap at different intervals, which mixes swaps and loads in changing
        // order.
        if (i % 3 == 0)
            a.swap (&b);

        if (i % 4 == 0)
            p.swap (&q);
    }

    stop = true;
    audio.join();
    pumpMessages();
    // There is no value to compare, since the order of the two threads is open. The test passes by
    // getting here without a crash, a hang or a report from the thread sanitizer.
    SUCCEED();
}

TEST (HardcodedHostsWithFactory, AudioThreadCallsLeaveTheNetworkAloneWhileASwapHoldsIt)
{
    ScopedTestNetworkFactory factory;
    MainController mc;
    PolyProbe poly (&mc, "p");
    MasterProbe master (&mc, "m");

    for (Processor* p : { (Processor*) &poly, (Processor*) &master })
        p->prepareToPlay (44100.0, 64);

    ASSERT_TRUE (poly.setEffect ("stereo", true));
    ASSERT_TRUE (master.setEffect ("stereo", true));
    poly.startVoice (1, hostNoteOn (1, 60, 1));
    master.setAttribute (0, 0.5f, juce::dontSendNotification);

    const auto eventsBefore = poly.net()->numEvents.load();
    const auto blocksBefore = master.net()->numBlocks;

    // Goes to 1 once the writer holds both locks and to 2 when it may let go.
    std::atomic<int> stage { 0 };

    // Another thread in the middle of a network change.
    std::thread writer ([&]
    {
        // Taken on a thread of its own, so the calls below meet a lock held by somebody else. No
        // ASSERT may stand between the start of this thread and its join: returning early would
        // leave it waiting for ever.
        ReadWriteSpinLock::ScopedWriteLock a (poly.getNetworkLock());
        ReadWriteSpinLock::ScopedWriteLock b (master.getNetworkLock());
        stage = 1;

        while (stage.load() != 2)
            std::this_thread::yield();
    });

    while (stage.load() != 1)
        std::this_thread::yield();

    TaivEvent cc (TaivEvent::Type::Controller, 1, 1, 5);
    // These calls have to return without the lock instead of waiting for it. The writer lets go
    // only after they are done, so a call that waited would hang the test.
    poly.handleEvent (cc);
    poly.startVoice (2, hostNoteOn (1, 62, 2));

    auto b = hostRamp (2, 64);
    const auto original = b;
    master.renderWholeBuffer (b);

    stage = 2;
    writer.join();

    EXPECT_EQ (poly.net()->numEvents.load(), eventsBefore);
    // The start of voice 2 was dropped and is not made up for later, so only voice 1 is listed.
    EXPECT_EQ (poly.getNumActiveVoices(), 1);
    EXPECT_EQ (master.net()->numBlocks, blocksBefore);
    // With a value of 0.5 the network would have halved this sample; unchanged, it shows that the
    // block was passed through.
    EXPECT_EQ (b.getSample (0, 5), original.getSample (0, 5));

    // Once free, the same calls reach it.
    poly.handleEvent (cc);
    // Controller 1 goes to every listed voice, and voice 1 is the only one, so exactly one event
    // is added.
    EXPECT_EQ (poly.net()->numEvents.load(), eventsBefore + 1);
}
