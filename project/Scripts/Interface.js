// The front interface: the controls of the compressor and the host
// parameters. Each control drives one root parameter of the network
// "MAINCOMP" through the script effect "CompFX".
Content.makeFrontInterface(813, 306);

const var compressor = Synth.getEffect("CompFX");

// The effect's attributes: the network's root parameters, in their order.
const var INPUT = 0;
const var RELEASE = 1;
const var DRIVE = 2;
const var SCHPF = 3;
const var MIX = 4;
const var OUTPUT = 5;

inline function makeSlider(name, x, mode, min, max, step, defaultValue)
{
	local s = Content.addKnob(name, x, 120);
	s.setMode(mode);
	s.setRange(min, max, step);
	s.set("defaultValue", defaultValue);
	s.set("saveInPreset", true);
	s.setValue(defaultValue);
	return s;
}

// The host parameters, in their order. With Link on, Input moves Output by
// the opposite amount, so both are meta parameters.
const var Input = makeSlider("Input", 20, "Decibel", -10.0, 10.0, 0.01, 5.69);
const var Release = makeSlider("Release", 150, "Time", 0.0, 420.0, 1.0, 100.0);
const var Mix = makeSlider("Mix", 280, "NormalizedPercentage", 0.0, 1.0, 0.01, 1.0);
const var Output = makeSlider("Output", 410, "Decibel", -10.0, 10.0, 0.01, 0.0);

Release.set("middlePosition", 150.0);

Input.set("isPluginParameter", true);
Release.set("isPluginParameter", true);
Mix.set("isPluginParameter", true);
Output.set("isPluginParameter", true);

Input.set("isMetaParameter", true);
Output.set("isMetaParameter", true);

// Stored in presets and in the host's session, but no host parameters.
const var Drive = makeSlider("Drive", 540, "Linear", 0.0, 100.0, 0.1, 0.0);
const var SidechainHPF = makeSlider("SidechainHPF", 670, "Frequency", 20.0, 500.0, 1.0, 80.0);
Drive.set("suffix", " %");
SidechainHPF.set("middlePosition", 100.0);

const var Link = Content.addButton("Link", 20, 250);
Link.set("saveInPreset", false);

reg lastInput = Input.getValue();

inline function onInput(component, value)
{
	local moved = value - lastInput;
	lastInput = value;
	compressor.setAttribute(INPUT, value);

	if (Link.getValue() && moved != 0.0)
	{
		Output.setValue(Output.getValue() - moved);
		compressor.setAttribute(OUTPUT, Output.getValue());
	}
}

inline function onRelease(component, value)
{
	compressor.setAttribute(RELEASE, value);
}

inline function onMix(component, value)
{
	compressor.setAttribute(MIX, value);
}

inline function onOutput(component, value)
{
	compressor.setAttribute(OUTPUT, value);
}

inline function onDrive(component, value)
{
	compressor.setAttribute(DRIVE, value);
}

inline function onSidechainHPF(component, value)
{
	compressor.setAttribute(SCHPF, value);
}

inline function onLink(component, value)
{
}

Input.setControlCallback(onInput);
Release.setControlCallback(onRelease);
Mix.setControlCallback(onMix);
Output.setControlCallback(onOutput);
Drive.setControlCallback(onDrive);
SidechainHPF.setControlCallback(onSidechainHPF);
Link.setControlCallback(onLink);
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
