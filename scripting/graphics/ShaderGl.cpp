/*
 * Wraps the OpenGL calls that shader drawing needs behind a replaceable Backend, and holds the
 * arithmetic for reading a drawn area back. Callers go through getBackend, which returns the
 * installed backend or else the real one. A capture runs through getCaptureArea, getReadPosition,
 * readPixels and flipRows in that order, because OpenGL counts rows from the bottom and images
 * from the top. The real backend works on whichever context is current on the calling thread.
 */
#include "scripting/graphics/ShaderGl.h"
#include "core/platform/SystemNames.h"

#include "core/util/NumberText.h"

namespace taiv
{
namespace ShaderGl
{

using namespace juce::gl;

int ProgramUniformTarget::getLocation (const juce::String& name)
{
    // OpenGL gives -1 for a name that is no active uniform, and the glUniform calls below silently
    // ignore that location.
    return (int) glGetUniformLocation (program.getProgramID(), name.toRawUTF8());
}

void ProgramUniformTarget::set1f (int l, float v) { glUniform1f (l, v); }
void ProgramUniformTarget::set1i (int l, int v) { glUniform1i (l, v); }
void ProgramUniformTarget::set2f (int l, float x, float y) { glUniform2f (l, x, y); }
void ProgramUniformTarget::set3f (int l, float x, float y, float z) { glUniform3f (l, x, y, z); }
void ProgramUniformTarget::set4f (int l, float x, float y, float z, float w) { glUniform4f (l, x, y, z, w); }
// n counts floats, so values must hold at least that many.
void ProgramUniformTarget::set1fv (int l, const float* values, int n) { glUniform1fv (l, n, values); }

namespace
{
juce::String glText (GLenum name)
{
    // glGetString returns null on an error, which becomes an empty string here.
    if (auto* s = glGetString (name))
        return platform::textOfSystemName (reinterpret_cast<const char*> (s));

    return {};
}

/** The calls themselves; only ever reached with a current context. */
struct OpenGLShaderBackend : public Backend
{
    bool isOpenGLContext (juce::LowLevelGraphicsContext& g) override
    {
        // A current context is not enough: an image can be painted by the software renderer while
        // one is active, and such a target cannot take OpenGL drawing.
        return juce::OpenGLContext::getCurrentContext() != nullptr
               && dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g) == nullptr;
    }

    juce::var createStatistics() override
    {
        if (juce::OpenGLContext::getCurrentContext() == nullptr)
            return createInactiveStatistics();

        const auto version = glText (GL_VERSION);
        GLint major = 0, minor = 0;
        glGetIntegerv (GL_MAJOR_VERSION, &major);
        // Contexts before OpenGL 3.0 do not know this query and raise an error instead of writing
        // a value. Reading the error also clears it, so the minor query is judged separately.
        const bool majorFailed = glGetError() != GL_NO_ERROR;
        glGetIntegerv (GL_MINOR_VERSION, &minor);
        const bool minorFailed = glGetError() != GL_NO_ERROR;

        // If either query failed, both numbers come from the text, so they never mix two sources.
        if (majorFailed || minorFailed)
            std::tie (major, minor) = parseVersionText (version);

        auto* o = new juce::DynamicObject();
        o->setProperty ("VersionString", version);
        o->setProperty ("Major", (int) major);
        o->setProperty ("Minor", (int) minor);
        o->setProperty ("Vendor", glText (GL_VENDOR));
        o->setProperty ("Renderer", glText (GL_RENDERER));
        o->setProperty ("GLSL Version", juce::OpenGLShaderProgram::getLanguageVersion());
        return juce::var (o);
    }

    juce::Result checkCompilation (juce::OpenGLGraphicsContextCustomShader& shader, juce::LowLevelGraphicsContext& g) override
    {
        return shader.checkCompilation (g);
    }

    BlendState getBlendState() override
    {
        BlendState s;
        GLint source = 0, destination = 0;
        s.enabled = glIsEnabled (GL_BLEND) != GL_FALSE;
        glGetIntegerv (GL_BLEND_SRC, &source);
        glGetIntegerv (GL_BLEND_DST, &destination);
        s.source = (int) source;
        s.destination = (int) destination;
        return s;
    }

    void enableBlending (int source, int destination) override
    {
        glEnable (GL_BLEND);
        glBlendFunc ((GLenum) source, (GLenum) destination);
    }

    void restoreBlendState (const BlendState& saved) override
    {
        // The factors are put back even when blending was off, so code that later enables blending
        // without setting them finds the earlier ones.
        if (! saved.enabled)
            glDisable (GL_BLEND);

        glBlendFunc ((GLenum) saved.source, (GLenum) saved.destination);
    }

    void fill (juce::OpenGLGraphicsContextCustomShader& shader, juce::LowLevelGraphicsContext& g, juce::Rectangle<int> area) override
    {
        shader.fillRect (g, area);
    }

    void readPixels (int x, int y, juce::Image& target) override
    {
        const juce::Image::BitmapData pixels (target, juce::Image::BitmapData::readWrite);
        glFlush();
        // Rows are written bottom row first, so the image is upside down until flipRows has run.
        glReadPixels (x, y, target.getWidth(), target.getHeight(), GL_BGRA, GL_UNSIGNED_BYTE, pixels.data);
    }
};

OpenGLShaderBackend& getRealBackend()
{
    static OpenGLShaderBackend b;
    return b;
}

// Null means the real backend is in use.
std::atomic<Backend*> installedShaderBackend { nullptr };
} // namespace

Backend& getBackend()
{
    if (auto* b = installedShaderBackend.load())
        return *b;

    return getRealBackend();
}

void setBackend (Backend* b)
{
    // Only the pointer is kept: the caller owns the backend and must keep it alive until another
    // one, or null, is installed. Null restores the real backend.
    installedShaderBackend = b;
}

juce::var createInactiveStatistics()
{
    auto* o = new juce::DynamicObject();
    // Uses the same property names as the real statistics, so a reader needs no separate case for
    // a missing context.
    o->setProperty ("VersionString", "0.0");
    o->setProperty ("Major", 0);
    o->setProperty ("Minor", 0);
    o->setProperty ("Vendor", "Inactive");
    o->setProperty ("Renderer", "Inactive");
    o->setProperty ("GLSL Version", "0.0.0");
    return juce::var (o);
}

std::pair<int, int> parseVersionText (const juce::String& versionText)
{
    // For "4.6.0 Driver" this keeps "4.6.0"; the major is then read from "4" and the minor from
    // "6.0". Text without a dot gives a minor of 0.
    const auto number = versionText.upToFirstOccurrenceOf (" ", false, false);
    // The driver's text: JUCE's reader overflows on a long run of digits.
    const int major = numberText::readInt (number.upToFirstOccurrenceOf (".", false, false));
    const int minor = number.containsChar ('.') ? numberText::readInt (number.fromFirstOccurrenceOf (".", false, false)) : 0;
    return { major, minor };
}

void flipRows (juce::Image& image)
{
    if (! image.isValid())
        return;

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    // Counts the pixels of a row only, leaving out any padding at the end of the line.
    const auto numBytes = (size_t) (pixels.pixelStride * pixels.width);
    juce::HeapBlock<juce::uint8> row (numBytes);

    // Stops at the middle, since going further would swap the rows back. With 5 rows, 0 and 4 then
    // 1 and 3 change places, and row 2 stays.
    for (int i = 0; i < pixels.height / 2; ++i)
    {
        auto* a = pixels.getLinePointer (i);
        auto* b = pixels.getLinePointer (pixels.height - 1 - i);
        memcpy (row.get(), a, numBytes);
        memcpy (a, b, numBytes);
        memcpy (b, row.get(), numBytes);
    }
}

juce::Rectangle<int> getCaptureArea (juce::Rectangle<int> area, float scale)
{
    // Rounds outwards so partly covered pixels are included: x 3 and width 5 at scale 1.5 span 4.5
    // to 12, giving x 4 and width 8.
    return (area.toFloat() * scale).getSmallestIntegerContainer();
}

juce::Point<int> getReadPosition (juce::Rectangle<int> r, juce::Rectangle<int> renderArea, int topLevelHeight, float scale)
{
    // The framebuffer covers the top-level component in physical pixels, with
    // its first row at the bottom.
    const int framebufferHeight = juce::roundToInt ((float) topLevelHeight * scale);
    // Gives the lower left corner that glReadPixels expects. With a height of 600 at scale 2, a
    // render area at 0 and r at y 100 with height 200, y is 1200 - 100 - 200 = 900.
    return { r.getX() - renderArea.getX(), framebufferHeight + renderArea.getY() - r.getY() - r.getHeight() };
}

} // namespace ShaderGl
} // namespace taiv
