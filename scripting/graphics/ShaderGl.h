#pragma once

#include <juce_opengl/juce_opengl.h>

namespace taiv
{

/** Every OpenGL call of shader drawing goes through this seam, so that all the
    bookkeeping around it (uniform values, blend state, statistics, capture
    geometry) runs and is tested without a context. The real backend is the
    default; tests install a recording one. */
namespace ShaderGl
{

/** The uniforms of the program being activated. Render thread. */
struct UniformTarget
{
    virtual ~UniformTarget() = default;

    /** -1 for a name the program does not use (OpenGL ignores that location). */
    virtual int getLocation (const juce::String& name) = 0;
    virtual void set1f (int location, float value) = 0;
    virtual void set1i (int location, int value) = 0;
    virtual void set2f (int location, float x, float y) = 0;
    virtual void set3f (int location, float x, float y, float z) = 0;
    virtual void set4f (int location, float x, float y, float z, float w) = 0;
    virtual void set1fv (int location, const float* values, int numValues) = 0;
};

/** The uniforms of a linked program, set with OpenGL calls. */
struct ProgramUniformTarget : public UniformTarget
{
    explicit ProgramUniformTarget (juce::OpenGLShaderProgram& p) : program (p) {}

    int getLocation (const juce::String& name) override;
    void set1f (int location, float value) override;
    void set1i (int location, int value) override;
    void set2f (int location, float x, float y) override;
    void set3f (int location, float x, float y, float z) override;
    void set4f (int location, float x, float y, float z, float w) override;
    void set1fv (int location, const float* values, int numValues) override;

    juce::OpenGLShaderProgram& program;
};

struct BlendState
{
    bool enabled = false;
    int source = 0, destination = 0;
};

/** The context-side calls of the shader draw action. Render thread. */
struct Backend
{
    virtual ~Backend() = default;

    /** True when g draws through the OpenGL renderer (not a software image). */
    virtual bool isOpenGLContext (juce::LowLevelGraphicsContext& g) = 0;

    /** The six-property information object; the inactive one without a current context. */
    virtual juce::var createStatistics() = 0;

    /** Fetches or compiles the program of the shader's cache name; a failure
        with the compiler's text (empty when there is none). */
    virtual juce::Result checkCompilation (juce::OpenGLGraphicsContextCustomShader& shader, juce::LowLevelGraphicsContext& g) = 0;

    virtual BlendState getBlendState() = 0;
    virtual void enableBlending (int sourceFactor, int destinationFactor) = 0;
    virtual void restoreBlendState (const BlendState& saved) = 0;

    virtual void fill (juce::OpenGLGraphicsContextCustomShader& shader, juce::LowLevelGraphicsContext& g,
                       juce::Rectangle<int> area) = 0;

    /** Flushes, then reads width by height BGRA bytes from (x, y) of the
        framebuffer (bottom row first) into the image's pixels. */
    virtual void readPixels (int x, int y, juce::Image& target) = 0;
};

/** The backend in use: the real one unless a test installed another. */
Backend& getBackend();

/** Installs a backend (not owned); null restores the real one. Tests only. */
void setBackend (Backend* b);

/** The information object without a current context. */
juce::var createInactiveStatistics();

/** Major and minor version from a GL_VERSION text: the part before the first
    space, the integers at the start of its parts around the first "." (minor
    0 when there is none). */
std::pair<int, int> parseVersionText (const juce::String& versionText);

/** Turns the rows of the image over (the middle row of an odd height stays). */
void flipRows (juce::Image& image);

/** The pixels that hold area: the area scaled, as the smallest integer rectangle around it. */
juce::Rectangle<int> getCaptureArea (juce::Rectangle<int> area, float scale);

/** Where glReadPixels starts for the capture area r: x from the left, y the
    row of r's bottom edge counted from the framebuffer's bottom. renderArea
    is the handler's (the negated panel position in physical pixels); the
    framebuffer is the top-level component at the scale. */
juce::Point<int> getReadPosition (juce::Rectangle<int> r, juce::Rectangle<int> renderArea, int topLevelHeight, float scale);

} // namespace ShaderGl
} // namespace taiv
