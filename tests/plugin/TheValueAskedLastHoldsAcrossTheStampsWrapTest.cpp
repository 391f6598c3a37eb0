// A plug-in left open for days takes more stamps than the record keeps the
// low bits of. A knob set once and left alone while 2^29 stamps and more
// are taken is set again by a host (on its thread, and inside its process
// call while a task is on its way), the user's drag and a task of the
// script's, each asked a few stamps either side of the place where the old
// set's kept bits come round again: the new value is the one asked last
// everywhere (the knob, the host's parameter and what it reads, the
// script's last callback, the save). And a value the host sets just before
// the low bits of the count wrap reads back the same just after. A host
// parameter keeps 31 bits of its stamps: left alone for more than half of
// that, it takes the host's new set as held and tells the script's change.
#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/LockHelpers.h"
#include "scripting/interface_ui/ScriptedControlAudioParameter.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace taiv::test::acrossTheStampsWrap
{
namespace
{
using FaceComponent = ScriptingApi::Content::ScriptComponent;

// The stamps a word of the record keeps the low bits of.
constexpr juce::uint64 recordWindow = juce::uint64 (1) << 29;

enum class Road
{
    host,
    automation,
    drag,
    task
};

struct Case
{
    const char* what;
    Road road;
    int before; // stamps between the last one taken and the old set's bits coming round
    int meanwhile; // stamps other roads take as the host's value took its own
};

const std::vector<Case>& cases()
{
    static const std::vector<Case> all {
        { "the host's set a stamp before", Road::host, 1, 0 },
        { "the host's set two stamps before", Road::host, 2, 0 },
        { "the host's set just after", Road::host, -1, 0 },
        { "the host's set a stamp before, another road's stamps meanwhile", Road::host, 1, 4 },
        { "the host's set two stamps before, another road's stamps meanwhile", Road::host, 2, 4 },
        { "the host's set four stamps before, another road's stamps meanwhile", Road::host, 4, 8 },
        { "the host's automation kept for a task, two stamps before, another road's stamps meanwhile", Road::automation, 2, 4 },
        { "the host's automation kept for a task, four stamps before, another road's stamps meanwhile", Road::automation, 4, 8 },
        { "the user's drag a stamp before", Road::drag, 1, 0 },
        { "the user's drag two stamps before", Road::drag, 2, 0 },
        { "the user's drag just after", Road::drag, -1, 0 },
        { "a task asked a stamp before", Road::task, 1, 0 },
        { "a task asked two stamps before", Road::task, 2, 0 },
        { "a task asked eight stamps before", Road::task, 8, 0 },
        { "a task asked just after", Road::task, -1, 0 },
    };
    return all;
}

juce::String knobName (size_t i) { return "K" + juce::String ((int) i); }

/** A knob per case and "Wrap", host parameters whose callbacks keep their
    last value in Globals. */
FacePlugin::Callbacks wrapFace()
{
    juce::String init = "Content.makeFrontInterface(600, 400);\n";

    for (size_t i = 0; i <= cases().size(); ++i)
    {
        const auto k = i < cases().size() ? knobName (i) : juce::String ("Wrap");
        init << "const var " << k << " = Content.addKnob(\"" << k << "\", " << 40 * (int) (i % 12) << ", " << 60 * (int) (i / 12)
             << ");\n"
             << k << ".set(\"isPluginParameter\", true);\n"
             << "inline function on" << k << "(c, v) { Globals." << k << " = v; }\n"
             << k << ".setControlCallback(on" << k << ");\n";
    }

    return { { JMP::onInit, init }, { JMP::onControl, "function onControl(number, value)\n{\n}\n" } };
}

/** Takes stamps until the last one taken is the one given. */
void takeStampsUntil (JavascriptThreadPool& pool, juce::uint64 last)
{
    ASSERT_LE (pool.getLastStamp(), last) << "the roads took more stamps than the case leaves room for";

    while (pool.getLastStamp() < last)
        pool.stampRequest();
}

/** The stamp the host's value took as it handed it over. */
struct HostsStamp
{
    explicit HostsStamp (FacePlugin& p)
    {
        controller.store (p.plugin.get());
        pool.store (&p.plugin->getJavascriptThreadPool());
        ScriptedControlAudioParameter::onceStamped.store (&note);
    }

    ~HostsStamp()
    {
        ScriptedControlAudioParameter::onceStamped.store (nullptr);
        controller.store (nullptr);
        pool.store (nullptr);
    }

    static void note (const ScriptedControlAudioParameter& parameter, float)
    {
        last.store (ScriptedControlAudioParameter::getHostChangeStamp (controller.load(), parameter.getComponentId()));

        for (auto n = meanwhile.exchange (0); n > 0; --n)
            pool.load()->stampRequest();
    }

    static std::atomic<const MainController*> controller;
    static std::atomic<JavascriptThreadPool*> pool;
    static std::atomic<int> meanwhile;
    static std::atomic<juce::uint64> last;
};

std::atomic<const MainController*> HostsStamp::controller { nullptr };
std::atomic<juce::uint64> HostsStamp::last { 0 };
std::atomic<JavascriptThreadPool*> HostsStamp::pool { nullptr };
std::atomic<int> HostsStamp::meanwhile { 0 };

/** Every report to the host delivered. Message thread. */
void settleReports (FacePlugin& p)
{
    p.plugin->getLockFreeDispatcher().timerCallback();
    pumpFor (2 * UpdateDispatcher::intervalMs);

    for (auto* parameter : p.plugin->getParameters())
        if (auto* scripted = dynamic_cast<ScriptedControlAudioParameter*> (parameter))
            scripted->deliverPendingReport();

    p.plugin->getGlobalUIUpdater()->timerCallback();
    pumpMessages();
}

void expectTheKnobHolds (FacePlugin& p, const juce::ValueTree& saved, const juce::String& name, double value)
{
    constexpr double tolerance = 1.0e-5;
    auto& parameter = scriptedParameterNamed (p, name);
    EXPECT_NEAR ((double) parameter.getValueAskedLast(), value, tolerance) << "the value asked last";
    EXPECT_NEAR ((double) parameter.getValue(), value, tolerance) << "the host's parameter";

    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
    EXPECT_NEAR ((double) p.component<FaceComponent> (name.toRawUTF8()).getValue(), value, tolerance) << "the knob";
    EXPECT_NEAR ((double) p.plugin->getGlobalVariableObject()->getProperty (name), value, tolerance) << "the script's last callback";

    if (const auto inTheSave = saved.getChildWithProperty ("id", name); inTheSave.isValid())
        EXPECT_NEAR ((double) inTheSave["value"], value, tolerance) << "the save";
    else
        ADD_FAILURE() << "not in the save";
}

TEST (TheValueAskedLastHoldsAcrossTheStampsWrap, ANewSetOfAKnobLeftAloneForTheWholeWindowHoldsEverywhere)
{
    FacePlugin p (wrapFace());
    p.showFace();
    p.settle();
    auto& pool = p.plugin->getJavascriptThreadPool();
    const HostsStamp hostsStamp (p);

    // Each knob set once by the host, its stamp noted, far enough apart that
    // the roads' own stamps between one case and the next fit.
    constexpr juce::uint64 apart = 256;
    std::vector<juce::uint64> setAt;

    for (size_t i = 0; i < cases().size(); ++i)
    {
        takeStampsUntil (pool, pool.getLastStamp() + apart);
        scriptedParameterNamed (p, knobName (i)).setValue (0.11f);
        setAt.push_back (HostsStamp::last.load());
        ASSERT_NE (setAt.back(), 0u);
    }

    p.settle();

    for (size_t i = 0; i < cases().size(); ++i)
    {
        const auto& c = cases()[i];
        const auto name = knobName (i);
        const auto comesRound = setAt[i] + recordWindow;
        const auto value = 0.5f + 0.02f * (float) i;
        SCOPED_TRACE (std::string (c.what) + " (" + name.toStdString() + ")");

        takeStampsUntil (pool, comesRound - (juce::uint64) (juce::int64) c.before);

        switch (c.road)
        {
            case Road::host:
                HostsStamp::meanwhile.store (c.meanwhile);
                scriptedParameterNamed (p, name).setValue (value);
                break;

            case Road::automation:
            {
                // Inside the host's process call while a task that sets
                // control values is on its way: kept for it, set at its end.
                // Shared: the road may look at it again after this block.
                const auto go = std::make_shared<std::atomic<bool>> (false);
                pool.postToRoad ([go] { while (! go->load()) std::this_thread::yield(); }, false, true);
                HostsStamp::meanwhile.store (c.meanwhile);
                auto& parameter = scriptedParameterNamed (p, name);
                EXPECT_EQ (p.onAudioThread ([&parameter, value] { parameter.setValue (value); }), 0u) << "heap calls on the audio thread";
                go->store (true);
                break;
            }

            case Road::drag:
                p.faceComponent<juce::Slider> (name.toRawUTF8()).setValue (value, juce::sendNotificationSync);
                break;

            case Road::task:
            {
                // Asked here, run once the old set's bits came round.
                const auto go = std::make_shared<std::atomic<bool>> (false);
                pool.postToRoad ([go] { while (! go->load()) std::this_thread::yield(); }, false);
                pool.postToRoad ([&p, name, value]
                {
                    const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
                    auto& knob = p.component<FaceComponent> (name.toRawUTF8());
                    knob.setValue (value);
                    knob.changed();
                }, false, true);
                takeStampsUntil (pool, comesRound + 16);
                go->store (true);
                break;
            }
        }

        // A read of the host's a few stamps past the place, as it comes by.
        takeStampsUntil (pool, std::max (pool.getLastStamp(), comesRound + 2));
        p.settle();
        settleReports (p);
        expectTheKnobHolds (p, FacePlugin::faceValues (p.state()), name, value);
    }
}

TEST (TheValueAskedLastHoldsAcrossTheStampsWrap, AValueSetJustBeforeTheCountsLowBitsWrapReadsTheSameJustAfter)
{
    FacePlugin p (wrapFace());
    p.showFace();
    p.settle();
    auto& pool = p.plugin->getJavascriptThreadPool();
    auto& parameter = scriptedParameterNamed (p, "Wrap");

    const auto wraps = (pool.getLastStamp() / recordWindow + 1) * recordWindow;
    takeStampsUntil (pool, wraps - 3);
    parameter.setValue (0.73f);
    takeStampsUntil (pool, std::max (pool.getLastStamp(), wraps + 2));

    EXPECT_NEAR ((double) parameter.getValue(), 0.73, 1.0e-5) << "the host's read just after the wrap";
    p.settle();
    settleReports (p);
    expectTheKnobHolds (p, FacePlugin::faceValues (p.state()), "Wrap", 0.73);
}
/** The last value the host was told of one parameter. */
struct HostsEar : public juce::AudioProcessorListener
{
    HostsEar (FacePlugin& p, const ScriptedControlAudioParameter& parameter) : plugin (*p.plugin), index (parameter.getParameterIndex())
    {
        plugin.addListener (this);
    }

    ~HostsEar() override { plugin.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float value) override
    {
        if (i == index)
            told.store (value);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    FrontendProcessor& plugin;
    const int index;
    std::atomic<float> told { -1.0f };
};

TEST (TheValueAskedLastHoldsAcrossTheStampsWrap, KnobsLeftAloneForMoreThanHalfTheHandOversWindowTakeTheHostsSetAndTellTheScriptsChange)
{
    // A hand-over keeps 31 bits of its stamp; the host's copy of a knob
    // nobody touched since is older than half of that.
    constexpr juce::uint64 handOverWindow = juce::uint64 (1) << 31;
    FacePlugin p (wrapFace());
    p.showFace();
    p.settle();
    auto& pool = p.plugin->getJavascriptThreadPool();
    const HostsStamp hostsStamp (p);
    auto& setByTheHost = scriptedParameterNamed (p, "Wrap");
    auto& setByTheScript = scriptedParameterNamed (p, "K0");
    const HostsEar ear (p, setByTheScript);

    setByTheHost.setValue (0.11f);
    const auto setAt = HostsStamp::last.load();
    ASSERT_NE (setAt, 0u);
    setByTheScript.setValue (0.13f);
    p.settle();
    settleReports (p);

    takeStampsUntil (pool, setAt + handOverWindow / 2 + handOverWindow / 8);
    setByTheHost.setValue (0.61f);
    EXPECT_TRUE (setByTheHost.isHeldByTheHost (0.61f)) << "what the plug-in takes the host to hold";
    EXPECT_FALSE (setByTheHost.isHeldByTheHost (0.11f)) << "what the plug-in takes the host to hold";

    pool.runOnRoadAndWait ([&p]
    {
        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
        auto& knob = p.component<FaceComponent> ("K0");
        knob.setValue (0.63);
        knob.changed();
    }, true);

    p.settle();
    settleReports (p);
    const auto saved = FacePlugin::faceValues (p.state());
    {
        SCOPED_TRACE ("the host's set");
        expectTheKnobHolds (p, saved, "Wrap", 0.61);
    }
    {
        SCOPED_TRACE ("the script's change");
        expectTheKnobHolds (p, saved, "K0", 0.63);
        EXPECT_NEAR ((double) ear.told.load(), 0.63, 1.0e-5) << "what the host was told";
    }
}
} // namespace
} // namespace taiv::test::acrossTheStampsWrap
