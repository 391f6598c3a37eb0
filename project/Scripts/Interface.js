// The front interface: the face of the compressor and the host parameters.
// Each control drives one root parameter of the network "MAINCOMP" through
// the script effect "CompFX". The images are drawn at build time with the
// same palette and layout as below; keep the two in step.
Content.makeFrontInterface(813, 306);

const var compressor = Synth.getEffect("CompFX");

// The effect's attributes: the network's root parameters, in their order.
const var INPUT = 0;
const var RELEASE = 1;
const var DRIVE = 2;
const var SCHPF = 3;
const var MIX = 4;
const var OUTPUT = 5;
const var VUMETER = 6;

const var FONT = "Oxygen-Sans";

const var Colours_ = {
	background: 0xff1c1e22,
	header: 0xff25282d,
	well: 0xff141518,
	accent: 0xffe8a33d,
	text: 0xffd8dade,
	dimText: 0xff8a8f98,
	panel: 0xff2f333a,
	line: 0xff3a3e45,
	highlight: 0xff3b4048
};

// The meter's bar covers 24 dB of gain reduction.
const var METER_RANGE_DB = 24.0;

// ---------------------------------------------------------------------------
// The images

inline function addPicture(name, x, y, w, h, file)
{
	local i = Content.addImage(name, x, y);
	i.set("width", w);
	i.set("height", h);
	i.set("fileName", "{PROJECT_FOLDER}" + file);
	i.set("allowCallbacks", "No Callbacks");
	i.set("saveInPreset", false);
	return i;
}

const var Background = addPicture("Background", 0, 0, 813, 306, "Background.png");
const var Logo = addPicture("Logo", 20, 12, 220, 28, "Logo.png");

// ---------------------------------------------------------------------------
// The knobs: one filmstrip of 64 frames, 96 pixels square.

inline function makeKnob(name, x, y, mode, min, max, step, defaultValue)
{
	local s = Content.addKnob(name, x, y);
	s.set("width", 96);
	s.set("height", 96);
	s.setMode(mode);
	s.setRange(min, max, step);
	s.set("defaultValue", defaultValue);
	s.set("saveInPreset", true);
	s.set("filmstripImage", "{PROJECT_FOLDER}Knob.png");
	s.set("numStrips", 64);
	s.set("isVertical", true);
	// Above the knob: below it the popup would cover the knob's label.
	s.set("showValuePopup", "Above");
	s.set("showTextBox", false);
	s.setValue(defaultValue);
	return s;
}

// The host parameters, in their order. With Link on, Input moves Output by
// the opposite amount, so both are meta parameters.
const var Input = makeKnob("Input", 44, 96, "Decibel", -10.0, 10.0, 0.01, 5.69);
// Below about 10 ms the detector falls back between the peaks of the
// signal and the compressor stops reducing: the range starts where it works.
const var RELEASE_MIN = 10.0;
const var Release = makeKnob("Release", 190, 96, "Time", RELEASE_MIN, 420.0, 1.0, 100.0);
const var Mix = makeKnob("Mix", 336, 96, "NormalizedPercentage", 0.0, 1.0, 0.01, 1.0);
const var Output = makeKnob("Output", 482, 96, "Decibel", -10.0, 10.0, 0.01, 0.0);

Release.set("middlePosition", 150.0);

Input.set("isPluginParameter", true);
Release.set("isPluginParameter", true);
Mix.set("isPluginParameter", true);
Output.set("isPluginParameter", true);

Input.set("isMetaParameter", true);
Output.set("isMetaParameter", true);

Content.setValuePopupData({
	"fontName": FONT,
	"fontSize": 14,
	"borderSize": 0,
	"borderRadius": 0,
	"margin": 4,
	"bgColour": 0xdd101114,
	"itemColour": 0xdd101114,
	"itemColour2": 0xdd101114,
	"textColour": 0xffffffff
});

// ---------------------------------------------------------------------------
// The gain-reduction meter: its frame is an image, the bar a panel over the
// frame's well, read from the effect on a timer of 12 ms.

const var MeterFace = addPicture("MeterFace", 640, 74, 140, 200, "MeterFace.png");

const var Meter = Content.addPanel("Meter", 690, 90);
Meter.set("width", 40);
Meter.set("height", 160);
Meter.set("allowCallbacks", "No Callbacks");
Meter.set("saveInPreset", false);
Meter.data.reduction = 0.0;

// The effect's meter value is the compressor's ducking amount: the part of
// the signal it takes away (0 without reduction), so the gain is 1 - ducking.
// A finite ratio never takes all of it: a full 1 is the value the network
// holds before its first block, and the meter rests.
inline function gainReductionDb(ducking)
{
	if (ducking <= 0.0 || ducking >= 1.0)
		return 0.0;

	return Math.min(-Engine.getDecibelsForGainFactor(1.0 - ducking), METER_RANGE_DB);
}

Meter.setPaintRoutine(function(g)
{
	var h = Math.round(this.getHeight() * this.data.reduction / METER_RANGE_DB);

	if (h > 0)
	{
		g.setColour(Colours_.accent);
		g.fillRect([4, 0, this.getWidth() - 8, h]);
	}
});

// The attribute keeps the last block's value, and a host may stop calling
// while it stops its transport. The host's blocks show as the engine's uptime
// moving on, or the attribute changing. The time between them is read on the
// timer's clock, which runs on while no block comes (the uptime stands then)
// and whatever the pace of the ticks (a host's message thread may tick the
// timer every 30 ms). Without a block for longer than the host leaves between
// two (a quarter of a second and four of its recent gaps), the bar falls as
// the compressor releases on silence; the next block shows its value at once.
// The host's pace is taken as the kill state takes it: the shorter of its
// last two gaps, at most a second, and none from the stray blocks of a host
// that stopped (a locate, a change while stopped) until it calls again: once
// within a second, or four times in a row (from the block that found it
// stopped), each within the idle span of a host at the slowest pace, as a
// slow bounce does.
const var METER_TICK_MS = 12;
const var METER_IDLE_MS = 250.0;
const var METER_IDLE_BLOCKS = 4;
const var METER_LONGEST_PACE_MS = 1000.0;

reg meterUptime = -1.0;
reg meterDucking = -1.0;
reg meterReduction = 0.0;
reg lastBlockMs = 0.0;
reg lastTickMs = 0.0;
reg lastGapMs = 0.0;
reg paceMs = 0.0;
reg hostStopped = false;
reg slowBlocksInARow = 0;
reg gapsTimed = -1;

const var meterTimer = Engine.createTimerObject();

inline function meterIdleSpanMs(pace)
{
	return METER_IDLE_MS + METER_IDLE_BLOCKS * pace;
}

inline function timeTheHostsPace(gap)
{
	// The first block has no gap before it. The first two gaps make the first
	// pace: until then the host may be a slow one.
	if (gapsTimed < 0)
	{
		gapsTimed = 0;
		return;
	}

	local withinTheSlowestSpan = gap <= meterIdleSpanMs(METER_LONGEST_PACE_MS);

	if (hostStopped)
	{
		slowBlocksInARow = withinTheSlowestSpan ? slowBlocksInARow + 1 : 0;

		if (gap <= METER_LONGEST_PACE_MS || slowBlocksInARow >= METER_IDLE_BLOCKS)
			hostStopped = false;
	}
	else if (gap > meterIdleSpanMs(gapsTimed < 2 ? METER_LONGEST_PACE_MS : paceMs))
	{
		hostStopped = true;
		slowBlocksInARow = withinTheSlowestSpan ? 1 : 0;
	}

	paceMs = hostStopped ? 0.0 : Math.min(Math.min(gap, lastGapMs), METER_LONGEST_PACE_MS);
	lastGapMs = gap;
	gapsTimed = Math.min(gapsTimed + 1, 2);
}

meterTimer.setTimerCallback(function()
{
	var now = meterTimer.getMilliSecondsSinceCounterReset();
	var uptime = Engine.getUptime();
	var ducking = compressor.getAttribute(VUMETER);

	// A counter that went back (reset, or wrapped after 49 days) starts over.
	if (now < lastTickMs)
	{
		lastBlockMs = now;
		lastTickMs = now;
	}

	if (uptime != meterUptime || ducking != meterDucking)
	{
		timeTheHostsPace(now - lastBlockMs);
		lastBlockMs = now;
		meterUptime = uptime;
		meterDucking = ducking;
		meterReduction = gainReductionDb(ducking);
	}
	else
	{
		// Only the time past the idle span falls.
		var fallMs = Math.min(now - lastTickMs, now - lastBlockMs - meterIdleSpanMs(paceMs));

		if (fallMs > 0.0)
		{
			meterReduction = meterReduction * Math.exp(-fallMs / Math.max(Release.getValue(), RELEASE_MIN));

			// Less than half a pixel of the bar is rest.
			if (meterReduction * 160.0 / METER_RANGE_DB < 0.5)
				meterReduction = 0.0;
		}
	}

	lastTickMs = now;

	// Repaints only what a pixel can show.
	if (Math.abs(meterReduction - Meter.data.reduction) * 160.0 / METER_RANGE_DB >= 0.5)
	{
		Meter.data.reduction = meterReduction;
		Meter.repaint();
	}
});

meterTimer.startTimer(METER_TICK_MS);

// ---------------------------------------------------------------------------
// The factory-preset menu: the bank "Factory" has no categories, so the menu
// groups its sixteen presets itself. The names must be those of Factory.tsv.

const var PRESET_BANK = "Factory";

const var presetTable = [
	["Drums", "Drum Bus Glue"], ["Drums", "Room Smash"], ["Drums", "Snare Snap"], ["Drums", "Kick Punch"],
	["Vocals", "Vocal Leveler"], ["Vocals", "Vocal Upfront"], ["Vocals", "Rap Vocal"], ["Vocals", "Airy Backing"],
	["Instruments", "Bass Control"], ["Instruments", "Guitar Squeeze"], ["Instruments", "Keys Smooth"], ["Instruments", "Synth Pump"],
	["Mix", "Gentle Glue"], ["Mix", "Parallel Punch"], ["Mix", "Master Lift"], ["Mix", "Warm Drive"]
];

const var presetNames = [];
const var presetItems = [];

for (entry in presetTable)
{
	presetNames.push(entry[1]);
	presetItems.push(entry[0] + "::" + entry[1]);
}

const var PresetMenu = Content.addPanel("PresetMenu", 296, 12);
PresetMenu.set("width", 260);
PresetMenu.set("height", 28);
PresetMenu.set("allowCallbacks", "Clicks Only");
PresetMenu.set("popupMenuItems", presetItems.join("\n"));
PresetMenu.set("popupOnRightClick", false);
PresetMenu.set("popupMenuAlign", true);
PresetMenu.set("saveInPreset", false);
PresetMenu.data.name = "";

inline function showPresetName(name)
{
	PresetMenu.data.name = name;
	PresetMenu.set("selectedPopupIndex", presetNames.indexOf(name));
	PresetMenu.repaint();
}

PresetMenu.setPaintRoutine(function(g)
{
	var w = this.getWidth();
	var h = this.getHeight();

	g.setColour(Colours_.panel);
	g.fillRoundedRectangle([0, 0, w, h], 4.0);
	g.setColour(Colours_.text);
	g.setFont(FONT, 14.0);
	g.drawAlignedText(this.data.name == "" ? "Presets" : this.data.name, [12, 0, w - 36, h], "left");

	// The arrow that says the panel opens downwards.
	g.setColour(Colours_.accent);
	g.fillTriangle([w - 22, h / 2 - 3, 10, 6], Math.PI);
});

PresetMenu.setMouseCallback(function(event)
{
	if (event.result > 0)
	{
		// Named once loaded, by the handler's callback below: a preset that
		// does not load is not named.
		Engine.loadUserPreset(PRESET_BANK + "/" + presetNames[event.result - 1]);
	}
});

showPresetName(Engine.getCurrentUserPresetName());

// Every load ends here, also the host's restore of a session: the menu then
// names the preset the session holds.
const var presetHandler = Engine.createUserPresetHandler();

presetHandler.setPostCallback(function(presetFile)
{
	showPresetName(Engine.getCurrentUserPresetName());
});

// ---------------------------------------------------------------------------
// The settings page: a modal popup over the interface; a click beside it
// closes it.

const var Settings = Content.addButton("Settings", 713, 12);
Settings.set("width", 80);
Settings.set("height", 28);
Settings.set("isMomentary", true);
Settings.set("saveInPreset", false);

const var SettingsPage = Content.addPanel("SettingsPage", 156, 60);
SettingsPage.set("width", 500);
SettingsPage.set("height", 220);
SettingsPage.set("isPopupPanel", true);
SettingsPage.set("allowCallbacks", "No Callbacks");
SettingsPage.set("saveInPreset", false);
SettingsPage.setIsModalPopup(true);

SettingsPage.setPaintRoutine(function(g)
{
	g.setColour(Colours_.panel);
	g.fillRoundedRectangle([0, 0, this.getWidth(), this.getHeight()], 6.0);
	g.setColour(Colours_.text);
	g.setFont(FONT, 14.0);
	g.drawAlignedText("SETTINGS", [20, 12, 200, 20], "left");
	g.setFont(FONT, 12.0);
	g.drawAlignedText("DRIVE", [30, 156, 96, 18], "centred");
	g.drawAlignedText("SC HPF", [156, 156, 96, 18], "centred");
});

// Stored in presets and in the host's session, but no host parameters.
const var Drive = makeKnob("Drive", 30, 52, "Linear", 0.0, 100.0, 0.1, 0.0);
const var SidechainHPF = makeKnob("SidechainHPF", 156, 52, "Frequency", 20.0, 500.0, 1.0, 80.0);
// Their strip is flattened onto the page's panel, the main knobs' onto their wells.
Drive.set("filmstripImage", "{PROJECT_FOLDER}KnobPanel.png");
SidechainHPF.set("filmstripImage", "{PROJECT_FOLDER}KnobPanel.png");
Drive.set("suffix", " %");
// setMode("Linear") left the 0 .. 1 knob's middle at 0.5, which would crowd
// the whole travel into the first percent.
Drive.set("middlePosition", 50.0);
SidechainHPF.set("middlePosition", 100.0);

const var Link = Content.addButton("Link", 300, 70);
Link.set("width", 170);
Link.set("height", 28);
Link.set("text", "Link Input & Output");
Link.set("saveInPreset", false);

const var PresetFolder = Content.addButton("PresetFolder", 300, 120);
PresetFolder.set("width", 170);
PresetFolder.set("height", 28);
PresetFolder.set("text", "Show Preset Folder");
PresetFolder.set("isMomentary", true);
PresetFolder.set("saveInPreset", false);

for (c in [Drive, SidechainHPF, Link, PresetFolder])
	c.set("parentComponent", "SettingsPage");

// ---------------------------------------------------------------------------
// The look of menus and buttons

const var laf = Engine.createGlobalScriptLookAndFeel();

laf.registerFunction("drawPopupMenuBackground", function(g, obj)
{
	g.setColour(Colours_.panel);
	g.fillRect([0, 0, obj.width, obj.height]);
	g.setColour(Colours_.line);
	g.drawRect([0, 0, obj.width, obj.height], 1.0);
});

laf.registerFunction("drawPopupMenuItem", function(g, obj)
{
	var a = obj.area;

	if (obj.isSeparator)
	{
		g.setColour(Colours_.line);
		g.fillRect([a[0] + 8, a[1] + a[3] / 2, a[2] - 16, 1]);
		return;
	}

	if (obj.isHighlighted && obj.isActive)
	{
		g.setColour(Colours_.highlight);
		g.fillRect(a);
	}

	if (obj.isTicked)
	{
		g.setColour(Colours_.accent);
		g.fillRect([a[0] + 6, a[1] + a[3] / 2 - 3, 6, 6]);
	}

	g.setColour(obj.isActive ? Colours_.text : Colours_.dimText);
	g.setFont(FONT, 13.0);
	g.drawAlignedText(obj.text, [a[0] + 20, a[1], a[2] - 40, a[3]], "left");

	if (obj.hasSubMenu)
	{
		g.setColour(Colours_.accent);
		g.fillTriangle([a[0] + a[2] - 16, a[1] + a[3] / 2 - 4, 6, 8], Math.PI / 2);
	}
});

laf.registerFunction("getIdealPopupMenuItemSize", function(obj)
{
	if (obj.isSeparator)
		return [160, 9];

	return [180, 26];
});

laf.registerFunction("drawToggleButton", function(g, obj)
{
	var a = obj.area;
	var on = obj.value || obj.down;

	g.setColour(on ? Colours_.highlight : Colours_.panel);
	g.fillRoundedRectangle(a, 4.0);
	g.setColour(on ? Colours_.accent : Colours_.line);
	g.drawRoundedRectangle([a[0] + 0.5, a[1] + 0.5, a[2] - 1, a[3] - 1], 4.0, 1.0);
	g.setColour(obj.enabled ? Colours_.text : Colours_.dimText);
	g.setFont(FONT, 13.0);
	g.drawAlignedText(obj.text, a, "centred");
});

// ---------------------------------------------------------------------------
// Callbacks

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
		// The host hears where Output went as an edit of its own.
		Output.changed();
	}
}

inline function onRelease(component, value)
{
	// A session saved with a lower value runs at the lowest that compresses.
	compressor.setAttribute(RELEASE, Math.max(value, RELEASE_MIN));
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

inline function onSettings(component, value)
{
	if (value)
		SettingsPage.showAsPopup(true);
}

inline function onPresetFolder(component, value)
{
	if (value)
		FileSystem.getFolder(FileSystem.UserPresets).show();
}

Input.setControlCallback(onInput);
Release.setControlCallback(onRelease);
Mix.setControlCallback(onMix);
Output.setControlCallback(onOutput);
Drive.setControlCallback(onDrive);
SidechainHPF.setControlCallback(onSidechainHPF);
Link.setControlCallback(onLink);
Settings.setControlCallback(onSettings);
PresetFolder.setControlCallback(onPresetFolder);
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
