#pragma once

namespace taiv
{

/** Marks the calling thread as inside one of the host's audio callbacks for
    its scope: the whole of a VST3 process call, the parameter changes it
    applies before the block included. The kill-state handler counts such a
    thread as the audio thread; between two calls it is none. A depth per
    thread, so calls may nest; never allocates, locks or waits. Header only:
    a plug-in client without the engine compiles it too. */
class ScopedHostAudioCallback
{
public:
    ScopedHostAudioCallback() noexcept { ++depth; }
    ~ScopedHostAudioCallback() { --depth; }

    /** Whether the calling thread is inside one now. */
    static bool isInsideOne() noexcept { return depth > 0; }

    ScopedHostAudioCallback (const ScopedHostAudioCallback&) = delete;
    ScopedHostAudioCallback& operator= (const ScopedHostAudioCallback&) = delete;

private:
    // One variable for every library that includes this. Only the thread
    // itself reads and writes its own depth; a plain int, so its first touch
    // on a thread runs no constructor.
    static inline thread_local int depth = 0;
};

} // namespace taiv
