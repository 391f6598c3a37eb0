#include "scripting/api/ScriptErrorReport.h"

#include <atomic>

namespace taiv
{
namespace ScriptingApi
{

namespace
{
std::atomic<ScopedSoftReportRecorder*> recorder { nullptr };
}

void reportScriptError (const juce::String& message)
{
    if (auto* r = recorder.load())
    {
        const juce::ScopedLock sl (r->lock);
        r->reports.add (message);
    }
}

void reportCallOutsideCallback (const juce::String& method, const juce::String& callback)
{
    reportScriptError ("Call of " + method + " outside of " + callback + " callback");
}

ScopedSoftReportRecorder::ScopedSoftReportRecorder()
{
    recorder.store (this);
}

ScopedSoftReportRecorder::~ScopedSoftReportRecorder()
{
    recorder.store (nullptr);
}

juce::StringArray ScopedSoftReportRecorder::getReports() const
{
    const juce::ScopedLock sl (lock);
    return reports;
}

void ScopedSoftReportRecorder::clear()
{
    const juce::ScopedLock sl (lock);
    reports.clear();
}

} // namespace ScriptingApi
} // namespace taiv
