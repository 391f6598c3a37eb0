/*
 * Collects failures, events, timings and text in memory and turns them into a Markdown log file.
 * Checks and log calls fill a record through fillBase and add it to a list under recordLock or
 * textLock; the timer tick moves the lists out, formats each record with its toMarkdown and
 * appends the text to the file. openLogFile has to succeed first, because the checks and log calls
 * return early while logging is off. ScopedPerformanceWatch adds measured times to the same lists,
 * and RecordDumper writes recordBuffer to a WAV file apart from the log.
 */
#include "core/debug/DebugLogger.h"

#include "core/ProductInfo.h"
#include "core/platform/CodeLayout.h"
#include "core/platform/Platform.h"
#include "core/util/NumberText.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace taiv
{

namespace
{
// Indexed by the failure type's value, so the order must follow the enum. The last entry is needed
// because getFailureName accepts numFailureTypes itself.
const char* failureNames[] = {
    "Empty", "SampleRateChange", "Assertion", "BufferSizeChange", "PerformanceWarning", "BurstLeft",
    "BurstRight", "ClickLeft", "ClickRight", "AudioThreadWasLocked", "Discontinuity", "PriorityInversion",
    "SampleLoadingError", "StreamingFailure", "SoftBypassFailure", "numFailureTypes"
};

// Indexed by the location's value in the same way, with an entry for numLocations at the end.
const char* locationNames[] = {
    "Empty", "MainRenderCallback", "SynthChainRendering", "SynthPreVoiceRendering",
    "SynthPostVoiceRenderingGainMod", "SynthPostVoiceRendering", "SynthRendering", "TimerCallback",
    "SynthVoiceRendering", "MultiMicSampleRendering", "SampleRendering", "SampleLoaderPreFillVoiceBufferRead",
    "SampleLoaderPreFillVoiceBufferWrite", "SampleLoaderPostFillVoiceBuffer",
    "SampleLoaderPostFillVoiceBufferWrapped", "SampleVoiceBufferFill", "SampleVoiceBufferFillPost",
    "SampleLoaderReadOperation", "MasterEffectRendering", "ConvolutionRendering", "VoiceEffectRendering",
    "ScriptFXRendering", "ScriptFXRenderingPost", "ModulatorChainVoiceRendering",
    "ModulatorChainTimeVariantRendering", "DspInstanceRendering", "DspInstanceRenderingPost", "NoteOnCallback",
    "NoteOffCallback", "ScriptMidiEventCallback", "SampleStart", "DeleteOneSample", "DeleteAllSamples",
    "AddOneSample", "AddMultipleSamples", "SampleMapLoading", "SampleMapLoadingFromFile",
    "SamplePreloadThread", "numLocations"
};

// Share of a block's duration that each location may use, indexed by location: 0.7 at index 1
// allows 7 ms of a 10 ms block before levelFactor is applied. With an entry of 0, every time above
// zero is over the limit.
const float budgets[31] = {
    0.0f, 0.7f, 0.5f, 0.0f, 0.0f, 0.0f, 0.15f, 0.04f, 0.2f, 0.1f, 0.1f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
    0.0f, 0.0f, 0.3f, 0.1f, 0.1f, 0.15f, 0.0f, 0.05f, 0.04f, 0.0f, 0.0f, 0.05f, 0.0f, 0.04f, 0.02f
};

// Totals of the performance watches, shared by every logger of the process.
std::atomic<double> totalMilliseconds[31];
// Divides the total of the same location to give the average, so both arrays must be indexed and
// reset together.
std::atomic<int> numMeasurements[31];

/** Integers without a fraction ("44100", "-1"), others in JUCE's default form. */
juce::String shortNumber (double v)
{
    // The finite test comes first and the magnitude is bounded because casting NaN, infinity or a
    // value beyond the int64 range is undefined.
    if (std::isfinite (v) && v == std::floor (v) && std::abs (v) < 1.0e15)
        return juce::String ((juce::int64) v);

    return juce::String (v);
}

// Widens the budget at low warning levels: a budget of 0.7 becomes 2.1 at level 0, 1.4 at level 1
// and stays 0.7 at any other level.
float levelFactor (int level) noexcept
{
    switch (level)
    {
        case 0:  return 3.0f;
        case 1:  return 2.0f;
        default: return 1.0f;
    }
}

juce::String getNoteName (int number)
{
    static const char* names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // Note 60 gives index 0 and octave 60 / 12 - 2 = 3, so "C3"; note 0 gives "C-2". A negative
    // number would index before the table.
    return juce::String (names[number % 12]) + juce::String (number / 12 - 2);
}
} // namespace

juce::String DebugLogger::getFailureName (int failureType)
{
    return juce::isPositiveAndNotGreaterThan (failureType, (int) numFailureTypes) ? juce::String (failureNames[failureType])
                                                                                  : juce::String ("Unknown failure");
}

juce::String DebugLogger::getLocationName (int location)
{
    return juce::isPositiveAndNotGreaterThan (location, (int) numLocations) ? juce::String (locationNames[location])
                                                                            : juce::String ("Unknown Location");
}

float DebugLogger::getPerformanceBudget (int location) noexcept
{
    // The bound is inclusive: 30 is the last index of the 31 budgets. Locations above it have no
    // budget and give 0.
    return juce::isPositiveAndNotGreaterThan (location, 30) ? budgets[location] : 0.0f;
}

std::unique_ptr<juce::LookAndFeel> DebugLogger::Environment::createBarLookAndFeel()
{
    return std::make_unique<juce::LookAndFeel_V4>();
}

//==============================================================================

juce::String DebugLogger::Message::toMarkdown (int) const
{
    // The base record has no text of its own; each record type overrides this.
    return {};
}

juce::String DebugLogger::Message::getTimeLine() const
{
    return "- Time: **" + juce::String (time, 2) + "**  " + " / " + "CallbackIndex: **" + juce::String (callbackIndex)
           + "**  " + "\n";
}

juce::String DebugLogger::Message::getLocationLine() const
{
    juce::String s ("- Location: `");

    // The record holds a weak reference, and the text is built later on the timer tick. A
    // processor deleted in between yields null, and the line then goes without its ID.
    if (auto* p = processor.get())
        s << (environment != nullptr ? environment->getProcessorId (*p) : juce::String()) << "::";

    if (locationText.isNotEmpty())
        s << locationText << "::";

    s << getLocationName (location) << "`  " << "\n";
    return s;
}

juce::String DebugLogger::StringMessage::toMarkdown (int) const
{
    // CI is the callback index, which lets a message be matched to the audio chunk in which it was
    // logged.
    return text + "(CI: `" + juce::String (callbackIndex) + "`)  ";
}

juce::String DebugLogger::Event::toMarkdown (int) const
{
    juce::String first;

    // For notes V1 is the note's name, left empty for numbers of 128 and above; for other events
    // it is the plain number.
    if (event.isNoteOn() || event.isNoteOff())
        first = event.getNoteNumber() < 128 ? getNoteName (event.getNoteNumber()) : juce::String();
    else
        first = juce::String ((unsigned int) event.getNumber());

    return "**" + event.getTypeAsString() + "** CI: `" + juce::String (callbackIndex) + "` ID: `"
           + juce::String (event.getEventId()) + "` TS: `" + juce::String (event.getTimestamp()) + "` " + "V1: `" + first
           + "`, V2: `" + juce::String (event.getValue()) + "`, Ch: `" + juce::String (event.getChannel()) + "`  ";
}

juce::String DebugLogger::ParameterChange::toMarkdown (int) const
{
    // logParameterChange stores the component's name in locationText, so that field serves as the
    // ID here.
    return "**Parameter Change** ID: `" + locationText + "` value: `" + numberText::toText (value) + "`  " + "CI: `"
           + juce::String (callbackIndex) + "`  ";
}

juce::String DebugLogger::AudioSettingChange::toMarkdown (int) const
{
    juce::String s ("### " + getFailureName (settingType) + "\n" + getTimeLine());

    // Other setting types get only the heading and the time.
    if (settingType == SampleRateChange || settingType == BufferSizeChange)
        s << "- Old: **" << shortNumber (oldValue) << "**  " << "\n" << "- New: **" << shortNumber (newValue) << "**  "
          << "\n" << "\n";

    return s;
}

juce::String DebugLogger::PerformanceWarning::toMarkdown (int) const
{
    // The limit is stored as a fraction and scaled here, so 0.7 prints as 70.0%; the average and
    // the peak already are percentages.
    return "### PerformanceWarning\n" + getTimeLine() + getLocationLine() + "- Voice Amount: **" + juce::String (voiceAmount)
           + "**  " + "\n" + "- Limit: `" + juce::String (limit * 100.0f, 1) + "%` Avg: `" + juce::String (averagePercent, 2)
           + "%`, Peak: `" + juce::String (peakPercent, 1) + "%`  ";
}

juce::String DebugLogger::Failure::toMarkdown (int number) const
{
    if (failureType == Empty)
        return "All OK";

    juce::String s;

    // The timer tick passes -1 for a heading without a number; any other value is printed, as in
    // "### #3: ClickLeft".
    if (number == -1)
        s << "### " << getFailureName (failureType) << "\n";
    else
        s << "### #" << number << ": " << getFailureName (failureType) << "\n";

    s << getTimeLine() << getLocationLine();

    // Zero counts as no additional information, so a failure whose value is exactly 0 shows no
    // such line.
    if (value != 0.0)
        s << "- AdditionalInfo: **" << numberText::toText (value, 3) << "**  " << "\n";

    s << "\n";
    return s;
}

//==============================================================================

DebugLogger::DebugLogger (Environment* env)
    : dumper (*this),
      environment (env != nullptr ? env : &defaultEnvironment)
{
}

DebugLogger::~DebugLogger()
{
    // The tick uses the record lists and the log file, so it is stopped before these members are
    // destroyed.
    stopTimer();
}

juce::File DebugLogger::getLogFolder()
{
    auto folder = platform::getProductDataFolder().getChildFile ("Logs");

    if (! folder.isDirectory())
        folder.createDirectory();

    return folder;
}

double DebugLogger::getTimeSinceOpening() const noexcept
{
    // The counter is in milliseconds and the result in seconds: 2500 ms after opening gives 2.5.
    return (environment->getMillisecondCounter() - startTime.load()) * 0.001;
}

// Creates and writes the new file first and changes the logger's own state only once that has
// succeeded, so a failure returns with logFile and the counters as they were.
juce::Result DebugLogger::openLogFile()
{
    const auto folder = getLogFolder();
    // Picks a name not yet in use, so earlier logs are kept.
    const auto file = folder.getNonexistentChildFile ("Debuglog", ".txt", true);

    if (! file.create())
        return juce::Result::fail ("The debug log could not be created in " + folder.getFullPathName()
                                   + ". Check that the folder exists and can be written.");

    juce::String header;
    header << "# Debug Log file\n\n" << "\n";
    header << "Product: **" << ProductInfo::companyName << " - " << ProductInfo::productName << "**  " << "\n";
    header << "Version: **" << ProductInfo::version << "**  " << "\n";
    header << "Time created: **" << juce::Time::getCurrentTime().formatted ("%d.%B %Y - %H:%M:%S") << "**  " << "\n\n";

    juce::PluginHostType host;
    juce::String system;
    system << "## System specification\n\n";
    system << "Device: **" << platform::getDeviceModelName() << "**  " << "\n";
    system << "User name: **" << juce::SystemStats::getFullUserName() << "**  " << "\n";
    system << "CPU vendor: **" << juce::SystemStats::getCpuVendor() << "**  " << "\n";
    system << "CPU cores: **" << juce::SystemStats::getNumCpus() << "**  " << "\n";
    system << "CPU speed: **" << juce::SystemStats::getCpuSpeedInMegahertz() << "**  " << "\n";
    system << "Memory size: **" << juce::SystemStats::getMemorySizeInMegabytes() << "**  " << "\n";
    system << "Page size: **" << juce::SystemStats::getPageSize() << "**  " << "\n";
    system << "OS: **" << platform::getOperatingSystemDescription() << "**  " << "\n";
    system << "Host: **" << host.getHostDescription() << "**  " << "\n";
    system << "Host Path: **" << juce::PluginHostType::getHostPath() << "**  " << "\n";
    system << "Process bit architecture: **64 bit**  " << "\n";
    system << "Sandboxed: **" << (platform::isSandboxed() ? " Yes" : " No") << "**  " << "\n";
    system << "\n";

    {
        // The inner scope closes this stream before the timer opens the file again to append.
        juce::FileOutputStream out (file, 16384);

        if (out.failedToOpen() || ! out.writeText (header + system, false, false, "\n"))
        {
            file.deleteFile();
            return juce::Result::fail ("The debug log " + file.getFullPathName() + " could not be written: "
                                       + out.getStatus().getErrorMessage());
        }

        // The stream buffers its writes, so an error may only show once the buffer has gone to
        // disk. The status is therefore checked after the flush.
        out.flush();

        if (out.getStatus().failed())
            return juce::Result::fail ("The debug log " + file.getFullPathName() + " could not be written: "
                                       + out.getStatus().getErrorMessage());
    }

    logFile = file;
    errorCount = 0;
    callbackIndex = 0;
    // Neither value can match a real setting, so the first chunk after opening logs the current
    // rate and block size as changes from -1.
    lastSampleRate = -1.0;
    lastBlockSize = -1;
    startTime = environment->getMillisecondCounter();

    // Records are only added while a log is open: their room is taken here,
    // before the audio thread may add one, and not by every instance.
    {
        juce::ScopedLock sl (recordLock);
        failures.ensureStorageAllocated (392);
        performanceWarnings.ensureStorageAllocated (392);
        events.ensureStorageAllocated (392);
        audioSettingChanges.ensureStorageAllocated (32);
        parameterChanges.ensureStorageAllocated (64);
    }

    {
        juce::ScopedLock sl (textLock);
        textMessages.ensureStorageAllocated (392);
    }

    // Set only after the file, the counters and the lists' room are ready, because other threads
    // may add records from here on.
    enabled = true;
    startTimer (200);
    callListeners (&Listener::logOpened);
    return juce::Result::ok();
}

void DebugLogger::closeLog()
{
    // Logging is switched off before the listeners are told, so a listener that logs text from
    // logClosed adds nothing.
    enabled = false;
    stopTimer();
    callListeners (&Listener::logClosed);
}

template <class RecordType>
void DebugLogger::fillBase (RecordType& r, const juce::WeakReference<Processor>& p, int location, const juce::String& locationText)
{
    // Stamps the fields common to all record types. It takes no lock, so callers fill a local
    // record first and hold recordLock or textLock only while adding it.
    r.index = messageIndex++;
    r.callbackIndex = callbackIndex.load();
    r.time = getTimeSinceOpening();
    r.locationText = locationText;
    r.processor = p;
    r.location = location;
    r.environment = environment;
}

void DebugLogger::logMessage (const juce::String& text)
{
    if (! enabled.load())
        return;

    StringMessage m;
    fillBase (m, {}, EmptyLocation, {});
    m.text = text;

    // Text has its own lock, so adding a message doesn't hold up threads that add the other
    // records.
    juce::ScopedLock sl (textLock);
    textMessages.add (m);
}

void DebugLogger::addFailure (const Failure& f)
{
    juce::ScopedLock sl (recordLock);
    failures.add (f);
}

void DebugLogger::logEvent (const TaivEvent& e, int location)
{
    if (! isLogActive())
        return;

    Event r;
    fillBase (r, {}, location, {});
    r.event = e;

    juce::ScopedLock sl (recordLock);
    events.add (r);
}

// Listeners are held weakly and are not owned. Null and a listener that is already registered are
// ignored, so each one is called once per notification.
void DebugLogger::addListener (Listener* l)
{
    if (l == nullptr)
        return;

    for (auto& existing : listeners)
        if (existing.get() == l)
            return;

    listeners.add (l);
}

void DebugLogger::removeListener (Listener* l)
{
    // Runs backwards because removing an entry shifts the later ones down.
    for (int i = listeners.size(); --i >= 0;)
        if (listeners.getReference (i).get() == l)
            listeners.remove (i);
}

void DebugLogger::callListeners (void (Listener::*f)())
{
    // Goes by index and reads the size each round, so a listener may remove itself during the call
    // without invalidating the loop. Entries whose listener has been deleted give null and are
    // skipped.
    for (int i = 0; i < listeners.size(); ++i)
        if (auto* l = listeners.getReference (i).get())
            (l->*f)();
}

// Keeps the trace for logAudioLockInversion, which hands it on to the next tick when an inversion
// is logged.
void DebugLogger::setLockStackTrace (const juce::String& trace)
{
    juce::ScopedLock sl (recordLock);
    lockStackTrace = trace;
}

void DebugLogger::timerCallback()
{
    juce::Array<Failure> f;
    juce::Array<StringMessage> t;
    juce::Array<Event> e;
    juce::Array<PerformanceWarning> w;
    juce::Array<AudioSettingChange> a;
    juce::Array<ParameterChange> p;

    // The lists keep their room, so that record makers never allocate.
    // The size is read under the lock as well: audio threads add while we look.
    // Room is made outside it, so the lock is held only for the copy.
    auto moveOut = [] (auto& list, auto& local, juce::CriticalSection& lock)
    {
        // This count only decides whether there is work and how much room to reserve. Records that
        // arrive between the two locks are still moved, since the whole list is copied under the
        // second one.
        int numWaiting;
        {
            juce::ScopedLock sl (lock);
            numWaiting = list.size();
        }

        if (numWaiting == 0)
            return;

        local.ensureStorageAllocated (numWaiting);
        juce::ScopedLock sl (lock);
        local.addArray (list);
        // Empties the list but keeps its allocation; clear() would give the room back and make the
        // next record allocate.
        list.clearQuick();
    };

    moveOut (failures, f, recordLock);
    moveOut (textMessages, t, textLock);
    moveOut (events, e, recordLock);
    moveOut (performanceWarnings, w, recordLock);
    moveOut (audioSettingChanges, a, recordLock);
    moveOut (parameterChanges, p, recordLock);

    // Record indices start again from 0 for each tick.
    messageIndex = 0;

    // Holds pointers into the local arrays, which must not change from here on. The records are
    // written grouped by type in the order below, not sorted by time.
    juce::Array<const Message*> order;

    for (auto& r : w) order.add (&r);
    for (auto& r : e) order.add (&r);
    for (auto& r : f) order.add (&r);
    for (auto& r : t) order.add (&r);
    for (auto& r : a) order.add (&r);
    for (auto& r : p) order.add (&r);

    if (order.isEmpty())
        return;

    juce::String trace;

    {
        juce::ScopedLock sl (recordLock);
        trace = pendingStackTrace;
    }

    juce::String text;

    // The trace goes to the first record that asks for one and is then cleared, both here and in
    // pendingStackTrace, so later records and ticks don't repeat it.
    for (auto* m : order)
    {
        text << m->toMarkdown (-1) << "\n";

        if (m->shouldWriteStackTrace() && trace.isNotEmpty())
        {
            text << "#### Stack back trace" << "\n" << "\n" << "```" << "\n" << trace << "```" << "\n" << "\n";
            trace = {};

            juce::ScopedLock sl (recordLock);
            pendingStackTrace = {};
        }
    }

    // JUCE opens an existing file at its end, so each tick appends to what is there.
    juce::FileOutputStream out (logFile, 512);
    const bool written = ! out.failedToOpen() && out.writeText (text, false, false, "\n");
    // Flushed before the status is read, so that errors from buffered data are seen too.
    out.flush();

    if (! written || out.getStatus().failed())
    {
        // A log that can no longer be written is not left looking open.
        closeLog();
        return;
    }

    // Only failures and performance warnings count as problems; events, text and setting changes
    // leave errorCount alone.
    if (! f.isEmpty() || ! w.isEmpty())
    {
        callListeners (&Listener::problemsLogged);
        errorCount += f.size() + w.size();
    }
}

//==============================================================================

bool DebugLogger::checkSampleData (const juce::WeakReference<Processor>& processor, int location, bool isLeftChannel,
                                   const float* data, int numSamples, const juce::String& locationText)
{
    if (! isLogActive() || data == nullptr || numSamples <= 0)
        return true;

    // One pass finds the extremes, so the counting loops run only for blocks that leave the range
    // of -32 to 32. Exactly 32 still passes.
    const auto range = juce::FloatVectorOperations::findMinAndMax (data, numSamples);

    int n = 0;
    float peak = 0.0f;

    if (range.getEnd() > 32.0f)
    {
        peak = range.getEnd();

        for (int i = 0; i < numSamples; ++i)
            n += data[i] > 32.0f ? 1 : 0;
    }

    if (range.getStart() < -32.0f)
    {
        // With peaks on both sides the negative one is reported, while n counts both: samples 0,
        // 40, 0, -50 give n = 2 and a peak of -50.
        peak = range.getStart();

        for (int i = 0; i < numSamples; ++i)
            n += data[i] < -32.0f ? 1 : 0;
    }

    if (n == 0)
        return true;

    Failure f;
    fillBase (f, processor, location, locationText);
    // A single sample out of range is a click, two or more are a burst.
    f.failureType = n == 1 ? (isLeftChannel ? ClickLeft : ClickRight) : (isLeftChannel ? BurstLeft : BurstRight);
    f.value = peak;
    addFailure (f);
    return false;
}

void DebugLogger::checkAssertion (const juce::WeakReference<Processor>& processor, int location, bool condition, double value)
{
    // A record is made only when the condition is false.
    if (! isLogActive() || condition)
        return;

    Failure f;
    fillBase (f, processor, location, {});
    f.failureType = Assertion;
    f.value = value;
    addFailure (f);
}

void DebugLogger::checkPriorityInversion (std::atomic<int>& lockWord, int location,
                                          const juce::WeakReference<Processor>& processor, const juce::String& locationText)
{
    if (! isLogActive())
        return;

    int expected = 0;

    // Tries to take the lock word by changing 0 to 1. Success shows that nobody held it, and it is
    // put back to 0 at once; failure means it is held, which is logged below.
    if (lockWord.compare_exchange_strong (expected, 1))
    {
        lockWord.store (0);
        return;
    }

    Failure f;
    fillBase (f, processor, location, locationText);
    f.failureType = PriorityInversion;
    addFailure (f);
}

void DebugLogger::logParameterChange (Processor* processor, const juce::String& componentName, const juce::var& value)
{
    if (! isLogActive() || processor == nullptr || componentName.isEmpty() || ! environment->isFrontInterface (*processor))
        return;

    ParameterChange c;
    fillBase (c, {}, EmptyLocation, componentName);
    c.value = value;

    juce::ScopedLock sl (recordLock);

    // Keeps one entry per component between ticks. A control moved through 0.1, 0.2 and 0.3 within
    // one tick leaves a single entry with 0.3, at the place of its first change.
    for (auto& existing : parameterChanges)
    {
        if (existing.locationText == componentName)
        {
            existing.callbackIndex = c.callbackIndex;
            existing.time = c.time;
            existing.location = c.location;
            existing.value = c.value;
            existing.processor = c.processor;
            return;
        }
    }

    parameterChanges.add (c);
}

void DebugLogger::logAudioSettingChange (int settingType, double oldValue, double newValue)
{
    if (! isLogActive())
        return;

    AudioSettingChange c;
    fillBase (c, {}, MainRenderCallback, {});
    c.settingType = settingType;
    c.oldValue = oldValue;
    c.newValue = newValue;

    juce::ScopedLock sl (recordLock);
    audioSettingChanges.add (c);
}

void DebugLogger::setWarningLevel (int level)
{
    logMessage ("New Warning level selected: " + juce::String (level));
    // Set whether or not a log is open; only the message above depends on that.
    warningLevel = level;
}

void DebugLogger::audioChunkStarted (double sampleRate, int blockSize)
{
    if (! isLogActive())
        return;

    // Counted before the settings are compared, so a change is logged with the index of the chunk
    // that brought it. Chunks count only while logging is active.
    ++callbackIndex;

    if (const auto last = lastSampleRate.load(); sampleRate != last)
    {
        logAudioSettingChange (SampleRateChange, last, sampleRate);
        lastSampleRate = sampleRate;
    }

    if (const auto last = lastBlockSize.load(); blockSize != last)
    {
        logAudioSettingChange (BufferSizeChange, (double) last, (double) blockSize);
        lastBlockSize = blockSize;
    }
}

void DebugLogger::logAudioLockInversion()
{
    if (! isLogActive())
        return;

    Failure f;
    fillBase (f, {}, MainRenderCallback, {});
    f.failureType = PriorityInversion;

    juce::ScopedLock sl (recordLock);
    failures.add (f);

    // Swapped rather than copied, so the audio thread never frees a string.
    if (lockStackTrace.isNotEmpty())
        std::swap (pendingStackTrace, lockStackTrace);
}

//==============================================================================

juce::File DebugLogger::RecordDumper::getDumpFile()
{
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile ("TAIV_One_Second_Dump.wav");
}

// Writes the recorded buffer as a 24-bit stereo WAV, replaces the buffer with an empty one, then
// shows the file and tells the listeners that recording has ended.
void DebugLogger::RecordDumper::handleAsyncUpdate()
{
    const auto file = getDumpFile();

    // Removed first, because a FileOutputStream would otherwise append to the old dump.
    if (file.existsAsFile())
        file.deleteFile();

    auto stream = std::make_unique<juce::FileOutputStream> (file, 16384);

    if (! stream->failedToOpen())
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), logger.environment->getSampleRate(),
                                 juce::AudioChannelSet::stereo(), 24, {}, 0));

        // createWriterFor takes over the stream only on success. If it returns null, the
        // unique_ptr still owns the stream and frees it below.
        if (writer != nullptr)
        {
            stream.release(); // now owned by the writer

            if (logger.recordBuffer.getNumChannels() > 0)
                writer->writeFromAudioSampleBuffer (logger.recordBuffer, 0, logger.recordBuffer.getNumSamples());
        }

        logger.recordBuffer = juce::AudioBuffer<float> (2, 0);
    }
    else
    {
        logger.recordBuffer = juce::AudioBuffer<float> (2, 0);
    }

    // Closes the file if no writer took the stream. A writer has already gone out of scope by now
    // and finished the file, so it is complete before it is shown.
    stream.reset();
    platform::revealInFileBrowser (file);

    for (int i = 0; i < logger.listeners.size(); ++i)
        if (auto* l = logger.listeners.getReference (i).get())
            l->recordingChanged (false);
}

//==============================================================================

std::atomic<int> ScopedPerformanceWatch::warnedLocation { 0 };

TAIV_COLD void ScopedPerformanceWatch::begin() noexcept
{
    // Entering the location that warned last allows warnings again. Until then the others stay
    // quiet: if location 6 warns inside location 1, the enclosing watch doesn't report the same
    // delay again.
    if (warnedLocation.load() == location)
        warnedLocation = 0;

    // Without a log nothing is measured: no clock read.
    if (logger.isLogActive())
        start = logger.environment->getMillisecondCounter();
}

TAIV_COLD void ScopedPerformanceWatch::finish()
{
    auto* p = processor.get();

    // Accepts locations 1 to 30. 0 is left out because it stands for "nothing has warned" in
    // warnedLocation.
    if (p == nullptr || ! logger.isLogActive() || ! juce::isPositiveAndNotGreaterThan (location - 1, 29))
        return;

    auto& env = *logger.environment;
    const double elapsed = env.getMillisecondCounter() - start;
    const double sampleRate = env.getProcessorSampleRate (*p);
    const int blockSize = env.getProcessorBlockSize (*p);

    // Guards the division below and the percentages that depend on the block's duration.
    if (sampleRate <= 0.0 || blockSize <= 0)
        return;

    // 480 samples at 48000 Hz last 10 ms.
    const double blockMs = blockSize * 1000.0 / sampleRate;

    auto& total = totalMilliseconds[location];
    double expected = total.load();
    // Adds to the shared total without a lock. When another thread changed it in between, the
    // exchange fails, loads the new total into expected and tries again.
    while (! total.compare_exchange_weak (expected, expected + elapsed)) {}
    const int count = ++numMeasurements[location];

    const float budget = DebugLogger::getPerformanceBudget (location);
    const float factor = levelFactor (logger.warningLevel.load());

    // Checked after the totals are updated, so muted watches still count towards the average.
    if (warnedLocation.load() != 0)
        return;

    // In a 10 ms block at location 1 with factor 1 the limit is 7 ms, so 8 ms warns with a peak of
    // 80%. At level 0 the limit is 21 ms and the same time passes.
    if (elapsed > blockMs * budget * factor)
    {
        warnedLocation = location;

        if (! logger.isLogActive())
            return;

        DebugLogger::PerformanceWarning w;
        logger.fillBase (w, processor, location, {});
        w.voiceAmount = env.getNumActiveVoices();
        w.warningTime = w.time;
        w.warningLocation = location;
        w.peakPercent = (float) (elapsed * 100.0 / blockMs);
        // Mean time of all measurements at this location since the last reset, as a percentage of
        // the present block's duration.
        w.averagePercent = (float) ((total.load() / (double) count) / blockMs * 100.0);
        w.limit = budget * factor;
        w.measuredProcessor = p;

        juce::ScopedLock sl (logger.recordLock);
        logger.performanceWarnings.add (w);
    }
}

double ScopedPerformanceWatch::getTotalMilliseconds (int location) noexcept
{
    // Any location outside the array gives 0 instead of reading past it.
    return juce::isPositiveAndNotGreaterThan (location, 30) ? totalMilliseconds[location].load() : 0.0;
}

int ScopedPerformanceWatch::getNumMeasurements (int location) noexcept
{
    return juce::isPositiveAndNotGreaterThan (location, 30) ? numMeasurements[location].load() : 0;
}

void ScopedPerformanceWatch::resetStatistics() noexcept
{
    for (auto& t : totalMilliseconds)
        t = 0.0;

    for (auto& n : numMeasurements)
        n = 0;

    // Clears the mute as well, so the next watch over its limit warns whatever its location.
    warnedLocation = 0;
}

} // namespace taiv
