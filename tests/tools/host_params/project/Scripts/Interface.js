Content.makeFrontInterface(600, 200);

// The callbacks leave their traces in a knob that is saved but no parameter;
// it comes first, so a restore has reset it before the callbacks run.
const trace = Content.addKnob("Trace", 0, 0);
trace.setRange(-1000, 1000, 0);

const threshold = Content.addKnob("Threshold", 0, 0);
threshold.setMode("Decibel");
threshold.set("isPluginParameter", true);

const ratio = Content.addKnob("Ratio", 0, 0);
ratio.setRange(1, 20, 0.1);
ratio.setMidPoint(4);
ratio.set("suffix", ":1");
ratio.set("isPluginParameter", true);
ratio.set("pluginParameterName", "Compression Ratio");

const mode = Content.addKnob("Mode", 0, 0);
mode.setRange(0, 4, 1);
mode.set("isPluginParameter", true);
mode.set("isMetaParameter", true);

const link = Content.addButton("Link", 0, 0);
link.set("isPluginParameter", true);
link.set("radioGroup", 2);

const hidden = Content.addKnob("Hidden", 0, 0);


inline function onThreshold(component, value)
{
	trace.setValue(value);
}

threshold.setControlCallback(onThreshold);
function onNoteOn()
{
}
function onNoteOff()
{
}
function onController()
{
}
function onTimer()
{
}
function onControl(number, value)
{
}
