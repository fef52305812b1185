// The copy result page (the third page). Stand-in until the page itself is built.
#pragma once
#include "foundation/pagelist.h"

class clPageFilesCopyResult : public clCustomPage {};

// Lays the page out after a size change.
void ResizeResultPage();
