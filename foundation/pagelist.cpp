/*
 * Swaps a window's shown page, hiding the old one first; added pages start hidden, and a flag
 * refuses nested switches.
 */
#include "foundation/pagelist.h"

void clCustomPageList::Refresh()
{
    if (currentPage)
        currentPage->UpdateTexts();
}

bool clCustomPageList::SetPage(clCustomPage *page)
{
    if (page == currentPage)
        return true;
    if (switching)
        return false;
    switching = 1;
    if (currentPage)
        currentPage->Hide();
    // Set before the new page's calls, so UpdateTexts and Show already find it current.
    currentPage = page;
    if (page) {
        page->UpdateTexts();
        page->Show();
    }
    switching = 0;
    return true;
}

bool clCustomPageList::AddPage(clCustomPage *page)
{
    if (!page)
        return false;
    Append(page);
    page->owner = this;
    if (!page->Create())
        return false;
    page->Hide();
    return true;
}
