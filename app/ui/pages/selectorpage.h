// The copy plan selector page (the first page). Stand-in until the page itself is built:
// it shows the drive roots each bay's file tree has and takes the engine's notifications.
#pragma once
#include "foundation/pagelist.h"

class clPageFilesCopySelector : public clCustomPage {
public:
    clPageFilesCopySelector();
    ~clPageFilesCopySelector() override;
    bool Create() override;
    void Show() override;
    void Hide() override;
    void UpdateTexts() override;
};

// Both bays' views emptied.
void ClearAllBayViews();
// Source bay 0, target bay 1.
void InitBays();
// Start disabled, the bays' views take the engine's events.
void ResumeSelector();
// The bays' views no longer take events.
void UnhookAllBayViews();
// Layout of the bays after a size change.
void LayoutBays();
// The information beside the trash while items are added.
void ClearAddingInfo();
void ShowAddingFolder(const wchar_t *path);
void ShowAddingName(const wchar_t *name);
