#pragma once

#include "core/RestorableObject.h"
#include "core/notify/SafeChangeBroadcaster.h"
#include "core/threads/ReadWriteSpinLock.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>

namespace taiv
{

/** A module that routes its audio channels through a routing matrix. The matrix
    writes the four channel numbers on every change of its connections, on the
    editing thread; the audio thread only reads them (each an atomic, so a
    block sees every number either old or new). */
class RoutableProcessor
{
public:
    /** Which destination (and which send destination) each of up to 16 source
        channels feeds. Edited on the message, script or loading thread under
        its write lock; the audio thread reads the connections without a lock
        (relaxed atomics: every read is bounds-checked where it is used) and
        never allocates for it. */
    class MatrixData : public RestorableObject,
                       public SafeChangeBroadcaster
    {
    public:
        static constexpr int numMaxChannels = 16;

        explicit MatrixData (RoutableProcessor* owner);
        ~MatrixData() override;

        juce::ValueTree exportAsValueTree() const override;

        /** Takes the stored values without the stereo-pair rules; a channel
            outside 0..15 is stored as unconnected. */
        void restoreFromValueTree (const juce::ValueTree& v) override;

        int getNumSourceChannels() const noexcept { return numSourceChannels.load (std::memory_order_relaxed); }
        int getNumDestinationChannels() const noexcept { return numDestinationChannels.load (std::memory_order_relaxed); }

        /** Limited to 1..16; the owner is told only for juce::sendNotification. */
        void setNumSourceChannels (int newNumChannels, juce::NotificationType n = juce::sendNotification);
        void setNumDestinationChannels (int newNumChannels, juce::NotificationType n = juce::sendNotification);

        bool addConnection (int sourceChannel, int destinationChannel);
        bool removeConnection (int sourceChannel, int destinationChannel);
        bool addSendConnection (int sourceChannel, int destinationChannel);
        bool removeSendConnection (int sourceChannel, int destinationChannel);

        /** The destination of a source channel, -1 for none or an invalid source. */
        int getConnectionForSourceChannel (int sourceChannel) const noexcept;
        int getSendForSourceChannel (int sourceChannel) const noexcept;

        /** 2 turns on the stereo-pair rules (master effects); anything else means no limit. */
        void setNumAllowedConnections (int n) noexcept { numAllowedConnections = n; }
        int getNumAllowedConnections() const noexcept { return numAllowedConnections; }

        void setResizeAllowed (bool shouldBeAllowed) noexcept { resizeAllowed = shouldBeAllowed; }
        bool resizingIsAllowed() const noexcept { return resizeAllowed; }

        float getSourceLevel (int channel) const noexcept
        {
            return juce::isPositiveAndBelow (channel, numMaxChannels) ? sourceLevels[channel].load (std::memory_order_relaxed) : 0.0f;
        }

        float getDestinationLevel (int channel) const noexcept
        {
            return juce::isPositiveAndBelow (channel, numMaxChannels) ? destinationLevels[channel].load (std::memory_order_relaxed) : 0.0f;
        }

        ReadWriteSpinLock& getLock() noexcept { return lock; }

        /** Audio thread, under a read of the lock: one channel's level as it is (no decay). */
        void setLevel (int channel, float peak, bool source) noexcept
        {
            if (juce::isPositiveAndBelow (channel, numMaxChannels))
                (source ? sourceLevels : destinationLevels)[channel].store (peak, std::memory_order_relaxed);
        }

        /** While an editor shows the levels the audio thread keeps them up to date. */
        void setEditorShown (bool isShown) noexcept { editorShown.store (isShown); }
        bool isEditorShown() const noexcept { return editorShown.load(); }

        /** Audio thread, only while shown: each level takes the block's peak when
            that is higher, else falls by 3 %. A buffer known to be clear peaks at 0. */
        void updateDisplayValues (const juce::AudioBuffer<float>& source, const juce::AudioBuffer<float>& destination) noexcept;

        /** Recomputes the owner's channel pair and tells the owner and the listeners. */
        void refreshConnectionRange();

    private:
        using Channel = std::atomic<int>;

        bool editConnection (Channel* connections, int sourceChannel, int destinationChannel, bool add);
        void applyStereoPairRules (Channel* connections, int sourceChannel, bool added);
        void setNumChannels (Channel& count, int newNumChannels, juce::NotificationType n, bool isSource);

        int numAllowedConnections = -1;
        Channel numSourceChannels { 2 };
        Channel numDestinationChannels { 2 };
        ReadWriteSpinLock lock;
        RoutableProcessor* const owner;
        bool resizeAllowed = false;
        std::atomic<bool> editorShown { false };
        std::atomic<float> sourceLevels[numMaxChannels] = {};
        std::atomic<float> destinationLevels[numMaxChannels] = {};
        Channel channelConnections[numMaxChannels];
        Channel sendConnections[numMaxChannels];

        JUCE_DECLARE_WEAK_REFERENCEABLE (MatrixData)
        JUCE_DECLARE_NON_COPYABLE (MatrixData)
    };

    RoutableProcessor() : matrix (this) {}
    virtual ~RoutableProcessor() = default;

    virtual void numSourceChannelsChanged() {}
    virtual void numDestinationChannelsChanged() {}
    virtual void connectionChanged() {}

    MatrixData& getMatrix() noexcept { return matrix; }
    const MatrixData& getMatrix() const noexcept { return matrix; }

    std::atomic<int> leftSourceChannel { -1 };
    std::atomic<int> rightSourceChannel { -1 };
    std::atomic<int> leftDestinationChannel { -1 };
    std::atomic<int> rightDestinationChannel { -1 };

private:
    MatrixData matrix;
};

} // namespace taiv
