#pragma once

#include "scripting/engine/RootObject.h"
#include "scripting/engine/TaivJavascriptEngine.h"

#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace taiv
{

/** Frees the script objects and arrays that an engine leaves in reference
    cycles (`o.x = o`, an array holding itself, a function stored in an
    object it returns). Made on the engine's destroying thread while the
    engine still holds its values: it records what they reach and holds each
    of those; once the engine has dropped its own references, an object that
    nothing but recorded objects refers to any more can never be reached
    again, so its properties or elements are cleared and it goes. An object
    that anything else still refers to (the host, another engine, a shared
    Globals object) keeps all it holds, and so does everything it reaches. */
class ScriptCycleCollector
{
public:
    ScriptCycleCollector() = default;
    ~ScriptCycleCollector();

    /** Objects reachable from this value are never recorded nor touched. Give
        these before any root. */
    void addShared (const juce::var& value);

    /** Records the objects and arrays reachable from this value. */
    void addRoot (const juce::var& value);

    /** Clears the objects that only recorded objects still refer to, then
        lets every recorded object go. Gives the number cleared. */
    int breakCycles();

private:
    struct Node
    {
        juce::var value;
        bool alive = false;
        bool cleared = false;
    };

    std::vector<Node> nodes;
    std::unordered_map<const void*, size_t> indexOf;
    std::unordered_set<const void*> shared;

    /** The values an object or array holds a reference to, as it counts them. */
    static void forEachChild (const juce::var& value, const std::function<void (const juce::var&)>& visit);

    /** The values the nodes of a function's code hold references to. */
    static void forEachValueInCode (const TaivJavascriptEngine::RootObject::Statement* code,
                                    const std::function<void (const juce::var&)>& visit);

    /** The object or array a value refers to, or null for other values. */
    static const void* containerOf (const juce::var& value);

    /** References to the object or array a value refers to. */
    static int getReferenceCount (const juce::var& value);

    /** Empties an object or array and drops the code a function holds. */
    static void clear (const juce::var& value);

    void walk (const juce::var& value, bool asShared);
    int runRound();

    JUCE_DECLARE_NON_COPYABLE (ScriptCycleCollector)
};

} // namespace taiv
