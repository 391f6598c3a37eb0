/*
 * Runs blocks, loops, switches and locks, and gives access to the child nodes so that they can be
 * replaced. Control travels as an ExecutionResult: a block stops at the first result other than
 * Completed and hands it up, a loop or switch turns a break into Completed, and a return passes
 * through. Counting loops have a shortcut, where findCountingForm records the shape of condition
 * and step, and testCondition and runStep then work on plain numbers, with full evaluation as the
 * fallback. A for-in loop publishes itself as the scope's currentLoop, where IteratorName finds
 * the value and position.
 */
#include "scripting/engine/ControlFlow.h"
#include "core/util/CheckedNumber.h"
#include "scripting/VariantBuffer.h"
#include "scripting/engine/References.h"
#include "scripting/objects/FixLayoutObjects.h"
#include "script_objects/ApiClass.h"

#include <typeinfo>

namespace taiv
{

// Enters the block's locks in list order and then runs the statements. The lock statements sit in
// a list of their own, so the second loop does not meet them.
RO::ExecutionResult RO::BlockStatement::executeLocked (const ExecutionScope& s, juce::var* returnedValue) const
{
    // The locks are held from before the first statement to after the last,
    // and are left again when a statement or a later lock step raises.
    struct HeldLocks
    {
        // Runs on each way out, a throw included, and covers just the entries counted so far. If
        // the third lock step raises, numEntered is 2 and two locks are left.
        ~HeldLocks()
        {
            for (int i = 0; i < numEntered; ++i)
            {
                auto* ls = static_cast<LockStatement*> (block.lockStatements[i]);

                // Uses the pointer recorded on entry, not ls->lock, which another run of the same
                // statement can overwrite in the meantime.
                if (auto* l = entered[i])
                {
                    if (ls->isReadLock)
                        l->exitRead();
                    else
                        l->exitWrite();
                }
            }
        }

        const BlockStatement& block;
        juce::ReadWriteLock* entered[16] = {};
        int numEntered = 0;
    } held { *this };

    const int numLocks = juce::jmin (lockStatements.size(), (int) juce::numElementsInArray (held.entered));

    for (int i = 0; i < numLocks; ++i)
    {
        auto* ls = static_cast<LockStatement*> (lockStatements[i]);
        // Resolves the target and stores its lock in ls->lock, or raises if it has none. The lock
        // itself is entered below.
        ls->execute (s, nullptr);
        auto* l = ls->lock.load();

        if (l != nullptr)
        {
            if (ls->isReadLock)
                l->enterRead();
            else
                l->enterWrite();
        }

        // Recorded after entering, so the destructor never leaves a lock that this block did not
        // get.
        held.entered[i] = l;
        held.numEntered = i + 1;
    }

    for (auto* statement : statements)
    {
        auto r = statement->execute (s, returnedValue);

        if (r != ExecutionResult::Completed)
            return r;
    }

    return ExecutionResult::Completed;
}

// Numbers the statements first and the lock statements after them. With 3 statements and 2 locks,
// index 4 becomes 1 and gives the second lock statement.
RO::Statement* RO::BlockStatement::childAt (int i) const
{
    if (juce::isPositiveAndBelow (i, statements.size()))
        return statements[i];

    i -= statements.size();
    return juce::isPositiveAndBelow (i, lockStatements.size()) ? lockStatements[i] : nullptr;
}

// A filled holder replaces oldChild, an empty one removes it. The old node is deleted here and not
// handed back through holder, unlike in the loop and if statements below, so a caller must not use
// oldChild after the swap.
bool RO::BlockStatement::swapChild (StatementPtr& holder, Statement* oldChild)
{
    auto index = statements.indexOf (oldChild);

    if (holder != nullptr)
    {
        auto* replacement = holder.release();

        if (index != -1)
            statements.set (index, replacement, true);
        else
            delete replacement;
    }
    else if (index != -1)
    {
        statements.remove (index, true);
    }

    return true;
}

//==============================================================================
namespace
{
    using Number = valuekinds::Number;

    // Matches the exact class, where dynamic_cast would also accept a subclass that may compute
    // differently. The null test has to come first, because typeid throws on a dereferenced null
    // pointer.
    template <typename T>
    const T* exactly (const RO::Statement* s) noexcept
    {
        return s != nullptr && typeid (*s) == typeid (T) ? static_cast<const T*> (s) : nullptr;
    }

    // Writes its outputs on a match and otherwise leaves them alone, so a chain joined by || keeps
    // what the first match recorded.
    template <typename Op, typename Kind>
    bool takeOperation (const RO::Statement* s, const RO::BinaryOperatorBase*& operation, Kind& kind, Kind kindOfOp) noexcept
    {
        if (auto* o = exactly<Op> (s))
        {
            operation = o;
            kind = kindOfOp;
            return true;
        }

        return false;
    }

    /** The stored value of a name read as a number, as the name node reads
        it (a name defined nowhere is undefined); false for a stored value
        that is not a number. */
    forcedinline bool readStored (const juce::var* stored, Number& n) noexcept
    {
        if (stored == nullptr)
        {
            n = Number::undefined();
            return true;
        }

        return valuekinds::decodeNumber (*stored, n);
    }

    /** The right side of a comparison or a step, when it computes as a number with no effect. */
    forcedinline bool readRightSide (const RO::ExecutionScope& s, const RO::BinaryOperatorBase& operation, Number& n)
    {
        return RO::BinaryOperatorBase::readSideNumber (s, *operation.rhs, operation.rhsDirect, n);
    }
}

// Records whether the condition compares a name with something and whether the step adds to or
// subtracts from its own target. For the condition i < 10 and a step that assigns i + 1 to i, it
// notes less, add and the name i. The pointers kept in counting belong to the condition and step
// nodes, so this must run again when one of those is replaced.
void RO::LoopStatement::findCountingForm() noexcept
{
    counting = {};

    if (isForIn)
        return;

    auto* c = condition.get();
    auto& op = counting.comparison;
    auto& kind = counting.compare;

    if (takeOperation<LessThanOp> (c, op, kind, Comparison::less)
        || takeOperation<LessThanOrEqualOp> (c, op, kind, Comparison::lessOrEqual)
        || takeOperation<GreaterThanOp> (c, op, kind, Comparison::greater)
        || takeOperation<GreaterThanOrEqualOp> (c, op, kind, Comparison::greaterOrEqual)
        || takeOperation<EqualsOp> (c, op, kind, Comparison::equal)
        || takeOperation<NotEqualsOp> (c, op, kind, Comparison::notEqual))
        counting.conditionName = op->lhsDirect.name;

    // PostAssignment converts to SelfAssignment but is a class of its own, so the exact match
    // needs a try for each.
    const SelfAssignment* assignment = exactly<PostAssignment> (step.get());

    if (assignment == nullptr)
        assignment = exactly<SelfAssignment> (step.get());

    // The step's operation reads the target itself as its left operand.
    if (assignment != nullptr && assignment->targetName != nullptr
        && (takeOperation<AdditionOp> (assignment->newValue.get(), counting.stepOperation, counting.advance, Advance::add)
            || takeOperation<SubtractionOp> (assignment->newValue.get(), counting.stepOperation, counting.advance, Advance::subtract))
        && counting.stepOperation->lhsDirect.name == assignment->targetName)
    {
        counting.step = assignment;
    }
    else
    {
        // takeOperation may have filled these before the name check failed, as with a step that
        // assigns j + 1 to i, so both are reset together.
        counting.stepOperation = nullptr;
        counting.advance = Advance::none;
    }

    // The two name nodes sit in different expressions, so their identifiers are compared. When
    // they match, the test can read the slot the step has just written.
    counting.stepNamesConditionName = counting.step != nullptr && counting.conditionName != nullptr
                                      && counting.step->targetName->name == counting.conditionName->name;
}

// The return value says whether the comparison could be computed; the outcome is in result. For 5
// < 3 a successful call returns true and leaves false in result.
forcedinline bool RO::LoopStatement::compare (const Number& a, const Number& b, Number& result) const noexcept
{
    switch (counting.compare)
    {
        case Comparison::less:           return LessThanOp::compute (a, b, result);
        case Comparison::lessOrEqual:    return LessThanOrEqualOp::compute (a, b, result);
        case Comparison::greater:        return GreaterThanOp::compute (a, b, result);
        case Comparison::greaterOrEqual: return GreaterThanOrEqualOp::compute (a, b, result);
        case Comparison::equal:          return EqualsOp::compute (a, b, result);
        case Comparison::notEqual:       return NotEqualsOp::compute (a, b, result);
        case Comparison::none:           break;
    }

    return false;
}

forcedinline bool RO::LoopStatement::advance (const Number& a, const Number& b, Number& result) const noexcept
{
    switch (counting.advance)
    {
        case Advance::add:      return AdditionOp::compute (a, b, result);
        case Advance::subtract: return SubtractionOp::compute (a, b, result);
        case Advance::none:     break;
    }

    return false;
}

// Tries the comparison on plain numbers first and evaluates the whole condition if either side
// does not read as a number. counterSlot is the stored value the last step wrote, or null if the
// name has to be looked up.
forcedinline bool RO::LoopStatement::testCondition (const ExecutionScope& s, const juce::var* counterSlot) const
{
    if (counting.compare != Comparison::none)
    {
        // The operands may have been replaced since the form was found.
        if (auto* name = counting.comparison->lhsDirect.name)
        {
            Number a, b, r;

            if (readRightSide (s, *counting.comparison, b))
            {
                // The slot stands in for the lookup only while the comparison still has the name
                // found by findCountingForm and the step writes that same name.
                const bool useSlot = counterSlot != nullptr && name == counting.conditionName && counting.stepNamesConditionName;

                if (readStored (useSlot ? counterSlot : name->findInScopes (s), a) && compare (a, b, r))
                    return r.toBool();
            }
        }
    }

    // The reads above have no effect, so evaluating in full here changes nothing.
    return condition->isTrue (s);
}

// Returns the slot it wrote, so the next test can skip the lookup, or null after a full execution
// of the step, when it is not known where the value went.
forcedinline const juce::var* RO::LoopStatement::runStep (const ExecutionScope& s) const
{
    if (counting.advance != Advance::none)
    {
        auto* name = counting.step->targetName;

        Number a, b;

        if (counting.stepOperation->lhsDirect.name == name && readRightSide (s, *counting.stepOperation, b))
        {
            if (auto* stored = name->findInScopes (s))
            {
                Operand result;

                // With i stored as 3 and a right side of 1, a is 3, b is 1 and 4 is written
                // straight into the slot. A stored value that is no number, such as a string, goes
                // to the full step below.
                if (valuekinds::decodeNumber (*stored, a) && advance (a, b, result.number))
                {
                    std::move (result).writeTo (*stored);
                    return stored;
                }
            }
        }
    }

    step->execute (s, nullptr);
    return nullptr;
}

RO::ExecutionResult RO::LoopStatement::execute (const ExecutionScope& s, juce::var* returnedValue) const
{
    if (isForIn)
        return executeForIn (s, returnedValue);

    initialiser->execute (s, nullptr);

    // A body block without locks is run here, one call less per pass.
    auto* block = dynamic_cast<const BlockStatement*> (body.get());

    if (block != nullptr && ! block->lockStatements.isEmpty())
        block = nullptr;

    // Valid from the step to the next test only: the body may move stored values.
    const juce::var* counterSlot = nullptr;

    for (;;)
    {
        // Tested on each pass before the condition, so a loop with an empty body and a condition
        // that stays true still ends in the timeout error.
        if (s.root->deadline.hasPassed())
            location.throwError (ExecutionDeadline::timeoutMessage);

        // A do loop skips this test, so its body runs before the condition is first looked at.
        if (! isDoLoop && ! testCondition (s, counterSlot))
            return ExecutionResult::Completed;

        auto r = block != nullptr ? block->executeStatements (s, returnedValue) : body->execute (s, returnedValue);

        if (r == ExecutionResult::ReturnHit)
            return r;

        // The break is used up here; passing it on would end an enclosing loop as well.
        if (r == ExecutionResult::BreakHit)
            return ExecutionResult::Completed;

        counterSlot = runStep (s);

        if (isDoLoop && r != ExecutionResult::ContinueHit && ! testCondition (s, counterSlot))
            return ExecutionResult::Completed;
    }
}

// Keeps the collection and position in the node itself, where IteratorName reads them through
// currentLoop. The number of passes is fixed before the first one, so elements appended by the
// body are not visited.
RO::ExecutionResult RO::LoopStatement::executeForIn (const ExecutionScope& s, juce::var* returnedValue) const
{
    if (collection == nullptr)
        location.throwError ("Iterator does not exist");

    // Evaluated before currentLoop changes, so an iterator name inside the collection expression
    // still means the enclosing loop.
    iteratedValue = collection->evaluate (s);

    auto* previousLoop = s.currentLoop;
    s.currentLoop = const_cast<LoopStatement*> (this);
    iterationIndex = 0;

    struct RestoreLoop
    {
        // Gives the enclosing loop its iterator back on each way out, also when the body raises.
        ~RestoreLoop() { scope.currentLoop = previous; }
        const ExecutionScope& scope;
        LoopStatement* previous;
    } restore { s, previousLoop };

    int numPasses = 0;

    if (auto* array = iteratedValue.getArray())
        numPasses = array->size();
    else if (auto* buffer = juce::VariantBuffer::fromVar (iteratedValue))
        numPasses = buffer->size;
    else if (auto* o = iteratedValue.getDynamicObject())
        numPasses = o->getProperties().size();
    else if (auto* fixedArray = fixobj::Array::fromVar (iteratedValue))
        numPasses = fixedArray->size();
    else
    {
        iteratedValue = juce::var();
        location.throwError ("no iterable type");
    }

    for (; iterationIndex < numPasses; ++iterationIndex)
    {
        if (s.root->deadline.hasPassed())
        {
            // Cleared before leaving, so that the node does not keep the collection alive after
            // the loop.
            iteratedValue = juce::var();
            location.throwError (ExecutionDeadline::timeoutMessage);
        }

        auto r = body->execute (s, returnedValue);

        if (r == ExecutionResult::BreakHit)
            break;

        if (r == ExecutionResult::ReturnHit)
        {
            iteratedValue = juce::var();
            return r;
        }
    }

    iteratedValue = juce::var();
    return ExecutionResult::Completed;
}

// The numbering depends on the kind of loop: a for-in loop has the collection at 0 and the body at
// 1, the others use the four positions below.
RO::Statement* RO::LoopStatement::childAt (int i) const
{
    if (isForIn)
        return i == 0 ? (Statement*) collection.get() : i == 1 ? body.get() : nullptr;

    switch (i)
    {
        case 0: return initialiser.get();
        case 1: return step.get();
        case 2: return condition.get();
        case 3: return body.get();
        default: return nullptr;
    }
}

bool RO::LoopStatement::swapChild (StatementPtr& holder, Statement* oldChild)
{
    if (swapIf (condition, holder, oldChild) || swapIf (collection, holder, oldChild))
    {
        // The recorded form may point into the node just swapped out, which the caller now owns
        // through holder and may delete.
        findCountingForm();
        return true;
    }

    for (auto* part : { &initialiser, &step, &body })
    {
        if (oldChild != nullptr && part->get() == oldChild && holder != nullptr)
        {
            // The old part ends up in holder, so its ownership goes to the caller. An empty holder
            // is refused above, which keeps these parts from becoming null.
            std::swap (*part, holder);
            findCountingForm();
            return true;
        }
    }

    return false;
}

// Reads the current element by position on each use. Arrays, buffers and fixed arrays give the
// element, while an object gives the name of the property and not its value.
juce::var RO::LoopStatement::IteratorName::evaluate (const ExecutionScope& s) const
{
    auto* loop = s.currentLoop;

    if (loop == nullptr)
        location.throwError ("Illegal iterator target");

    const auto& v = loop->iteratedValue;
    const auto position = loop->iterationIndex;

    if (auto* array = v.getArray())
    {
        // The pass count was taken at the start, so a body that shrinks the array gets here: with
        // 3 elements at first and one removed, reading at position 2 raises.
        if (! juce::isPositiveAndBelow (position, array->size()))
            location.throwError ("Loop iterator index invalid. Do not change the array in a for...in loop");

        return array->getReference (position);
    }

    if (auto* buffer = juce::VariantBuffer::fromVar (v))
        return buffer->getSample (position);

    if (auto* o = v.getDynamicObject())
    {
        const auto& properties = o->getProperties();
        // If properties were removed during the loop, a position past the end gives an empty
        // string instead of an error.
        return juce::isPositiveAndBelow (position, properties.size()) ? properties.getName (position).toString() : juce::String();
    }

    if (auto* fixedArray = fixobj::Array::fromVar (v))
        return fixedArray->getAssignedValue (position);

    location.throwError ("Illegal iterator target");
}

// Writes to the element the loop stands on. For an object this sets the property's value, although
// reading the iterator gives its name. Outside a loop the assignment does nothing, whereas reading
// raises.
void RO::LoopStatement::IteratorName::assignValue (const ExecutionScope& s, const juce::var& newValue) const
{
    auto* loop = s.currentLoop;

    if (loop == nullptr)
        return;

    const auto& v = loop->iteratedValue;
    const auto position = loop->iterationIndex;

    if (auto* array = v.getArray())
    {
        if (position < 0)
            return;

        // If the body has shrunk the array, the value goes to its end: at position 3 with 2
        // elements left it becomes element 2, with no gap.
        if (position >= array->size())
            array->add (newValue);
        else
            array->set (position, newValue);
    }
    else if (auto* buffer = juce::VariantBuffer::fromVar (v))
    {
        buffer->setSample (position, checkedFloat (newValue, 0.0f));
    }
    else if (auto* o = v.getDynamicObject())
    {
        // Through the object's own setter, which an object may refuse or
        // guard (the play head's values belong to the audio thread); a plain
        // object replaces the value in place, its key and place kept.
        if (juce::isPositiveAndBelow (position, o->getProperties().size()))
            o->setProperty (o->getProperties().getName (position), newValue);
    }
    else if (auto* fixedArray = fixobj::Array::fromVar (v))
    {
        // The element takes a copy of the assigned object's bytes.
        fixedArray->assign (position, newValue);
    }
}

// As in loops, the replaced node goes back to the caller in holder, and a branch is not swapped
// for an empty holder.
bool RO::IfStatement::swapChild (StatementPtr& holder, Statement* oldChild)
{
    if (swapIf (condition, holder, oldChild))
        return true;

    for (auto* branch : { &trueBranch, &falseBranch })
    {
        if (oldChild != nullptr && branch->get() == oldChild && holder != nullptr)
        {
            std::swap (*branch, holder);
            return true;
        }
    }

    return false;
}

//==============================================================================
RO::Statement* RO::CaseStatement::childAt (int i) const
{
    // The labels come first and the body right after them. With two labels the body is child 2;
    // once SwitchStatement::execute has cleared the labels, it is child 0.
    if (juce::isPositiveAndBelow (i, labels.size()))
        return labels[i];

    return i == labels.size() ? body.get() : nullptr;
}

// Compares the value with the cases in order. The labels of a case are evaluated when a run first
// reaches it, and later runs reuse the stored values.
RO::ExecutionResult RO::SwitchStatement::execute (const ExecutionScope& s, juce::var* returnedValue) const
{
    const auto value = condition->evaluate (s);

    for (auto* c : cases)
    {
        if (! c->labelsEvaluated)
        {
            const juce::SpinLock::ScopedLockType sl (labelLock);

            // Another thread may have filled the list while this one waited for the lock. Without
            // this second test the values would be added twice.
            if (! c->labelsEvaluated)
            {
                for (auto* label : c->labels)
                    c->labelValues.add (label->evaluate (s));

                // From here on labelValues is the only source, so a label that reads a variable
                // keeps the value it had at the first evaluation. The flag is set last, after the
                // values are complete.
                c->labels.clear();
                c->labelsEvaluated = true;
            }
        }

        for (auto& labelValue : c->labelValues)
        {
            if (value == labelValue)
            {
                auto r = c->execute (s, returnedValue);

                if (r == ExecutionResult::ReturnHit)
                    return r;

                if (r == ExecutionResult::BreakHit)
                    return ExecutionResult::Completed;

                // Leaves the label loop, so a case that lists the same value twice runs its body
                // once.
                break;
            }
        }
    }

    if (defaultCase != nullptr)
        if (defaultCase->execute (s, returnedValue) == ExecutionResult::ReturnHit)
            return ExecutionResult::ReturnHit;

    return ExecutionResult::Completed;
}

//==============================================================================
juce::ReadWriteLock* RO::LockStatement::resolveLock (const ExecutionScope& s) const
{
    // A register has a lock of its own, found by its index, so locking one register leaves the
    // others free.
    if (auto* r = dynamic_cast<RegisterName*> (lockTarget.get()))
        return &r->registers->getLock (r->index);

    // A constant is evaluated to reach the object behind it, which must be an ApiClass to offer a
    // lock. Other targets give nullptr, which execute turns into an error.
    if (auto* c = dynamic_cast<ConstReference*> (lockTarget.get()))
        if (auto* api = dynamic_cast<ApiClass*> (c->evaluate (s).getObject()))
            return &api->getApiLock();

    return nullptr;
}

// Does not enter the lock. It leaves the result in the lock member for
// BlockStatement::executeLocked, which enters it and holds it for the whole block.
RO::ExecutionResult RO::LockStatement::execute (const ExecutionScope& s, juce::var*) const
{
    auto* l = resolveLock (s);
    lock = l;

    if (l == nullptr)
        location.throwError ("Can't lock this object");

    return ExecutionResult::Completed;
}

} // namespace taiv
