/*
 * Keeps native functions and constants under names and runs the functions by position.
 * findFunction turns a name into a slot and an argument count, and callFunction uses that pair to
 * index the table directly, with no further name lookup. The functions sit in a counted table that
 * several objects may share, so each addFunction goes through getTables, which first makes sure
 * that this object alone holds the table. Registration takes no lock and has to be over before
 * other threads look names up or call.
 */
#include "script_objects/ApiClass.h"

#include "core/threads/MakeOnce.h"
#include "core/util/NumberText.h"
#include "script_objects/DebugInformation.h"

namespace taiv
{

// A negative count becomes 0 and the array stays null. The loops and range checks of
// storeConstant, getConstantValue and getConstantIndex then accept no index, so they do not touch
// it.
ApiClass::ApiClass (int numConstantsToUse)
    : numConstants (juce::jmax (0, numConstantsToUse))
{
    if (numConstants > 0)
        constants.reset (new Constant[(size_t) numConstants]);
}

ApiClass::~ApiClass()
{
    // Null when getApiLock was never called; deleting null does nothing.
    delete apiClassLock.load (std::memory_order_acquire);
}

juce::ReadWriteLock& ApiClass::getApiLock()
{
    return makeOnce (apiClassLock);
}

// Takes the first free slot of one argument count. Two one-argument functions land in slots 0 and
// 1 of functions1, and a function without arguments added next takes slot 0 of functions0. The
// name goes to the same count and slot, which is what lets findFunction's result index the
// function arrays. Once all 60 slots of a count are taken, a further function is not stored.
template <typename Fn>
void ApiClass::MethodTable::enter (int numArgs, Fn* table, const juce::Identifier& name, Fn f)
{
    for (int i = 0; i < NumSlots; ++i)
    {
        if (table[i] == nullptr)
        {
            table[i] = f;
            names[numArgs][i] = name;
            return;
        }
    }
}

void ApiClass::MethodTable::addFunction (const juce::Identifier& name, call0 f) { enter (0, functions0, name, f); }
void ApiClass::MethodTable::addFunction (const juce::Identifier& name, call1 f) { enter (1, functions1, name, f); }
void ApiClass::MethodTable::addFunction (const juce::Identifier& name, call2 f) { enter (2, functions2, name, f); }
void ApiClass::MethodTable::addFunction (const juce::Identifier& name, call3 f) { enter (3, functions3, name, f); }
void ApiClass::MethodTable::addFunction (const juce::Identifier& name, call4 f) { enter (4, functions4, name, f); }
void ApiClass::MethodTable::addFunction (const juce::Identifier& name, call5 f) { enter (5, functions5, name, f); }

// Copies before writing when anyone else holds the table. After useMethods with a table the class
// also keeps, the count is at least 2, so the first addFunction makes a copy; the second finds a
// count of 1 and writes in place.
ApiClass::MethodTable& ApiClass::getTables()
{
    if (tables == nullptr)
        tables = new MethodTable();
    else if (tables->getReferenceCount() > 1)
        tables = new MethodTable (*tables); // shared with the class: never written to

    return *tables;
}

void ApiClass::addFunction (const juce::Identifier& name, call0 f) { getTables().addFunction (name, f); }
void ApiClass::addFunction (const juce::Identifier& name, call1 f) { getTables().addFunction (name, f); }
void ApiClass::addFunction (const juce::Identifier& name, call2 f) { getTables().addFunction (name, f); }
void ApiClass::addFunction (const juce::Identifier& name, call3 f) { getTables().addFunction (name, f); }
void ApiClass::addFunction (const juce::Identifier& name, call4 f) { getTables().addFunction (name, f); }
void ApiClass::addFunction (const juce::Identifier& name, call5 f) { getTables().addFunction (name, f); }

void ApiClass::storeConstant (const juce::Identifier& name, const juce::var& value)
{
    // Slots fill in order and are never emptied: the search starts at the
    // first free one instead of walking every stored constant again.
    for (int i = firstFreeConstant; i < numConstants; ++i)
    {
        auto& c = constants[i];

        if (c.id.isNull())
        {
            c.id = name;
            c.value = value;

            // A null name leaves the slot looking free, so the index must stay: with two constants
            // stored, a null name writes slot 2, and the next named constant overwrites that same
            // slot.
            if (! name.isNull())
                firstFreeConstant = i + 1;

            return;
        }
    }
}

// Walks slot by slot and, within a slot, from 0 to 5 arguments. A name held in slot 0 for two
// arguments and in slot 3 for none gives slot 0 and count 2.
bool ApiClass::findFunction (const juce::Identifier& name, int& slot, int& numArguments) const
{
    for (int i = 0; i < NumSlots && tables != nullptr; ++i)
    {
        for (int n = 0; n <= MaxArguments; ++n)
        {
            // Unused slots hold null identifiers, so without the second test a null name would
            // match the first empty one.
            if (tables->names[n][i] == name && ! name.isNull())
            {
                slot = i;
                numArguments = n;
                return true;
            }
        }
    }

    slot = -1;
    numArguments = -1;
    return false;
}

// The array must hold at least numArguments values, which is not checked here; with 0 arguments it
// is not read and may be null. An empty slot gives void, the same as a function that returns void.
juce::var ApiClass::callFunction (int slot, const juce::var* a, int numArguments)
{
    if (slot < 0 || slot >= NumSlots || tables == nullptr)
        return {};

    const auto& t = *tables;

    switch (numArguments)
    {
        case 0: if (auto f = t.functions0[slot]) return f (this); break;
        case 1: if (auto f = t.functions1[slot]) return f (this, a[0]); break;
        case 2: if (auto f = t.functions2[slot]) return f (this, a[0], a[1]); break;
        case 3: if (auto f = t.functions3[slot]) return f (this, a[0], a[1], a[2]); break;
        case 4: if (auto f = t.functions4[slot]) return f (this, a[0], a[1], a[2], a[3]); break;
        case 5: if (auto f = t.functions5[slot]) return f (this, a[0], a[1], a[2], a[3], a[4]); break;
        default: break;
    }

    return {};
}

juce::var ApiClass::getConstantValue (int index) const
{
    if (juce::isPositiveAndBelow (index, numConstants))
        return constants[index].value;

    return {};
}

int ApiClass::getConstantIndex (const juce::Identifier& name) const
{
    for (int i = 0; i < numConstants; ++i)
        if (constants[i].id == name && ! name.isNull())
            return i;

    return -1;
}

void ApiClass::getAllFunctionNames (juce::Array<juce::Identifier>& names) const
{
    names.ensureStorageAllocated (300);
    const int before = names.size();

    for (int i = 0; i < NumSlots && tables != nullptr; ++i)
        for (int n = 0; n <= MaxArguments; ++n)
            if (! tables->names[n][i].isNull())
                names.add (tables->names[n][i]);

    if (names.size() - before > 1)
    {
        std::sort (names.begin(), names.end(), [] (const juce::Identifier& a, const juce::Identifier& b)
        {
            return a.toString().compare (b.toString()) < 0;
        });
    }
}

void ApiClass::getAllConstants (juce::Array<juce::Identifier>& names) const
{
    for (int i = 0; i < numConstants; ++i)
        if (! constants[i].id.isNull())
            names.add (constants[i].id);
}

// An index out of range still gives an entry, named "%PARENT%." with a void value. The texts are
// taken now and do not follow a later change of the constant.
juce::ReferenceCountedObjectPtr<DebugInformationBase> ApiClass::getChildElement (int index)
{
    auto* entry = new SettableDebugInfo();
    entry->name = "%PARENT%.";

    if (juce::isPositiveAndBelow (index, numConstants))
        entry->name << constants[index].id.toString();

    const auto value = getConstantValue (index);
    entry->valueText = numberText::toText (value);
    entry->typeText = varTypeText (value);
    entry->dataTypeText = entry->typeText;
    entry->codeToInsert = entry->name;
    entry->autocompleteable = true;
    return entry;
}

} // namespace taiv
