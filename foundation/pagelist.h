// Page controller of a main window.
#pragma once
#include "foundation/objectlist.h"

// One page of a window.
class clCustomPage : public clZelkObject {
public:
    // Builds the page's controls; true on success.
    virtual bool Create() { return true; }
    // Makes the controls visible and starts the page's work.
    virtual void Show() {}
    // Hides the controls.
    virtual void Hide() {}
    // Applies the current language's texts and fonts, then lays the page out.
    virtual void UpdateTexts() {}

    int32_t step = 0;  // tag of the derived program (wizard step number)
};

// The pages of one window and the page now shown.
class clCustomPageList : public clZelkObjectList {
public:
    // Re-applies the current page's texts; nothing without a current page.
    virtual void Refresh();
    // Switches to page: Hide (old), UpdateTexts (new), Show (new).
    // True when page is current afterwards; false while another switch runs.
    virtual bool SetPage(clCustomPage *page);

    // Appends page (owned by this list), creates and hides it.
    // False for null or when Create fails (the page then stays in the list).
    bool AddPage(clCustomPage *page);

    clCustomPage *currentPage = nullptr;
    uint8_t switching = 0;  // set while SetPage runs
};
