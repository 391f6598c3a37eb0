/*
 * Lists registers, inline functions, constants and locals for the debugger, and runs optimisation
 * passes over the script's function bodies. Debugger entries fix their name and location when made
 * but read the value on display, through a weak reference, so they may outlive the object they
 * describe. The optimisation goes from the root data through its namespaces and callbacks and adds
 * up the replacements.
 */
#include "scripting/engine/FunctionObject.h"
#include "scripting/engine/InlineFunction.h"
#include "script_objects/DebugInformation.h"

namespace taiv
{

// An index without a recorded declaration gives a default location, so the entry still appears.
static DebugableObjectBase::Location toLocation (const juce::Array<RO::DeclarationLocation>& list, int index)
{
    DebugableObjectBase::Location l;

    if (juce::isPositiveAndBelow (index, list.size()))
    {
        l.fileName = list.getReference (index).fileName;
        l.charNumber = list.getReference (index).charNumber;
    }

    return l;
}

juce::ReferenceCountedObjectPtr<DebugInformationBase> RO::JavascriptNamespace::getChildElement (int index)
{
    // One flat index covers three lists in a row: registers, inline functions, constants. With 3
    // registers and 2 functions, index 6 becomes 3 after the registers and 1 after the functions,
    // which is the second constant. The order and the subtractions must match whatever counts the
    // children.
    juce::WeakReference<JavascriptNamespace> weakThis (this);
    const auto numRegisters = registers.getNumUsedRegisters();

    if (juce::isPositiveAndBelow (index, numRegisters))
    {
        auto value = [weakThis, index]() -> juce::var
        {
            if (auto* ns = weakThis.get())
                return *ns->registers.getSlot (index);

            return {};
        };

        return new LambdaValueInformation (value, registers.getName (index), id.toString(), 0, toLocation (registerLocations, index));
    }

    index -= numRegisters;

    if (juce::isPositiveAndBelow (index, inlineFunctions.size()))
    {
        if (auto* f = dynamic_cast<DebugableObjectBase*> (inlineFunctions[index].get()))
            return new DebugableObjectInformation (f, 3, id.toString());

        return nullptr;
    }

    index -= inlineFunctions.size();

    if (juce::isPositiveAndBelow (index, (int) constObjects.size()))
    {
        // Captures the index already reduced to a position among the constants. The range is
        // tested again on reading, as the list may have changed since.
        auto value = [weakThis, index]() -> juce::var
        {
            if (auto* ns = weakThis.get())
                if (juce::isPositiveAndBelow (index, (int) ns->constObjects.size()))
                    return ns->constObjects.getValueAt (index);

            return {};
        };

        return new LambdaValueInformation (value, constObjects.getName (index), id.toString(), 2, toLocation (constLocations, index));
    }

    return nullptr;
}

//==============================================================================
static int optimiseFunctionValue (RO::OptimizationPass& pass, const juce::var& v)
{
    // The result tells two cases apart: 0 or more is the replacement count of a function, 0 also
    // for one without a body, while -1 means the value is no function.
    if (auto* f = dynamic_cast<RO::InlineFunction::Object*> (v.getObject()))
        return f->body != nullptr ? pass.executePass (f->body.get()).numReplaced : 0;

    if (auto* f = dynamic_cast<RO::FunctionObject*> (v.getObject()))
        return f->body != nullptr ? pass.executePass (f->body.get()).numReplaced : 0;

    return -1;
}

int RO::JavascriptNamespace::runOptimisation (OptimizationPass& pass)
{
    int count = 0;

    for (auto* o : inlineFunctions)
        if (auto* f = dynamic_cast<InlineFunction::Object*> (o); f != nullptr && f->body != nullptr)
            count += pass.executePass (f->body.get()).numReplaced;

    for (auto& nv : constObjects)
    {
        // Among the constants, only script API objects are looked into, by way of the value they
        // refer to.
        auto* api = dynamic_cast<ConstScriptingObject*> (nv.value.getObject());

        if (api == nullptr)
            continue;

        const auto referenced = api->getReferencedObject();
        const auto direct = optimiseFunctionValue (pass, referenced);

        // A function is finished here; -1 leads on to the array and object cases. Those go one
        // level deep: a function directly inside is optimised, one in a nested array is not
        // reached.
        if (direct >= 0)
        {
            count += direct;
        }
        else if (auto* array = referenced.getArray())
        {
            // The -1 of an element that is no function must not lower the sum: an array of a
            // number and a function with 3 replacements adds 0 + 3.
            for (auto& element : *array)
                count += juce::jmax (0, optimiseFunctionValue (pass, element));
        }
        else if (auto* object = referenced.getDynamicObject())
        {
            for (auto& property : object->getProperties())
                count += juce::jmax (0, optimiseFunctionValue (pass, property.value));
        }
    }

    return count;
}

int RO::TaivSpecialData::runOptimisation (OptimizationPass& pass)
{
    // The qualified call handles the root's own functions and constants; unqualified, it would
    // call this method again without end.
    auto count = JavascriptNamespace::runOptimisation (pass);

    for (auto* ns : namespaces)
        count += ns->runOptimisation (pass);

    for (auto* cb : callbacks)
        if (cb->body != nullptr)
            count += pass.executePass (cb->body.get()).numReplaced;

    return count;
}

//==============================================================================
juce::ReferenceCountedObjectPtr<DebugInformationBase> RO::InlineFunction::Object::getChildElement (int index)
{
    if (! juce::isPositiveAndBelow (index, (int) locals.size()))
        return nullptr;

    // The debugger may keep the entry longer than the function lives; the value then reads as
    // void.
    juce::WeakReference<Object> weakThis (this);

    auto value = [weakThis, index]() -> juce::var
    {
        if (auto* f = weakThis.get())
            if (juce::isPositiveAndBelow (index, (int) f->locals.size()))
                return f->locals.getValueAt (index);

        return {};
    };

    // Local x of function f shows as "f.x", at the location of the function itself.
    return new LambdaValueInformation (value, juce::Identifier (name.toString() + "." + locals.getName (index).toString()), {}, 3, getLocation());
}

} // namespace taiv
