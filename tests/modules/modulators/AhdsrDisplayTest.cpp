/*
 * Checks how an AhdsrEnvelope shows itself on screen: its nine values in a one-channel ring
 * buffer, the running position of a voice, and the path drawn from the values. The fixture drives
 * the module block by block with a clock set by hand, so that positions come out as predictable
 * numbers. Attribute changes wait in the buffer's updater until they are delivered, and
 * transformReadBuffer brings the values into the display copy that createPath draws. The path
 * tests use a stand-alone buffer with no module behind it.
 */
#include "controller/MainController.h"
#include "dsp/envelope/AhdsrRingBufferProperties.h"
#include "modules/modulators/AhdsrEnvelope.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace taiv;
using namespace taiv::test;
using Model = scriptnode::envelope::pimpl::ahdsr_base;
using Properties = Model::AhdsrRingBufferProperties;
using EventType = ComplexDataUIUpdaterBase::EventType;

namespace
{
constexpr double displayTestRate = 44100.0;
constexpr int displayTestBlock = 512;
const double blockSeconds = displayTestBlock / displayTestRate;

struct EventLog : public ComplexDataUIUpdaterBase::EventListener
{
    void onComplexDataEvent (EventType t, const juce::var& v) override { events.add ({ t, v }); }

    juce::Array<std::pair<EventType, juce::var>> events;
};

struct AhdsrDisplayTest : public ::testing::Test
{
    void SetUp() override
    {
        env = std::make_unique<AhdsrEnvelope> (&mc, "env", 4, Modulation::GainMode);
        env->prepareToPlay (displayTestRate, displayTestBlock);
    }

    // The module goes first, while the controller it was built with still exists, and the message
    // queue is pumped after it.
    void TearDown() override
    {
        env.reset();
        pumpMessages();
    }

    SimpleRingBuffer& buffer() { return *env->getDisplayRingBuffer(); }

    void start (int voice)
    {
        env->setLastStartedVoice (voice);
        env->startVoice (voice);
    }

    /** One block of the voice at block number k (the clock stands at its end);
        the posted position, or NaN when none was posted. */
    float block (int voice, int k)
    {
        // The clock stands still during the block, so a phase that begins anywhere inside block k
        // is stamped with the block's end, k * 11.61 ms.
        mc.getAudioRoad().uptime = k * blockSeconds;
        auto& u = buffer().getUpdater();
        // Positions start at -1 for idle, so finding -99 unchanged afterwards means that nothing
        // was posted. The NaN returned then fails a comparison with any expected position.
        u.setLastDisplayValue (-99.0f);

        env->setOutputBuffer (out.data(), (int) out.size());
        env->setCurrentVoice (voice);
        env->calculateBlock (0, displayTestBlock);
        env->setCurrentVoice (-1);

        const auto v = u.getLastDisplayValue();
        return v == -99.0f ? std::numeric_limits<float>::quiet_NaN() : v;
    }

    MainController mc;
    std::unique_ptr<AhdsrEnvelope> env;
    std::array<float, 4096> out {};
};

/** The end point of every element: sub-path starts, lines and curves. */
juce::Array<juce::Point<float>> endPoints (const juce::Path& p)
{
    juce::Array<juce::Point<float>> points;
    juce::Path::Iterator it (p);

    while (it.next())
    {
        switch (it.elementType)
        {
            case juce::Path::Iterator::startNewSubPath:
            case juce::Path::Iterator::lineTo: points.add ({ it.x1, it.y1 }); break;
            case juce::Path::Iterator::quadraticTo: points.add ({ it.x2, it.y2 }); break;
            case juce::Path::Iterator::cubicTo: points.add ({ it.x3, it.y3 }); break;
            default: break;
        }
    }

    return points;
}
} // namespace

TEST_F (AhdsrDisplayTest, TheModuleWritesANineValueBuffer)
{
    ASSERT_NE (env->getDisplayRingBuffer(), nullptr);
    EXPECT_EQ (env->getNumDataObjects (snex::ExternalData::DataType::DisplayBuffer), 1);
    EXPECT_EQ (env->getDisplayBuffer (0), env->getDisplayRingBuffer());
    EXPECT_EQ (buffer().getNumChannels(), 1);
    EXPECT_EQ (buffer().getBufferLength(), 9);
    EXPECT_TRUE (buffer().isCurrentWriter (env.get()));

    auto po = buffer().getPropertyObject();
    ASSERT_NE (dynamic_cast<Properties*> (po.get()), nullptr);
    EXPECT_EQ (po->getClassIndex(), 2002);

    // The first seven attribute values in the store, all nine in the model.
    const float firstSeven[] = { 20.0f, 0.0f, 10.0f, 300.0f, 0.0f, 20.0f, 0.0f };

    for (int i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ (buffer().getWriteBuffer().getSample (0, i), firstSeven[i]) << i;

    // Attack is attribute 2, after the two of the base, so display value i belongs to attribute i
    // + 2.
    for (int i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ (env->Model::displayValues[i], env->getAttribute (AhdsrEnvelope::Attack + i)) << i;
}

TEST_F (AhdsrDisplayTest, TheSizeStaysAtNineByOneWhateverIsAsked)
{
    struct Row
    {
        const char* property;
        int requested;
    };

    const Row rows[] = { { "BufferLength", 512 }, { "BufferLength", 0 }, { "BufferLength", 65536 },
                         { "NumChannels", 2 }, { "NumChannels", 0 } };

    for (const auto& r : rows)
    {
        buffer().getPropertyObject()->setProperty (r.property, r.requested);
        EXPECT_EQ (buffer().getBufferLength(), 9) << r.property << " " << r.requested;
        EXPECT_EQ (buffer().getNumChannels(), 1) << r.property << " " << r.requested;
    }

    buffer().resizeBuffer (2, 1024);
    EXPECT_EQ (buffer().getBufferLength(), 9);
    EXPECT_EQ (buffer().getNumChannels(), 1);
}

TEST_F (AhdsrDisplayTest, AChangeFromTheInterfaceNotifiesTheGraph)
{
    EventLog log;
    // Delivers what the setup left pending before the log joins, so that the log sees just the
    // changes made below.
    buffer().getUpdater().deliverPendingEvent();
    buffer().getUpdater().addEventListener (&log);

    struct Row
    {
        int attribute;
        float value;
        int eventValue;
    };

    // The event carries the display index, the attribute less two: Sustain is attribute 6 and
    // arrives as 4. EcoMode's 0 is shown as passed, although getAttribute goes on answering 1 for
    // it.
    const Row rows[] = { { AhdsrEnvelope::Sustain, -6.0f, 4 }, { AhdsrEnvelope::Attack, 150.0f, 0 },
                         { AhdsrEnvelope::Release, 800.0f, 5 }, { AhdsrEnvelope::EcoMode, 0.0f, 8 } };

    for (const auto& r : rows)
    {
        log.events.clear();
        env->setAttribute (r.attribute, r.value, juce::dontSendNotification);
        EXPECT_EQ (buffer().getUpdater().getPendingEvent(), EventType::ContentEdit);

        buffer().getUpdater().deliverPendingEvent();
        // The hub follows every content event with the current display value.
        ASSERT_EQ (log.events.size(), 2) << r.attribute;
        EXPECT_EQ (log.events[1].first, EventType::DisplayValue);
        EXPECT_EQ (log.events[0].first, EventType::ContentEdit);
        EXPECT_EQ ((int) log.events[0].second, r.eventValue);
        EXPECT_FLOAT_EQ (env->Model::displayValues[r.eventValue], r.value);
    }

    // The base's two attributes are no display values.
    log.events.clear();
    env->setAttribute (AhdsrEnvelope::Monophonic, 0.0f, juce::dontSendNotification);
    buffer().getUpdater().deliverPendingEvent();
    EXPECT_TRUE (log.events.isEmpty());

    // The display copy reads the values back.
    auto& copy = buffer().getReadBuffer();
    buffer().getPropertyObject()->transformReadBuffer (copy);
    EXPECT_FLOAT_EQ (copy.getSample (0, 4), -6.0f);
    EXPECT_FLOAT_EQ (copy.getSample (0, 0), 150.0f);
    EXPECT_FALSE (copy.hasBeenCleared());

    // The log ends with the test body, before TearDown takes the module apart, so it has to leave
    // the updater here.
    buffer().getUpdater().removeEventListener (&log);
}

TEST_F (AhdsrDisplayTest, TheIntervalFollowsRateAndBlockSize)
{
    struct Row
    {
        double rate;
        int blockSize;
        int interval;
    };

    // The first row has blocks of 11.6 ms, so 3 of them span 34.8 ms; 6 blocks of 5.33 ms span 32
    // ms and 50 of 0.67 ms span 33.3 ms. A block of 92.9 ms is longer than that already and still
    // gives 1, the smallest interval. A block size of 0 gives 50 and no division by zero.
    const Row rows[] = { { 44100.0, 512, 3 }, { 48000.0, 256, 6 }, { 44100.0, 4096, 1 }, { 96000.0, 64, 50 }, { 44100.0, 0, 50 } };

    for (const auto& r : rows)
    {
        env->prepareToPlay (r.rate, r.blockSize);
        EXPECT_EQ (env->getDisplayInterval(), r.interval) << r.rate << " " << r.blockSize;
    }
}

TEST_F (AhdsrDisplayTest, PositionsArePostedEveryThirdBlockAndSkipShortPhases)
{
    // Attack 20 ms and hold 10 ms end within the first three blocks: the first
    // position shown is already the start of the decay.
    env->setAttribute (AhdsrEnvelope::Sustain, -12.0f, juce::dontSendNotification);
    // The sustain of -12 dB matters: at the attack level the decay would end at once and the voice
    // would not be found in DECAY.
    start (0);
    EXPECT_TRUE (std::isnan (block (0, 1)));
    EXPECT_TRUE (std::isnan (block (0, 2)));
    // The decay begins at 30 ms, inside block 3, which runs from 23.2 to 34.8 ms. The phase start
    // and the position are taken from the same clock value, so exactly 2.0 comes out.
    EXPECT_FLOAT_EQ (block (0, 3), 2.0f);
    EXPECT_EQ (env->getVoiceState (0)->state, Model::DECAY);

    const auto decayTime = (double) env->getVoiceState (0)->voiceDecayTime;
    EXPECT_TRUE (std::isnan (block (0, 4)));
    EXPECT_TRUE (std::isnan (block (0, 5)));
    // Three blocks later 34.8 ms of the decay have passed; with a decay time of 300 ms that is
    // 2.116.
    EXPECT_NEAR (block (0, 6), 2.0 + 3.0 * blockSeconds * 1000.0 / decayTime, 1.0e-5);

    // A voice that is not the last started one posts nothing.
    start (1);
    env->setLastStartedVoice (1);

    // Six blocks cover two posting intervals, so a position from voice 0 could not slip between
    // the checks.
    for (int k = 7; k < 13; ++k)
        EXPECT_TRUE (std::isnan (block (0, k))) << k;
}

TEST_F (AhdsrDisplayTest, SustainReleaseAndIdlePositions)
{
    env->setAttribute (AhdsrEnvelope::Attack, 0.0f, juce::dontSendNotification);
    env->setAttribute (AhdsrEnvelope::Hold, 0.0f, juce::dontSendNotification);
    env->setAttribute (AhdsrEnvelope::Decay, 1.0f, juce::dontSendNotification);
    env->setAttribute (AhdsrEnvelope::Sustain, -6.0f, juce::dontSendNotification);
    env->setAttribute (AhdsrEnvelope::Release, 200.0f, juce::dontSendNotification);

    start (0);
    int k = 1;

    for (; k < 3; ++k)
        block (0, k);

    EXPECT_FLOAT_EQ (block (0, k++), 3.0f);

    env->stopVoice (0);
    block (0, k++);
    block (0, k++);
    const auto releaseTime = (double) env->getVoiceState (0)->voiceReleaseTime;
    // The release began at the end of the first of these blocks.
    EXPECT_NEAR (block (0, k++), 5.0 + 2.0 * blockSeconds * 1000.0 / releaseTime, 1.0e-5);

    // Idle after the release: -1.
    for (int i = 0; i < 60 && env->getVoiceState (0)->state != Model::IDLE; ++i)
        block (0, k++);

    // The loop above gives up after 60 blocks, about 697 ms, so a voice that never goes idle fails
    // here instead of hanging the test.
    ASSERT_EQ (env->getVoiceState (0)->state, Model::IDLE);
    float last = 0.0f;

    // Three blocks are one posting interval, so one of them must carry a position; last starts at
    // 0 so that posting nothing fails too.
    for (int i = 0; i < 3; ++i)
        if (const auto v = block (0, k++); ! std::isnan (v))
            last = v;

    EXPECT_FLOAT_EQ (last, -1.0f);
}

TEST_F (AhdsrDisplayTest, PositionArithmeticPerPhase)
{
    // The state is built by hand and never rendered, so phase, times and clock can be chosen
    // freely. The whole part of a position names the phase, and the fraction is the elapsed time
    // over the phase's length.
    AhdsrEnvelope::AhdsrEnvelopeState s (0, env.get());
    s.voiceAttackTime = 100.0f;
    s.voiceDecayTime = 400.0f;
    s.voiceReleaseTime = 0.0f;

    struct Row
    {
        int state;
        double now;
        float expected;
    };

    // The phase start time is 0 after construction; hold is 10 ms.
    const Row rows[] = { { Model::ATTACK, 0.05, 0.5f },  { Model::RETRIGGER, 0.05, 4.5f }, { Model::HOLD, 0.005, 1.5f },
                         { Model::DECAY, 0.2, 2.5f },    { Model::SUSTAIN, 9.0, 3.0f },    { Model::RELEASE, 1.0, 5.0f },
                         { Model::IDLE, 1.0, -1.0f },    { Model::ATTACK, 0.3, 3.0f } };

    // 0.05 s of a 100 ms attack is 0.5, and RETRIGGER measures the same attack time from 4. The
    // last row shows that the fraction is not limited to 1: 0.3 s are three attack times, hence
    // 3.0. The release time of 0 adds nothing to 5.0.
    for (const auto& r : rows)
    {
        s.state = r.state;
        EXPECT_NEAR (env->getDisplayPosition (s, r.now), r.expected, 1.0e-5f) << r.state << " " << r.now;
    }

    s.voiceAttackTime = 0.0f;
    s.state = Model::ATTACK;
    EXPECT_FLOAT_EQ (env->getDisplayPosition (s, 0.5), 0.0f);
}

TEST_F (AhdsrDisplayTest, PostingPositionsAllocatesNothing)
{
    start (0);
    block (0, 1);

    ScopedAllocationCounter counter;

    // These 38 blocks hold about a dozen posted positions; the voice start and the first block
    // stay outside the count.
    for (int k = 2; k < 40; ++k)
        block (0, k);

    EXPECT_EQ (counter.getNumHeapCalls(), 0u);
}

TEST_F (AhdsrDisplayTest, AttributeChangesWhilePositionsPost)
{
    // The display side only: the envelope's own fields are plain values by design.
    start (0);
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        std::array<float, 512> local {};

        // The second condition makes sure that one block is rendered even if the loop below
        // finishes before this thread gets going.
        while (! stop.load() || blocks.load() < 1)
        {
            env->setOutputBuffer (local.data(), (int) local.size());
            env->setCurrentVoice (0);
            env->calculateBlock (0, 512);
            env->setCurrentVoice (-1);
            ++blocks;
        }
    });

    auto& copy = buffer().getReadBuffer();

    for (int i = 0; i < 200; ++i)
    {
        // Goes past setAttribute, which would also write the envelope's plain fields while the
        // other thread reads them.
        env->displayAttributeChanged (AhdsrEnvelope::Sustain, (float) -(i % 40));
        env->displayAttributeChanged (AhdsrEnvelope::Attack, (float) (i % 7) * 10.0f);
        buffer().getUpdater().deliverPendingEvent();
        buffer().getPropertyObject()->transformReadBuffer (copy);
    }

    stop = true;
    audio.join();
    EXPECT_GT (blocks.load(), 0);
    // The last round has i = 199 and ends with a delivery and a copy, so model and copy both hold
    // -39.
    EXPECT_FLOAT_EQ (env->Model::displayValues[4], -(float) (199 % 40));
    EXPECT_FLOAT_EQ (copy.getSample (0, 4), -(float) (199 % 40));
}

//==============================================================================
namespace
{
/** A property object on a stand-alone buffer whose display copy holds the values. */
juce::Path ahdsrPath (std::array<float, 9> values, float w, float h)
{
    SimpleRingBuffer::Ptr rb (new SimpleRingBuffer());
    rb->setPropertyObject (new Properties (nullptr));
    // EXPECT and not ASSERT, which returns without a value and does not compile in a function that
    // returns a path.
    EXPECT_EQ (rb->getBufferLength(), 9);

    for (int i = 0; i < 9; ++i)
        rb->getReadBuffer().setSample (0, i, values[i]);

    return rb->getPropertyObject()->createPath ({ 0, 9 }, { 0.0f, 1.0f }, { 0.0f, 0.0f, w, h });
}
} // namespace

TEST (AhdsrRingBufferPath, SegmentEndsFollowTheValues)
{
    const float w = 206.0f, h = 106.0f; // unit 40, inner height 100

    // attack ms, attack dB, hold, decay, sustain dB, release, curve
    auto points = endPoints (ahdsrPath ({ 0.0f, 0.0f, 0.0f, 300.0f, -100.0f, 20.0f, 0.5f, 0.0f, 0.0f }, w, h));
    // Index 2 is the end of the attack, 3 of the hold, 4 of the decay, 5 of the sustain and 6 of
    // the release.
    ASSERT_EQ (points.size(), 7);
    EXPECT_EQ (points[0], juce::Point<float> (3.0f, 3.0f));
    EXPECT_EQ (points[1], juce::Point<float> (3.0f, h - 3.0f));
    EXPECT_FLOAT_EQ (points[2].x, 3.0f) << "attack 0 ends at the margin";
    EXPECT_FLOAT_EQ (points[2].y, 3.0f) << "0 dB peaks at the top";

    points = endPoints (ahdsrPath ({ 20000.0f, 0.0f, 0.0f, 300.0f, -100.0f, 20.0f, 0.5f, 0.0f, 0.0f }, w, h));
    EXPECT_FLOAT_EQ (points[2].x, 43.0f) << "20 s is one unit";

    // Sustain above the attack level: the peak is at the sustain level and the decay is flat.
    points = endPoints (ahdsrPath ({ 100.0f, -40.0f, 50.0f, 300.0f, -6.0f, 20.0f, 0.5f, 0.0f, 0.0f }, w, h));
    // -6 dB is 0.06 of the 100 dB range and 0.06 ^ 0.4 is about 0.325, so the level lies near y =
    // 35.5. The attack level of -40 dB would lie lower, near 72.3.
    const auto sustainY = 100.0f * std::pow (0.06f, 0.4f) + 3.0f;
    EXPECT_NEAR (points[2].y, sustainY, 1.0e-3f);
    EXPECT_NEAR (points[3].y, sustainY, 1.0e-3f);
    EXPECT_NEAR (points[4].y, sustainY, 1.0e-3f);

    // A very long decay ends where the sustain begins.
    points = endPoints (ahdsrPath ({ 20000.0f, 0.0f, 20000.0f, 30000.0f, -12.0f, 20.0f, 0.5f, 0.0f, 0.0f }, w, h));
    // The decay may reach no further than 0.8 * 200 = 160, and the sustain segment shrinks to
    // nothing there.
    EXPECT_FLOAT_EQ (points[4].x, 0.8f * (w - 6.0f));
    EXPECT_FLOAT_EQ (points[5].x, 0.8f * (w - 6.0f));
    EXPECT_FLOAT_EQ (points[6].y, h - 3.0f);
    // Lengths grow with the fifth root of the time: 20 ms of 20 s is 0.001, whose root is about
    // 0.251, so the release is still 10 wide and ends near 170.
    EXPECT_NEAR (points[6].x, 0.8f * (w - 6.0f) + std::pow (20.0f / 20000.0f, 0.2f) * 40.0f, 1.0e-3f);
}

TEST (AhdsrRingBufferPath, NoPathWithoutNineValuesAndNoCopyWithoutModel)
{
    SimpleRingBuffer::Ptr rb (new SimpleRingBuffer());
    Properties::Ptr po (new Properties (nullptr));
    EXPECT_TRUE (po->createPath ({ 0, 9 }, { 0.0f, 1.0f }, { 0.0f, 0.0f, 100.0f, 50.0f }).isEmpty()) << "no buffer";

    rb->setPropertyObject (po.get());
    // Five samples are too few for nine values, so the path has to stay empty and not read past
    // the end.
    rb->getReadBuffer().setSize (1, 5);
    EXPECT_TRUE (po->createPath ({ 0, 9 }, { 0.0f, 1.0f }, { 0.0f, 0.0f, 100.0f, 50.0f }).isEmpty());

    juce::AudioBuffer<float> copy (1, 9);
    // clear() sets a flag that write access drops, so the flag still standing shows that the copy
    // was not written.
    copy.clear();
    po->transformReadBuffer (copy);
    EXPECT_TRUE (copy.hasBeenCleared()) << "no model: the copy is left alone";
}

TEST_F (AhdsrDisplayTest, TheCopyKeepsItsLastValuesOnceTheModuleIsGone)
{
    auto rb = SimpleRingBuffer::Ptr (env->getDisplayRingBuffer());
    auto po = rb->getPropertyObject();
    env->setAttribute (AhdsrEnvelope::Attack, 77.0f, juce::dontSendNotification);
    po->transformReadBuffer (rb->getReadBuffer());
    EXPECT_FLOAT_EQ (rb->getReadBuffer().getSample (0, 0), 77.0f);

    env.reset();
    // 5 replaces the 77 copied before, so a transform that still wrote the old value would show.
    rb->getReadBuffer().setSample (0, 0, 5.0f);
    po->transformReadBuffer (rb->getReadBuffer());
    EXPECT_FLOAT_EQ (rb->getReadBuffer().getSample (0, 0), 5.0f);
}
