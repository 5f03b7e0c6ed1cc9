// The program's resource numbers and fixed texts: menu commands, control
// numbers, strings and the About box's lines. Windows and tests name them here.
#pragma once

namespace tamzel::res {

// String 103: the window title. String 109: the window class name.
inline constexpr const char* windowTitle =
    "Tamzel - Velmor module player - free software by the Tamzel developers - tamzel@example.org";
inline constexpr const char* className = "TAMZEL";

// Menu 109 and accelerator table 109.
inline constexpr int commandAbout = 104;
inline constexpr int commandExit = 105;
inline constexpr int commandShowSynthWaves = 32771;
inline constexpr int commandShowTracks = 32772;

// Dialog 103, the About box.
inline constexpr const char* aboutCaption = "About";
inline constexpr const char* aboutVersion = "Tamzel V1.0";
inline constexpr const char* aboutPurpose = "A Player for old (AMIGA) Velmor modules";
inline constexpr const char* aboutNotice = "Free software by the Tamzel developers";
inline constexpr const char* aboutContact = "tamzel@example.org";

// Dialog 129, the browser panel.
inline constexpr int idSelect = 1;
inline constexpr int idModuleName = 1000;
inline constexpr int idCurrentStep = 1001;
inline constexpr int idCurrentPosition = 1002;
inline constexpr int idList = 1003;
inline constexpr int idPath = 1004;
inline constexpr int idFileName = 1005;
inline constexpr int idStepForward = 1007;
inline constexpr int idStepBack = 1008;
inline constexpr int idStereo = 1013;

// Dialog 111, the wave viewer: the panes of voices 0..3.
inline constexpr int idOk = 1;
inline constexpr int idPaneFirst = 1009;
inline constexpr const char* viewerCaption = "FUN";

inline constexpr const char* noFile = "NONE";
inline constexpr const char* errorCaption = "ERROR";
inline constexpr const char* startFailed = "Direct-X error";
// Appended to the main window's title while the sound device is lost.
inline constexpr const char* soundLostNote = " \u2014 no sound: the sound device was lost, waiting for it to come back";

} // namespace tamzel::res
