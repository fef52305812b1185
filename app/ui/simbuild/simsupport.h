// What the simulated-dock build adds to the program: the test channel with the simulation's
// scripted events and probes of the program's state, and the data folder of a test run.
#pragma once

// Installs the test channel on the application window and registers:
//   sim insert|remove BAY, sim plug|unplug, sim suspend|resume   scripted dock events
//   probe roots      the current drive roots: "E:0 F:1" (letter and bay)
//   probe timer      the UI timer: "enabled=1 handler=1"
//   probe dock       bay slot 0's disk number
//   probe wait       the wait popup: "running=0 visible=0"
//   readingorder rtl|ltr   the frame laid out in that reading order
// and the describers of the custom controls. MORVANTIS_DATA_ROOT, when set, replaces the
// all-users application data folder (the settings file of a test run).
void InstallSimBuildSupport();
// Hands the simulated volumes' file views back (unmounts them) as the program ends.
void EndSimBuildSupport();
