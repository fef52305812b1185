// What the installer's test build adds: the test channel with the describers of the custom
// controls, of the combo box and of the memo, the command
//   select INDEX NAME   picks line INDEX of the combo box NAME as the user does
// and, when MORVANTIS_PROGRESS_LOG names a file, every progress value appended to it as a
// line.
#pragma once

void InstallInstallerTestSupport();
