#pragma once

// The panel classes of the other interface subsystems, gathered for the
// panel-type factory that registers them by their type ids.

#include "modules/WaveformComponent.h"
#include "modules/modulators/AhdsrEnvelope.h"
#include "pools/SharedFileReference.h"
#include "ui/documentation/MarkdownEditorPanel.h"
#include "ui/documentation/MarkdownPreviewPanel.h"
#include "ui/floating_tiles/FloatingTileContent.h"
#include "ui/frontend/InformationPanels.h"
#include "ui/frontend/MidiKeyboardPanel.h"
#include "ui/frontend/MPEPanel.h"
#include "ui/frontend/MidiOverlayPanel.h"
#include "ui/frontend/ModuleDisplayPanels.h"
#include "ui/frontend/ModuleEditorPanels.h"
#include "ui/frontend/PopoutButtonPanel.h"
#include "ui/frontend/SettingsPanels.h"
#include "ui/frontend/TablePanels.h"
#include "ui/frontend/SampleMapBrowser.h"
#include "ui/expansions/ExpansionEditBar.h"
#include "ui/lottie/RLottieFloatingTile.h"
#include "ui/pool_tables/PoolTables.h"
#include "ui/preset_browser/PresetBrowserPanel.h"
#include "widgets/data_editors/FilterGraph.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace taiv
{

class ModulatorSampler;

// Tile framework and tools
// "RLottieDevPanel" lives in ui/lottie/RLottieFloatingTile.h.
// "ExpansionEditBar" lives in ui/expansions/ExpansionEditBar.h.

// Front-end panels
// "PresetBrowser" lives in ui/preset_browser/PresetBrowserPanel.h.
// "MPEPanel" lives in ui/frontend/MPEPanel.h.

// The four pool tables live in ui/pool_tables/PoolTables.h.

} // namespace taiv
