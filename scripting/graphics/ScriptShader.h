#pragma once

#include "scripting/graphics/ScreenshotListener.h"
#include "scripting/graphics/ShaderGl.h"
#include "script_objects/ScriptingObject.h"

#include <functional>
#include <mutex>

namespace taiv
{
namespace ScriptingObjects
{

/** "ScriptShader": one GLSL fragment shader for panel drawing. Script methods
    assemble the program text; the shader draw action compiles and fills it on
    the render thread and writes the compile result, statistics and capture
    back. What both threads share (uniform data, compile result, statistics,
    screenshot state, draw geometry) is guarded by a short lock. */
class ScriptShader : public ConstScriptingObject,
                     public ScreenshotListener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ScriptShader>;

    /** The text of an embedded file by name; empty when there is none. */
    using FileSource = std::function<juce::String (const juce::String& fileName)>;

    /** Reads one ".glsl" file with its includes expanded. A file already on the
        include chain, or one past the depth limit, gives no lines. */
    class FileParser
    {
    public:
        FileParser (FileSource source, const juce::String& fileName, juce::StringArray includeChain = {});

        juce::StringArray parse();

        /** "a" names "a.glsl"; only the exact lower-case extension counts. */
        static juce::String withExtension (const juce::String& fileName);

        /** The file named by an "#include" line: the rest after the keyword,
            trimmed, without a leading quote and a final one. */
        static juce::String getIncludedName (const juce::String& includeLine);

        static constexpr int maxIncludeDepth = 16;

        /** Most files one expansion reads: a file that includes another several
            times at each level would otherwise grow without bound. */
        static constexpr int maxFilesPerExpansion = 256;

    private:
        FileSource source;
        juce::String code, fileName;
        juce::StringArray includeChain;
        std::shared_ptr<int> filesLeft;
    };

    explicit ScriptShader (ProcessorWithScriptingContent* owner);
    ~ScriptShader() override;

    juce::Identifier getObjectName() const override { return "ScriptShader"; }

    //==============================================================================
    // Script methods.
    void setFragmentShader (const juce::String& fileName);
    void setUniformData (const juce::Identifier& name, const juce::var& value);
    void setBlendFunc (bool enabled, int sourceFactor, int destinationFactor);
    void fromBase64 (const juce::String& text);
    juce::String toBase64() const;
    juce::var getOpenGLStatistics() const;
    void setEnableCachedBuffer (bool shouldBeEnabled) { cacheEnabled = shouldBeEnabled; }
    void setPreprocessor (const juce::String& name, const juce::var& value);

    /** Makes the program text of code with the current definitions; no OpenGL call. */
    void compileRawCode (const juce::String& code);

    /** Where setFragmentShader reads files; the controller's embedded scripts by default. */
    void setFileSource (FileSource newSource) { fileSource = std::move (newSource); }

    //==============================================================================
    // Program text.

    /** Definitions, the uniform header, then the code. */
    static juce::String assembleSource (const juce::NamedValueSet& definitions, const juce::String& code);

    /** The text that compiles: the varying block before the assembled source,
        with a "#version" line moved above both. */
    static juce::String createProgramText (const juce::String& assembled);

    /** Lower-case hex of the 64-bit hash of the assembled source, "_shader" appended. */
    static juce::String createCacheName (const juce::String& assembled);

    /** The text the toolkit's custom shader is given: it puts the varying block
        in front itself. */
    static juce::String createToolkitText (const juce::String& assembled);

    static const juce::String& getUniformHeader();
    static const juce::String& getVaryingBlock();

    //==============================================================================
    // Render side (the draw action and the activation callback).

    /** Sets the engine's four values, then uploads every uniform entry by its type. */
    void setUniforms (ShaderGl::UniformTarget& target);

    /** Uploads one value by its type; false when its type is not uploaded. */
    static bool uploadUniform (ShaderGl::UniformTarget& target, int location, const juce::var& value);

    /** Shared, so that a reassembly on the script thread never deletes the
        shader a draw is using. */
    std::shared_ptr<juce::OpenGLGraphicsContextCustomShader> getCustomShader() const;

    bool isDirty() const noexcept { return dirty; }
    /** The first draw after an assembly: stores what it found and clears dirty. */
    void setCompileOutcome (const juce::Result& r, const juce::var& statistics);
    juce::Result getCompileResult() const;

    void setDrawGeometry (juce::Rectangle<int> globalBounds, float scale, juce::Rectangle<float> area);

    bool isBlendEnabled() const noexcept { return blendEnabled; }
    int getSourceFactor() const noexcept { return sourceFactor; }
    int getDestinationFactor() const noexcept { return destinationFactor; }
    bool isCacheEnabled() const noexcept { return cacheEnabled; }
    bool isScreenshotPending() const noexcept { return screenshotPending; }

    /** A pending screenshot takes the buffer (and ends the wait); otherwise the
        shader lets its buffer go. */
    void handOverCapture (CachedImageBuffer::Ptr buffer);
    CachedImageBuffer::Ptr getCachedBuffer() const;

    const juce::String& getAssembledSource() const noexcept { return assembledSource; }
    const juce::String& getShaderCode() const noexcept { return shaderCode; }
    const juce::String& getProgramText() const noexcept { return programText; }
    const juce::String& getCacheName() const noexcept { return cacheName; }
    juce::NamedValueSet getUniformData() const;

    //==============================================================================
    void prepareScreenshot() override;

    /** Waits (at most the timeout) until the next draw took the capture; never
        waits on the message thread, whose paint it would block. */
    int blockWhileWaiting() override;

    /** 2000 ms unless a test shortens it. */
    void setScreenshotTimeout (int milliseconds) noexcept { screenshotTimeoutMs = milliseconds; }

    /** Longest text form expanded; larger frames are refused. */
    static constexpr size_t maxCodeBytes = 4 * 1024 * 1024;

    /** GL_SRC_ALPHA and GL_ONE_MINUS_SRC_ALPHA: the blending before any
        setBlendFunc, and what a factor that is not a number gives. */
    static constexpr int defaultSourceFactor = 770, defaultDestinationFactor = 771;

private:
    FileSource fileSource;

    mutable std::mutex dataLock; // short: never held across an OpenGL call
    CachedImageBuffer::Ptr cachedBuffer;
    float scaleFactor = 1.0f;
    juce::String assembledSource, programText, cacheName;
    juce::NamedValueSet uniformData;
    juce::var openGLStats;
    std::shared_ptr<juce::OpenGLGraphicsContextCustomShader> customShader;
    std::atomic<bool> dirty { false };
    std::atomic<double> compileTime { 0.0 };
    juce::Rectangle<float> globalBounds, area;
    std::atomic<bool> blendEnabled { false }, cacheEnabled { false };
    std::atomic<int> sourceFactor { defaultSourceFactor }, destinationFactor { defaultDestinationFactor };
    juce::NamedValueSet preprocessorDefinitions;
    std::atomic<bool> screenshotPending { false };
    juce::WaitableEvent screenshotTaken;
    int screenshotTimeoutMs = 2000;
    juce::String shaderCode;
    juce::Result compileResult = juce::Result::fail ("uncompiled");

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScriptShader)
};

} // namespace ScriptingObjects
} // namespace taiv
