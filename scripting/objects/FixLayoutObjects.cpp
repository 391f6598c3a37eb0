/*
 * Gives scripts objects of a fixed layout whose members live in raw memory. A factory turns a
 * prototype into layout items (type, offset, default) and passes them, with its allocator, to
 * single objects, arrays and stacks; an array lays its objects side by side in one block. Script
 * access to a member goes through a MemberReference to readValue or writeValue. Searches ask the
 * factory's compare function first and then compare bytes. The layout must exist before an object
 * is created, and an object gets its memory and defaults in init, not in its constructor.
 */
#include "scripting/objects/FixLayoutObjects.h"

#include "core/util/CheckedNumber.h"
#include "data/VariantBuffer.h"
#include "script_objects/DebugInformation.h"
#include "scripting/api/ScriptErrorReport.h"

#include <cstring>

namespace taiv::fixobj
{

namespace
{
juce::var readOne (const LayoutBase::MemoryLayoutItem& item, const uint8_t* address) noexcept
{
    return LayoutBase::readValue (item.type, address);
}

juce::String debugTypeText (int type)
{
    switch ((LayoutBase::DataType) type)
    {
        case LayoutBase::DataType::Integer: return "int";
        case LayoutBase::DataType::Boolean: return "bool";
        case LayoutBase::DataType::Float:   return "float";
        default:                            return {};
    }
}

/** Byte equality of two objects as the searches see it. */
bool sameBytes (const ObjectReference& a, const ObjectReference& b) noexcept
{
    if (a.getData() == b.getData())
        return true;

    // The first layout item stands for the whole layout: objects with different ones do not match,
    // even where their bytes agree.
    if (a.getFirstItem() != b.getFirstItem())
        return false;

    const auto numWords = a.getElementSize() / 4;

    if (numWords == 0)
        return true;

    // a's size decides how much is compared, so b needs at least that many bytes or memcmp would
    // read past its end.
    if (a.getData() == nullptr || b.getData() == nullptr || b.getElementSize() < a.getElementSize())
        return false;

    // Bits are compared, not numbers: 0.0f and -0.0f differ here, while two NaNs with the same
    // bits match.
    return std::memcmp (a.getData(), b.getData(), numWords * 4) == 0;
}
} // namespace

//==============================================================================
uint8_t* Allocator::allocate (int numBytes)
{
    if (numBytes < 0)
        return nullptr;

    Block b;
    b.size = numBytes;
    // The 16 spare bytes make room for the shift below. Zeroed memory gives a member a defined
    // value even when writeDefaultValue skips it.
    b.raw.calloc ((size_t) numBytes + 16);

    const auto address = reinterpret_cast<uintptr_t> (b.raw.get());
    // The shift is 1 to 16, not 0 to 15: an address ending in 0x8 moves by 8, one already on a
    // 16-byte boundary by a full 16. Start is thus aligned, and numBytes still fit behind it.
    b.alignmentOffset = (int64_t) (16 - address % 16);

    auto* start = b.raw.get() + b.alignmentOffset;
    // The move hands over the heap memory without relocating it, so start stays valid when the
    // vector grows. The block owns the memory, not the caller.
    blocks.push_back (std::move (b));
    return start;
}

//==============================================================================
LayoutBase::~LayoutBase()
{
    // Cleared first, so that weak references read null while the object is being taken apart.
    masterReference.clear();
}

// Judges an array by its first element alone, so [1, 2.5] is an Integer member. Success leaves r
// untouched, which lets the failure of an earlier property survive in buildLayout.
LayoutBase::DataType LayoutBase::getTypeFromVar (const juce::var& value, juce::Result* r)
{
    const juce::var* v = &value;

    // Goes down through nested arrays: [[3, 4]] is judged by the 3. An empty array ends the walk
    // and comes out as Illegal.
    while (auto* a = v->getArray())
    {
        if (a->isEmpty())
            break;

        v = &a->getReference (0);
    }

    if (v->isInt() || v->isInt64())
        return DataType::Integer;

    if (v->isDouble())
        return DataType::Float;

    if (v->isBool())
        return DataType::Boolean;

    if (r != nullptr)
        *r = juce::Result::fail ("illegal data type: \"" + v->toString() + "\"");

    return DataType::Illegal;
}

juce::var LayoutBase::readValue (int type, const uint8_t* address) noexcept
{
    switch ((DataType) type)
    {
        case DataType::Integer:
        {
            int32_t i;
            std::memcpy (&i, address, 4);
            return (int) i;
        }
        case DataType::Boolean:
        {
            int32_t i;
            std::memcpy (&i, address, 4);
            return i != 0;
        }
        case DataType::Float:
        {
            float f;
            std::memcpy (&f, address, 4);
            return (double) f;
        }
        default:
            return {};
    }
}

// Stores the 4-byte forms that readValue expects; a bool fills a whole int32. An Illegal type
// writes nothing.
void LayoutBase::writeValue (int type, uint8_t* address, const juce::var& value)
{
    switch ((DataType) type)
    {
        case DataType::Integer:
        {
            const auto i = (int32_t) checkedInt (value, 0);
            std::memcpy (address, &i, 4);
            break;
        }
        case DataType::Boolean:
        {
            const int32_t i = (bool) value ? 1 : 0;
            std::memcpy (address, &i, 4);
            break;
        }
        case DataType::Float:
        {
            const auto f = checkedFloat (value, 0.0f);
            std::memcpy (address, &f, 4);
            break;
        }
        default:
            break;
    }
}

size_t LayoutBase::getLayoutSize() const noexcept
{
    size_t size = 0;

    for (auto* item : layout)
        size += (size_t) item->getByteSize();

    return size;
}

// Places the items in property order without gaps. With 4 bytes per element, { a: 1, b: [0, 0, 0],
// c: 0.5 } puts a at 0, b at 4 and c at 16, 20 bytes in total.
void LayoutBase::buildLayout (const juce::var& prototype)
{
    auto* o = prototype.getDynamicObject();

    if (o == nullptr || o->getProperties().isEmpty())
    {
        initResult = juce::Result::fail ("No data");
        return;
    }

    int offset = 0;

    // Every property gets its item even after a failure: the last text stays.
    for (const auto& p : o->getProperties())
    {
        MemoryLayoutItem::Ptr item (new MemoryLayoutItem());
        item->id = p.name;
        item->offset = offset;
        // Copying a var that holds an array shares the array, so a later change to it in the
        // script changes this default too.
        item->defaultValue = p.value;
        item->allocator = allocator;
        item->type = (int) getTypeFromVar (p.value, &initResult);

        if (auto* a = p.value.getArray())
            item->numElements = a->size();
        else if (p.value.isObject() || p.value.isString())
            initResult = juce::Result::fail ("illegal type");

        offset += item->getByteSize();
        layout.add (item);
    }
}

void LayoutBase::MemoryLayoutItem::writeDefaultValue (uint8_t* objectData, const juce::var& value) const
{
    if (numElements != 1)
    {
        // The layout fixes the count, but the shared default array may have been resized since. On
        // a mismatch the bytes stay as they are instead of being partly overwritten.
        if (auto* a = value.getArray(); a != nullptr && a->size() == numElements)
            for (int i = 0; i < numElements; ++i)
                writeValue (type, objectData + offset + 4 * i, a->getReference (i));

        return;
    }

    if (! value.isArray())
        writeValue (type, objectData + offset, value);
}

//==============================================================================
ObjectReference::MemberReference::MemberReference (MemoryLayoutItem::Ptr itemToUse, uint8_t* dataToUse, int elementIndex)
    : item (std::move (itemToUse)), data (dataToUse), index (elementIndex)
{
    // Index -1 stands for the whole member. Its children get 0 and up, which ends the recursion
    // after one level; they share the item and the object's base address.
    if (index == -1 && item->numElements > 1)
        for (int i = 0; i < item->numElements; ++i)
            children.add (new MemberReference (item, data, i));
}

ObjectReference::MemberReference::~MemberReference()
{
    masterReference.clear();
}

juce::Identifier ObjectReference::MemberReference::getObjectName() const
{
    static const juce::Identifier name ("FixObjectMember");
    return name;
}

juce::String ObjectReference::MemberReference::getDebugValue() const
{
    if (children.isEmpty() && data != nullptr)
        return numberText::toText (readOne (*item, getAddress()));

    return {};
}

juce::String ObjectReference::MemberReference::getDebugName() const
{
    return "%PARENT%." + item->id.toString();
}

juce::String ObjectReference::MemberReference::getDebugDataType() const
{
    auto t = debugTypeText (item->type);

    if (! children.isEmpty())
        t << "[" << children.size() << "]";

    return t;
}

juce::ReferenceCountedObjectPtr<DebugInformationBase> ObjectReference::MemberReference::getChildElement (int childIndex)
{
    // The lambda can run after the member has gone, so it holds a weak reference and looks the
    // child up when called.
    juce::WeakReference<MemberReference> weakThis (this);

    auto f = [weakThis, childIndex]() -> juce::var
    {
        if (auto* m = weakThis.get())
        {
            if (juce::isPositiveAndBelow (childIndex, m->children.size()))
                return juce::var (m->children[childIndex].get());

            return juce::var (new juce::DynamicObject());
        }

        return {};
    };

    return new LambdaValueInformation (f, juce::Identifier ("%PARENT%[" + juce::String (childIndex) + "]"), {}, 0, {});
}

void ObjectReference::MemberReference::assign (int elementIndex, const juce::var& newValue)
{
    // Elements outside an array member (and indices on a single value) do not exist.
    if (juce::isPositiveAndBelow (elementIndex, children.size()))
        children[elementIndex]->setValue (newValue);
}

juce::var ObjectReference::MemberReference::getAssignedValue (int elementIndex) const
{
    if (juce::isPositiveAndBelow (elementIndex, children.size()))
    {
        auto* c = children[elementIndex].get();
        return c->data != nullptr ? readOne (*c->item, c->getAddress()) : juce::var();
    }

    return {};
}

// An array member returns itself, so that an index in the script reaches assign and
// getAssignedValue and works on the object's memory. A single value comes back as a copy.
juce::var ObjectReference::MemberReference::getValue()
{
    if (! isSingleValue())
        return juce::var (this);

    return data != nullptr ? readOne (*item, getAddress()) : juce::var();
}

void ObjectReference::MemberReference::setValue (const juce::var& newValue)
{
    if (isSingleValue() && data != nullptr)
        writeValue (item->type, getAddress(), newValue);
}

//==============================================================================
ObjectReference::ObjectReference()
{
    initResult = juce::Result::fail ("uninitialised");
}

ObjectReference::~ObjectReference() = default;

juce::Identifier ObjectReference::getObjectName() const
{
    static const juce::Identifier name ("FixObject");
    return name;
}

// Binds the object to memory that must be large enough for the creator's layout, and overwrites
// what it held with the defaults.
void ObjectReference::init (LayoutBase* creator, uint8_t* dataToUse)
{
    allocator = creator != nullptr ? creator->allocator : nullptr;
    data = dataToUse;
    layoutReference = creator;
    initResult = juce::Result::ok();

    if (creator != nullptr)
        layout = creator->layout;

    if (creator != nullptr && data != nullptr)
    {
        for (auto* item : layout)
        {
            item->writeDefaultValue (data, item->defaultValue);
            // The member keeps its own copy of the address, so changing data alone would not
            // redirect it.
            members.set (item->id, juce::var (new MemberReference (item, data, -1)));
        }
    }

    elementSize = getLayoutSize();
}

// Assignment has three outcomes. A target that isn't live adopts the source's address, so both
// then refer to the same bytes. Between two live objects only bytes are copied and the addresses
// stay, which array slots rely on. A live target given a source that isn't live is detached and
// becomes uninitialised.
ObjectReference& ObjectReference::operator= (const ObjectReference& other)
{
    if (this == &other)
        return *this;

    if (! isLive())
    {
        // The source's memory must outlive this reference to it.
        if (other.allocator != nullptr)
            allocator = other.allocator;

        elementSize = other.elementSize;
        data = other.data;
        layoutReference = other.layoutReference;
        initResult = other.initResult;
        return *this;
    }

    if (other.isLive())
    {
        // Objects of different factories may differ in size: only the common bytes move.
        const auto numBytes = juce::jmin (elementSize, other.elementSize);

        // Sizes of 12 and 20 bytes move 12 in either direction; a larger target keeps its last 8.
        if (data != other.data && numBytes > 0)
            std::memmove (data, other.data, numBytes);

        return *this;
    }

    layoutReference = nullptr;
    data = nullptr;
    elementSize = 0;
    initResult = juce::Result::fail ("uninitialised");
    return *this;
}

bool ObjectReference::operator== (const ObjectReference& other) const noexcept
{
    return sameBytes (*this, other);
}

void ObjectReference::resetToDefaults()
{
    if (! isLive())
        return;

    for (auto* item : layout)
        item->writeDefaultValue (data, item->defaultValue);
}

juce::var ObjectReference::getMember (const juce::Identifier& id, bool& found) const
{
    auto* v = members.getVarPointer (id);
    found = v != nullptr;

    if (auto* m = v != nullptr ? MemberReference::fromVar (*v) : nullptr)
        return m->getValue();

    return juce::var::undefined();
}

// True means that the member exists, not that something was written: assigning to a whole array
// member changes nothing and still gives true.
bool ObjectReference::setMember (const juce::Identifier& id, const juce::var& newValue)
{
    auto* v = members.getVarPointer (id);

    if (v == nullptr)
        return false;

    if (auto* m = MemberReference::fromVar (*v))
        m->setValue (newValue);

    return true;
}

juce::ReferenceCountedObjectPtr<DebugInformationBase> ObjectReference::getChildElement (int index)
{
    if (! juce::isPositiveAndBelow (index, members.size()))
        return nullptr;

    auto member = members.getValueAt (index);
    auto f = [member]() { return member; };
    return new LambdaValueInformation (f, juce::Identifier ("%PARENT%" + members.getName (index).toString()), {}, 0, {});
}

//==============================================================================
namespace
{
Array* asArray (ApiClass* o) { return static_cast<Array*> (o); }
Stack* asStack (ApiClass* o) { return static_cast<Stack*> (o); }
Factory* asFactory (ApiClass* o) { return static_cast<Factory*> (o); }

// Each object of an array is a script object of its own beside its bytes: a
// count a script could not use is refused before it takes the memory.
constexpr int maxObjectsPerArray = 1 << 20;

int objectCount (const juce::var& n)
{
    const auto count = optionalInt (n);

    if (! count)
        return -1; // no count at all: no array, as for a negative one

    // 1048576 passes and 1048577 throws. Negative counts pass through, and the create functions
    // answer them with a void value.
    if (*count > maxObjectsPerArray)
        throw juce::String ("Can't create more than " + juce::String (maxObjectsPerArray) + " objects");

    return *count;
}
} // namespace

Array::Array (ProcessorWithScriptingContent* owner, int numElementsToUse)
    : ConstScriptingObject (owner, 1),
      numElements (numElementsToUse)
{
    storeConstant ("length", numElementsToUse);

    addFunction ("indexOf", [] (ApiClass* o, const juce::var& v) -> juce::var { return asArray (o)->indexOf (v); });
    addFunction ("fill", [] (ApiClass* o, const juce::var& v) -> juce::var
    {
        asArray (o)->fill (v);
        return juce::var::undefined();
    });
    addFunction ("clear", [] (ApiClass* o) -> juce::var
    {
        asArray (o)->clear();
        return juce::var::undefined();
    });
    addFunction ("copy", [] (ApiClass* o, const juce::var& name, const juce::var& target) -> juce::var
    {
        return asArray (o)->copy (numberText::toText (name), target);
    });
}

Array::~Array()
{
    masterReference.clear();
}

juce::Identifier Array::getObjectName() const
{
    static const juce::Identifier name ("FixObjectArray");
    return name;
}

// Makes the objects over one shared block. Layout and allocator must be set before the loop,
// because an object's init copies them from this array.
void Array::init (Factory& factory)
{
    layout = factory.getLayout();
    allocator = factory.allocator;
    initResult = factory.initResult;
    compareFunction = factory.getCompareFunction();
    elementSize = getLayoutSize();
    totalSize = (int64_t) elementSize * numElements;

    // allocate takes an int, so a larger total is refused: 1048576 objects of 2048 bytes need
    // 2147483648, one over the limit. A refused or zero-length array keeps no items, and the other
    // methods have to cope with that.
    if (totalSize <= 0 || totalSize > std::numeric_limits<int>::max())
        return;

    data = allocator->allocate ((int) totalSize);

    for (int64_t i = 0; i < numElements; ++i)
    {
        ObjectReference::Ptr o (new ObjectReference());
        o->init (this, data + (size_t) i * elementSize);
        items.add (o);
    }
}

juce::ReferenceCountedObjectPtr<DebugInformationBase> Array::getChildElement (int index)
{
    if (! juce::isPositiveAndBelow (index, items.size()))
        return nullptr;

    juce::WeakReference<Array> weakThis (this);

    auto f = [weakThis, index]() -> juce::var
    {
        if (auto* a = weakThis.get())
            return a->getAssignedValue (index);

        return {};
    };

    return new LambdaValueInformation (f, juce::Identifier ("%PARENT%[" + juce::String (index) + "]"), {}, 0, {});
}

// Copies into the slot's own object instead of replacing it, so scripts already holding that
// object see the new values. Other values and indices outside the array are ignored.
void Array::assign (int index, const juce::var& newValue)
{
    if (auto* source = ObjectReference::fromVar (newValue))
        if (juce::isPositiveAndBelow (index, items.size()))
            *items.getUnchecked (index) = *source;
}

juce::var Array::getAssignedValue (int index) const
{
    if (juce::isPositiveAndBelow (index, items.size()))
        return juce::var (items.getUnchecked (index).get());

    return {};
}

void Array::clear()
{
    for (auto* o : items)
        o->resetToDefaults();
}

int Array::indexOf (const juce::var& v) const
{
    auto* searched = ObjectReference::fromVar (v);

    if (searched == nullptr)
        return -1;

    // items can hold fewer objects than the size says, because init leaves it empty when it
    // refuses the total.
    const auto n = juce::jmin (size(), items.size());

    for (int i = 0; i < n; ++i)
    {
        auto& candidate = *items.getUnchecked (i);

        // Either test is enough: a compare function can widen what counts as equal, say by looking
        // at one member only, but it can't keep objects with the same bytes apart.
        if ((compareFunction && compareFunction (candidate, *searched) == 0) || candidate == *searched)
            return i;
    }

    return -1;
}

void Array::fill (const juce::var& v)
{
    if (auto* source = ObjectReference::fromVar (v))
    {
        // Copied first: the source may be one of the objects being filled.
        ObjectReference::Ptr keep (source);

        for (auto* o : items)
            *o = *source;

        return;
    }

    clear();
}

bool Array::copy (const juce::String& name, const juce::var& target)
{
    const auto id = name.isEmpty() ? juce::Identifier() : juce::Identifier (name);
    MemoryLayoutItem* item = nullptr;

    for (auto* i : layout)
        if (i->id == id)
            item = i;

    auto valueAt = [&] (int i) -> juce::var
    {
        // An unknown name is not refused: a buffer then receives 0 and an array void entries.
        if (item == nullptr || data == nullptr)
            return {};

        // With 20-byte objects and a member at offset 4, object 2 is read at 2 * 20 + 4 = 44. For
        // an array member this is its first element.
        return readValue (item->type, data + (size_t) i * elementSize + (size_t) item->offset);
    };

    if (auto* buffer = juce::VariantBuffer::fromVar (target))
    {
        // A wrong size is a quiet error: the copy goes on until the buffer's end raises.
        for (int i = 0; i < (int) numElements; ++i)
            buffer->setSample (i, (float) (double) valueAt (i));

        return true;
    }

    if (auto* a = target.getArray())
    {
        a->ensureStorageAllocated ((int) numElements);

        for (int i = 0; i < (int) numElements; ++i)
        {
            // Entries are replaced and a short target grows, but a longer one keeps its tail: 3
            // objects copied into 5 entries leave the last 2 alone.
            if (i < a->size())
                a->set (i, valueAt (i));
            else
                a->add (valueAt (i));
        }

        return true;
    }

    return false;
}

//==============================================================================
Stack::Stack (ProcessorWithScriptingContent* owner, int numElementsToUse)
    : Array (owner, numElementsToUse)
{
    addFunction ("insert", [] (ApiClass* o, const juce::var& v) -> juce::var { return asStack (o)->insert (v); });
    addFunction ("remove", [] (ApiClass* o, const juce::var& v) -> juce::var { return asStack (o)->remove (v); });
    addFunction ("removeElement", [] (ApiClass* o, const juce::var& i) -> juce::var { return asStack (o)->removeElement (checkedInt (i, -1)); });
    addFunction ("size", [] (ApiClass* o) -> juce::var { return asStack (o)->size(); });
    addFunction ("indexOf", [] (ApiClass* o, const juce::var& v) -> juce::var { return asStack (o)->indexOf (v); });
    addFunction ("contains", [] (ApiClass* o, const juce::var& v) -> juce::var { return asStack (o)->indexOf (v) != -1; });
    addFunction ("isEmpty", [] (ApiClass* o) -> juce::var { return asStack (o)->size() == 0; });
}

void Stack::clear()
{
    Array::clear();
    position = 0;
}

// The object's bytes go into a slot, so later changes to v don't reach the stack. A duplicate is
// whatever indexOf finds, which under a compare function includes objects that merely compare as
// equal.
bool Stack::insert (const juce::var& v)
{
    auto* source = ObjectReference::fromVar (v);

    // A full stack refuses: overwriting its last slot would lose a held object.
    if (source == nullptr || position >= items.size() || indexOf (v) != -1)
        return false;

    *items.getUnchecked (position) = *source;
    // position is both the count of held objects and the next free slot: 0 to position - 1 are in
    // use.
    ++position;
    return true;
}

bool Stack::remove (const juce::var& v)
{
    const auto index = indexOf (v);
    return index != -1 && removeElement (index);
}

// The last held object fills the gap, so nothing is shifted but the order changes: removing index
// 0 from A, B, C leaves C, B.
bool Stack::removeElement (int index)
{
    if (! juce::isPositiveAndBelow (index, position))
        return false;

    --position;

    if (index != position)
        *items.getUnchecked (index) = *items.getUnchecked (position);

    // Must follow the copy, since this slot was its source. The freed slot returns to its
    // defaults.
    items.getUnchecked (position)->resetToDefaults();
    return true;
}

//==============================================================================
Factory::Factory (ProcessorWithScriptingContent* owner, const juce::var& prototype)
    : ConstScriptingObject (owner, 1),
      compareCallback (owner, {}, 2)
{
    // Comes before buildLayout, which stores the allocator in the items.
    allocator = new Allocator();
    buildLayout (prototype);
    storeConstant ("prototype", prototype);

    // Arrays hold this function: it reaches the factory only while it lives.
    juce::WeakReference<Factory> weakThis (this);

    // The script's function is looked up when a comparison runs, so arrays made earlier follow a
    // later setCompareFunction.
    compareFunction = [weakThis] (const ObjectReference& a, const ObjectReference& b)
    {
        if (auto* f = weakThis.get())
            return f->compare (a, b);

        return sameBytes (a, b) ? 0 : (a.getData() > b.getData() ? 1 : -1);
    };

    addFunction ("create", [] (ApiClass* o) -> juce::var { return asFactory (o)->create(); });
    addFunction ("createArray", [] (ApiClass* o, const juce::var& n) -> juce::var { return asFactory (o)->createArray (objectCount (n)); });
    addFunction ("createStack", [] (ApiClass* o, const juce::var& n) -> juce::var { return asFactory (o)->createStack (objectCount (n)); });
    addFunction ("setCompareFunction", [] (ApiClass* o, const juce::var& f) -> juce::var
    {
        asFactory (o)->setCompareFunction (f);
        return juce::var::undefined();
    });
}

Factory::~Factory()
{
    masterReference.clear();
}

juce::Identifier Factory::getObjectName() const
{
    static const juce::Identifier name ("FixObjectFactory");
    return name;
}

juce::var Factory::create()
{
    // After a failure the layout may be empty or contain Illegal items, so nothing is created from
    // it.
    if (initResult.failed())
        return {};

    ObjectReference::Ptr o (new ObjectReference());
    o->init (this, allocator->allocate ((int) getLayoutSize()));
    createdObjects.add (o);
    return juce::var (o.get());
}

// Zero is allowed and gives an array of length 0 without memory.
juce::var Factory::createArray (int numElements)
{
    // A negative count has no block size.
    if (initResult.failed() || numElements < 0)
        return {};

    juce::ReferenceCountedObjectPtr<Array> a (new Array (getScriptProcessor(), numElements));
    a->init (*this);
    createdArrays.add (a);
    return juce::var (a.get());
}

juce::var Factory::createStack (int numElements)
{
    // A stack without a slot could never hold anything.
    if (initResult.failed() || numElements <= 0)
        return {};

    juce::ReferenceCountedObjectPtr<Array> s (new Stack (getScriptProcessor(), numElements));
    s->init (*this);
    createdArrays.add (s);
    return juce::var (s.get());
}

void Factory::setCompareFunction (const juce::var& f)
{
    // Anything but a function leaves the searches as they were.
    WeakCallbackHolder candidate (getScriptProcessor(), f, 2);

    // The candidate is tested before it replaces the holder in use, so a bad argument leaves the
    // current compare function working.
    if (! candidate.isCallable())
    {
        ScriptingApi::reportScriptError ("setCompareFunction needs a function");
        return;
    }

    compareCallback = std::move (candidate);
    compareCallback.keepFunctionAlive();
}

// Gives 0 for equal objects and a sign for their order. The script's function decides if there is
// one and its call succeeds; otherwise bytes and addresses do.
int Factory::compare (const ObjectReference& a, const ObjectReference& b)
{
    if (compareCallback.isCallable())
    {
        // A var takes a counted reference, so both objects must be heap objects already owned by a
        // counted pointer; a local one would be deleted when the vars go.
        juce::var args[2] = { juce::var (const_cast<ObjectReference*> (&a)), juce::var (const_cast<ObjectReference*> (&b)) };
        juce::var result;

        if (compareCallback.callSynchronously (args, 2, &result).wasOk())
            return checkedInt (result, 0);
    }

    if (a.getData() == b.getData())
        return 0;

    // Gives unequal objects a consistent order: while both keep their memory, the same pair yields
    // the same sign and swapped arguments the opposite one.
    const auto addressOrder = a.getData() > b.getData() ? 1 : -1;

    if (a.getFirstItem() != b.getFirstItem())
        return addressOrder;

    return sameBytes (a, b) ? 0 : addressOrder;
}

} // namespace taiv::fixobj
