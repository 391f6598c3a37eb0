#pragma once

#include "core/util/CheckedNumber.h"
#include "script_objects/ScriptingObject.h"
#include "scripting/objects/WeakCallbackHolder.h"

#include <functional>
#include <vector>

namespace taiv::fixobj
{

/** Zero-filled, 16-byte aligned blocks that live as long as the allocator:
    objects made from one factory share it, so their bytes outlive the factory. */
class Allocator : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Allocator>;

    ~Allocator() override = default;

    /** A block of at least numBytes zeros; nothing for a negative size. */
    uint8_t* allocate (int numBytes);

private:
    struct Block
    {
        juce::HeapBlock<uint8_t> raw;
        int size = 0;
        int64_t alignmentOffset = 0;
    };

    std::vector<Block> blocks;
};

/** What a factory, its arrays and its objects share: the members of one
    record, each 4 bytes per element at a fixed offset, in prototype order. */
class LayoutBase
{
public:
    enum class DataType
    {
        Integer = 0,
        Boolean,
        Float,
        Illegal
    };

    struct MemoryLayoutItem : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<MemoryLayoutItem>;

        bool isLegal() const noexcept { return type != (int) DataType::Illegal; }
        int getByteSize() const noexcept { return isLegal() ? 4 * numElements : 0; }
        void writeDefaultValue (uint8_t* objectData, const juce::var& value) const;

        juce::Identifier id;
        int type = (int) DataType::Illegal;
        int offset = 0;
        int numElements = 1;
        juce::var defaultValue;
        Allocator::Ptr allocator;
    };

    virtual ~LayoutBase();

    static DataType getTypeFromVar (const juce::var& value, juce::Result* r = nullptr);
    static juce::var readValue (int type, const uint8_t* address) noexcept;
    static void writeValue (int type, uint8_t* address, const juce::var& value);

    /** The byte size of one object of this layout. */
    size_t getLayoutSize() const noexcept;
    const juce::Result& getInitResult() const noexcept { return initResult; }
    const juce::ReferenceCountedArray<MemoryLayoutItem>& getLayout() const noexcept { return layout; }

protected:
    void buildLayout (const juce::var& prototype);

    Allocator::Ptr allocator;
    juce::ReferenceCountedArray<MemoryLayoutItem> layout;
    juce::Result initResult = juce::Result::ok();

    friend class ObjectReference;
    friend class Array;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LayoutBase)
};

/** "FixObject": one record on a piece of its creator's memory. Members are
    read and written by the interpreter through their `MemberReference`. */
class ObjectReference : public LayoutBase,
                        public juce::ReferenceCountedObject,
                        public DebugableObjectBase
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ObjectReference>;

    /** "FixObjectMember": a member as a whole (index -1) or one element of an array member. */
    class MemberReference : public juce::ReferenceCountedObject,
                            public AssignableObject,
                            public DebugableObjectBase
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<MemberReference>;

        MemberReference (MemoryLayoutItem::Ptr item, uint8_t* data, int index);
        ~MemberReference() override;

        static MemberReference* fromVar (const juce::var& v) { return dynamic_cast<MemberReference*> (v.getObject()); }

        juce::Identifier getObjectName() const override;
        juce::String getDebugValue() const override;
        juce::String getDebugName() const override;
        juce::String getDebugDataType() const override;
        int getNumChildElements() const override { return children.size(); }
        juce::ReferenceCountedObjectPtr<DebugInformationBase> getChildElement (int index) override;

        void assign (int index, const juce::var& newValue) override;
        juce::var getAssignedValue (int index) const override;
        int resolveIndex (const juce::var& key) const override { return checkedInt (key, -1); }

        /** True for a single value and for one element of an array member. */
        bool isSingleValue() const noexcept { return item->numElements == 1 || index != -1; }
        /** What a script reads: the value, or this reference for a whole array member. */
        juce::var getValue();
        /** Writes a single value; a whole array member is left unchanged. */
        void setValue (const juce::var& newValue);

    private:
        uint8_t* getAddress() const noexcept { return data + item->offset + 4 * juce::jmax (0, index); }

        MemoryLayoutItem::Ptr item;
        juce::ReferenceCountedArray<MemberReference> children;
        uint8_t* data = nullptr;
        int index = -1;

        JUCE_DECLARE_WEAK_REFERENCEABLE (MemberReference)
    };

    ObjectReference();
    ~ObjectReference() override;

    static ObjectReference* fromVar (const juce::var& v) { return dynamic_cast<ObjectReference*> (v.getObject()); }

    void init (LayoutBase* creator, uint8_t* dataToUse);
    ObjectReference& operator= (const ObjectReference& other);
    bool operator== (const ObjectReference& other) const noexcept;

    /** Rewrites every member's default; nothing while uninitialised. */
    void resetToDefaults();

    /** The member value, or false in `found` when the name is no member. */
    juce::var getMember (const juce::Identifier& id, bool& found) const;
    /** False when the name is no member. */
    bool setMember (const juce::Identifier& id, const juce::var& newValue);

    bool isLive() const noexcept { return layoutReference != nullptr && data != nullptr; }
    const uint8_t* getData() const noexcept { return data; }
    size_t getElementSize() const noexcept { return elementSize; }
    const MemoryLayoutItem* getFirstItem() const noexcept { return layout.getFirst().get(); }

    juce::Identifier getObjectName() const override;
    int getNumChildElements() const override { return members.size(); }
    juce::ReferenceCountedObjectPtr<DebugInformationBase> getChildElement (int index) override;

private:
    size_t elementSize = 0;
    uint8_t* data = nullptr;
    juce::WeakReference<LayoutBase> layoutReference;
    juce::NamedValueSet members;
};

class Factory;

/** "FixObjectArray": a fixed number of objects back to back in one block. */
class Array : public LayoutBase,
              public AssignableObject,
              public ConstScriptingObject
{
public:
    using CompareFunction = std::function<int (const ObjectReference&, const ObjectReference&)>;

    Array (ProcessorWithScriptingContent* owner, int numElements);
    ~Array() override;

    static Array* fromVar (const juce::var& v) { return dynamic_cast<Array*> (v.getObject()); }

    void init (Factory& factory);

    juce::Identifier getObjectName() const override;
    int getNumChildElements() const override { return items.size(); }
    juce::ReferenceCountedObjectPtr<DebugInformationBase> getChildElement (int index) override;

    void assign (int index, const juce::var& newValue) override;
    juce::var getAssignedValue (int index) const override;
    int resolveIndex (const juce::var& key) const override { return checkedInt (key, -1); }

    /** Resets the objects to their defaults. */
    virtual void clear();
    /** The number of objects a loop or a search visits. */
    virtual int size() const noexcept { return (int) numElements; }

    int indexOf (const juce::var& v) const;
    void fill (const juce::var& v);
    bool copy (const juce::String& name, const juce::var& target);

    ObjectReference* getObject (int index) const noexcept { return items[index].get(); }
    int getNumAllocated() const noexcept { return items.size(); }

protected:
    CompareFunction compareFunction;
    size_t elementSize = 0;
    int64_t numElements = 0;
    int64_t totalSize = 0;
    juce::ReferenceCountedArray<ObjectReference> items;
    uint8_t* data = nullptr;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Array)
};

/** A stack of objects in an array's block: insert at the end, remove by moving
    the last one into the gap. Made for n objects it holds n and then refuses. */
class Stack : public Array
{
public:
    Stack (ProcessorWithScriptingContent* owner, int numElements);

    void clear() override;
    int size() const noexcept override { return position; }

    bool insert (const juce::var& v);
    bool remove (const juce::var& v);
    bool removeElement (int index);

private:
    int position = 0;
};

/** "FixObjectFactory": builds the layout from a prototype once and makes
    objects, arrays and stacks of it, which it keeps alive while it lives.
    Everything of this file runs on the owning script's thread, unlocked; only
    "create", "createArray" and "createStack" allocate. */
class Factory : public LayoutBase,
                public ConstScriptingObject
{
public:
    Factory (ProcessorWithScriptingContent* owner, const juce::var& prototype);
    ~Factory() override;

    juce::Identifier getObjectName() const override;

    juce::var create();
    juce::var createArray (int numElements);
    juce::var createStack (int numElements);
    void setCompareFunction (const juce::var& f);

    int compare (const ObjectReference& a, const ObjectReference& b);
    const Array::CompareFunction& getCompareFunction() const noexcept { return compareFunction; }

private:
    WeakCallbackHolder compareCallback;
    Array::CompareFunction compareFunction;
    juce::ReferenceCountedArray<ObjectReference> createdObjects;
    juce::ReferenceCountedArray<Array> createdArrays;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Factory)
};

} // namespace taiv::fixobj
