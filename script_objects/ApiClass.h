#pragma once

#include "core/util/IdentifierCache.h"
#include "script_objects/DebugableObject.h"

#include <atomic>
#include <memory>

namespace taiv
{

/** The native method and constant tables of an object that scripts call by
    name: six tables of 60 slots (0 to 5 arguments) and a fixed number of
    constants. Filled in the constructor on the creating thread, afterwards
    only read (from any thread, without a lock); never allocates when called. */
class ApiClass : public juce::ReferenceCountedObject,
                 public DebugableObjectBase
{
public:
    static constexpr int NumSlots = 60;
    static constexpr int MaxArguments = 5;

    using call0 = juce::var (*) (ApiClass*);
    using call1 = juce::var (*) (ApiClass*, const juce::var&);
    using call2 = juce::var (*) (ApiClass*, const juce::var&, const juce::var&);
    using call3 = juce::var (*) (ApiClass*, const juce::var&, const juce::var&, const juce::var&);
    using call4 = juce::var (*) (ApiClass*, const juce::var&, const juce::var&, const juce::var&, const juce::var&);
    using call5 = juce::var (*) (ApiClass*, const juce::var&, const juce::var&, const juce::var&, const juce::var&, const juce::var&);

    struct Constant
    {
        juce::Identifier id;
        juce::var value;
    };

    explicit ApiClass (int numConstants);
    ~ApiClass() override;

    virtual bool isInternalObject() const { return false; }

    juce::String getDebugName() const override { return getObjectName().toString(); }
    juce::String getDebugValue() const override { return {}; }
    bool isWatchable() const override { return false; }
    juce::var getConstantValue (int index) const override;
    void getAllFunctionNames (juce::Array<juce::Identifier>& names) const override;
    void getAllConstants (juce::Array<juce::Identifier>& names) const override;
    int getNumChildElements() const override { return numConstants; }
    /** A settable entry "%PARENT%.<name>" showing the constant's value. */
    juce::ReferenceCountedObjectPtr<DebugInformationBase> getChildElement (int index) override;
    bool isAutocompleteable() const override { return true; }

    /** The named methods of an object: a table of slots for each argument count.
        A class whose objects all have the same methods fills one once and every
        object takes it (useMethods), instead of each object building its own and
        looking up every name again. */
    class MethodTable : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<MethodTable>;

        void addFunction (const juce::Identifier& name, call0 f);
        void addFunction (const juce::Identifier& name, call1 f);
        void addFunction (const juce::Identifier& name, call2 f);
        void addFunction (const juce::Identifier& name, call3 f);
        void addFunction (const juce::Identifier& name, call4 f);
        void addFunction (const juce::Identifier& name, call5 f);

    private:
        friend class ApiClass;

        juce::Identifier names[MaxArguments + 1][NumSlots];
        call0 functions0[NumSlots] = {};
        call1 functions1[NumSlots] = {};
        call2 functions2[NumSlots] = {};
        call3 functions3[NumSlots] = {};
        call4 functions4[NumSlots] = {};
        call5 functions5[NumSlots] = {};

        template <typename Fn>
        void enter (int numArgs, Fn* table, const juce::Identifier& name, Fn f);
    };

    void addFunction (const juce::Identifier& name, call0 f);
    void addFunction (const juce::Identifier& name, call1 f);
    void addFunction (const juce::Identifier& name, call2 f);
    void addFunction (const juce::Identifier& name, call3 f);
    void addFunction (const juce::Identifier& name, call4 f);
    void addFunction (const juce::Identifier& name, call5 f);

    /** A method named by a literal: every object of a class adds the same
        names, so they come from the hashed cache instead of JUCE's pool. */
    template <typename Fn>
    void addFunction (const char* name, Fn f)
    {
        addFunction (IdentifierCache::get (name), f);
    }

    /** Takes a table shared with other objects of the class. Methods added
        afterwards go to a copy of it that this object owns alone. */
    void useMethods (MethodTable::Ptr table) { tables = std::move (table); }

    /** A new table with the methods this object has so far. A class adding to
        its base's methods (the same for every object) fills one once, from its
        first object, and every object then takes it. */
    MethodTable::Ptr copyMethods() const { return tables != nullptr ? new MethodTable (*tables) : new MethodTable(); }

    void storeConstant (const juce::Identifier& name, const juce::var& value);

    /** Slot and argument count of a method; lower slots win over lower counts.
        Gives false (and -1, -1) when the name is not registered. */
    bool findFunction (const juce::Identifier& name, int& slot, int& numArguments) const;

    /** The name in a slot of the table for that argument count; null when empty or out of range. */
    juce::Identifier getFunctionName (int numArguments, int slot) const
    {
        return tables != nullptr && juce::isPositiveAndBelow (numArguments, MaxArguments + 1) && juce::isPositiveAndBelow (slot, NumSlots)
                   ? tables->names[numArguments][slot]
                   : juce::Identifier();
    }

    /** Calls the method of one slot; void for a count or slot out of range. */
    juce::var callFunction (int slot, const juce::var* args, int numArguments);

    int getNumConstants() const noexcept { return numConstants; }
    const Constant& getConstant (int index) const { return constants[index]; }
    /** Index of the first constant with this name, -1 when there is none. */
    int getConstantIndex (const juce::Identifier& name) const;

    /** Methods whose result depends on their arguments alone. */
    juce::Array<juce::Identifier> pureFunctions;
    bool isPureFunction (const juce::Identifier& name) const { return pureFunctions.contains (name); }

    /** The lock a script's lock statement takes on this object; made on first use. */
    juce::ReadWriteLock& getApiLock();

    using Ptr = juce::ReferenceCountedObjectPtr<ApiClass>;

private:
    // About 6 KB, in a block of their own made by the first method added (or
    // shared, see useMethods): an object that also runs per block (a network
    // node, its parameters) then keeps the fields a block reads on one page
    // instead of two or three.
    MethodTable& getTables();

    // The lock and the constants live out of the object too: every node and
    // parameter is an ApiClass, and a network's block walks them all, so each
    // byte here spreads what a block reads over more pages.
    std::atomic<juce::ReadWriteLock*> apiClassLock { nullptr };
    MethodTable::Ptr tables;
    std::unique_ptr<Constant[]> constants;
    const int numConstants;
    int firstFreeConstant = 0;    // every slot before it holds a named constant

    JUCE_DECLARE_NON_COPYABLE (ApiClass)
};

} // namespace taiv
