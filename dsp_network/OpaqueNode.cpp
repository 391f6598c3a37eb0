/*
 * Manages the memory and lifetime of the type-erased object. The create template first destroys
 * the old object, then asks for storage, constructs in it and fills the parameter list.
 */
#include "dsp_network/OpaqueNode.h"

#include <cstring>

namespace scriptnode
{

OpaqueNode::~OpaqueNode()
{
    destroyObject();
    freeHeap();
}

void OpaqueNode::freeHeap()
{
    if (heapBlock != nullptr)
    {
        ::operator delete (heapBlock);
        heapBlock = nullptr;
    }
}

void* OpaqueNode::allocateObjectSize (int numBytes)
{
    if (numBytes <= SmallObjectSize)
    {
        freeHeap();
        std::memset (inlineStorage, 0, sizeof (inlineStorage));
        objectSize = numBytes;
        return inlineStorage;
    }

    // A 200-byte object following another of 200 bytes reuses the block; one of 300 bytes frees it
    // and allocates anew.
    if (heapBlock == nullptr || objectSize != numBytes)
    {
        freeHeap();
        heapBlock = ::operator new ((size_t) numBytes);
    }

    std::memset (heapBlock, 0, (size_t) numBytes);
    objectSize = numBytes;
    return heapBlock;
}

void OpaqueNode::destroyObject()
{
    // The heap block is kept here for reuse. Both pointers are null afterwards, so a second call
    // does nothing.
    if (destructFunc != nullptr && object != nullptr)
    {
        if (dataHandler != nullptr)
        {
            dataHandler = nullptr;
            externalObject = nullptr;
        }

        destructFunc (object);
        object = nullptr;
        std::memset (inlineStorage, 0, sizeof (inlineStorage));
        clearParameterList();
        destructFunc = nullptr;
        externalDataFunc = nullptr;
    }
}

void OpaqueNode::fillParameterList (juce::Array<ParameterSpec> d)
{
    // Stable, so descriptions that share an index keep their given order.
    std::stable_sort (d.begin(), d.end(), [] (const ParameterSpec& a, const ParameterSpec& b) { return a.index < b.index; });
    parameters.clear();
    parameters.addArray (d);
    numParameters = parameters.size();
}

} // namespace scriptnode
