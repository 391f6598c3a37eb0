/*
 * Walks the values a script engine holds, depth first, and stops at the first chain of references
 * found to lead back to its start. checkEngine prepares the participants it finds, then hands each
 * starting value to checkValue, which records a reference through addReference before following
 * it. The links gathered in the state carry over from one starting value to the next. A false
 * result ends the whole walk, and the state tells a cycle (cycleText) from too deep a nesting
 * (overflow).
 */
#include "scripting/engine/CyclicReferenceCheck.h"
#include "scripting/engine/RootObject.h"

namespace taiv
{

using CRC = TaivJavascriptEngine::CyclicReferenceCheckBase;

CRC::ReferenceLink::ReferenceLink (const juce::var& f, const juce::Identifier& fId, const juce::var& t, const juce::Identifier& tId)
    : from (f), to (t), fromId (fId), toId (tId)
{
    if (! isEmpty())
        text = "Reference: " + fromId.toString() + " -> " + toId.toString();
}

bool CRC::ReferenceLink::isEmpty() const
{
    return from.isVoid() && to.isVoid() && fromId.isNull() && toId.isNull();
}

bool CRC::ReferenceLink::closesCycle() const
{
    return ! isEmpty() && isSameEnd (from, to);
}

// Names are left out, so two routes between the same ends count as one link and the names found
// first are kept.
bool CRC::ReferenceLink::operator== (const ReferenceLink& other) const
{
    return isSameEnd (to, other.to) && isSameEnd (from, other.from);
}

// Containers are compared by identity, other values by content: two separate arrays holding [1]
// are different ends.
bool CRC::isSameEnd (const juce::var& a, const juce::var& b)
{
    if (auto* aa = a.getArray())
        if (auto* ab = b.getArray())
            return aa == ab;

    if (a.isArray() != b.isArray())
        return false;

    if (a.isObject() || b.isObject())
        return a.getObject() == b.getObject();

    return a == b;
}

juce::Identifier CRC::childIdentifier (const juce::Identifier& parent, const juce::String& child, bool isProperty)
{
    return isProperty ? juce::Identifier (parent.toString() + "." + child)
                      : juce::Identifier (parent.toString() + "[" + child + "]");
}

// Looks one level down only. An array such as [1, 2] gives false and is not walked, which loses no
// cycle, because a container on a cycle must itself hold one.
bool CRC::holdsReferences (const juce::var& v)
{
    if (! v.isObject() && ! v.isArray())
        return false;

    // What a participant holds need not show in its properties, so it counts without a look
    // inside.
    if (dynamic_cast<CyclicReferenceCheckBase*> (v.getObject()) != nullptr)
        return true;

    auto isContainer = [] (const juce::var& x) { return x.isObject() || x.isArray(); };

    if (auto* o = v.getDynamicObject())
    {
        for (auto& nv : o->getProperties())
            if (isContainer (nv.value))
                return true;

        return false;
    }

    if (auto* a = v.getArray())
        for (auto& e : *a)
            if (isContainer (e))
                return true;

    return false;
}

bool CRC::addReference (const juce::var& from, const juce::Identifier& fromId, const juce::var& to, const juce::Identifier& toId,
                        ReferenceCheckState& state)
{
    const int numBefore = state.references.size();

    for (int i = 0; i < numBefore; ++i)
    {
        // A copy, since adding to the list below can move its storage.
        const auto l = state.references.getReference (i);

        if (! isSameEnd (l.to, from))
            continue;

        ReferenceLink path (l.from, l.fromId, to, toId);

        if (path.closesCycle())
        {
            state.references.clear();
            state.cycleText = path.text;
            return false;
        }

        state.references.addIfNotAlreadyThere (path);
    }

    state.references.addIfNotAlreadyThere (ReferenceLink (from, fromId, to, toId));
    return true;
}

bool CRC::checkValue (ReferenceCheckState& state, const juce::var& v, const juce::Identifier& id)
{
    const int depthTaken = state.depth++;
    ++state.visitedCount;

    // With a MaxDepth of 200, depths 0 to 199 are walked and the next level down gives up.
    if (depthTaken >= MaxDepth)
    {
        state.overflow = true;
        return false;
    }

    if (auto* participant = dynamic_cast<CyclicReferenceCheckBase*> (v.getObject()))
        if (! participant->checkCyclicReferences (state, id))
            return false;

    if (auto* o = v.getDynamicObject())
    {
        // The loop runs over a copy, so a change to the object during the nested calls cannot
        // upset the iteration.
        const auto properties = o->getProperties();

        for (auto& nv : properties)
        {
            if (! holdsReferences (nv.value))
                continue;

            const auto childId = childIdentifier (id, nv.name.toString(), true);

            if (! addReference (v, id, nv.value, childId, state) || ! checkValue (state, nv.value, childId))
                return false;
        }
    }
    else if (auto* a = v.getArray())
    {
        const juce::Array<juce::var> elements (*a);

        for (int i = 0; i < elements.size(); ++i)
        {
            const auto& e = elements.getReference (i);

            if (! holdsReferences (e))
                continue;

            const auto childId = childIdentifier (id, juce::String (i), false);

            if (! addReference (v, id, e, childId, state) || ! checkValue (state, e, childId))
                return false;
        }
    }

    // Reached on success only; after a failure the depth stays raised, which is why a state serves
    // a single run.
    --state.depth;
    return true;
}

bool CRC::checkEngine (TaivJavascriptEngine& engine, ReferenceCheckState& state)
{
    auto* root = engine.getRootObject();

    if (root == nullptr)
        return true;

    auto& data = root->specialData;
    const auto& hidden = TaivJavascriptEngine::getHiddenWatchNames();

    auto arm = [] (const juce::var& v)
    {
        if (auto* p = dynamic_cast<CyclicReferenceCheckBase*> (v.getObject()))
            p->prepareCyclicReferenceCheck();
    };

    juce::Array<TaivJavascriptEngine::RootObject::JavascriptNamespace*> spaces;
    spaces.add (&data);
    spaces.addArray (data.namespaces);

    for (auto& nv : root->getProperties())
        arm (nv.value);

    for (auto* ns : spaces)
    {
        for (auto& nv : ns->constObjects)
            arm (nv.value);

        for (int i = 0; i < ns->registers.getNumUsedRegisters(); ++i)
            arm (*ns->registers.getSlot (i));
    }

    // The built-in classes and the global functions hold nothing of the script's.
    const auto properties = root->getProperties();

    for (auto& nv : properties)
    {
        if (hidden.contains (nv.name) || nv.value.isMethod() || ! holdsReferences (nv.value))
            continue;

        if (! checkValue (state, nv.value, nv.name) || state.shouldExit())
            return false;
    }

    for (int n = 0; n < spaces.size(); ++n)
    {
        auto* ns = spaces[n];
        const auto prefix = ns == &data ? juce::String() : ns->id.toString() + ".";

        if (state.progress != nullptr)
            *state.progress = (double) n / (double) spaces.size();

        for (auto& nv : ns->constObjects)
            if (holdsReferences (nv.value))
                if (! checkValue (state, nv.value, prefix + nv.name.toString()) || state.shouldExit())
                    return false;

        for (int i = 0; i < ns->registers.getNumUsedRegisters(); ++i)
        {
            const auto v = *ns->registers.getSlot (i);

            if (holdsReferences (v))
                if (! checkValue (state, v, prefix + ns->registers.getName (i).toString()) || state.shouldExit())
                    return false;
        }
    }

    // The loop reports only finished namespaces, so with four of them it ends at 0.75; a walk that
    // stops early never gets to 1.
    if (state.progress != nullptr)
        *state.progress = 1.0;

    return true;
}

} // namespace taiv
