// The shipped programs' device platform: the system's own entries, left as they are.
#include "foundation/devicebinding.h"

void InstallDevicePlatform() {}
