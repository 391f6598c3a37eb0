#pragma once

#include <juce_core/juce_core.h>

namespace taiv
{
namespace ScriptingApi
{

/** The report of a refused script API call: the text is built and dropped, the
    script keeps running and the call returns its fallback. Any thread. */
void reportScriptError (const juce::String& message);

/** "Call of <method> outside of <callback> callback", reported as above. */
void reportCallOutsideCallback (const juce::String& method, const juce::String& callback);

/** Records the texts of the reports made while it lives (one recorder at a
    time); the plug-in never installs one. */
class ScopedSoftReportRecorder
{
public:
    ScopedSoftReportRecorder();
    ~ScopedSoftReportRecorder();

    juce::StringArray getReports() const;
    void clear();

private:
    friend void reportScriptError (const juce::String&);

    mutable juce::CriticalSection lock;
    juce::StringArray reports;

    JUCE_DECLARE_NON_COPYABLE (ScopedSoftReportRecorder)
};

} // namespace ScriptingApi
} // namespace taiv
