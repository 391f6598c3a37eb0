#pragma once

#include <juce_events/juce_events.h>

namespace taiv
{

/** The message shown over the editor (a missing file, missing samples). A base
    of the controller: any thread may send; listeners hear about it on the
    message thread. A blocking message (state 8) stays until it is cleared;
    the state numbers are the overlay's (DeactiveOverlay::State). */
class OverlayMessageBroadcaster
{
public:
    enum State
    {
        None = 0,
        BlockingMessage = 8,
        NoSamplesInstalled = 9,
        SampleFolderMissing = 10,
        DismissableError = 11,
        DismissableInfo = 12
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void overlayMessageSent (int state, const juce::String& message) = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    OverlayMessageBroadcaster();
    virtual ~OverlayMessageBroadcaster();

    /** Ignored while a critical message is shown; otherwise stored, and the
        listeners are told asynchronously. */
    void sendOverlayMessage (int newState, const juce::String& newMessage);

    /** Back to no message, so that the next one shows. */
    void clearOverlayMessage();

    int getOverlayState() const;
    juce::String getOverlayText() const;

    void addOverlayListener (Listener* l);
    void removeOverlayListener (Listener* l);

private:
    struct InternalAsyncUpdater : public juce::AsyncUpdater
    {
        explicit InternalAsyncUpdater (OverlayMessageBroadcaster& o) : owner (o) {}
        ~InternalAsyncUpdater() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override;
        OverlayMessageBroadcaster& owner;
    };

    int state = None;
    juce::String text;
    InternalAsyncUpdater updater { *this };
    juce::CriticalSection lock;
    juce::Array<juce::WeakReference<Listener>> listeners;

    JUCE_DECLARE_NON_COPYABLE (OverlayMessageBroadcaster)
};

} // namespace taiv
