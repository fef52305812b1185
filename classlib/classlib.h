// The window layer in one include.
#pragma once
#include "classlib/comctrls.h"
#include "classlib/controls.h"
#include "classlib/dragdrop.h"
#include "classlib/extctrls.h"
#include "classlib/forms.h"
#include "classlib/graphics.h"
#include "classlib/menus.h"
#include "classlib/picture.h"
#include "classlib/png.h"
#include "classlib/stdctrls.h"
#include "classlib/timer.h"
#include "classlib/types.h"
