// The copy engine's start-up: the one place where its parts are wired together.
#pragma once

// Installs the engine's defaults: the copy handler query of the file trees (which pairs of
// file systems the run can copy), the FAT and NTFS volume writers (their per-volume
// operations and the byte-run readers through which the data path reaches a node's data),
// no cancel test outside a run, and the default message pump. Called once by the program at
// start-up and by every engine test fixture before it uses the engine; calling it again
// restores the defaults. A program that has a window layer installs its own pump afterwards
// (SetMessagePump).
void StartCopyEngine();
