// Test-channel describers of the custom controls (test programs and simulated builds only):
// a button's caption, colours and look; a check box's state; a resource image's id.
#pragma once

void RegisterCustomControlDescribers();
