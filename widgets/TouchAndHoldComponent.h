#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** A widget that answers a long press without movement (a touch screen's
    right click). The owner starts the hold timer on a press, reports drags and
    stops it on release. Message thread. */
class TouchAndHoldComponent
{
public:
    static constexpr int holdMilliseconds = 1000;
    static constexpr int maxMovement = 8;

    virtual ~TouchAndHoldComponent() = default;

    /** The press was held in place long enough. */
    virtual void touchAndHold (juce::Point<int> downPosition) = 0;

    void setTouchEnabled (bool shouldBeEnabled) noexcept { touchEnabled = shouldBeEnabled; }
    bool isTouchEnabled() const noexcept { return touchEnabled; }

    void startTouch (juce::Point<int> downPosition)
    {
        if (! touchEnabled)
            return;

        updateTimer.downPosition = downPosition;
        updateTimer.movement = 0;
        updateTimer.startTimer (holdMilliseconds);
    }

    void setDragDistance (int distance) noexcept { updateTimer.movement = distance; }
    void abortTouch() { updateTimer.stopTimer(); }
    bool isTouchPending() const { return updateTimer.isTimerRunning(); }

    /** What the timer does when it fires; callable at once by tests. */
    void holdTimerFired()
    {
        updateTimer.stopTimer();

        if (updateTimer.movement < maxMovement)
            touchAndHold (updateTimer.downPosition);
    }

private:
    struct UpdateTimer : public juce::Timer
    {
        explicit UpdateTimer (TouchAndHoldComponent& o) : owner (o) {}
        void timerCallback() override { owner.holdTimerFired(); }

        TouchAndHoldComponent& owner;
        juce::Point<int> downPosition;
        int movement = 0;
    };

    bool touchEnabled = true;
    UpdateTimer updateTimer { *this };
};

} // namespace taiv
