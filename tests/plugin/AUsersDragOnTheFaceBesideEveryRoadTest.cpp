// The user's drag of a host parameter's knob on the face, press, moves and
// release, held while every other road runs at once on the same knobs: the
// host's moves and restores on its thread (also within a hold of the script
// lock), its automation and a restore inside its process call, a key
// switch's loads, picks, compiles (which rebuild the face mid-drag), the
// loader's script tasks, the script's timer setting the held knob, and A's
// follower. In rounds with fixed seeds the host's change gestures of each
// parameter pair: none begins while one is open, none ends unopened, every
// change told is within one, all on the message thread with none of the
// plug-in's locks held, and none is open once the road is idle. There every
// knob agrees everywhere and the host heard none of its own values back (a
// drag moves on from where the knob was: what it set may look like one).
#include "core/threads/LockHelpers.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/TrafficFixtures.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace taiv::test::aUsersDragBesideEveryRoad
{
namespace
{
/** The host's count of each parameter's change gestures, as a host that
    writes automation in Touch keeps them: what it was told out of pair. */
struct HostsGestures : public juce::AudioProcessorListener
{
    explicit HostsGestures (FrontendProcessor& p) : plugin (p) { plugin.addListener (this); }
    ~HostsGestures() override { plugin.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        // The host's own set on its thread is JUCE's echo, not a report.
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            return;

        const std::lock_guard<std::mutex> l (lock);
        lookAtTheLocks ("change", index);

        if (open[index] == 0)
            faults << "change " << index << " " << value << " outside a gesture, ";
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        const std::lock_guard<std::mutex> l (lock);
        lookAtTheLocks ("begin", index);

        if (open[index]++ != 0)
            faults << "begin " << index << " within an open one, ";
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        const std::lock_guard<std::mutex> l (lock);
        lookAtTheLocks ("end", index);

        if (open[index] == 0)
            faults << "end " << index << " of none open, ";
        else
            --open[index];

        ++gesturesEnded;
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    /** What was out of pair since the last look, with each gesture still open. */
    std::string takeTheFaults()
    {
        const std::lock_guard<std::mutex> l (lock);

        for (const auto& [index, count] : open)
            if (count != 0)
                faults << "gesture of " << index << " open, ";

        return std::exchange (faults, {}).toStdString();
    }

    void lookAtTheLocks (const char* what, int index)
    {
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            faults << what << " " << index << " off the message thread, ";

        for (const auto l : { LockHelpers::Type::ScriptLock, LockHelpers::Type::SampleLock, LockHelpers::Type::IteratorLock,
                              LockHelpers::Type::AudioLock })
            if (LockHelpers::ownsLockOfType (&plugin, l))
                faults << what << " " << index << " with a lock held, ";
    }

    FrontendProcessor& plugin;
    std::mutex lock;
    std::map<int, int> open;
    juce::String faults;
    std::atomic<int> gesturesEnded { 0 };
};

/** The user's drag of one knob on the live face over the message thread's
    moves: pressed at one, moved 6 pixels at each after it (up from the
    lower half, down from the upper), released at the last, each value it
    set noted. A compile's
    rebuild of the face mid-drag ends it: the rebuilt knob was never pressed. */
struct UsersDrag
{
    UsersDrag (FacePlugin& p, const juce::String& id, std::vector<UsersDragValue>& setTo)
        : knob (onTheFace<juce::Slider> (p, id)), name (id), values (setTo)
    {
        if (knob == nullptr)
            return;

        centre = at = knob->getLocalBounds().getCentre().toFloat();
        step = knob->getValue() < 0.5 * (knob->getMinimum() + knob->getMaximum()) ? -6.0f : 6.0f;
        knob->mouseDown (mouseEventAt (*knob, centre));
    }

    void move()
    {
        if (knob == nullptr)
            return;

        at = at + juce::Point<float> (0.0f, step);
        knob->mouseDrag (mouseEventAt (*knob, at, leftButton, centre));
        values.push_back ({ name, (float) knob->getValue() });
    }

    void release()
    {
        if (knob != nullptr)
        {
            knob->mouseUp (mouseEventAt (*knob, at, leftButton, centre));
            values.push_back ({ name, (float) knob->getValue() });
        }

        knob = nullptr;
    }

    juce::Component::SafePointer<juce::Slider> knob;
    const juce::String name;
    std::vector<UsersDragValue>& values;
    juce::Point<float> centre, at;
    float step = 0.0f;
};
} // namespace

// The knob dragged turns with the round (A, whose callback moves its
// follower, then B, then C); the timer ticks at every other move of the
// drag, setting the held knob, and the rounds' picks and compiles fall at
// their moves, some of them while the knob is held.
TEST (AUsersDragOnTheFace, IsOneWellFormedGestureBesideEveryRoadAndEveryKnobAgreesOnceIdle)
{
    constexpr int rounds = 48, messageMoves = 8, dragMoves = 5, hostMoves = 6, loaderTasks = 3;
    int roundsHeldThrough = 0;

    withTheBurstsPlaying (83, [&] (FacePlugin& p, BurstRounds& bursts)
    {
        HostsGestures gestures (*p.plugin);
        const auto loadersTask = [&p] { return plugInValuesOfA (p); };

        bursts.runRounds (rounds, "a round of the user's drag", hostMoves, loaderTasks, loadersTask, [&] (int r, bool hostPlays)
        {
            // The last round ended idle with no drag held.
            EXPECT_EQ (gestures.takeTheFaults(), "") << "before round " << r;

            auto values = roundsRandom (700 + r);
            const auto pressAt = r % (messageMoves - dragMoves);
            std::optional<UsersDrag> drag;
            bursts.letTheMessageThreadsTrafficGo (hostPlays);

            bursts.letGo (messageMoves, hostPlays, [&] (int i)
            {
                if (i == pressAt)
                    drag.emplace (p, trafficKnobs()[r % 3], bursts.usersDragValues);
                else if (i > pressAt && i < pressAt + dragMoves)
                {
                    drag->move();

                    if ((i - pressAt) % 2 == 1)
                        tickTheTrafficTimer (p);
                }
                else if (i == pressAt + dragMoves)
                {
                    roundsHeldThrough += drag->knob != nullptr ? 1 : 0;
                    drag->release();
                }
                else
                {
                    bursts.aMoveOfTheMessageThread (i, r, messageMoves, values);
                    return;
                }

                bursts.afterAMoveOfTheMessageThread (i, r, messageMoves);
            });
        });

        EXPECT_EQ (gestures.takeTheFaults(), "") << "after the last round";
        EXPECT_GT (gestures.gesturesEnded.load(), rounds) << "the host was told of the drags";
    });

    EXPECT_GT (roundsHeldThrough, 0) << "no drag was held to its release";
}

} // namespace taiv::test::aUsersDragBesideEveryRoad
