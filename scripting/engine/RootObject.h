#pragma once

#include "scripting/engine/ExecutionDeadline.h"
#include "scripting/engine/TaivJavascriptEngine.h"
#include "script_objects/DebugableObject.h"

#include <atomic>
#include <memory>

namespace taiv
{

/** The root scope of one compile: its properties are the script's top-level
    variables; its root data holds callbacks, namespaces and API objects.
    Built and filled on the compiling thread; tree nodes keep plain pointers
    into it, so it must outlive every tree parsed against it. */
class TaivJavascriptEngine::RootObject : public juce::DynamicObject
{
public:
    //==============================================================================
    // The tree's shared vocabulary.

    /** A position in a script text, copied into every node by the parser. */
    struct SourceLocation
    {
        SourceLocation() = default;
        SourceLocation (const juce::String& code, const juce::String& file)
            : program (code), externalFile (file), location (program.getCharPointer()) {}

        juce::String program;
        juce::String externalFile;
        juce::String::CharPointerType location { program.getCharPointer() };

        /** Line and column (from 1) of the position, counted in code points. */
        void getLineAndColumn (int& line, int& column) const;

        [[noreturn]] void throwError (const juce::String& message) const;
    };

    /** The located script error every part of the interpreter raises. */
    struct Error
    {
        int charIndex = -1;
        int lineNumber = -1;
        int columnNumber = -1;
        juce::String message;
        juce::String externalLocation;

        static Error fromLocation (const SourceLocation& location, const juce::String& message);
        static Error fromBreakpoint (const Breakpoint& bp);

        juce::String getLocationText() const;
    };

    enum class ExecutionResult
    {
        Completed = 0,
        ReturnHit,
        BreakHit,
        ContinueHit
    };

    struct LoopStatement;

    /** The context of one run; only currentLoop changes while it is in use.
        Lives on the stack of the run; whoever makes it keeps the root and
        the scope object alive for as long as it exists, so it holds plain
        pointers and costs no reference counting per call. */
    struct ExecutionScope
    {
        ExecutionScope (const ExecutionScope* parentScope, RootObject* rootObject, juce::DynamicObject* scope) noexcept
            : parent (parentScope), root (rootObject), scopeObject (scope) {}

        mutable LoopStatement* currentLoop = nullptr;
        const ExecutionScope* parent;
        RootObject* root;
        juce::DynamicObject* scopeObject;
    };

    struct Statement;
    struct Expression;
    struct Operand;
    struct BlockStatement;
    using StatementPtr = std::unique_ptr<Statement>;
    using ExpPtr = std::unique_ptr<Expression>;

    // Nodes of the tree, defined beside the code that runs them.
    struct BinaryOperatorBase;
    struct BinaryOperator;
    struct AdditionOp;
    struct SubtractionOp;
    struct MultiplyOp;
    struct DivideOp;
    struct ModuloOp;
    struct BitwiseAndOp;
    struct BitwiseOrOp;
    struct BitwiseXorOp;
    struct LeftShiftOp;
    struct RightShiftOp;
    struct RightShiftUnsignedOp;
    struct EqualsOp;
    struct NotEqualsOp;
    struct LessThanOp;
    struct LessThanOrEqualOp;
    struct GreaterThanOp;
    struct GreaterThanOrEqualOp;
    struct LogicalAndOp;
    struct LogicalOrOp;
    struct TypeEqualsOp;
    struct TypeNotEqualsOp;
    struct ConditionalOp;
    struct Assignment;
    struct SelfAssignment;
    struct PostAssignment;
    struct LiteralValue;
    struct IsDefinedTest;
    struct IfStatement;
    struct ReturnStatement;
    struct BreakStatement;
    struct ContinueStatement;
    struct VarStatement;
    struct UnqualifiedName;
    struct CallbackLocalReference;
    struct CallbackParameterReference;
    struct GlobalReference;
    struct RegisterName;
    struct ConstReference;
    struct ArrayDeclaration;
    struct ObjectDeclaration;
    struct ArraySubscript;
    struct DotOperator;
    struct ApiCall;
    struct ApiConstant;
    struct InlineFunction;
    struct LocalReference;
    struct DeclarationStatementBase;
    struct ConstVarStatement;
    struct RegisterVarStatement;
    struct GlobalVarStatement;
    struct LocalVarStatement;
    struct CallbackLocalStatement;
    struct SwitchStatement;
    struct CaseStatement;
    struct LockStatement;
    struct FunctionCall;
    class FunctionObject;
    struct ArrayCallbackMethods;
    class MathClass;
    class StringClass;
    class ArrayClass;
    class IntegerClass;
    class JSONClass;
    class ObjectClass;

    class Tokeniser;
    class Parser;
    class OptimizationPass;

    //==============================================================================
    /** One named callback of the owner; parameters and locals live in it so a
        run needs no table of names and no new storage. Run on whatever thread
        delivers its event; takes no lock. */
    class Callback : public juce::DynamicObject,
                     public DebugableObject
    {
    public:
        static constexpr int MaxParameters = 4;

        /** More than four parameters have no slots: the count is clamped to four. */
    Callback (const juce::Identifier& name, int numParameters, double blockDurationMs);
        ~Callback() override;

        juce::Identifier getObjectName() const override { return name; }
        juce::String getDebugDataType() const override { return "Callback"; }
        juce::String getDebugName() const override { return name.toString() + "()"; }
        int getNumChildElements() const override { return numParameters + locals.size(); }
        juce::String getDebugValue() const override;
        void debugAction() override {}

        /** Sets every local and the used parameter values to void. */
        void resetValues();

        /** Installs a parsed body; defined when its statement list is not empty. */
        void setBody (std::unique_ptr<BlockStatement> newBody);

        juce::var* getParameterSlot (int index) { return parameterValues + index; }
        int getParameterIndex (const juce::Identifier& id) const;

        juce::Identifier parameterNames[MaxParameters];
        juce::var parameterValues[MaxParameters];
        juce::NamedValueSet locals;
        std::unique_ptr<BlockStatement> body;
        double lastRunTime = 0.0;
        juce::Identifier name;
        int numParameters = 0;
        double blockDuration = 0.0;
        bool defined = false;

        using Ptr = juce::ReferenceCountedObjectPtr<Callback>;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Callback)
    };

    //==============================================================================
    /** The 32 register slots of a namespace; never moves, so nodes keep
        pointers to its values. */
    struct VarRegister
    {
        static constexpr int NumRegisters = 32;

        int registerIndex (const juce::Identifier& id) const;
        int getNumUsedRegisters() const;
        void addRegister (const juce::Identifier& id, const juce::var& value);

        VarRegister() = default;
        ~VarRegister();

        juce::var* getSlot (int index) { return juce::isPositiveAndBelow (index, NumRegisters) ? values + index : &empty; }

        /** The slot's lock, made by the first caller. The parser asks for it
            when a lock statement names the register, so a script running on
            the audio thread only finds it. */
        juce::ReadWriteLock& getLock (int index);

        /** Null until a lock statement has named the slot. */
        juce::ReadWriteLock* getExistingLock (int index) const noexcept;

        const juce::Identifier& getName (int index) const { return names[index]; }

    private:
        juce::var values[NumRegisters];
        juce::Identifier names[NumRegisters];

        // A lock holds a heap block of its own, and every engine has a root
        // namespace: most registers are never locked by any script.
        std::atomic<juce::ReadWriteLock*> locks[NumRegisters] = {};
        juce::var empty;

        JUCE_DECLARE_NON_COPYABLE (VarRegister)
    };

    /** A file name and a character offset, where a declaration was made. */
    struct DeclarationLocation
    {
        juce::String fileName;
        int charNumber = 0;
    };

    /** Inline functions, constants and registers declared in one namespace. */
    class JavascriptNamespace : public juce::ReferenceCountedObject,
                                public DebugableObject
    {
    public:
        explicit JavascriptNamespace (const juce::Identifier& name);
        ~JavascriptNamespace() override;

        juce::Identifier getObjectName() const override { return "Namespace"; }
        juce::String getDebugValue() const override { return id.toString(); }
        juce::String getDebugName() const override { return "Namespace"; }
        juce::String getDebugDataType() const override { return id.toString(); }
        juce::Identifier getInstanceName() const override { return id; }
        void debugAction() override {}
        int getNumChildElements() const override;

        /** Registers first, then inline functions, then constants. */
        juce::ReferenceCountedObjectPtr<DebugInformationBase> getChildElement (int index) override;

        /** Runs a pass over the bodies of the inline functions and of the
            functions that constant script objects hold; gives the number of
            statements replaced. */
        virtual int runOptimisation (OptimizationPass& pass);

        /** Index of a constant in constObjects, -1 when there is none. */
        int getConstIndex (const juce::Identifier& name) const { return constObjects.indexOf (name); }

        juce::Identifier id;
        juce::ReferenceCountedArray<juce::DynamicObject> inlineFunctions;
        juce::NamedValueSet constObjects;
        VarRegister registers;
        juce::Array<DeclarationLocation> registerLocations;
        juce::Array<DeclarationLocation> constLocations;
        DeclarationLocation location;

        using Ptr = juce::ReferenceCountedObjectPtr<JavascriptNamespace>;

        JUCE_DECLARE_WEAK_REFERENCEABLE (JavascriptNamespace)
    };

    //==============================================================================
    /** A pass that replaces statements of the parsed trees after a compile. */
    class OptimizationPass
    {
    public:
        struct OptimizationResult
        {
            juce::String passName;
            int numReplaced = 0;
        };

        virtual ~OptimizationPass() = default;

        virtual juce::String getPassName() const = 0;

        /** The statement that should take the place of `statement` inside
            `parent`, or `statement` itself when nothing changes. */
        virtual Statement* optimiseStatement (Statement* parent, Statement* statement) = 0;

        /** Visits a tree depth first, parents before children. */
        OptimizationResult executePass (Statement* rootStatement);
    };

    //==============================================================================
    /** The root data, which is also the root namespace "root". */
    class TaivSpecialData : public JavascriptNamespace
    {
    public:
        explicit TaivSpecialData (RootObject* root);
        ~TaivSpecialData() override;

        juce::Identifier getObjectName() const override { return "RootNamespace"; }

        /** Also every other namespace and every callback body. */
        int runOptimisation (OptimizationPass& pass) override;

        Callback* findCallback (const juce::Identifier& name) const;
        /** "root" gives this namespace; otherwise the first declared one of that name. */
        JavascriptNamespace* findNamespace (const juce::Identifier& name);
        /** Index of an API object by its name, -1 when none is registered. */
        int getApiIndex (const juce::Identifier& name) const { return apiNames.indexOf (name); }

        juce::ReferenceCountedArray<ApiClass> apiObjects;
        juce::Array<juce::Identifier> apiNames;
        juce::ReferenceCountedArray<JavascriptNamespace> namespaces;
        RootObject* root;
        JavascriptEngineOwner* processor = nullptr;
        juce::OwnedArray<OptimizationPass> optimizations;
        juce::DynamicObject::Ptr globals;
        juce::ReferenceCountedArray<Callback> callbacks;
        juce::CriticalSection watchLock;
        juce::ReferenceCountedArray<DebugInformationBase> watchEntries;

        /** A file pulled in by `include`, once per compile. */
        struct IncludedFile
        {
            juce::File file;
            juce::String name;
            juce::Result result = juce::Result::ok();
        };

        juce::OwnedArray<IncludedFile> includedFiles;

        /** Every inline function of every namespace: calls in their bodies
            keep each other alive, so the root breaks those cycles when it goes. */
        juce::ReferenceCountedArray<juce::DynamicObject> allInlineFunctions;

        JUCE_DECLARE_WEAK_REFERENCEABLE (TaivSpecialData)
    };

    /** One call recorded for the error report. */
    struct CallStackEntry
    {
        juce::Identifier functionName;
        SourceLocation callLocation;
    };

    //==============================================================================
    RootObject();
    ~RootObject() override;

    void addCallback (const juce::Identifier& name, int numParameters, double blockDurationMs);

    /** Parses and runs a text in a top-level scope of this object; raises. */
    void executeProgram (const juce::String& code, bool runPreParse);

    /** Parses one expression and evaluates it in a top-level scope; raises. */
    juce::var evaluateExpression (const juce::String& code);

    /** The report text of an error raised while `callbackName` ran. */
    juce::String composeErrorText (const Error& e, const juce::Identifier& callbackName);

    /** Copies a breakpoint's local values onto this object for the watch table. */
    void publishBreakpointScope (Breakpoint& bp);
    void publishBreakpointScopeUnlocked (Breakpoint& bp);

    /** Fills the watch list anew under its lock. */
    void createDebugInformation();

    void clearWatchEntries()
    {
        const juce::ScopedLock sl (specialData.watchLock);
        specialData.watchEntries.clear();
    }

    TaivSpecialData specialData;
    ExecutionDeadline deadline;
    juce::SpinLock callStackLock;
    juce::Array<CallStackEntry> callStack;
    bool callStackEnabled = false;

    using Ptr = juce::ReferenceCountedObjectPtr<RootObject>;
};

} // namespace taiv
