#include "app/ui/pages/resultpage.h"

void ResizeResultPage() {}
