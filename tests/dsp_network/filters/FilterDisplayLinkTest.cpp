#include "dsp_network/filters/FilterNodes.h"
#include "tests/dsp_network/support/NodeHarness.h"

#include <gtest/gtest.h>

#include <thread>

using namespace scriptnode;
using namespace scriptnode::test;
using EventType = taiv::ComplexDataUIUpdaterBase::EventType;

namespace
{
/** A pooled updater that ticks only when the test says so. */
struct ManualUpdater : public taiv::PooledUIUpdater
{
    ManualUpdater() { suspendTimer (true); }
    void tick() { timerCallback(); }
};

struct CountingListener : public taiv::ComplexDataUIUpdaterBase::EventListener
{
    void onComplexDataEvent (EventType t, const juce::var& v) override
    {
        if (t == EventType::ContentEdit)
            ++contentEdits;
        else if (t == EventType::DisplayValue)
            lastDisplayValue = (double) v;
    }

    int contentEdits = 0;
    double lastDisplayValue = 0.0;
};

struct Other : public taiv::FilterDataObject::Broadcaster
{
};

taiv::FilterDataObject::Ptr makeObject (taiv::PooledUIUpdater* u)
{
    taiv::FilterDataObject::Ptr o (new taiv::FilterDataObject());
    o->setGlobalUIUpdater (u);
    return o;
}
} // namespace

TEST (FilterDisplayLinkTest, ANewNodeIsLinkedToItsEmbeddedObject)
{
    NodeHarness h ("filters.svf");
    auto* obj = h.object<filters::svf>();
    auto* embedded = h.embeddedData<taiv::FilterDataObject>();

    EXPECT_EQ (obj->getFilterData(), embedded);
    EXPECT_EQ (embedded->getNumEntries(), 1);
    EXPECT_EQ (embedded->getUpdater().getNumListeners(), 2); // the node and its slot
    EXPECT_EQ (embedded->getUpdater().getUpdater(), h.mc.getGlobalUIUpdater());

    h.mc.getGlobalUIUpdater()->timerCallback();
    EXPECT_EQ (embedded->getCoefficients (0), obj->getDisplayCoefficients());
}

TEST (FilterDisplayLinkTest, RelinkingMovesTheEntryAndTheListener)
{
    ManualUpdater u;
    auto a = makeObject (&u);
    auto b = makeObject (&u);
    Other first, last;

    NodeHarness h ("filters.svf");
    auto* obj = h.object<filters::svf>();
    obj->setFrequency (3000.0);

    a->addBroadcaster (&first);
    obj->attachFilterData (a.get());
    a->addBroadcaster (&last);
    a->setCoefficients (&last, { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f });
    ASSERT_EQ (a->getNumEntries(), 3);

    // The same object again: still one entry.
    obj->attachFilterData (a.get());
    EXPECT_EQ (a->getNumEntries(), 3);

    obj->attachFilterData (b.get());

    EXPECT_EQ (a->getNumEntries(), 2);
    EXPECT_EQ (a->getCoefficients (1), (taiv::FilterCoefficients { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f })) << "the last entry fills the gap";
    EXPECT_EQ (a->getUpdater().getNumListeners(), 0);

    EXPECT_EQ (b->getNumEntries(), 1);
    EXPECT_EQ (b->getCoefficients (0), obj->getDisplayCoefficients());
    EXPECT_EQ (b->getUpdater().getNumListeners(), 1);

    // Changes now reach B only.
    obj->setQ (4.0);
    EXPECT_EQ (a->getUpdater().getPendingEvent(), EventType::Idle);
    EXPECT_EQ (b->getUpdater().getPendingEvent(), EventType::ContentEdit);
    u.tick();
    EXPECT_EQ (b->getCoefficients (0), obj->getDisplayCoefficients());
}

TEST (FilterDisplayLinkTest, TenChangesBetweenTicksGiveOneEvent)
{
    ManualUpdater u;
    auto a = makeObject (&u);
    CountingListener listener;
    a->getUpdater().addEventListener (&listener);

    NodeHarness h ("filters.biquad");
    auto* obj = h.object<filters::biquad>();
    obj->attachFilterData (a.get());

    for (int i = 0; i < 10; ++i)
        obj->setFrequency (100.0 + 10.0 * i);

    u.tick();
    EXPECT_EQ (listener.contentEdits, 1);
    EXPECT_EQ (a->getCoefficients (0), obj->getDisplayCoefficients());

    u.tick();
    EXPECT_EQ (listener.contentEdits, 1);

    a->getUpdater().removeEventListener (&listener);
}

TEST (FilterDisplayLinkTest, PrepareSetsAndPostsTheRate)
{
    ManualUpdater u;
    NodeHarness h ("filters.one_pole");
    h.prepare (48000.0, 64, 2);
    auto* obj = h.object<filters::one_pole>();
    EXPECT_EQ (h.embeddedData<taiv::FilterDataObject>()->getSampleRate(), 48000.0);

    // Linked after prepare: the object takes the node's rate and posts it.
    auto c = makeObject (&u);
    CountingListener listener;
    c->getUpdater().addEventListener (&listener);
    ASSERT_EQ (c->getSampleRate(), -1.0);

    obj->attachFilterData (c.get());
    EXPECT_EQ (c->getSampleRate(), 48000.0);
    EXPECT_EQ (c->getUpdater().getPendingEvent(), EventType::DisplayValue);

    u.tick();
    EXPECT_EQ (listener.lastDisplayValue, 48000.0);

    // A second prepare at another rate moves the object along.
    h.prepare (96000.0, 64, 2);
    EXPECT_EQ (c->getSampleRate(), 96000.0);

    c->getUpdater().removeEventListener (&listener);
}

TEST (FilterDisplayLinkTest, ADestroyedNodeLeavesNoEntry)
{
    ManualUpdater u;
    auto a = makeObject (&u);

    {
        NodeHarness h ("filters.svf");
        h.object<filters::svf>()->attachFilterData (a.get());
        ASSERT_EQ (a->getNumEntries(), 1);
    }

    EXPECT_EQ (a->getNumEntries(), 0);
    EXPECT_EQ (a->getUpdater().getNumListeners(), 0);
}

TEST (FilterDisplayLinkTest, DisplayReadsMeetAudioThreadSetters)
{
    NodeHarness h ("filters.svf", true);
    h.prepare (44100.0, 64, 2);
    auto* obj = h.object<filters::svf_poly>();
    std::atomic<bool> done { false };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> b (2, 64);
        b.clear();
        ProcessBlockData d { const_cast<float**> (b.getArrayOfWritePointers()), nullptr, 64, 0, 2 };

        for (int i = 0; i < 2000; ++i)
        {
            obj->setFrequency (100.0 + (i % 100) * 50.0);
            obj->setQ (0.5 + (i % 7));
            obj->setMode (i % 5);
            obj->setGain (-6.0 + (i % 12));
            obj->setEnabled ((i % 13) != 0 ? 1.0 : 0.0);
            obj->process (d);
            float frame[2] = { 0.1f, -0.1f };
            obj->processFrame (frame, 2);
        }

        done = true;
    });

    int reads = 0;

    while (! done.load() || reads == 0)
    {
        for (auto c : obj->getDisplayCoefficients())
            EXPECT_TRUE (std::isfinite (c));

        obj->onComplexDataEvent (EventType::ContentEdit, 0);
        ++reads;
    }

    audio.join();
    EXPECT_GT (reads, 0);
}

TEST (FilterDisplayLinkTest, ASlotLinksOnlyFilterData)
{
    ManualUpdater u;
    auto a = makeObject (&u);
    NodeHarness h ("filters.svf");
    auto* obj = h.object<filters::svf>();
    auto* embedded = h.embeddedData<taiv::FilterDataObject>();

    obj->attachExternalData (a.get(), 0);
    EXPECT_EQ (obj->getFilterData(), a.get());
    EXPECT_EQ (embedded->getNumEntries(), 0);
    EXPECT_EQ (a->getNumEntries(), 1);

    // Another kind of data (or none) unlinks: no entry, no listener, nothing posted.
    struct OtherData : public taiv::ComplexDataUIBase
    {
        bool setFromString (const juce::String&) override { return true; }
        juce::String getAsString() const override { return {}; }
    };

    taiv::ComplexDataUIBase::Ptr other (new OtherData());
    obj->attachExternalData (other.get(), 0);
    EXPECT_EQ (obj->getFilterData(), nullptr);
    EXPECT_EQ (a->getNumEntries(), 0);
    EXPECT_EQ (a->getUpdater().getNumListeners(), 0);
    obj->setFrequency (300.0);
    EXPECT_EQ (a->getUpdater().getPendingEvent(), EventType::Idle);

    obj->attachExternalData (embedded, 0);
    EXPECT_EQ (embedded->getNumEntries(), 1);
}
