// The window layer in one include.
#pragma once
#include "classlib/controls.h"
#include "classlib/forms.h"
#include "classlib/graphics.h"
#include "classlib/picture.h"
#include "classlib/png.h"
#include "classlib/stdctrls.h"
#include "classlib/timer.h"
#include "classlib/types.h"
