// The invisible drop target that the selector page lays over a bay's folder list while a drag
// from the other bay runs: the list under it is disabled meanwhile, so the drag lands here.
#pragma once
#include "classlib/controls.h"

class TclFolderListView;

class TclDropArea : public TControl {
public:
    explicit TclDropArea(TComponent *owner) : TControl(owner) {}
    // The list it covers (set by the selector page).
    TclFolderListView *CoveredList = nullptr;
    // The drag-over handler the area answers with.
    virtual TDragOverEvent GetOnDragOver() { return OnDragOver; }
    virtual void SetOnDragOver(TDragOverEvent handler) { OnDragOver = std::move(handler); }
};
