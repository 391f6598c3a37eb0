#pragma once

#include "core/RestorableObject.h"
#include "core/notify/LambdaBroadcaster.h"
#include "core/notify/SafeChangeBroadcaster.h"
#include "core/notify/UpdateDispatcher.h"
#include "core/threads/LockHelpers.h"
#include "core/threads/ReadWriteSpinLock.h"
#include "core/util/WeakListeners.h"
#include "data/ComplexDataUIBase.h"
#include "pools/SharedPool.h"
#include "scripting/api/SavedState.h"
#include "scripting/graphics/DrawActions.h"
#include "scripting/graphics/ScreenshotListener.h"
#include "script_objects/ScriptingObject.h"
#include "widgets/ShownText.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace taiv
{

class MainController;
class Processor;
class ProcessorWithScriptingContent;

namespace ScriptingApi
{

/** Component properties that the content and several component types read. */
inline const juce::Identifier defaultValueId ("defaultValue"), filmstripImageId ("filmstripImage"),
    minId ("min"), maxId ("max"), textId ("text");

/** The interface model of one script module: its components in creation order
    (a component's index is the module's attribute index of its value), the
    "ContentProperties" tree they are built from, and the interface size. Scripts
    reach it as "Content" and fill it in onInit; afterwards the list is fixed
    until the next compile or rebuild. Takes no lock: the list changes only while
    the module's script does not run. */
class Content : public juce::DynamicObject,
                public RestorableObject
{
public:
    /** A component's image from the pool, loaded the first time it is asked
        for: scripts name their images as the plug-in loads, but only an editor
        draws them, and decoding them is most of a load's cost. Set on the
        scripting thread, read on the message thread; both under its lock. */
    class PooledImage
    {
    public:
        /** Keeps the reference; an empty one releases the image. */
        void setReference (const Content& content, const juce::String& reference);
        void clear();

        /** Loads on the first call after a new reference; an unknown reference gives none. */
        const ImagePool::EntryHandle& get() const;

    private:
        juce::CriticalSection lock;
        const Content* content = nullptr; // owns the component that owns this one
        juce::String reference;
        mutable ImagePool::EntryHandle handle;
        mutable bool loaded = true;
    };

    /** The script-side model of one interface element: properties in a node of
        the Content's tree (only those that differ from their defaults, plus
        position and size) and one value. Property work runs on the scripting or
        message thread; the value is read and written from any thread under the
        value lock, the lock of its slot in the Content's saved state. */
    class ScriptComponent : public RestorableObject,
                            public ConstScriptingObject,
                            public AssignableObject,
                            public SafeChangeBroadcaster,
                            public UpdateDispatcher::Listener
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<ScriptComponent>;

        enum ZLevel
        {
            Back = 0,
            Default,
            Front,
            AlwaysOnTop
        };

        /** Told by setZLevel and loseFocus. */
        struct ZLevelListener
        {
            virtual ~ZLevelListener() { masterReference.clear(); }
            virtual void zLevelChanged (int newLevel) = 0;
            virtual void focusLossRequested() {}
            JUCE_DECLARE_WEAK_REFERENCEABLE (ZLevelListener)
        };

        /** Runs the control callback of a changed() request, at once on the
            scripting thread or at the dispatcher's next tick. */
        struct AsyncControlCallbackSender : public UpdateDispatcher::Listener
        {
            AsyncControlCallbackSender (ScriptComponent& c, UpdateDispatcher* d);
            void handleAsyncUpdate() override;

            std::atomic<bool> changePending { false };

            // Where the last change was asked in the road's order, and
            // whether values were kept as it was asked (and it could not be).
            std::atomic<juce::uint64> askedAt { 0 };
            std::atomic<bool> askedWhileKept { false };
            ScriptComponent& component;
        };

        ScriptComponent (Content& parent, const juce::Identifier& name, int numConstants = 0);
        ~ScriptComponent() override;

        // RestorableObject: one "Control" {type, id, value}.
        juce::ValueTree exportAsValueTree() const override;
        void restoreFromValueTree (const juce::ValueTree& v) override;

        /** The value a stored "Control" gives this component: the Content's
            decoding, which a type may bound to what it can hold; undefined
            where it can hold none of it, which counts as missing. */
        virtual juce::var decodeStoredValue (const juce::ValueTree& control) const
        {
            if (! Content::holdsOnlyNumbers (*this))
                return Content::decodeControlValue (control);

            const auto stored = Content::decodeStoredNumber (control);
            return stored.isUndefined() ? stored : juce::var ((double) Content::sanitizeFloat (stored));
        }

        /** The type name ("ScriptSlider" ...); empty in the base. */
        juce::Identifier getObjectName() const override { return {}; }
        const juce::Identifier& getName() const noexcept { return name; }

        virtual juce::StringArray getOptionsForProperty (const juce::Identifier& id) const;

        /** The dispatcher tick after a value change: tells the change listeners
            and frees the values the audio thread replaced (see SavedState). */
        void handleAsyncUpdate() override;

        /** Drops what the component holds of the script engine. */
        virtual void releaseScriptReferences();

        juce::String getDebugValue() const override;
        juce::String getDebugName() const override { return name.toString(); }

        // AssignableObject: component["text"] and component["text"] = v.
        juce::var getAssignedValue (int index) const override { return getScriptObjectProperty (index); }
        void assign (int index, const juce::var& newValue) override;
        int resolveIndex (const juce::var& key) const override;

        virtual void resetValueToDefault() { setValue (0); }

        /** Stores a property with its side effects (macro, link, parent, module connection). */
        virtual void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& value,
                                                               juce::NotificationType notify = juce::sendNotification);

        virtual bool isAutomatable() const { return false; }
        virtual bool isClickable() const;
        virtual void updateDeactivatedProperties();
        virtual void stopPendingCallbacks() {}
        virtual bool isShowing (bool checkParents = true) const;

        //==============================================================================
        // Key and focus events of the live component (message thread).

        /** Calls the key-press callback at once with the key event object; true
            when it returned true. False without a callback or when it failed. */
        bool handleKeyPress (const juce::KeyPress& key);

        /** Calls the key-press callback with a focus object; nothing without one. */
        void handleFocusChange (bool hasFocus);

        /** The message thread's hold for an event the script handles: true
            once held (or with no controller), false when a road task keeps
            the lock past a short try. */
        bool holdScriptLockForAnEvent (std::optional<LockHelpers::ScopedLockByType>& sl) const;

        /** The key event object: "isFocusChange", "character", "specialKey",
            "keyCode", "description", "shift", "cmd", "alt". */
        static juce::var createKeyEventObject (const juce::KeyPress& key);

        /** A look-and-feel drawing through the component's local scripted one
            (which it does not keep alive); null without one. The views of the
            content share one per scripted object, kept across openings of the
            editor. Message thread. */
        std::shared_ptr<juce::LookAndFeel> createLocalLookAndFeel();

        /** What a component sends into its global cable: the value as a 32-bit
            float (non-finite, subnormal and non-numbers are 0) limited to 0 ... 1. */
        static double sanitiseCableValue (const juce::var& value);

        /** The largest width or height, in pixels, that a component's own
            images are made at (a panel's animation frames at twice it): a
            script's size beyond any screen must not ask for gigabytes. The
            layout keeps the script's sizes; what draws a larger component
            draws what shows of it, or a capped image scaled up. */
        static constexpr int maxPixelSize = DrawActions::maxImageSize;

        /** What a "Control" of the component holds besides its type and id. */
        using SavedValue = SavedState::Entry;

        /** The component's value and what its control saves, in the Content's
            saved state: shared with it, so that it outlives the component. */
        const SavedState::Slot::Ptr& getSavedSlot() const noexcept { return savedSlot; }

        /** Whether the exported "value" is the one the component exchanges:
            a label's is its text, a slider pack's its data. */
        virtual bool exportsExchangedValue() const { return true; }

        /** The saved value as it is now, read from the component itself. */
        SavedValue getCurrentSavedValue() const;

        /** Saves what the component's properties give of its saved value
            (saveInPreset, a label's text, a slider's range, the shown data);
            the types call it whenever one of those changes. */
        void saveProperties();

        /** Any thread. */
        virtual juce::var getValue() const;

        /** Any thread; forwards to linked components and tells the interface at
            the next dispatcher tick. Never runs the control callback. */
        virtual void setValue (const juce::var& newValue);

        virtual void setValueNormalized (double normalizedValue) { setValue (normalizedValue); }

        /** Whether a value kept for the component while values were kept (a
            compile, a task's way) is still its own as it is set, with its
            callback: one kept for what it no longer shows is not. */
        virtual bool takesAKeptValue (const juce::var&) { return true; }

        /** The script's own setValue gave the component that value (not a
            kept value being set, nor a restore). On the thread that runs
            the script. */
        virtual void valueSetByTheScript (const juce::var&) {}
        virtual double getValueNormalized() const { return (double) getValue(); }

        /** Requests the control callback for the current value (see the sender). */
        virtual void changed();

        /** (property index, value) pairs a linked component takes over; undefined
            stands for the target's current value. */
        virtual juce::Array<std::pair<int, juce::var>> getLinkProperties() const;

        //==============================================================================
        /** Tree value, else default, else void. */
        juce::var getScriptObjectProperty (int index) const;
        juce::var getScriptObjectProperty (const juce::Identifier& id) const;

        /** Stores without side effects; a default value leaves the tree (not the position or size). */
        void setScriptObjectProperty (int index, const juce::var& value, juce::NotificationType notify = juce::sendNotification);

        /** Applies every property id the object carries, priority ids first. */
        void setPropertiesFromObject (const juce::var& object);

        int getPropertyIndex (const juce::Identifier& id) const { return getPropertyIds().indexOf (id); }
        const juce::Array<juce::Identifier>& getPropertyIds() const noexcept
        {
            return sharedProperties != nullptr ? sharedProperties->ids : propertyIds;
        }
        bool isPropertyDeactivated (const juce::Identifier& id) const { return deactivatedProperties.contains (id); }
        juce::var getDefaultValue (const juce::Identifier& id) const
        {
            auto* v = findDefault (id);
            return v != nullptr ? *v : juce::var();
        }

        /** Gives up the component's own copy of the property ids and defaults
            that it has alike with the other components of its type, keeping
            only those of its own (its name, its position). What it reads
            stays the same. Done by the content once a component is made. */
        void shareProperties();

        /** True while the component reads its type's shared ids and defaults. */
        bool sharesProperties() const noexcept { return sharedProperties != nullptr; }

        /** True while a store without notification overwrites a held property:
            tree listeners should ignore what they hear meanwhile. */
        bool isWritingSilently() const noexcept { return writingSilently; }

        ScriptComponent* getParentScriptComponent() const;
        /** Every component whose tree is this one's or lies below it, this one included. */
        juce::Array<ScriptComponent*> getChildComponentList() const;

        juce::ValueTree& getPropertyTree() noexcept { return propertyTree; }
        Content& getContent() const noexcept { return content; }
        int getIndexInContent() const noexcept { return indexInContent; }

        const juce::var& getCustomControlCallback() const noexcept { return customControlCallback; }

        /** Without the script lock: a control change elsewhere asks it while a
            compile may drop the callback. */
        bool hasCustomControlCallback() const noexcept { return customCallbackSet.load(); }

        /** The macro slot chosen by "macroControl" (0 ..), -1 none, -2 an unknown choice. */
        int getMacroIndex() const noexcept { return connectedMacroIndex; }
        void setMacroIndex (int index) noexcept { connectedMacroIndex = index; }

        /** Set while the component forwards its value to its macro. */
        std::atomic<bool> isMovedByMacro { false };

        Processor* getConnectedProcessor() const;
        int getConnectedParameterIndex() const noexcept { return connectedParameterIndex; }

        /** The link of a component whose "processorId" is "GlobalCable" to the
            cable its "parameterId" names: it only sends, never receives. */
        class GlobalCableConnection;

        /** Sends the value, limited to 0..1, into the linked cable (to every
            other target, on this thread); false when not linked to one. */
        bool sendValueToGlobalCable (const juce::var& v);
        GlobalCableConnection* getGlobalCableConnection() const noexcept { return globalConnection.get(); }
        /** "Control: <processor>.<name>" while linked, else empty. */
        juce::String getGlobalCableTargetId() const;

        ScriptComponent* getLinkTarget() const { return linkTarget.get(); }

        int getZLevel() const noexcept { return zLevel; }
        void addZLevelListener (ZLevelListener* l) { addWeakListener (zLevelListeners, l); }
        int getNumZLevelListeners() const noexcept { return zLevelListeners.size(); }

        const juce::var& getLocalLookAndFeel() const noexcept { return localLookAndFeel; }
        const juce::var& getKeyPressCallback() const noexcept { return keyPressCallback; }
        void setKeyPressCallback (const juce::var& f) { keyPressCallback = f; }

        AsyncControlCallbackSender& getControlSender() noexcept { return controlSender; }

        /** Ids written by the script (designer aid). */
        const juce::Array<juce::Identifier>& getScriptChangedProperties() const noexcept { return scriptChangedProperties; }
        void recordScriptChange (const juce::Identifier& id) { scriptChangedProperties.addIfNotAlreadyThere (id); }

        LambdaBroadcaster<bool> repaintBroadcaster;

        // Script methods of every component.
        juce::var setScriptProperty (const juce::var& propertyName, const juce::var& value);
        juce::var getScriptProperty (const juce::var& propertyName) const;
        void setControlCallback (const juce::var& f);
        void setValueWithUndo (const juce::var& newValue);
        void setZLevel (const juce::String& levelName);
        void setLocalLookAndFeel (const juce::var& lookAndFeel);
        void loseFocus();

    protected:
        void addPropertyId (const juce::Identifier& id)
        {
            unshareProperties();
            propertyIds.add (id);
        }
        void registerDefaultValue (int index, const juce::var& value);
        void registerDefaultValue (const juce::Identifier& id, const juce::var& value) { defaultValues.set (id, value); }

        /** The type's creation position and size as the defaults of x, y, width and height. */
        void registerGeometry (int x, int y, int w, int h);

        /** Puts position and size into the tree where it lacks them: they are always stored. */
        void storeGeometry();

        /** Applies the tree's value of the property (else its default) through
            the type's setter, without notification, so its side effects run. */
        void initInternalPropertyFromValueTreeOrDefault (const juce::Identifier& id);

        /** The lock the value is exchanged under; a type may guard more of the
            state it shares between threads with it. */
        ReadWriteSpinLock& getValueLock() const noexcept { return valueLock; }

        /** Exchanges the value and its saved form in one step and does nothing
            else: no linked components, no interface update. */
        void exchangeValueQuietly (const juce::var& newValue)
        {
            // The previous value dies here, outside the lock.
            juce::var old (newValue);
            exchangeValue (old);
        }

        /** Swaps v with the value and saves it, in one step (see SavedState). */
        void exchangeValue (juce::var& v);

        /** What the type saves beside the value: a slider's range, the shown data. */
        virtual void fillSavedValue (SavedValue&) const {}

        /** Whether storing the property changes what is saved. */
        virtual bool isSavedProperty (const juce::Identifier& id) const;

        juce::Array<juce::Identifier> deactivatedProperties;
        juce::Array<juce::Identifier> priorityProperties;
        bool removePropertyIfDefault = true;

    private:
        friend class Content;

        void setLinkTarget (const juce::String& targetName);
        bool setParentComponent (const juce::String& parentName);
        void connectToProcessor (const juce::String& processorId);
        void connectToParameter (const juce::String& parameterId);

        void storeProperty (int index, const juce::var& value, juce::NotificationType notify);

        /** "value" as the component's control saves it. */
        juce::var getSavedFormOfValue() const;

        /** Called by the content once the component is made. */
        void registerSavedValue();

        const juce::Identifier name;
        Content& content;
        /** The ids and defaults every component of one type starts with. */
        struct SharedProperties
        {
            juce::Array<juce::Identifier> ids;
            juce::NamedValueSet defaults;
        };

        const juce::var* findDefault (const juce::Identifier& id) const;
        void unshareProperties();

        // Own ids while not shared; own defaults override the shared ones
        // (every default until shared, afterwards the ones that differ).
        juce::Array<juce::Identifier> propertyIds;
        std::shared_ptr<const SharedProperties> sharedProperties;
        juce::Array<juce::Identifier> scriptChangedProperties;
        juce::var localLookAndFeel;
        juce::var keyPressCallback;
        AsyncControlCallbackSender controlSender;
        juce::ValueTree propertyTree;
        juce::Array<juce::WeakReference<ZLevelListener>> zLevelListeners;
        int zLevel = Default;
        const SavedState::Slot::Ptr savedSlot { new SavedState::Slot() };
        ReadWriteSpinLock& valueLock { savedSlot->lock };
        juce::WeakReference<ScriptComponent> linkTarget;
        juce::Array<juce::WeakReference<ScriptComponent>> linkedComponents;
        juce::var customControlCallback;
        std::atomic<bool> customCallbackSet { false };
        juce::NamedValueSet defaultValues;
        juce::WeakReference<Processor> connectedProcessor;
        std::unique_ptr<GlobalCableConnection> globalConnection;
        int connectedParameterIndex = -1;
        int connectedMacroIndex = -1;
        int indexInContent = -1;
        bool writingSilently = false;

        JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptComponent)
        JUCE_DECLARE_NON_COPYABLE (ScriptComponent)
    };

    /** A knob or fader: value modes with their ranges, styles, a middle
        position that skews the normalised mapping, and the two values of the
        "Range" style. Its range decides what a host parameter made from it
        maps. Property work on the scripting or message thread. */
    class ScriptSlider : public ScriptComponent
    {
    public:
        enum Mode { Frequency = 0, Decibel, Time, TempoSync, Linear, Discrete, Pan, NormalizedPercentage, numModes };

        /** One row of the mode table. */
        struct ModeRange
        {
            double start = 0.0, end = 1.0, step = 0.0, centre = 0.0;
            bool hasCentre = false;

            /** log(0.5) / log((centre - start) / (end - start)), or 1 without a centre. */
            double getSkew() const;

            /** The value in the middle of the normalised range. */
            double getMiddlePosition() const;
        };

        ScriptSlider (Content& parent, const juce::Identifier& name, int x, int y);
        ~ScriptSlider() override;

        /** The range of a mode number; any other number gives 0 to 1 with step 0. */
        static ModeRange getRangeForMode (int modeIndex);

        /** " Hz", " dB", " ms", "%", "L" or "R" for Pan as the value lies, else empty. */
        static juce::String getSuffixForMode (int modeIndex, float value);

        static const juce::StringArray& getModeNames();
        static const juce::StringArray& getStyleNames();

        juce::Identifier getObjectName() const override;
        bool isAutomatable() const override { return true; }
        void resetValueToDefault() override;
        void updateDeactivatedProperties() override;
        juce::StringArray getOptionsForProperty (const juce::Identifier& id) const override;
        juce::Array<std::pair<int, juce::var>> getLinkProperties() const override;

        void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& value,
                                                       juce::NotificationType notify = juce::sendNotification) override;

        void setValueNormalized (double normalizedValue) override;
        double getValueNormalized() const override;

        // Saves "rangeMin" and "rangeMax" in the "Range" style; restore reads them in any style.
        void restoreFromValueTree (const juce::ValueTree& v) override;

        /** A stored number comes back limited to "min" ... "max"; anything
            else is undefined. */
        juce::var decodeStoredValue (const juce::ValueTree& control) const override;

        void releaseScriptReferences() override;

        /** A known name takes its mode; a slider still at the old mode's
            defaults also takes the new range, step, suffix and middle
            position. An unknown name only makes the mode number Linear. */
        void setMode (const juce::String& modeName);

        /** A known name sets the style number; the name is stored in any case. */
        void setStyle (const juce::String& styleName);

        /** -1 clears it; a value outside (min, max) becomes the centre. */
        void setMidPoint (double value);

        void setRange (double min, double max, double stepSize);

        int getModeIndex() const noexcept { return modeIndex; }
        int getStyleNumber() const noexcept { return styleNumber; }
        bool isRangeStyle() const;

        double getRangeMinimum() const noexcept { return rangeMinimum; }
        double getRangeMaximum() const noexcept { return rangeMaximum; }
        void setRangeMinimum (double v);
        void setRangeMaximum (double v);

        const juce::var& getValuePopupFunction() const noexcept { return valuePopupFunction; }
        void setValuePopupFunction (const juce::var& f);

        /** The pooled image of "filmstripImage"; empty with the default skin. */
        const ImagePool::EntryHandle& getFilmstripImage() const { return filmstripImage.get(); }

    protected:
        void fillSavedValue (SavedValue& s) const override;
        bool isSavedProperty (const juce::Identifier& id) const override;

    private:
        PooledImage filmstripImage;
        int modeIndex = Linear;
        int styleNumber = 7;
        juce::var valuePopupFunction;
        double rangeMinimum = 0.0, rangeMaximum = 1.0;
    };

    /** An on/off or momentary button; its value is 0 or 1, and buttons of one
        non-zero "radioGroup" exclude each other. */
    class ScriptButton : public ScriptComponent
    {
    public:
        ScriptButton (Content& parent, const juce::Identifier& name, int x, int y);
        ~ScriptButton() override;

        juce::Identifier getObjectName() const override;
        bool isAutomatable() const override { return true; }
        void resetValueToDefault() override;
        void updateDeactivatedProperties() override;
        juce::StringArray getOptionsForProperty (const juce::Identifier& id) const override;

        void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& value,
                                                       juce::NotificationType notify = juce::sendNotification) override;

        /** Keeps the data, then reads [x, y, w, h]; anything else throws
            "position must be an array with this structure: [x, y, w, h]". */
        void setPopupData (const juce::var& data, const juce::var& position);

        const juce::var& getPopupData() const noexcept { return popupData; }
        juce::Rectangle<float> getPopupPosition() const noexcept { return popupPosition; }

        /** The pooled image of "filmstripImage"; empty with the default skin. */
        const ImagePool::EntryHandle& getFilmstripImage() const { return filmstripImage.get(); }

    private:
        juce::var popupData = juce::var::undefined();
        juce::Rectangle<float> popupPosition;
        PooledImage filmstripImage;
    };

    /** A caption or a text field. Its value is its "text": only texts are taken
        as values, and a value restored without text empties it. Not automatable. */
    class ScriptLabel : public ScriptComponent
    {
    public:
        ScriptLabel (Content& parent, const juce::Identifier& name, int x, int y);
        ~ScriptLabel() override;

        juce::Identifier getObjectName() const override;
        void restoreFromValueTree (const juce::ValueTree& v) override;
        juce::StringArray getOptionsForProperty (const juce::Identifier& id) const override;
        void resetValueToDefault() override;
        bool isClickable() const override;
        void updateDeactivatedProperties() override;

        void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& value,
                                                       juce::NotificationType notify = juce::sendNotification) override;

        /** The "text" property. */
        juce::var getValue() const override;
        bool exportsExchangedValue() const override { return false; }

        /** A text becomes "text" (the interface hears of it at the next tick);
            anything else is ignored. Not passed on to linked components. */
        void setValue (const juce::var& newValue) override;

        /** Only while the Content is built; later it is refused with a report. */
        void setEditable (bool shouldBeEditable);

        /** "Default", "Oxygen", "Source Code Pro", the project's fonts, then the system's families. */
        static juce::StringArray getFontNameChoices (const MainController* mc);

        /** The styles of Arial's typeface, as the system lists them. */
        static juce::StringArray getFontStyleChoices();
    };

    /** A drop-down list. "items" holds one item a line; the value is the
        1-based number of the chosen item, "max" the item count. */
    class ScriptComboBox : public ScriptComponent
    {
    public:
        ScriptComboBox (Content& parent, const juce::Identifier& name, int x, int y);
        ~ScriptComboBox() override;

        juce::Identifier getObjectName() const override;
        bool isAutomatable() const override { return true; }
        void resetValueToDefault() override;
        void updateDeactivatedProperties() override;
        juce::StringArray getOptionsForProperty (const juce::Identifier& id) const override;
        juce::Array<std::pair<int, juce::var>> getLinkProperties() const override;

        /** "items" also sets "max" to the item count. */
        void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& value,
                                                       juce::NotificationType notify = juce::sendNotification) override;

        /** The lines of "items" without the blank ones (white space only), in order. */
        juce::StringArray getItemList() const;

        /** The same items as places in the text, which a live list holds. */
        TextLines getItemLines() const;

        /** Appends a line of at most 128 characters and counts "max" up from
            its last value (not from the list). */
        void addItem (const juce::String& itemText);

        /** The item the value selects; empty outside 1 ... item count. */
        juce::String getItemText() const;

        /** Longest item text addItem keeps. */
        static constexpr int maxItemLength = 128;
    };

    /** A pooled image shown with opacity, offset, scale and a blend mode. The
        image stays shared with the pool; a blend mode other than "Normal" shows
        a blended copy made when the mode or the image changes. Property work on
        the scripting or message thread. */
    class ScriptImage : public ScriptComponent
    {
    public:
        ScriptImage (Content& parent, const juce::Identifier& name, int x, int y);
        ~ScriptImage() override;

        juce::Identifier getObjectName() const override;
        juce::String getDebugValue() const override;
        juce::StringArray getOptionsForProperty (const juce::Identifier& id) const override;
        void updateDeactivatedProperties() override;

        /** "fileName" loads the image, "blendMode" picks the mode (-1 for an
            unknown name); both rebuild the blended copy. */
        void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& value,
                                                       juce::NotificationType notify = juce::sendNotification) override;

        /** Empty releases the image and its blended copy; anything else loads
            it from the pool (an unknown reference leaves none). The name is
            stored in any case. */
        void setImageFile (const juce::String& reference);

        /** What the component shows: the blended copy for a mode other than
            "Normal", else the pooled image; a blank image of the component's
            size when that is null. */
        juce::Image getImage() const;

        const ImagePool::EntryHandle& getImageHandle() const { return image.get(); }
        const juce::Image& getBlendedImage() const noexcept { return blendedImage; }

        /** Index in the blend mode names; 0 is "Normal", -1 an unknown name. */
        int getBlendModeIndex() const noexcept { return blendModeIndex; }

    private:
        /** Blends the pooled image into a new transparent copy; nothing for
            "Normal", and no copy without an image. An unknown mode blends
            nothing: its copy stays transparent. */
        void updateBlendedImage();

        juce::Image blendedImage;
        PooledImage image;
        int blendModeIndex = 0;
    };

    class ScriptPanel;
    class ScriptedViewport;
    class ScriptFloatingTile;

    // The components that show a table, slider pack or audio file
    // (scripting/api/ComplexDataScriptComponent.h).
    class ComplexDataScriptComponent;
    class ScriptTable;
    class ScriptSliderPack;
    class ScriptAudioWaveform;

    /** Told on the message thread after the components were rebuilt from the
        tree; a rebuild on the message thread is also announced before it
        removes the components (true) and when it is done (false). */
    struct RebuildListener
    {
        virtual ~RebuildListener() { masterReference.clear(); }
        virtual void contentWasRebuilt() = 0;
        virtual void contentRebuildStateChanged (bool /*isRebuilding*/) {}
        JUCE_DECLARE_WEAK_REFERENCEABLE (RebuildListener)
    };

    using Ptr = juce::ReferenceCountedObjectPtr<Content>;

    explicit Content (ProcessorWithScriptingContent* owner);
    ~Content() override;

    ProcessorWithScriptingContent* getProcessor() const noexcept { return processor; }
    MainController* getMainController() const;

    int getNumComponents() const noexcept { return components.size(); }
    ScriptComponent* getComponent (int index) const noexcept { return components[index].get(); }
    ScriptComponent* getComponentWithName (const juce::Identifier& name) const;
    int getComponentIndex (const juce::Identifier& name) const;

    /** A component of the type name ("ScriptSlider", "ScriptButton",
        "ScriptLabel", "ScriptComboBox", "ScriptImage", "ScriptPanel", "ScriptedViewport",
        "ScriptFloatingTile", "ScriptTable", "ScriptSliderPack", "ScriptAudioWaveform"; any other type name
        gives null with a report). An existing one of the
        name is moved and returned when of the same type, else null. Null after
        onInit. */
    ScriptComponent* addComponent (const juce::Identifier& typeName, const juce::Identifier& name, int x, int y);

    /** The "Content" tree of the values of every component saved in presets.
        Within a ScopedOneMomentRead, the saved values' one read instead. */
    juce::ValueTree exportAsValueTree() const override;

    /** The same tree for a thread without the script lock, from the saved
        state: it never waits for a compile (see SavedState::exportWithoutLock).
        Within a ScopedOneMomentRead, read once for every copy. Any thread
        but the audio thread. */
    juce::ValueTree exportSavedValues() const;

    /** Follows the holds of the script lock no more: the module goes. Under
        the script lock, so that no hold ends in a commit while the module is
        taken apart. */
    void stopFollowingScriptLock();

    /** Puts the values of the components saved in presets back without
        running callbacks; one without an entry returns to its default, an
        entry without "type" is skipped. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** Restores the values as above, then hands each saved value (or the
        default of a component without one) to the module as the attribute of
        the component's index, so its control callback runs; texts and objects
        go to the control callback directly. A component on a macro moves its
        macro to the value's place in its range. Calling thread, no lock. */
    void restoreControlValues (const juce::ValueTree& v);

    /** The value of a "Control": "JSON..." parsed (undefined when it does not
        parse), a label's text as it is, anything else a sanitised number. */
    static juce::var decodeControlValue (const juce::ValueTree& control);

    /** As decodeControlValue, but a number as the double it is, before it
        becomes a float (a type bounds it first): NaN for none, as an infinity.
        A "JSON..." text of anything but an object or an array is read as that
        value stored plainly: "JSON5" is the 5 that "5" is. */
    static juce::var readStoredValue (const juce::ValueTree& control);

    /** Whether a stored control's value is a number that is none: NaN, infinite
        or no value at all, in whatever form it is stored. */
    static bool isNonFiniteNumber (const juce::ValueTree& control);

    /** The number a stored control holds, as the double it is; undefined
        where it holds none: an object, an array, a text that is no number in
        whole (plainly or as "JSON..."), or a number that is none. */
    static juce::var decodeStoredNumber (const juce::ValueTree& control);

    /** The value a control's stored "JSON..." text (given whole) reads to,
        any one value; false when it does not parse. */
    static bool parseStoredJson (const juce::ValueTree& control, const juce::String& stored, juce::var& result);

    /** While one lives on a thread (a load: a restore, a component made with
        a value restored), each control's stored JSON text is parsed there
        once, however often the load reads it; the value read is the same
        object each time. Nests. */
    class StoredValueParses
    {
    public:
        StoredValueParses();
        ~StoredValueParses();

    private:
        friend class Content;

        struct Parsed
        {
            juce::ValueTree control;
            juce::String stored;
            bool ok;
            juce::var value;
        };

        std::vector<Parsed> parsed;
        StoredValueParses* outer;

        JUCE_DECLARE_NON_COPYABLE (StoredValueParses)
    };

    /** A control with a range (a knob, a combo box, a button) holds numbers
        alone: a stored value that is none counts as missing. */
    static bool holdsOnlyNumbers (const ScriptComponent& c);

    /** Writes the values into a "Preset" XML file (absolute with "/" or "~",
        else below the user-preset folder), replacing this module's "Content"
        and keeping the others; a file that is not XML stays untouched and
        fails. */
    juce::Result storeAllControlsAsPreset (const juce::String& fileName);

    /** Restores the "Content" of this module from the last preset of that
        "FileName" in the tree; without one every saved control returns to
        its default. False when none was found. */
    bool restoreAllControlsFromPreset (const juce::String& fileName, const juce::ValueTree& presets);

    void releaseComponentScriptObjects();

    /** The pooled image a reference names: from the expansion it names, else
        from the project's image pool; an empty handle when neither has it,
        and then `refusal`, when given, takes why a file that is there was
        not read (empty for one that is missing). */
    ImagePool::EntryHandle loadImageReference (const juce::String& reference, juce::String* refusal = nullptr) const;

    /** The reference texts of the project's image pool, in pool order. */
    juce::StringArray getImageReferenceStrings() const;

    /** Entered before a compile: components may be added again. */
    void beginBuilding();

    /** Left after it: the content counts as initialised. */
    void endBuilding();

    bool isBuilding() const noexcept { return onInitRunning; }
    bool isInitialised() const noexcept { return initialised.load(); }

    /** Takes a definition tree; rebuilds the components from it when asked. */
    void setPropertyTree (const juce::ValueTree& tree, bool rebuildComponents);
    const juce::ValueTree& getPropertyTree() const noexcept { return contentPropertyData; }

    /** Recreates the components from the tree, keeping their values. */
    void rebuildComponentsFromPropertyTree();

    /** Suspends or resumes the timers of every panel (children included);
        a resumed timer restarts at its stored interval. */
    void suspendPanelTimers (bool shouldBeSuspended);

    /** Shows the panel as a popup; closeOthers hides and forgets the popups
        shown before. The panel is appended even when already listed. */
    void addPanelPopup (ScriptPanel* panel, bool closeOthers);
    int getNumPopupPanels() const noexcept { return popupPanels.size(); }
    ScriptComponent* getPopupPanel (int index) const;

    /** Listeners are held weakly; a gone one is dropped at the next rebuild. */
    void addRebuildListener (RebuildListener* l) { rebuildListeners.addIfNotAlreadyThere (l); }
    void removeRebuildListener (RebuildListener* l) { rebuildListeners.removeAllInstancesOf (l); }

    //==============================================================================
    // Controller-wide: listeners that follow one processor's interface through
    // every Content it makes, and the components the interface refers to.
    // Message thread; listeners, processors and components are held weakly.

    /** Adds the listener for the processor (once per pair). */
    static void addControllerRebuildListener (MainController& mc, Processor& p, RebuildListener* l);
    static void removeControllerRebuildListener (MainController& mc, RebuildListener* l);

    /** The components the interface refers to; emptied by every rebuild. */
    static void addComponentReference (MainController& mc, ScriptComponent* c);
    static juce::Array<ScriptComponent*> getComponentReferences (MainController& mc);

    /** After a rebuild of p's Content: the component references are dropped
        and the listeners bound to p are told; gone entries leave the list. */
    static void notifyRebuildListeners (MainController& mc, Processor& p);

    /** Tells the rebuild listeners that a rebuild starts (true) or ended
        (false). Message thread only; elsewhere nothing is sent, as a posted
        start could overtake a notice already on its way and leave the
        interface without wrappers: such a rebuild has only its notice. */
    void sendRebuildStateMessage (bool isRebuilding);

    //==============================================================================
    /** A line or rectangle drawn over the interface by the content component. */
    struct VisualGuide
    {
        enum Kind { HorizontalLine = 0, VerticalLine, Rectangle };

        juce::Rectangle<float> area;
        juce::uint32 colour = 0;
        int kind = HorizontalLine;
    };

    /** Adds a weak reference unless the listener is already listed. Dead
        entries stay and are skipped. */
    void addScreenshotListener (ScreenshotListener* l);
    int getNumScreenshotListeners() const;

    /** Look-and-feels the views of this content share, kept across openings
        of the editor: each builds the whole engine style (message thread). */
    std::vector<std::shared_ptr<juce::LookAndFeel>>& getSharedLookAndFeels() noexcept { return sharedLookAndFeels; }

    /** A non-array removes every guide; [a, b] a line (horizontal when a is 0,
        else vertical when b is 0), four numbers a rectangle; any other shape
        an empty entry. Then every listener hears of it. */
    void addVisualGuide (const juce::var& guide, const juce::var& colour);
    void clearVisualGuides();

    /** A copy, for the thread that draws them. */
    juce::Array<VisualGuide> getVisualGuides() const;

    /** Asks every listener to render the area into "<name>.png" in the folder of
        the script file object (made when missing); nothing without listeners. */
    void createScreenshot (const juce::var& area, const juce::var& directory, const juce::var& fileName);

    /** Height up to 800 and width up to 1280, only during onInit; a refusal is reported. */
    void setHeight (int newHeight);
    void setWidth (int newWidth);

    /** Sets the size without limits; the script MIDI processor becomes the
        front interface and the update dispatcher starts its 30 ms ticks. */
    void makeFrontInterface (int newWidth, int newHeight);

    /** Makes the script MIDI processor the front interface or not. A compile
        leaves it as it was until its build ends: a build in which nothing
        asked for it ends as no front interface. */
    void setFrontInterface (bool shouldBeFront);

    /** The ticks that deliver value changes and queued control callbacks;
        stopped until the Content becomes a front interface. */
    UpdateDispatcher& getUpdateDispatcher() noexcept { return updateDispatcher; }

    /** Every component whose id matches the pattern somewhere; an invalid
        pattern matches nothing. */
    juce::Array<juce::var> getAllComponents (const juce::String& pattern) const;

    /** [x, y, w, h] of the primary display, zeros when it cannot be read at once. */
    juce::Array<juce::var> getScreenBounds (bool totalArea) const;

    int width = 600, height = 50;
    juce::String name, tooltip;

    /** The interface's colour, which a module may set; opaque grey by default. */
    juce::Colour colour { 0xff777777 };
    juce::var valuePopupData = juce::var::undefined();
    bool useHighResolutionForPanels = false;

    /** Converts the numeric properties (x, y, min, max ...) to numbers at all
        levels; zero, denormal, infinite and NaN values become 0. */
    static void sanitiseNumericProperties (juce::ValueTree v);
    static void sanitizeNumberProperties (juce::ValueTree v) { sanitiseNumericProperties (v); }

    /** A number with zero, denormal, infinite or NaN made 0. */
    static float sanitizeFloat (const juce::var& v);

private:
    /** The components' slots in their order, for the saved state. */
    void updateSavedList();

    void registerScriptMethods();
    juce::File getControlPresetFile (const juce::String& fileName) const;
    ScriptComponent* createComponent (const juce::Identifier& typeName, const juce::Identifier& name, int x, int y);

    /** Tells the rebuild listeners on the message thread. */
    struct AsyncRebuildMessageBroadcaster : public juce::AsyncUpdater
    {
        explicit AsyncRebuildMessageBroadcaster (Content& c) : content (c) {}
        ~AsyncRebuildMessageBroadcaster() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override;
        Content& content;
    };

    ProcessorWithScriptingContent* processor;

    // Taken at construction: the components let go of the controller while
    // the module is taken apart, when its processor part may be gone already.
    MainController* mainController = nullptr;
    juce::Array<VisualGuide> visualGuides;
    juce::Array<juce::WeakReference<ScreenshotListener>> screenshotListeners;
    std::vector<std::shared_ptr<juce::LookAndFeel>> sharedLookAndFeels;
    mutable juce::CriticalSection guideLock; // guides and listeners: script thread writes, message thread reads
    UpdateDispatcher updateDispatcher;
    juce::Array<juce::WeakReference<RebuildListener>> rebuildListeners;
    juce::ReferenceCountedArray<ScriptComponent> popupPanels;
    AsyncRebuildMessageBroadcaster rebuildBroadcaster { *this };
    juce::ValueTree contentPropertyData;
    juce::ReferenceCountedArray<ScriptComponent> components;
    SavedState savedState { mainController };
    bool frontRequested = false;
    juce::NamedValueSet removedMethods;
    bool rebuildInProgress = false;
    bool onInitRunning = true;
    std::atomic<bool> initialised { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (Content)
    JUCE_DECLARE_NON_COPYABLE (Content)
};

} // namespace ScriptingApi
} // namespace taiv
