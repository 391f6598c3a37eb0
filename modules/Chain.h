#pragma once

#include "core/threads/ListenerCalls.h"

#include <juce_core/juce_core.h>

namespace taiv
{

class Processor;
class FactoryType;

/** The list of child modules of one kind that a module owns, with the handler
    that edits it and the factory type that creates its modules. A pure
    interface: the module that implements it owns the modules and the factory.
    Edited on the threads that may change the module tree, never on the audio
    thread. */
class Chain
{
public:
    /** Inserts, removes, enumerates and clears the modules of a chain and tells
        listeners about it. Handlers take the controller's iterator and audio
        locks around every change of a list that belongs to the running tree. */
    class Handler
    {
    public:
        /** Told about changes of a chain; held weakly, so a listener that is gone
            is skipped. Told with the list's lock let go, on the thread that
            changed the chain; never on an audio thread (a bypass set there is
            told on the message thread). */
        class Listener
        {
        public:
            enum EventType
            {
                ProcessorAdded = 0,
                ProcessorRemoved,
                ProcessorBypassChanged,
                ChainCleared
            };

            virtual ~Listener() = default;
            virtual void processorChanged (EventType type, Processor* processor) = 0;

            JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
        };

        virtual ~Handler() = default;

        /** Takes ownership; a null sibling appends at the end. */
        virtual void add (Processor* newProcessor, Processor* siblingToInsertBefore) = 0;
        virtual void remove (Processor* processorToBeRemoved, bool deleteProcessor = true) = 0;
        virtual Processor* getProcessor (int processorIndex) = 0;
        virtual const Processor* getProcessor (int processorIndex) const = 0;
        virtual void moveProcessor (Processor*, int /*delta*/) {}
        virtual int getNumProcessors() const = 0;
        virtual void clear() = 0;

        /** Empties the chain at once for a restore: the owner leaves the running
            tree and every module is handed to the controller's asynchronous
            module handler, which deletes it later on the message thread. */
        void clearAsync (Processor* owner);

        void addListener (Listener* l) { addTo (listeners, listenerLock, l); }
        void addPostEventListener (Listener* l) { addTo (postEventListeners, postEventLock, l); }

        /** Removes the listener from both lists; returns once no other thread
            tells it. */
        void removeListener (Listener* l)
        {
            removeFrom (listeners, listenerLock, calls, l);
            removeFrom (postEventListeners, postEventLock, postEventCalls, l);
        }

    protected:
        void notifyListeners (Listener::EventType type, Processor* p) { notify (listeners, listenerLock, calls, type, p); }
        void notifyPostEventListeners (Listener::EventType type, Processor* p) { notify (postEventListeners, postEventLock, postEventCalls, type, p); }

    private:
        using ListenerList = juce::Array<juce::WeakReference<Listener>>;

        static void addTo (ListenerList& list, juce::CriticalSection& lock, Listener* l)
        {
            const juce::ScopedLock sl (lock);
            list.addIfNotAlreadyThere (l);
        }

        static void removeFrom (ListenerList& list, juce::CriticalSection& lock, ListenerCalls& listCalls, Listener* l)
        {
            {
                const juce::ScopedLock sl (lock);
                list.removeAllInstancesOf (l);
                listCalls.entriesLeft();
            }

            if (l != nullptr)
                listCalls.waitForCallsOnOtherThreads (l);
        }

        // With the lock let go: a listener (a global modulator container
        // rebuilding its records) takes the audio lock, which a thread may
        // hold while it joins or leaves here.
        static void notify (ListenerList& list, juce::CriticalSection& lock, ListenerCalls& listCalls,
                            Listener::EventType type, Processor* p)
        {
            listCalls.tellListed (lock, list, [&] (Listener& l, auto&&) { l.processorChanged (type, p); });
        }

        juce::CriticalSection listenerLock, postEventLock;
        ListenerList listeners, postEventListeners;
        ListenerCalls calls, postEventCalls;
    };

    virtual Processor* getParentProcessor() = 0;
    virtual const Processor* getParentProcessor() const = 0;
    virtual Handler* getHandler() = 0;
    virtual const Handler* getHandler() const = 0;

    virtual ~Chain() = default;

    /** The chain owns its factory type; a different one replaces and deletes the old one. */
    virtual void setFactoryType (FactoryType* newFactoryType) = 0;
    virtual FactoryType* getFactoryType() const = 0;
};

} // namespace taiv

#include "modules/Processor.h"
