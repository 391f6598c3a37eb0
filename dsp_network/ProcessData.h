#pragma once

#include "core/audio/TempoListener.h"
#include "core/events/TaivEvent.h"
#include "modules/VoiceResetter.h"

#include <atomic>
#include <mutex>

namespace snex::Types
{

/** The tempo a network's nodes follow: registered with the controller's tempo
    listeners for the network's lifetime; nodes enter themselves in one of its
    256 slots and are told of tempo changes on the audio thread. The audio
    thread walks the slots without a lock, counted; entering and leaving take
    the registration lock, and leaving waits until no walk that may still see
    the leaving object runs, so no object is called once it has left. A walk
    skips a slot that changes under it (an entering object is told the tempo
    by its registration), so an object is only ever called with its own
    callback, even when its slot is left and taken by another meanwhile. */
class DllBoundaryTempoSyncer : public taiv::TempoListener
{
public:
    static constexpr int NumSlots = 256;

    using Callback = void (*) (void* object, double newTempo);

    DllBoundaryTempoSyncer() = default;
    ~DllBoundaryTempoSyncer() override;

    void tempoChanged (double newTempo) override;

    /** False when every slot is taken. */
    bool registerItem (void* object, Callback f);
    /** Returns once no tempo change can reach the object any more; never call it
        from the object's own tempo callback on another thread's behalf. */
    void deregisterItem (void* object);

    double getTempo() const noexcept { return bpm.load(); }

    /** The modulation value a host of the network (a compiled node or a nested
        network) exposes: public_mod nodes write it and raise the flag, the host
        reads and clears it. */
    struct ModValue
    {
        std::atomic<int> changed { 0 };
        std::atomic<float> value { 0.0f };
    };

    /** Null while no host offers one; public_mod nodes then drop their values. */
    void setPublicModValue (ModValue* v) noexcept { publicModValue.store (v); }
    ModValue* getPublicModValue() const noexcept { return publicModValue.load(); }
    int getNumRegisteredItems() const noexcept;

private:
    /** An object and its callback, changed and read as one pair: the count is
        odd while they change, and a walk calls a pair only when it read the
        same even count before and after it. */
    struct Slot
    {
        /** Under the registration lock. */
        void set (void* newObject, Callback newCallback) noexcept;

        std::atomic<unsigned> version { 0 };
        std::atomic<void*> object { nullptr };
        std::atomic<Callback> callback { nullptr };
    };

    void waitForWalks() const noexcept;

    std::atomic<double> bpm { 120.0 };
    Slot slots[NumSlots];
    std::atomic<int> numWalks { 0 };
    std::mutex registrationLock;
    std::atomic<ModValue*> publicModValue { nullptr };

    JUCE_DECLARE_NON_COPYABLE (DllBoundaryTempoSyncer)
};

/** The voice-index handler of a top network: the voice being rendered (-1 for
    none), whether the network is polyphonic, and the thread that currently sends
    values to every voice at once. Read and written with atomics. */
class PolyHandler
{
public:
    explicit PolyHandler (bool isEnabled = false) noexcept : enabled (isEnabled) {}

    /** Marks the calling thread as the all-voices writer for its lifetime. */
    class ScopedAllVoiceSetter
    {
    public:
        explicit ScopedAllVoiceSetter (PolyHandler* h) noexcept;
        ~ScopedAllVoiceSetter() noexcept;

    private:
        PolyHandler* handler;
        juce::Thread::ThreadID previous = nullptr;
    };

    int getVoiceIndex() const noexcept { return voiceIndex.load (std::memory_order_relaxed); }
    void setVoiceIndex (int index) noexcept { voiceIndex.store (index, std::memory_order_relaxed); }
    bool isEnabled() const noexcept { return enabled; }
    void setEnabled (bool e) noexcept { enabled = e; }

    juce::Thread::ThreadID getAllVoiceThread() const noexcept { return allVoiceThread.load(); }

    void setVoiceResetter (VoiceResetter* r) noexcept { resetter = r; }
    VoiceResetter* getVoiceResetter() const noexcept { return resetter.get(); }

    void setTempoSyncer (DllBoundaryTempoSyncer* t) noexcept { tempoSyncer = t; }
    DllBoundaryTempoSyncer* getTempoSyncer() const noexcept { return tempoSyncer; }

private:
    std::atomic<juce::Thread::ThreadID> allVoiceThread { nullptr };
    std::atomic<int> voiceIndex { -1 };
    bool enabled = false;
    juce::WeakReference<VoiceResetter> resetter;
    DllBoundaryTempoSyncer* tempoSyncer = nullptr;
};

} // namespace snex::Types

namespace scriptnode
{

/** What a node is prepared for: sample rate, block size (1 for per-sample
    processing), channel count and the top network's voice handler. */
struct PrepareSpecs
{
    double sampleRate = 0.0;
    int blockSize = 0;
    int numChannels = 0;
    snex::Types::PolyHandler* voiceIndex = nullptr;

    bool isValid() const noexcept { return sampleRate > 0.0 && blockSize > 0 && numChannels > 0; }
};

/** One block, processed in place: channel pointers, the block's events (sorted,
    may be null) and the counts. */
struct ProcessBlockData
{
    float** channels = nullptr;
    taiv::TaivEvent* events = nullptr;
    int numSamples = 0;
    int numEvents = 0;
    int numChannels = 0;
};

/** One sample of each channel. */
struct FrameData
{
    float* data = nullptr;
    int numChannels = 0;
};

} // namespace scriptnode
