#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace scriptnode
{

class NodeBase;

/** A fault of a network or node as three numbers: what went wrong, what was
    required and what was found. Thrown by value while a network is built or
    prepared, stored by value in the network's error list. */
struct Error
{
    enum ErrorCode : int
    {
        OK = 0,
        NoSuitableParent,
        ChannelCountMismatch,
        BlockSizeMismatch,
        FrameProcessingNotSupported,
        InvalidBlockSize,
        SampleRateMismatch,
        InitialisationFailed,
        TooManyChildNodes,
        CompilationFailed,
        NodeBeingDebugged,
        BufferUsedTwice,
        UnsupportedMode,
        PolyphonyNotSupported,
        SoftBypassRequired,
        NotCompilable,
        UnequalCloneChildren,
        UnsupportedPlacement,
        UnscaledRangeMismatch,
        /** Only a clearing code: every kind except UnsupportedMode and SoftBypassRequired. */
        ClearAllButModeAndBypass
    };

    int kind = 0;
    int expected = 0;
    int actual = 0;

    [[noreturn]] static void throwError (int kind, int expected = 0, int actual = 0);

    /** The text shown for an error; a pure function of the three numbers. */
    static juce::String getMessage (const Error& e);

    bool operator== (const Error& other) const noexcept
    {
        return kind == other.kind && expected == other.expected && actual == other.actual;
    }
};

/** The errors of one network: one entry per node and one custom message for the
    whole list. Changed on the threads that build, prepare or edit the network;
    the audio thread only asks whether it is empty, which is an atomic read.
    Nodes that could not be created at all are kept apart as load failures:
    they have no node to pass through, so the rest of the graph keeps running. */
class NetworkErrorList
{
public:
    struct Entry
    {
        juce::WeakReference<NodeBase> node;
        Error error;
    };

    /** Replaces the custom message, then sets or appends the node's entry. */
    void reportError (NodeBase* node, Error e, const juce::String& customMessage = {});

    /** Clears the custom message and removes that node's entries (every node's
        for null) of that kind; ClearAllButModeAndBypass matches every kind but
        12 and 14. Entries of deleted nodes go too. */
    void clearError (NodeBase* node, int kind);

    bool isEmpty() const noexcept { return numEntries.load (std::memory_order_acquire) == 0; }
    int getNumErrors() const noexcept { return numEntries.load(); }

    /** The node's id, " - " and the custom message or the error's text. */
    juce::String getErrorText (int index) const;
    juce::String getErrorText (const NodeBase* node) const;

    Error getError (const NodeBase* node) const;
    juce::String getCustomMessage() const;

    /** A node tree that no factory could build: its text is kept for the user;
        processing is not stopped, the missing node is simply absent. */
    void reportLoadFailure (const juce::String& text);
    juce::StringArray getLoadFailures() const;
    void clearLoadFailures();

private:
    juce::String textFor (const Entry& e) const;
    void updateCount() noexcept { numEntries.store (entries.size(), std::memory_order_release); }

    juce::CriticalSection lock;
    juce::Array<Entry> entries;
    juce::String customMessage;
    juce::StringArray loadFailures;
    std::atomic<int> numEntries { 0 };
};

} // namespace scriptnode
