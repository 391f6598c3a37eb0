#pragma once

#include "controller/MainController.h"
#include "core/notify/LambdaBroadcaster.h"
#include "core/threads/BoundedMultiProducerQueue.h"
#include "core/threads/Dispatchable.h"
#include "modules/CustomAutomationSlots.h"

#include <mutex>

namespace taiv
{

/** The controller's keeper of user presets: their listeners, the file loaded
    or saved last, loading (on the sample-loading thread with the audio
    silenced, undoably when asked), saving, stepping through the preset
    folders, the stored module data and the custom automation slots: named
    values with a range that MIDI learn, macros, interface components and
    scripts all set through one operation. The slot list is replaced by the
    script thread or the message thread under the audio lock, so that a chunk
    never sees a list being swapped; slots themselves are reference counted. */
class MainControllerBase::UserPresetHandler : public Dispatchable,
                                               public CustomAutomationSlots
{
public:
    /** Told about preset loads and list changes; held by weak reference. */
    class Listener
    {
    public:
        virtual ~Listener() { masterReference.clear(); }

        /** Message thread, after every load. */
        virtual void onUserPresetApplied (const juce::File& currentPreset) = 0;

        /** Message thread, after a preset file was written with notification. */
        virtual void onUserPresetListChanged() = 0;

        /** The requesting thread, before every load: may replace the tree. */
        virtual juce::ValueTree filterPresetBeforeLoad (const juce::ValueTree& preset, const juce::File&) { return preset; }

        /** During a load with the custom data model. */
        virtual void restoreCustomPresetData (const juce::var&) {}

        /** While a preset is built with the custom data model. */
        virtual juce::var collectCustomPresetData (const juce::String&) { return {}; }

        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** What the handler needs of the interface scripts, which live a layer up:
        the front-interface modules and their "Content" values. */
    class InterfaceAccess
    {
    public:
        virtual ~InterfaceAccess() = default;

        /** The front-interface modules below root, in tree order. */
        virtual juce::Array<Processor*> getFrontInterfaces (Processor* root) = 0;

        /** The "Content" tree of the values stored in presets. */
        virtual juce::ValueTree exportContent (Processor* p) = 0;

        /** Every stored component takes its value (its default without an
            entry), through its control callback. May throw a juce::String. */
        virtual void restoreContent (Processor* p, const juce::ValueTree& content) = 0;

        /** The host parameters' values now, by index: taken as a preset's
            load begins. */
        virtual juce::Array<float> getHostParameterValues() { return {}; }

        /** As the load ends, before its post-load step: each host parameter
            whose value differs from before is told to the host in that step,
            whichever of the load's steps changed it, and with the reports of
            earlier changes its steps dropped, those parameters (not where a
            whole restore overtook the load: the host reads what it set). */
        virtual void tellTheHostOfChangesSince (const juce::Array<float>& before, bool withTheReportsItDropped)
        {
            juce::ignoreUnused (before, withTheReportsItDropped);
        }
    };

    /** One module whose state travels with presets, minus the properties and
        child elements it keeps at their creation values. A preset or a state
        gives it values only (see restoreModuleStates). */
    class StoredModuleData : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<StoredModuleData>;

        /** A text names the module; an object has "ID", "RemovedProperties"
            and "RemovedChildElements". */
        StoredModuleData (const juce::var& description, Processor* module);

        /** Removes the excluded properties and (first) child elements. */
        void stripValueTree (juce::ValueTree& state) const;

        /** Puts the remembered values back after a strip. */
        void restoreRemoved (juce::ValueTree& state) const;

        const juce::String& getModuleId() const noexcept { return moduleId; }

    private:
        juce::String moduleId;
        juce::WeakReference<Processor> module;
        juce::NamedValueSet removedProperties;
        juce::Array<juce::ValueTree> removedChildElements;
    };

    /** A preset load as an undoable action; successive loads in one
        transaction undo to the state before the first. */
    class UndoableUserPresetLoad : public juce::UndoableAction
    {
    public:
        UndoableUserPresetLoad (MainController& mc, const juce::ValueTree& presetToLoad,
                                const juce::ValueTree& presetBefore = {}, const juce::File& fileToLoad = {});

        bool perform() override;
        bool undo() override;
        juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override;

    private:
        MainController& controller;
        juce::ValueTree before, toLoad;

        // The file the preset was read from, named again at the load's place.
        juce::File named;
    };

    /** One custom automation slot. Values may be applied from any thread. */
    class CustomAutomationData : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<CustomAutomationData>;

        /** Reads "ID", "min", "max", "middlePosition", "stepSize",
            "allowMidiAutomation", "allowHostAutomation" and "connections"
            (modules by "processorId" and parameters by "parameterId"; those
            not found are skipped). */
        CustomAutomationData (MainController* mc, int index, const juce::var& description);
        ~CustomAutomationData() override;

        /** Non-finite and subnormal values become 0; then clamped and snapped.
            With sendToListeners the connected parameters are set in order and
            both broadcasters send; otherwise only the value is stored. */
        void applyValue (float value, bool sendToListeners);

        /** Reads the value back from a connection (the preferred one when
            usable, else the first) and tells the listeners; writes no module. */
        void refreshFromConnection (int preferredConnection);

        int getIndex() const noexcept { return index; }
        const juce::Identifier& getId() const noexcept { return id; }
        juce::String getDisplayName() const { return id.isValid() ? id.toString() : fallbackName; }
        float getLastValue() const noexcept { return lastValue.load(); }
        const juce::NormalisableRange<float>& getRange() const noexcept { return range; }
        bool isMidiAutomationAllowed() const noexcept { return allowMidiAutomation; }
        bool isHostAutomationAllowed() const noexcept { return allowHostAutomation; }
        int getNumConnections() const noexcept { return (int) connections.size(); }

        /** Listeners that take (index, value); delivered on the message thread
            at the interface tick, so the audio thread may apply values. */
        LambdaBroadcaster<int, float>& getValueBroadcaster() noexcept { return valueBroadcaster; }

        /** Listeners that take the argument list [index, value]; delivered on
            the calling thread. */
        LambdaBroadcaster<juce::var*>& getArgumentBroadcaster() noexcept { return argumentBroadcaster; }

        /** Step 1 of every value that enters: zero, subnormal, infinite and NaN become 0. */
        static float sanitise (float value) noexcept;

    private:
        struct Connection
        {
            juce::WeakReference<Processor> processor;
            int parameterIndex = -1;
        };

        float snap (float value) const noexcept;
        void send (float value);

        const int index;
        juce::Identifier id;
        juce::String fallbackName;
        std::atomic<float> lastValue { 0.0f };
        bool allowMidiAutomation = false;
        bool allowHostAutomation = false;
        juce::NormalisableRange<float> range;
        juce::var arguments[2];
        LambdaBroadcaster<juce::var*> argumentBroadcaster;
        LambdaBroadcaster<int, float> valueBroadcaster;
        std::vector<Connection> connections;

        JUCE_DECLARE_NON_COPYABLE (CustomAutomationData)
    };

    explicit UserPresetHandler (MainController& mc);
    ~UserPresetHandler() override;

    /** Presets carry custom data instead of interface values, and MIDI learn
        and macros address custom automation slots. */
    void setUseCustomDataModel (bool shouldUse) noexcept { useCustomDataModel.store (shouldUse); }
    bool isUsingCustomDataModel() const noexcept override { return useCustomDataModel.load(); }

    /** Replaces the slot list from an array of descriptions (slot i from
        element i). Not from the audio thread. */
    void setCustomAutomationData (const juce::Array<juce::var>& descriptions);

    /** The slot at an index, or null. Any thread. */
    CustomAutomationData* getCustomAutomationData (int index) const noexcept;
    CustomAutomationData* getCustomAutomationData (const juce::Identifier& id) const noexcept;

    /** The index of the slot with that id, or -1. */
    int getCustomAutomationIndex (const juce::String& id) const noexcept override;
    int getNumCustomAutomationData() const noexcept { return customAutomation.size(); }

    /** Counted references for readers off the audio thread (the script and
        message threads), which may otherwise see the list swapped under them. */
    CustomAutomationData::Ptr getCustomAutomationDataPtr (int index) const;
    CustomAutomationData::Ptr getCustomAutomationDataPtr (const juce::Identifier& id) const;
    juce::ReferenceCountedArray<CustomAutomationData> getCustomAutomationSnapshot() const;

    std::optional<juce::Identifier> getCustomAutomationId (int index) const override;
    bool applyCustomAutomationValue (int index, float value, bool sendToListeners) override;

    //==============================================================================
    void setInterfaceAccess (InterfaceAccess* a) noexcept { interfaceAccess = a; }
    InterfaceAccess* getInterfaceAccess() const noexcept { return interfaceAccess; }

    void addListener (Listener* l);
    void removeListener (Listener* l);

    /** Loads a preset tree; returns at once, the work runs on the road (the
        "Javascript Thread", in turn with a host's restore and the compiles:
        see ThreadRoads.h) with the audio silenced, at once on this thread
        before audio runs. With undo for preset loads on and useUndoIfEnabled,
        the load becomes an undoable action. Asked on the audio thread, the
        whole request (the listeners' filter too) runs on the road, handed
        over through a store made beforehand (see deferFromAudioThread). */
    void loadUserPreset (const juce::ValueTree& preset, bool useUndoIfEnabled = true);

    /** Loads a ".preset" file; false when it is no readable preset. The
        current file is not changed. The audio thread reads no file: its
        request goes to the road whole, as a tree's does, and true tells
        nothing more. */
    bool loadUserPreset (const juce::File& file);

    /** Like a file load, and the file becomes the current one. */
    bool loadUserPresetFromBrowser (const juce::File& file);

    /** The preset a script names: an absolute path (or one from "~"), or a
        name within the preset folder, without its ".preset". */
    juce::File getPresetFileNamed (const juce::String& name) const;

    /** On the audio thread (a MIDI callback's key switch): hands the name to
        the road as it is, which finds the preset and loads it as a pick
        from the browser; the audio thread makes no path of it and looks at
        no folder. False on any other thread. */
    bool loadUserPresetNamedFromAudioThread (const juce::String& name);

    /** The next or previous file of the preset folder (or of the current
        file's folder only); nothing with a single preset. */
    void stepUserPreset (bool next, bool stayInSameFolder);

    /** Saves the current state as name + ".preset" beside the current file
        ("User Presets" without one), 300 ms later on the message thread. A
        name with separators or ".." is refused. */
    juce::Result savePreset (const juce::String& name);

    /** Saves asked for and not yet written. */
    int getNumPendingSaves() const noexcept { return pendingSaves.size(); }

    /** Writes the pending saves now instead of at their time. Message thread. */
    void runPendingSavesNow();

    static constexpr int saveDelayMs = 300;

    juce::File getCurrentlyLoadedFile() const;

    /** Names the current preset in its place in the road's order: that of the
        whole restore or load running here as it was asked, or now. One asked
        before the preset named last names nothing. */
    void setCurrentlyLoadedFile (const juce::File& f);

    /** The folder of the preset files; "User Presets" unless set. */
    juce::File getPresetFolder() const;
    void setPresetFolder (const juce::File& f);

    /** The tags a preset browser offers, in the order a script gave them. */
    void setTagList (const juce::StringArray& tags);
    juce::StringArray getTagList() const;

    void setUseUndoForPresetLoading (bool shouldUse) noexcept { useUndoForPresetLoads.store (shouldUse); }
    bool isUsingUndoForPresetLoading() const noexcept { return useUndoForPresetLoads.load(); }

    /** The script call that switches the custom data model also decides
        whether script recompiles keep the custom data. */
    void setUseCustomDataModel (bool shouldUse, bool persistOnRecompile)
    {
        useCustomDataModel.store (shouldUse);
        keepCustomDataOnRecompile.store (persistOnRecompile);
    }

    bool shouldKeepCustomDataOnRecompile() const noexcept { return keepCustomDataOnRecompile.load(); }

    /** Posts the post-load and list-changed passes to the message thread. */
    void postPresetLoad();
    void sendRebuildMessage();

    /** Hands the pending preset through every listener's filter. */
    void preprocessPendingState();

    void setPendingPreset (const juce::ValueTree& preset);

    /** The preset, then what the listeners' filter made of it (which takes
        the script lock), as the pending one; the file is the one current
        when the load was asked. */
    void setFilteredPendingPreset (const juce::ValueTree& preset, const juce::File& current);

    /** The tree after every listener's filter, in list order, with the current preset file. */
    juce::ValueTree filterThroughListeners (const juce::ValueTree& tree);
    juce::ValueTree filterThroughListeners (const juce::ValueTree& tree, const juce::File& current);

    /** "CustomJSON": an object or array reaches every listener, anything else
        nobody; a text that is refused is logged with the reason. */
    void applyCustomJSON (const juce::ValueTree& preset);

    /** The first listener answer that is an object, as "CustomJSON"; else
        invalid, which an answer the reader above would refuse gives too (and
        is logged with the reason, also set into `refusal` when given). */
    juce::ValueTree writeCustomJSON (const juce::String& presetName, juce::Result* refusal = nullptr);

    //==============================================================================
    void addStoredModuleData (const juce::var& description, Processor* module);
    void clearStoredModuleData();

    /** Removes the entry of that module id (exact); false when there was none. */
    bool removeStoredModuleData (const juce::String& moduleId);

    /** The module ids of the entries, in the order they were added. */
    juce::StringArray getStoredModuleIds() const;
    int getNumStoredModuleData() const noexcept { return storedModuleData.size(); }

    /** "Modules": one stripped state per entry whose module exists. */
    void writeModuleStates (juce::ValueTree& result, Processor* root) const;

    /** From the "Modules" child of a preset or state, which may come from
        anywhere: only a module with an entry takes its child, and then only
        values. Its script, component properties, networks and child modules
        stay as the embedded project made them; a chain keeps its modules and
        takes its bypass state and attributes. A child without an entry is
        refused with a line in the debug log; the others still restore. */
    void restoreModuleStates (Processor* root, const juce::ValueTree& preset);

    /** Held by a whole load's steps that take no script lock (a restore's
        program, tempo and MIDI assignments, a preset's macros and MIDI
        assignments), each looking first whether it is overtaken: a newer
        whole load within a hold of the script lock may run beside them.
        Taken after the script lock and before the audio lock, never the
        script lock under it. */
    juce::CriticalSection& getStepsWithoutTheScriptLockLock() const noexcept { return stepsWithoutTheScriptLock; }

    /** Under that lock, as the whole load running here begins those steps:
        whether it gives way, a newer one having run to its end or (a
        restore) set them already and on its way to its end, which sets all
        that is left. A restore that goes on marks them as its own. */
    bool stepsWithoutTheScriptLockGiveWay (bool isARestore);

    /** Called, while set, on the thread that restores a state block or loads
        a user preset, between its modules' states and its interface values.
        Tests hold the road there, as a busy machine may. */
    using BetweenTwoSteps = void (*)();
    static std::atomic<BetweenTwoSteps> afterModuleStatesRestored;

    /** Called, while set, on the thread that restores a state block or loads
        a user preset, once its interface values (a restore) or its MIDI
        assignments (a load) are set, before its MPE settings and macro
        values. Tests hold it there. */
    static std::atomic<BetweenTwoSteps> beforeTheLastSteps;

    /** Called, while set, on the thread that begins a load an audio thread
        asked for (the road, or a host's within a hold of the script lock),
        before the preset's file is read. Tests hold it there. */
    static std::atomic<BetweenTwoSteps> beforeAnAudioThreadLoadRuns;

    /** Called, while set, on the thread that ran a load an audio thread asked
        for, once the run ended. Tests wait for it there. */
    static std::atomic<BetweenTwoSteps> afterAnAudioThreadLoadRan;

    /** A load an audio thread asked for (a MIDI callback's key switch), on
        its way to the road: copies of the caller's file or tree, which share
        their data, so the audio thread takes nothing from the heap. Its
        stamp is its place in the order of everything asked of the road. */
    struct AudioThreadLoad
    {
        enum class Kind { none, file, fileFromBrowser, named, tree };

        Kind kind = Kind::none;
        juce::File file;
        juce::ValueTree tree;
        bool useUndo = false;
        juce::uint64 stamp = 0;
    };

    /** The taker's side of the audio thread's loads, one thread at a time
        (the controller keeps it under its script lock): the stamp of the
        oldest waiting load, 0 for none; then that load. */
    juce::uint64 nextAudioThreadLoadStamp();
    AudioThreadLoad takeNextAudioThreadLoad();

    /** Runs a load taken from there on the calling thread, file read
        included: on the road with the audio faded out, as its own task would;
        elsewhere (a restore within a hold of the script lock runs the older
        requests first) beside the audio, as a restore runs. */
    void runAudioThreadLoad (const AudioThreadLoad& load);

    /** Logs the loads that gave way to newer ones since the last report. */
    void reportAudioThreadLoads();

    /** Once the road stopped: every waiting load goes unrun, each logged. */
    void dropAudioThreadLoads();

    /** The loading job's body; runs where the kill-state handler puts it:
        on the road, or at once where no audio runs. */
    void loadPendingPreset();

    juce::ValueTree getPendingPreset() const;

private:
    /** Custom data refused on its way in or out: into the debug log and JUCE's. */
    void tellRefusedCustomData (const juce::String& message);

    /** One save by name waiting for its time; owned by the handler, so that a
        handler that goes first takes its saves with it. */
    struct PendingSave : public juce::Timer
    {
        PendingSave (UserPresetHandler& o, const juce::String& n) : owner (o), name (n) {}
        void timerCallback() override;

        UserPresetHandler& owner;
        const juce::String name;
    };

    void runPendingSave (PendingSave* save);
    void callListeners (const std::function<void (Listener&)>& f);

    /** On the audio thread: hands the load to the road and returns true.
        When the store is full the oldest load waiting there gives way: each
        sets the whole preset, so the end state is the newest's. */
    bool deferFromAudioThread (AudioThreadLoad::Kind kind, const juce::File& file, const juce::ValueTree& tree, bool useUndo);

    static constexpr int audioThreadLoadCapacity = 32;
    BoundedMultiProducerQueue<AudioThreadLoad> audioThreadLoads { audioThreadLoadCapacity };
    std::atomic<int> audioThreadLoadsGivenWay { 0 };

    /** The oldest waiting load, taken out to read its stamp; the taker's alone. */
    AudioThreadLoad nextAudioThreadLoad;

    /** runAudioThreadLoad's run, marked on the calling thread alone: the
        preset's load it asks for runs there and then, not queued behind
        tasks asked later. */
    void runHere (const AudioThreadLoad& load);

    /** On the road, in place of the load's own task: waits for the voices
        holding a ticket, as that task would, then loads. */
    void loadPendingPresetWithTheAudioFaded();

    /** A load of a preset tree read from that file (none for a tree): posted
        to the road, it names the file again there, in its place as asked. */
    void loadUserPreset (const juce::ValueTree& preset, bool useUndoIfEnabled, const juce::File& named);

    /** The load's steps that set the preset, up to the first that a whole
        restore asked after the load and run to its end meanwhile overtook. */
    void runPresetSteps (const juce::ValueTree& preset);

    juce::OwnedArray<PendingSave> pendingSaves;

    MainController& controller;
    InterfaceAccess* interfaceAccess = nullptr;

    mutable std::recursive_mutex listenerLock;
    juce::Array<juce::WeakReference<Listener>> listeners;

    mutable juce::CriticalSection stateLock, stepsWithoutTheScriptLock;
    juce::uint64 newestRestoreThatSetThem = 0; // under stepsWithoutTheScriptLock
    juce::File currentPresetFile, presetFolder;
    juce::uint64 currentPresetFileAskedAt = 0;
    juce::StringArray tagList;
    juce::ValueTree pendingPreset;

    std::atomic<bool> useUndoForPresetLoads { false };
    std::atomic<bool> keepCustomDataOnRecompile { false };
    juce::ReferenceCountedArray<StoredModuleData> storedModuleData;
    std::atomic<bool> useCustomDataModel { false };
    juce::ReferenceCountedArray<CustomAutomationData> customAutomation;
    mutable juce::SpinLock customAutomationSwapLock;

    JUCE_DECLARE_NON_COPYABLE (UserPresetHandler)
};

} // namespace taiv
