// What the uninstaller's test build adds: the test channel with the describers of the
// custom controls and of the progress bar, and a process that outlives its windows when
// MORVANTIS_TEST_LINGER_MS asks for it.
#pragma once

void InstallUninstallerTestSupport();
// After the application window is gone: sleeps for MORVANTIS_TEST_LINGER_MS milliseconds
// (nothing without it), as a process that ends later than its window.
void LingerAfterWindowsForTests();
