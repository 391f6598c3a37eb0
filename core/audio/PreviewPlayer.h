#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <vector>

namespace taiv
{

/** Plays one audio buffer at a time into the plug-in's output, once: the
    preview of a pool entry or an audio file. The message thread hands a copy
    over; the audio thread takes the newest one at the start of a block, adds it
    to the output and lets it go at its end or when it is stopped or replaced.
    The audio thread never allocates, frees, locks or waits: the buffers it lets
    go are freed on the message thread (at the next hand-over, stop or release). */
class PreviewPlayer
{
public:
    PreviewPlayer() = default;
    ~PreviewPlayer();

    /** Message thread: plays a copy of the buffer, recorded at that rate (0:
        the output's rate), in place of whatever plays. An empty buffer stops. */
    void play (const juce::AudioBuffer<float>& buffer, double sampleRate);

    /** Message thread: ends the preview that plays (or waits to play). */
    void stop();

    /** Message thread: frees the buffers the audio thread has let go. */
    void releaseFinished();

    /** The position in samples of the buffer that plays; -1 while nothing
        plays. Set by the audio thread; read on any thread. */
    int getIndex() const noexcept { return index.load (std::memory_order_relaxed); }

    /** Audio thread: adds the preview to the block's first two channels (a
        mono preview to both) at the output's rate, resampling linearly when
        the preview was recorded at another one. */
    void process (juce::AudioBuffer<float>& output, double outputRate) noexcept
    {
        // Nearly every block: nothing plays and nothing was handed over.
        if (current != nullptr || pending.load (std::memory_order_relaxed) != nullptr)
            render (output, outputRate);
    }

    /** Buffers handed over and not yet freed (for tests). Message thread. */
    size_t getNumHeldBuffers() const noexcept { return owned.size(); }

private:
    struct Preview
    {
        juce::AudioBuffer<float> data;
        double sampleRate = 0.0;
        std::atomic<bool> finished { false };
    };

    void render (juce::AudioBuffer<float>& output, double outputRate) noexcept;
    void retireCurrent() noexcept;

    // Message thread: every buffer handed over until it is finished.
    std::vector<std::unique_ptr<Preview>> owned;

    // Message thread to audio thread: the newest hand-over, or &stopRequest.
    // Next to the audio thread's own preview: a block reads both.
    std::atomic<Preview*> pending { nullptr };

    // Audio thread.
    Preview* current = nullptr;
    double position = 0.0;

    Preview stopRequest;

    std::atomic<int> index { -1 };

    JUCE_DECLARE_NON_COPYABLE (PreviewPlayer)
};

} // namespace taiv
