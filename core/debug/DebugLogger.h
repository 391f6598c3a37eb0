#pragma once

#include "core/events/TaivEvent.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace taiv
{

class Processor;

/** The engine's switchable diagnostic log. Records are made on any thread (audio
    threads included: a record is a small value copied into a pre-reserved list under
    a short lock, nothing is formatted there); every 200 ms the message thread writes
    them as markdown into "Logs/Debuglog.txt" of the product data folder. One logger
    per plug-in instance, owned by its controller. */
class DebugLogger : public juce::Timer
{
public:
    enum FailureType
    {
        Empty = 0,
        SampleRateChange,
        Assertion,
        BufferSizeChange,
        PerformanceWarningType,
        BurstLeft,
        BurstRight,
        ClickLeft,
        ClickRight,
        AudioThreadWasLocked,
        Discontinuity,
        PriorityInversion,
        SampleLoadingError,
        StreamingFailure,
        SoftBypassFailure,
        numFailureTypes
    };

    /** The named places of the engine that records are tagged with; 1 to 30 carry a
        performance budget. */
    enum Location
    {
        EmptyLocation = 0, MainRenderCallback, SynthChainRendering, SynthPreVoiceRendering,
        SynthPostVoiceRenderingGainMod, SynthPostVoiceRendering, SynthRendering, TimerCallback,
        SynthVoiceRendering, MultiMicSampleRendering, SampleRendering, SampleLoaderPreFillVoiceBufferRead,
        SampleLoaderPreFillVoiceBufferWrite, SampleLoaderPostFillVoiceBuffer,
        SampleLoaderPostFillVoiceBufferWrapped, SampleVoiceBufferFill, SampleVoiceBufferFillPost,
        SampleLoaderReadOperation, MasterEffectRendering, ConvolutionRendering, VoiceEffectRendering,
        ScriptFXRendering, ScriptFXRenderingPost, ModulatorChainVoiceRendering,
        ModulatorChainTimeVariantRendering, DspInstanceRendering, DspInstanceRenderingPost,
        NoteOnCallback, NoteOffCallback, ScriptMidiEventCallback, SampleStart, DeleteOneSample,
        DeleteAllSamples, AddOneSample, AddMultipleSamples, SampleMapLoading, SampleMapLoadingFromFile,
        SamplePreloadThread, numLocations
    };

    static juce::String getFailureName (int failureType);
    static juce::String getLocationName (int location);

    /** The fraction of a block a location may take at the strictest level (0 outside 1 .. 30). */
    static float getPerformanceBudget (int location) noexcept;

    /** What the logger needs to know about the module tree and the controller. The
        controller gives its own; without one, modules have no id and no timing. */
    class Environment
    {
    public:
        virtual ~Environment() = default;

        /** The module's instance id, written into location lines. */
        virtual juce::String getProcessorId (Processor&) { return {}; }

        /** Sample rate and block size the module was prepared with. */
        virtual double getProcessorSampleRate (Processor&) { return 0.0; }
        virtual int getProcessorBlockSize (Processor&) { return 0; }

        /** Voices playing in the root chain. */
        virtual int getNumActiveVoices() { return 0; }

        /** Whether the module is the interface script, whose control changes are logged. */
        virtual bool isFrontInterface (Processor&) { return false; }

        /** Current sample rate of the root chain, for the one-second dump. */
        virtual double getSampleRate() { return 44100.0; }

        /** The high-resolution millisecond clock of record times and watches. */
        virtual double getMillisecondCounter() { return juce::Time::getMillisecondCounterHiRes(); }

        /** The look-and-feel of the logger bar's controls. */
        virtual std::unique_ptr<juce::LookAndFeel> createBarLookAndFeel();
    };

    //==============================================================================

    /** The base of every record: copied by value into and out of the lists. */
    struct Message
    {
        virtual ~Message() = default;

        virtual bool shouldWriteStackTrace() const { return false; }

        /** The record's markdown; number -1 leaves the running number out. */
        virtual juce::String toMarkdown (int number) const;

        int index = 0;
        int callbackIndex = 0;
        double time = 0.0;
        juce::String locationText;
        juce::WeakReference<Processor> processor;
        int location = EmptyLocation;

        /** Where the processor's id is looked up when the record is written. */
        Environment* environment = nullptr;

    protected:
        juce::String getTimeLine() const;
        juce::String getLocationLine() const;
    };

    struct StringMessage : public Message
    {
        juce::String toMarkdown (int number) const override;
        juce::String text;
    };

    struct Event : public Message
    {
        juce::String toMarkdown (int number) const override;
        TaivEvent event;
    };

    struct ParameterChange : public Message
    {
        juce::String toMarkdown (int number) const override;
        juce::var value;
    };

    struct AudioSettingChange : public Message
    {
        juce::String toMarkdown (int number) const override;
        int settingType = 0;
        double oldValue = 0.0, newValue = 0.0;
    };

    struct PerformanceWarning : public Message
    {
        juce::String toMarkdown (int number) const override;
        int voiceAmount = 0;
        double warningTime = 0.0;
        int warningLocation = 0;
        float peakPercent = 0.0f, averagePercent = 0.0f, limit = 0.0f;
        Processor* measuredProcessor = nullptr;
    };

    struct Failure : public Message
    {
        bool shouldWriteStackTrace() const override { return failureType == PriorityInversion; }
        juce::String toMarkdown (int number) const override;
        int failureType = Empty;
        double value = 0.0;
    };

    /** Told when the log opens or closes, after a write with problems, and when the
        one-second dump was written. Called on the message thread. */
    class Listener
    {
    public:
        virtual ~Listener() { masterReference.clear(); }

        virtual void logOpened() {}
        virtual void logClosed() {}
        virtual void problemsLogged() {}
        virtual void recordingChanged (bool /*isRecording*/) {}

        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** Writes the recording buffer to "TAIV_One_Second_Dump.wav" on the desktop and
        shows it; runs on the message thread after triggerAsyncUpdate(). */
    class RecordDumper : public juce::AsyncUpdater
    {
    public:
        explicit RecordDumper (DebugLogger& l) : logger (l) {}
        ~RecordDumper() override { cancelPendingUpdate(); }

        void handleAsyncUpdate() override;

        static juce::File getDumpFile();

    private:
        DebugLogger& logger;
    };

    //==============================================================================

    explicit DebugLogger (Environment* environment = nullptr);
    ~DebugLogger() override;

    /** "Logs/" in the product data folder, created when missing. */
    static juce::File getLogFolder();

    /** Starts logging into a new file ("Debuglog.txt", else "Debuglog(N).txt") with
        its header. Message thread. Fails, and stays closed, when the file cannot be
        created or written. */
    juce::Result openLogFile();

    /** Stops logging; records not yet written wait for the next opening. */
    void closeLog();

    bool isLogActive() const noexcept { return enabled.load() && errorCount.load() <= 199; }
    bool isEnabled() const noexcept { return enabled.load(); }

    /** Appends a text record. Text made while the log is closed is dropped, so that
        nothing grows while no one writes it out. Any thread. */
    void logMessage (const juce::String& text);

    /** Appends a failure; the record's fields are filled by the caller. Any thread. */
    void addFailure (const Failure& f);

    /** Appends an event record while the log is active. Any thread. */
    void logEvent (const TaivEvent& e, int location);

    void addListener (Listener* l);
    void removeListener (Listener* l);

    /** The writer; message thread, every 200 ms while the log is open. */
    void timerCallback() override;

    //==============================================================================
    // The run-time checks. Each returns at once while the log is not active.

    // A module's weak reference is made by the caller, which knows its type;
    // the overloads for a module pointer make it only while the log runs.

    /** Scans samples for values beyond +-32; records a click (one sample) or burst and
        returns false when it found any. */
    bool checkSampleData (const juce::WeakReference<Processor>& processor, int location, bool isLeftChannel,
                          const float* data, int numSamples, const juce::String& locationText = {});

    template <class ProcessorType>
    bool checkSampleData (ProcessorType* processor, int location, bool isLeftChannel, const float* data,
                          int numSamples, const juce::String& locationText = {})
    {
        if (! isLogActive())
            return true;

        return checkSampleData (juce::WeakReference<Processor> (processor), location, isLeftChannel, data, numSamples,
                                locationText);
    }

    void checkAssertion (const juce::WeakReference<Processor>& processor, int location, bool condition, double value);

    template <class ProcessorType>
    void checkAssertion (ProcessorType* processor, int location, bool condition, double value)
    {
        if (isLogActive() && ! condition)
            checkAssertion (juce::WeakReference<Processor> (processor), location, condition, value);
    }

    /** Records a priority inversion when the lock word is held by someone else. */
    void checkPriorityInversion (std::atomic<int>& lockWord, int location, const juce::WeakReference<Processor>& processor,
                                 const juce::String& locationText = {});

    /** Records a change of an interface control of the interface script; one record
        per control and writer period, with its latest value. */
    void logParameterChange (Processor* processor, const juce::String& componentName, const juce::var& value);

    void logAudioSettingChange (int settingType, double oldValue, double newValue);

    void setWarningLevel (int level);
    int getWarningLevel() const noexcept { return warningLevel.load(); }

    /** The controller's step per audio chunk while the log is active: counts the chunk
        and records changes of sample rate and block size. Audio thread. */
    void audioChunkStarted (double sampleRate, int blockSize);

    /** The controller found its audio lock held by another thread: records the
        inversion and schedules the locking thread's stack trace to follow it. */
    void logAudioLockInversion();

    //==============================================================================

    juce::File getLogFile() const { return logFile; }
    int getErrorCount() const noexcept { return errorCount.load(); }
    int getCallbackIndex() const noexcept { return callbackIndex.load(); }
    juce::String getLastErrorType() const { return lastErrorType; }
    Environment& getEnvironment() noexcept { return *environment; }

    /** Seconds since the log was opened. */
    double getTimeSinceOpening() const noexcept;

    void setLockStackTrace (const juce::String& trace);

    juce::AudioBuffer<float> recordBuffer;
    RecordDumper dumper;

private:
    friend class ScopedPerformanceWatch;
    friend class RecordDumper;

    template <class RecordType>
    void fillBase (RecordType& r, const juce::WeakReference<Processor>& p, int location, const juce::String& locationText);

    void callListeners (void (Listener::*f)());

    Environment defaultEnvironment;
    Environment* environment;

    juce::String lockStackTrace, pendingStackTrace, lastErrorType;
    std::atomic<int> errorCount { 0 }, callbackIndex { 0 }, messageIndex { 0 };
    std::atomic<double> lastSampleRate { -1.0 };
    std::atomic<int> lastBlockSize { -1 };

    juce::Array<Failure> failures;
    juce::Array<StringMessage> textMessages;
    juce::Array<ParameterChange> parameterChanges;
    juce::Array<PerformanceWarning> performanceWarnings;
    juce::Array<AudioSettingChange> audioSettingChanges;
    juce::Array<Event> events;

    juce::Array<juce::WeakReference<Listener>> listeners;

    juce::CriticalSection recordLock, textLock;

    juce::File logFile;
    std::atomic<bool> enabled { false };
    std::atomic<double> startTime { 0.0 };
    std::atomic<int> warningLevel { 2 };

    JUCE_DECLARE_NON_COPYABLE (DebugLogger)
};

/** Times one region of module processing against its location's budget and records
    a performance warning when it overran. Lives on the stack of the processing thread. */
class ScopedPerformanceWatch
{
public:
    /** Measures for the module only while the log runs: no clock read and no
        weak reference counted up and down for every block otherwise. */
    template <class ProcessorType>
    ScopedPerformanceWatch (DebugLogger& l, ProcessorType* p, int loc) : ScopedPerformanceWatch (l, loc)
    {
        if (isMeasuring())
            setProcessor (juce::WeakReference<Processor> (p));
    }

    ScopedPerformanceWatch (DebugLogger& l, std::nullptr_t, int loc) : ScopedPerformanceWatch (l, loc) {}

    /** Without a module yet: one whose type the caller cannot see is set by
        setProcessor() while isMeasuring(). */
    ScopedPerformanceWatch (DebugLogger& l, int loc) noexcept : logger (l), location (loc)
    {
        if (isNeeded (l, loc))
            begin();
    }

    /** Whether a watch at the location does anything: the log runs, or a
        warning there waits to be cleared. The common block (neither) only
        looks, and may skip making the watch at all. */
    static bool isNeeded (const DebugLogger& l, int loc) noexcept
    {
        return warnedLocation.load (std::memory_order_relaxed) == loc || l.isLogActive();
    }

    ~ScopedPerformanceWatch()
    {
        // Without a log the watch measured nothing.
        if (start != 0.0)
            finish();
    }

    bool isMeasuring() const noexcept { return start != 0.0; }
    void setProcessor (const juce::WeakReference<Processor>& p) { processor = p; }

    /** Measured time and count of a location since the process started. */
    static double getTotalMilliseconds (int location) noexcept;
    static int getNumMeasurements (int location) noexcept;

    /** Clears the process-wide totals and the pending warning; for tests. */
    static void resetStatistics() noexcept;

private:
    void begin() noexcept;
    void finish();

    /** The location that warned last; its next run clears it. Shared by
        every logger of the process. */
    static std::atomic<int> warnedLocation;

    DebugLogger& logger;
    const int location;
    double start = 0.0;
    juce::WeakReference<Processor> processor;
};

} // namespace taiv
