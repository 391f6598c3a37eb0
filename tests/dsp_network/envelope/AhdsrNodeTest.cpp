/*
 * Checks the envelope nodes' factory entries and, in detail, the AHDSR envelope in its one-voice
 * and 256-voice forms. A test builds a harness, starts the envelope with a note event or the
 * "Gate" parameter, renders gains and compares them, the voice state or the logged outputs with
 * fixed numbers. Voice state lives in the node and carries over from one render to the next, so
 * the order of events and renders matters. In the polyphonic form a ScopedVoice decides which
 * voice an event, a parameter or a render reaches.
 */
#include "tests/dsp_network/envelope/EnvelopeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace scriptnode;
using namespace scriptnode::test;

namespace
{
using MonoAhdsr = envelope::ahdsr<1>;
using PolyAhdsr = envelope::ahdsr<256>;

/** A mono "ahdsr" at the rate, block size 1 (the block size only sets the display interval). */
struct AhdsrHarness : public NodeHarness
{
    // The last argument of prepare is the channel count: the harness is built for one channel
    // whatever the form.
    AhdsrHarness (double sampleRate, bool poly = false, int blockSize = 512) : NodeHarness ("envelope.ahdsr", poly)
    {
        prepare (sampleRate, blockSize, 1);
    }

    // T has to match the form the harness was built with, so a polyphonic harness needs
    // env<PolyAhdsr>(); the pointer is dereferenced without a check.
    template <typename T = MonoAhdsr> T& env() { return *object<T>(); }
};

/** Index (0-based) of the first sample for which `pred` holds, or -1. */
template <typename F> int firstIndex (const std::vector<float>& v, F&& pred)
{
    // Callers that count in steps add 1 to the result, so a value that is never found becomes step
    // 0 and fails against the expected step.
    for (size_t i = 0; i < v.size(); ++i)
        if (pred (v[i]))
            return (int) i;

    return -1;
}
} // namespace

TEST (EnvelopeFactory, ListsAndFormsPerNetwork)
{
    NodeHarness mono ("envelope.ahdsr");
    EXPECT_EQ (mono.factoryItemIds ("envelope", false), "simple_ar,ahdsr,voice_manager,silent_killer");
    // The voice manager is missing here, but it can still be created in a polyphonic network, as
    // the cases below show; it just stays monophonic there.
    EXPECT_EQ (mono.factoryItemIds ("envelope", true), "simple_ar,ahdsr,silent_killer");

    struct Case { const char* path; bool poly; bool expectPoly; const char* description; };
    const Case cases[] = {
        { "envelope.simple_ar", false, false, "A simple attack / release envelope" },
        { "envelope.simple_ar", true, true, "A simple attack / release envelope" },
        { "envelope.ahdsr", false, false, "The AHDSR envelope from TAIV" },
        { "envelope.ahdsr", true, true, "The AHDSR envelope from TAIV" },
        { "envelope.voice_manager", false, false, "Sends a voice reset message when `Value > 0.5`" },
        { "envelope.voice_manager", true, false, "Sends a voice reset message when `Value > 0.5`" },
        { "envelope.silent_killer", false, false, "Send a voice reset message as soon when silence is detected" },
        { "envelope.silent_killer", true, true, "Send a voice reset message as soon when silence is detected" },
    };

    for (auto& c : cases)
    {
        NodeHarness h (c.path, c.poly);
        ASSERT_NE (h.node(), nullptr) << c.path;
        // The form depends on both the node and the network: voice_manager is the one path here
        // that stays monophonic in a polyphonic network.
        EXPECT_EQ (h.node()->isPolyphonic(), c.expectPoly) << c.path << " " << c.poly;
        EXPECT_EQ (h.node()->getNodeDescription(), c.description) << c.path;
    }

    // The flags are looked up by the bare id, without the "envelope." prefix of the paths above.
    for (auto id : { "ahdsr", "simple_ar" })
    {
        EXPECT_TRUE (NodeFlagRegistry::hasFlag (id, "IsControlNode")) << id;
        EXPECT_TRUE (NodeFlagRegistry::hasFlag (id, "IsPolyphonic")) << id;
        EXPECT_TRUE (NodeFlagRegistry::hasFlag (id, "IsProcessingTaivEvent")) << id;
    }
}

TEST (AhdsrNode, ParametersInOrderWithTheirRanges)
{
    NodeHarness h ("envelope.ahdsr");
    auto specs = h.node()->getParameterDescriptions();
    ASSERT_EQ (specs.size(), 9);

    struct Row { const char* id; float end, interval, def; bool time; };
    const Row rows[] = { { "Attack", 10000, 0.1f, 10, true },   { "AttackLevel", 1, 0, 1, false }, { "Hold", 10000, 0.1f, 20, true },
                         { "Decay", 10000, 0.1f, 300, true },   { "Sustain", 1, 0, 0.5f, false },  { "Release", 10000, 0.1f, 20, true },
                         { "AttackCurve", 1, 0, 0.5f, false }, { "Retrigger", 1, 1, 0, false },    { "Gate", 1, 1, 0, false } };

    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ (specs[i].getId(), rows[i].id);
        EXPECT_EQ (specs[i].start, 0.0f);
        EXPECT_EQ (specs[i].end, rows[i].end) << rows[i].id;
        EXPECT_FLOAT_EQ (specs[i].interval, rows[i].interval) << rows[i].id;
        EXPECT_EQ (specs[i].defaultValue, rows[i].def) << rows[i].id;
        // The skew of the time parameters puts 300 ms at the middle of 0 to 10000: ln 0.5 / ln
        // (300 / 10000) = 0.19767. The other parameters are linear.
        EXPECT_NEAR (specs[i].skew, rows[i].time ? 0.19767168f : 1.0f, 1e-7f) << rows[i].id;
    }
}

TEST (AhdsrNode, DefaultTimingAtTheTwoRates)
{
    // Attack 10 ms, hold 20 ms, decay 300 ms to sustain 0.5, release 20 ms;
    // step n is sample index n - 1.
    struct Case { double rate; int attackDone, decayStart, sustainStep; float lastDecayValue; int releaseSteps; };
    // At 44.1 kHz the attack takes 10 ms = 441 steps and the hold adds 882, so the decay's first
    // step is 1323; at 48 kHz it is 480 + 960 = 1440. The decay stops at the first value less than
    // 0.001 above the sustain, after 5082 steps or about 115 ms at 44.1 kHz, well before its 300
    // ms are over. The release likewise reaches 0 early, in 341 steps.
    const Case cases[] = { { 44100.0, 441, 1323, 6404, 0.50099927f, 341 }, { 48000.0, 480, 1440, 6992, 0.50099933f, 371 } };

    // The one-voice form, and voice 200 of the 256-voice form (notes inside it).
    for (bool poly : { false, true })
    for (auto& c : cases)
    {
        AhdsrHarness h (c.rate, poly);
        // Events and renders within this scope belong to voice 200; the mono form runs with -1,
        // outside any voice.
        NodeHarness::ScopedVoice voice (h, poly ? 200 : -1);
        const auto what = juce::String (c.rate) + (poly ? " poly" : " mono");
        sendEvent (h, noteOn (60));
        auto g = renderGains (h, 12000);

        EXPECT_EQ (firstIndex (g, [] (float v) { return v >= 1.0f; }) + 1, c.attackDone) << what;
        EXPECT_LT (g[(size_t) c.attackDone - 2], 1.0f);

        // Hold keeps 1.0 until the decay's first step.
        int decay = -1;

        // The search starts after the attack, because the attack's own values are below 1.0 too.
        for (int i = c.attackDone; i < (int) g.size(); ++i)
            if (g[(size_t) i] < 1.0f) { decay = i + 1; break; }

        EXPECT_EQ (decay, c.decayStart) << what;

        // The exact comparison works because the decay jumps to the sustain value at its end, and
        // the attack passes 0.5 without landing on it.
        const int sustain = firstIndex (g, [] (float v) { return v == 0.5f; }) + 1;

        // The step after the last decay value is the first one to give exactly 0.5.
        EXPECT_EQ (sustain, c.sustainStep + 1) << what;
        EXPECT_FLOAT_EQ (g[(size_t) c.sustainStep - 1], c.lastDecayValue) << what;

        EXPECT_EQ (g.back(), 0.5f);

        sendEvent (h, noteOff (60));
        auto r = renderGains (h, 2000);

        EXPECT_EQ (firstIndex (r, [] (float v) { return v == 0.0f; }) + 1, c.releaseSteps) << what;
        // The step before is still above 0, so the release ends at exactly this step.
        EXPECT_GT (r[(size_t) c.releaseSteps - 2], 0.0f);
        EXPECT_EQ (r.back(), 0.0f);

        if (poly)
        {
            EXPECT_EQ (h.env<PolyAhdsr>().getVoiceState (200).state, PolyAhdsr::IDLE);
            EXPECT_EQ (h.env<PolyAhdsr>().getVoiceState (199).value, 0.0f); // untouched
        }
        else
        {
            EXPECT_EQ (h.env().getVoiceState (0).state, MonoAhdsr::IDLE);
        }
    }
}

TEST (AhdsrNode, ShapesOfTheSettings)
{
    {
        // Attack 0: the first sample is already at the attack level.
        AhdsrHarness h (44100.0);
        h.setParameter ("Attack", 0.0);
        h.setParameter ("AttackLevel", 0.8);
        h.setParameter ("Sustain", 0.3);
        h.setParameter ("Gate", 1.0);
        auto g = renderGains (h, 4);
        EXPECT_FLOAT_EQ (g[0], 0.8f);
    }

    {
        // Sustain 0: the envelope ends after the decay while the note is held.
        AhdsrHarness h (44100.0, false, 64);
        OutputLog log;
        log.connect (h.env().getParameter());
        h.setParameter ("Sustain", 0.0);
        h.setParameter ("Decay", 10.0);
        h.setParameter ("Gate", 1.0);

        // 200 blocks of 64 are 12800 samples or about 290 ms, far more than the 40 ms of attack,
        // hold and decay.
        for (int i = 0; i < 200; ++i)
            renderGains (h, 64);

        EXPECT_EQ (h.env().getVoiceState (0).state, MonoAhdsr::IDLE);
        // The end is found below 0.001, and the rest value is kept rather than set to 0.
        EXPECT_LT (h.env().getVoiceState (0).value, 0.001f);
        ASSERT_GE (log.entries.size(), 2u);
        // Output 1 is the gate (GT) and output 0 the level (CV); the gate goes to 0 first.
        EXPECT_EQ (log.entries[log.entries.size() - 2], (OutputLog::Entry { 1, 0.0 }));
        EXPECT_EQ (log.entries.back(), (OutputLog::Entry { 0, 0.0 }));
    }

    {
        // Sustain at the attack level: the attack runs on to the sustain.
        AhdsrHarness h (44100.0);
        h.setParameter ("AttackLevel", 0.5);
        h.setParameter ("Sustain", 0.5);
        h.setParameter ("Gate", 1.0);
        renderGains (h, 600);
        // After 600 samples the 441 of the attack are over, but the 882 of a hold would still be
        // running, so SUSTAIN shows that the hold was skipped.
        EXPECT_EQ (h.env().getVoiceState (0).state, MonoAhdsr::SUSTAIN);
    }

    {
        // "Gate" 1 while sounding restarts the attack from the current value,
        // whatever "Retrigger" says.
        AhdsrHarness h (44100.0);
        h.setParameter ("Gate", 1.0);
        // Sample 3000 lies between the decay's start at 1323 and its end at 6404.
        renderGains (h, 3000); // in the decay
        const float before = h.env().getVoiceState (0).value;
        callParameter (h, "Gate", 1.0);
        auto g = renderGains (h, 2);
        EXPECT_EQ (h.env().getVoiceState (0).state, MonoAhdsr::ATTACK);
        // A restart from 0 would give a first gain below the old value, not above it.
        EXPECT_GT (g[0], before);
    }

    {
        // Values that are not numbers count as 0.
        AhdsrHarness h (44100.0);
        h.setParameter ("Attack", std::numeric_limits<double>::quiet_NaN());
        h.setParameter ("AttackLevel", std::numeric_limits<double>::infinity());
        h.setParameter ("Gate", 1.0);
        auto g = renderGains (h, 2);
        EXPECT_EQ (g[0], 0.5f); // at once past an attack level of 0, to the sustain
        EXPECT_EQ (h.env().getShownValue (MonoAhdsr::Attack), 0.0f);
        // A level of 0 is shown as -100, while a time of 0 is shown as 0.
        EXPECT_EQ (h.env().getShownValue (MonoAhdsr::AttackLevel), -100.0f);
    }
}

TEST (AhdsrNode, HoldFollowsTheRateOfTheLatestPrepare)
{
    // Set at creation (44.1 kHz), prepared at 48 kHz: the hold lasts 20 ms at 48 kHz.
    AhdsrHarness h (48000.0);
    h.setParameter ("Attack", 0.0);
    h.setParameter ("Gate", 1.0);
    auto g = renderGains (h, 2000);
    // Attack 0 puts index 0 at full level, so the 960 hold samples fill indices 0 to 959 and the
    // first drop is at 960.
    EXPECT_EQ (firstIndex (g, [] (float v) { return v < 1.0f; }), 960);

    // A prepare at another rate without the values sent again (automated
    // parameters are not) recomputes the hold and the voices' times too.
    AhdsrHarness k (44100.0);
    k.setParameter ("Attack", 0.0);
    // Prepares the envelope directly instead of through the harness, so that no parameter is sent
    // again on the way.
    k.env().prepare ({ 48000.0, 512, 1, k.network().getPolyHandler() });
    k.setParameter ("Gate", 1.0);
    auto g48 = renderGains (k, 2000);
    EXPECT_EQ (firstIndex (g48, [] (float v) { return v < 1.0f; }), 960);
    EXPECT_EQ (k.env().getVoiceState (0).envelope->holdSamples, 960.0f);
}

TEST (AhdsrNode, OutputsAroundTheBlocks)
{
    AhdsrHarness h (44100.0, false, 64);
    auto& e = h.env();
    EXPECT_EQ (e.getParameter().getNumOutputs(), 2);

    OutputLog log;
    log.connect (e.getParameter());

    // Idle: nothing is sent.
    renderGains (h, 64);
    EXPECT_TRUE (log.entries.empty());

    // The starting block ends with GT 1 and CV 0; later blocks send CV.
    sendEvent (h, noteOn (60));
    auto first = renderGains (h, 64);
    // The level sent first is the block's last gain, and the 0 that follows the gate replaces it,
    // so the output rests at 0 until the second block.
    const std::vector<OutputLog::Entry> start = { { 0, (double) first.back() }, { 1, 1.0 }, { 0, 0.0 } };
    EXPECT_EQ (log.entries, start);
    log.entries.clear();

    auto second = renderGains (h, 64);
    ASSERT_EQ (log.entries.size(), 1u);
    EXPECT_EQ (log.entries[0], (OutputLog::Entry { 0, (double) second.back() }));

    // The block that finds the end sends GT 0 and CV 0, then nothing.
    h.setParameter ("Release", 0.0);
    sendEvent (h, noteOff (60));
    // Clears what the parameter and the note-off may have sent, so that just the block's own
    // entries are looked at.
    log.entries.clear();
    renderGains (h, 64);
    // The block may send a level before it finds the end, so only the last two entries are fixed.
    ASSERT_GE (log.entries.size(), 2u);
    EXPECT_EQ (log.entries[log.entries.size() - 2], (OutputLog::Entry { 1, 0.0 }));
    EXPECT_EQ (log.entries.back(), (OutputLog::Entry { 0, 0.0 }));
    log.entries.clear();
    renderGains (h, 64);
    EXPECT_TRUE (log.entries.empty());

    // A reset of the mono form sends GT 0 and CV 0; the gain stays.
    sendEvent (h, noteOn (60));
    renderGains (h, 64);
    const float held = e.getVoiceState (0).value;
    log.entries.clear();
    h.node()->reset();
    const std::vector<OutputLog::Entry> resetSends = { { 1, 0.0 }, { 0, 0.0 } };
    EXPECT_EQ (log.entries, resetSends);
    EXPECT_EQ (e.getVoiceState (0).state, MonoAhdsr::IDLE);
    // An idle voice keeps applying its last value: after the reset the gain stays at `held` and
    // does not fall to 0.
    EXPECT_EQ (renderGains (h, 1)[0], held);
}

TEST (AhdsrNode, OnlyTheFirstTwoChannelsAreShaped)
{
    for (int channels : { 1, 2, 3 })
    {
        NodeHarness h ("envelope.ahdsr");
        h.prepare (44100.0, 64, channels);
        h.setParameter ("Gate", 1.0);
        auto b = constantBuffer (channels, 64, 1.0f);
        h.process (b);

        // Sample 10 lies well inside the 441-sample attack, so a shaped channel must be below 1
        // there, and a third channel must still hold its input.
        for (int c = 0; c < channels; ++c)
            EXPECT_EQ (b.getSample (c, 10) < 1.0f, c < 2) << channels << " " << c;
    }

    // Frames shape one or two samples.
    NodeHarness h ("envelope.ahdsr");
    h.prepare (44100.0, 1, 2);
    h.setParameter ("Gate", 1.0);
    float frame[2] = { 1.0f, 1.0f };
    FrameData f { frame, 2 };
    h.node()->processFrame (f);
    // The frame is shaped in place, so this call multiplies the result of the first.
    h.node()->processFrame (f);
    EXPECT_LT (frame[0], 1.0f);
    // Both channels get the same gain from one step of the envelope, not a step each.
    EXPECT_EQ (frame[0], frame[1]);
}

TEST (AhdsrNode, NoteRuleOfTheMonoForm)
{
    struct Step { taiv::TaivEvent e; int expectedState; };
    constexpr int A = MonoAhdsr::ATTACK, R = MonoAhdsr::RELEASE, I = MonoAhdsr::IDLE;

    // Every row: an event, then the state it leaves (notes act at once).
    struct Case { const char* name; bool retrigger; std::vector<Step> steps; };
    // The release waits until the last key is up and the pedal is up too. Pedal values of 100 and
    // 127 hold the note, 64 already counts as up. All-notes-off releases at once even with keys
    // down, and a late note-off after it changes nothing.
    const Case cases[] = {
        { "overlap", false, { { noteOn (60), A }, { noteOn (62), A }, { noteOff (60), A }, { noteOff (62), R } } },
        { "pedal", false, { { pedal (127), I }, { noteOn (60), A }, { noteOff (60), A }, { pedal (64), R } } },
        { "pedal with a note left", false, { { pedal (100), I }, { noteOn (60), A }, { noteOn (62), A }, { noteOff (60), A }, { pedal (0), A }, { noteOff (62), R } } },
        { "all notes off", false, { { noteOn (60), A }, { noteOn (62), A }, { allNotesOff(), R }, { noteOff (62), R } } },
        { "stray note-off", false, { { noteOff (60), I } } },
    };

    for (auto& c : cases)
    {
        // Each row gets a fresh envelope, since held notes and the pedal would otherwise carry
        // over into the next.
        AhdsrHarness h (44100.0);
        h.setParameter ("Retrigger", c.retrigger ? 1.0 : 0.0);

        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            // No render comes between the event and the check, so the state has to change while
            // the event is handled.
            sendEvent (h, c.steps[i].e);
            EXPECT_EQ (h.env().getVoiceState (0).state, c.steps[i].expectedState) << c.name << " step " << i;
        }
    }

    // A second note restarts the attack only with "Retrigger".
    for (bool retrigger : { false, true })
    {
        AhdsrHarness h (44100.0);
        h.setParameter ("Retrigger", retrigger ? 1.0 : 0.0);
        sendEvent (h, noteOn (60));
        renderGains (h, 3000);
        sendEvent (h, noteOn (62));
        // Notes restart through a state of their own, RETRIGGER, whereas the "Gate" parameter
        // above goes straight to ATTACK. Without the setting the second note leaves the decay
        // running.
        EXPECT_EQ (h.env().getVoiceState (0).state, retrigger ? MonoAhdsr::RETRIGGER : MonoAhdsr::DECAY);
    }
}

TEST (AhdsrNode, PolyphonicVoicesAreAddressedOneByOne)
{
    AhdsrHarness h (44100.0, true, 64);
    auto& e = h.env<PolyAhdsr>();

    OutputLog log;
    log.connect (e.getParameter());

    // A note inside voice 3 starts voice 3 only; its note-off releases it only.
    for (int v : { 3, 9 })
    {
        // The scope is closed before the next voice's turn, so each note-on and render belongs to
        // one voice.
        NodeHarness::ScopedVoice sv (h, v);
        sendEvent (h, noteOn (60 + v));
        renderGains (h, 64);
    }

    EXPECT_EQ (e.getVoiceState (3).state, PolyAhdsr::ATTACK);
    EXPECT_EQ (e.getVoiceState (4).state, PolyAhdsr::IDLE);

    {
        NodeHarness::ScopedVoice sv (h, 3);
        sendEvent (h, noteOff (63));
        renderGains (h, 1);
    }

    EXPECT_EQ (e.getVoiceState (3).state, PolyAhdsr::RELEASE);
    EXPECT_EQ (e.getVoiceState (9).state, PolyAhdsr::ATTACK);

    // A parameter inside voice 9 reaches voice 9 only; outside a voice, all 256.
    {
        NodeHarness::ScopedVoice sv (h, 9);
        callParameter (h, "Sustain", 0.25);
        renderGains (h, 1);
    }

    // Parameter values get into a voice's modValues when the voice takes its settings. Voice 8 has
    // not been rendered here, so it is made to take them before it is read.
    h.env<PolyAhdsr>().takeSettingsForVoice (8);
    h.env<PolyAhdsr>().takeSettingsForVoice (9);
    // Index 3 is the sustain in modValues, although "Sustain" is the fifth parameter in the list;
    // the two orders differ.
    EXPECT_EQ (e.getVoiceState (9).modValues[3], 0.25f);
    EXPECT_EQ (e.getVoiceState (8).modValues[3], 0.5f);

    callParameter (h, "Sustain", 0.75);

    // The first voice, the last one and the voice that had its own value of 0.25, which the call
    // outside a voice has to replace.
    for (int v : { 0, 9, 255 })
    {
        e.takeSettingsForVoice (v);
        EXPECT_EQ (e.getVoiceState (v).modValues[3], 0.75f) << v;
    }

    // The polyphonic reset sends nothing and idles every voice.
    log.entries.clear();
    h.node()->reset();
    // The mono form reports its reset on both outputs; this one stays silent while its voices go
    // idle.
    EXPECT_TRUE (log.entries.empty());
    EXPECT_EQ (e.getVoiceState (9).state, PolyAhdsr::IDLE);
}

TEST (AhdsrNode, DisplayIntervalAndPositions)
{
    struct Case { double rate; int blockSize; int interval; };
    // The interval is rate / block size / 30 in whole numbers, at least 1: 44100 / 512 / 30 = 2.87
    // gives 3, 44100 / 64 / 30 = 22.97 gives 23, and 44100 / 8192 / 30 = 0.18 is lifted to 1.
    const Case cases[] = { { 44100.0, 512, 3 }, { 44100.0, 1, 1470 }, { 48000.0, 64, 25 }, { 44100.0, 64, 23 }, { 44100.0, 8192, 1 } };

    for (auto& c : cases)
    {
        NodeHarness h ("envelope.ahdsr");
        auto* e = h.object<MonoAhdsr>();
        e->prepare ({ c.rate, c.blockSize, 1, nullptr });
        EXPECT_EQ (e->getDisplayInterval(), c.interval) << c.rate << " " << c.blockSize;
    }

    NodeHarness h ("envelope.ahdsr");
    auto* e = h.object<MonoAhdsr>();
    taiv::SimpleRingBuffer::Ptr rb (new taiv::SimpleRingBuffer());
    e->attachExternalData (rb.get(), 0);
    EXPECT_EQ (rb->getRequestedClassIndex(), 2002);
    h.prepare (44100.0, 512, 1);

    // Blocks of 512 samples pass the interval of 3: every block posts the
    // position, the state number plus the elapsed share of its time.
    h.setParameter ("Gate", 1.0);
    // Clears the event left by the parameter change, so that the loop sees only what the blocks
    // post.
    rb->getUpdater().deliverPendingEvent();
    // After 512 samples the 441 of the attack are over and the hold begins at 1.0. The next block
    // adds 11.61 ms of its 20 ms, giving 1.58, and after 1536 samples the decay has begun at 2.0.
    const float expected[] = { 1.0f, 1.0f + (float) (512.0 * 1000.0 / 44100.0 / 20.0), 2.0f };

    for (auto x : expected)
    {
        renderGains (h, 512);
        EXPECT_EQ (rb->getUpdater().getPendingEvent(), taiv::ComplexDataUIUpdaterBase::EventType::DisplayValue);
        EXPECT_FLOAT_EQ (rb->getUpdater().getLastDisplayValue(), x);
        rb->getUpdater().deliverPendingEvent();
    }

    // Positions by state.
    const auto& s = e->getVoiceState (0);
    // Sustain and idle have no duration, so the 50 ms passed in are ignored: sustain stays at 3
    // and idle gives -1.
    EXPECT_EQ (e->getDisplayPosition (s, MonoAhdsr::SUSTAIN, 50.0), 3.0f);
    EXPECT_EQ (e->getDisplayPosition (s, MonoAhdsr::IDLE, 50.0), -1.0f);
    EXPECT_FLOAT_EQ (e->getDisplayPosition (s, MonoAhdsr::ATTACK, 5.0), 0.5f);
    EXPECT_FLOAT_EQ (e->getDisplayPosition (s, MonoAhdsr::HOLD, 10.0), 1.5f);
    // The release is state 5, and 10 of its 20 ms add 0.5.
    EXPECT_FLOAT_EQ (e->getDisplayPosition (s, MonoAhdsr::RELEASE, 10.0), 5.5f);

    // A parameter change posts its index as a content change.
    rb->getUpdater().deliverPendingEvent();
    h.setParameter ("Decay", 100.0);
    EXPECT_EQ (rb->getUpdater().getPendingEvent(), taiv::ComplexDataUIUpdaterBase::EventType::ContentEdit);
    // The value is the parameter's index, not the 100 ms it was set to.
    EXPECT_EQ ((int) rb->getUpdater().getLastValue(), MonoAhdsr::Decay);
    e->attachExternalData (nullptr, -1);
}
