#pragma once

#include <juce_core/juce_core.h>

namespace taiv
{

/** A pooled file's content shared by reference: everyone who copies the
    reference shares one object, and a reload replaces its data in place so
    that every holder sees the new content. */
template <typename DataType>
class SharedFileReference
{
public:
    struct SharedObject : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<SharedObject>;

        DataType data;
        juce::String id;
    };

    SharedFileReference() : object (new SharedObject()) {}
    explicit SharedFileReference (typename SharedObject::Ptr o) : object (std::move (o)) {}

    SharedObject* get() const noexcept { return object.get(); }
    SharedObject* operator->() const noexcept { return object.get(); }

private:
    typename SharedObject::Ptr object;
};

} // namespace taiv
