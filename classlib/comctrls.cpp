/*
 * Wraps the system's tree view and list view and turns their notifications into handler calls.
 * Settings are kept in the object and passed to the window when it is created or ApplyStyle runs;
 * items exist only in the window, so item calls without one return an empty result or do nothing.
 * A tree item is the system's own handle with the caller's pointer attached, while a list row
 * points to a TListItem that supplies its text and is freed with the row. Before a window goes,
 * ForgetAll reports the remaining items to OnDeletion.
 */
#include "classlib/comctrls.h"
#include "classlib/dragdrop.h"

bool InitCommonViews()
{
    // Only success is remembered: after a failure the next view created tries the registration
    // again.
    static bool done = false;
    if (done)
        return true;
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES};
    done = InitCommonControlsEx(&icc) != FALSE;
    return done;
}

namespace {

// Routes a view's context-menu request: screen position (-1, -1 for the keyboard) to client.
bool ContextPopup(TWinControl *view, const TContextPopupEvent &event, LPARAM lp)
{
    if (!event)
        return false;
    // The cast keeps the sign: screen positions left of or above the main monitor are negative,
    // and the keyboard's -1 would otherwise read as 65535.
    POINT p = {static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
    // The keyboard pair is passed on unconverted so that the handler can recognise it.
    if (!(p.x == -1 && p.y == -1))
        ScreenToClient(view->Handle(), &p);
    bool handled = false;
    event(view, p, handled);
    return handled;
}

// The colour the system takes for a custom-draw colour field.
COLORREF DrawColor(TColor c) { return static_cast<COLORREF>(c & 0xFFFFFF); }

// One custom-draw stage of a view: items are drawn in the colours the handler (fire) chooses.
template <class Fire>
LRESULT ItemColours(const NMCUSTOMDRAW &cd, COLORREF &text, COLORREF &back, TColor fontColor, bool handled,
                    Fire fire)
{
    // Item stages arrive only when asked for here, so a view without a handler is drawn entirely
    // by the system.
    if (cd.dwDrawStage == CDDS_PREPAINT)
        return handled ? CDRF_NOTIFYITEMDRAW : CDRF_DODEFAULT;
    if (cd.dwDrawStage != CDDS_ITEMPREPAINT || !handled)
        return CDRF_DODEFAULT;
    // clNone marks a background the handler left alone; the colour the control supplied then
    // stays.
    TColor font = fontColor, brush = clNone;
    bool defaultDraw = true;
    fire(font, brush, defaultDraw);
    text = DrawColor(font);
    if (brush != clNone)
        back = DrawColor(brush);
    // CDRF_NEWFONT makes the control take up the changed colours. CDRF_SKIPDEFAULT means the
    // handler has drawn the item itself.
    return defaultDraw ? CDRF_NEWFONT : CDRF_SKIPDEFAULT;
}

}  // namespace

// ---- TTreeView ----

TTreeView::TTreeView(TComponent *owner) : TWinControl(owner)
{
    width_ = 121;
    height_ = 97;
    InitCommonViews();
}

TTreeView::~TTreeView()
{
    // Done here and not in the base destructor, because by then virtual calls no longer reach this
    // class and the items could not be reported.
    ForgetAll();
    DestroyHandle();
}

DWORD TTreeView::StyleBits() const
{
    DWORD style = 0;
    if (ShowRoot)
        style |= TVS_LINESATROOT;
    if (ShowButtons)
        style |= TVS_HASBUTTONS;
    if (ShowLines)
        style |= TVS_HASLINES;
    if (!ReadOnly)
        style |= TVS_EDITLABELS;
    if (!HideSelection)
        style |= TVS_SHOWSELALWAYS;
    if (AutoExpand)
        style |= TVS_SINGLEEXPAND;
    return style;
}

void TTreeView::CreateHandleForParent()
{
    // Without a parent window there is nothing to create the view in; the call can be repeated
    // later, and an existing window is left as it is.
    if (HandleAllocated() || !Parent() || !Parent()->Handle())
        return;
    DWORD style = WS_CHILD | WS_TABSTOP | WS_CLIPSIBLINGS | StyleBits() | (Visible() ? WS_VISIBLE : 0);
    if (!CreateWindowHandle(WC_TREEVIEWW, style, WS_EX_CLIENTEDGE, Parent()->Handle(), true))
        return;
    if (!Enabled())
        EnableWindow(Handle(), FALSE);
    TreeView_SetBkColor(Handle(), DrawColor(Color()));
    if (images_)
        TreeView_SetImageList(Handle(), images_, TVSIL_NORMAL);
}

void TTreeView::ApplyStyle()
{
    if (!Handle())
        return;
    // The mask must name each bit StyleBits can set, or an option switched off later would stay on
    // in the window. Bits outside it, such as WS_VISIBLE, are carried over.
    const DWORD mask = TVS_LINESATROOT | TVS_HASBUTTONS | TVS_HASLINES | TVS_EDITLABELS | TVS_SHOWSELALWAYS |
                       TVS_SINGLEEXPAND;
    DWORD style = static_cast<DWORD>(GetWindowLongW(Handle(), GWL_STYLE));
    SetWindowLongW(Handle(), GWL_STYLE, static_cast<LONG>((style & ~mask) | StyleBits()));
    TreeView_SetBkColor(Handle(), DrawColor(Color()));
    ::InvalidateRect(Handle(), nullptr, TRUE);
}

void TTreeView::SetImages(HIMAGELIST images)
{
    // Kept for a window created later; CreateHandleForParent assigns it then.
    images_ = images;
    if (Handle())
        TreeView_SetImageList(Handle(), images, TVSIL_NORMAL);
}

TTreeNode *TTreeView::AddChild(TTreeNode *parent, const std::wstring &text, void *data)
{
    if (!Handle())
        return nullptr;
    TVINSERTSTRUCTW ins = {};
    ins.hParent = parent ? parent : TVI_ROOT;
    ins.hInsertAfter = TVI_LAST;
    // Sorted insertion walks the siblings and relies on their being in order already. With A and C
    // present, B goes behind A because the walk stops at C; equal items stay in the order they
    // were added. If the first sibling sorts behind the new item, TVI_FIRST remains.
    if (SortType == TSortType::stText && OnCompare) {
        // After the last sibling that does not sort behind the new item.
        ins.hInsertAfter = TVI_FIRST;
        for (TTreeNode *s = FirstChild(parent); s; s = NextSibling(s)) {
            int c = 0;
            OnCompare(this, NodeData(s), data, c);
            if (c > 0)
                break;
            ins.hInsertAfter = s;
        }
    }
    ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    // The cast only satisfies the structure's type: on insertion the control copies the text and
    // does not write to it.
    ins.item.pszText = const_cast<wchar_t *>(text.c_str());
    ins.item.lParam = reinterpret_cast<LPARAM>(data);
    ins.item.iImage = -1;
    ins.item.iSelectedImage = -1;
    return TreeView_InsertItem(Handle(), &ins);
}

void TTreeView::DeleteNode(TTreeNode *node)
{
    // The subtree goes too. The control announces each removed item, and NotifyMessage passes that
    // on to OnDeletion.
    if (Handle() && node)
        TreeView_DeleteItem(Handle(), node);
}

void TTreeView::DeleteChildren(TTreeNode *node)
{
    if (!Handle() || !node)
        return;
    // The first child is fetched anew each round, since a deleted item's handle can't be used to
    // find its sibling.
    while (TTreeNode *c = FirstChild(node))
        TreeView_DeleteItem(Handle(), c);
}

void TTreeView::ClearItems()
{
    if (Handle())
        TreeView_DeleteAllItems(Handle());
}

int TTreeView::Count() const { return Handle() ? static_cast<int>(TreeView_GetCount(Handle())) : 0; }

void *TTreeView::NodeData(TTreeNode *node) const
{
    if (!Handle() || !node)
        return nullptr;
    TVITEMW it = {};
    it.mask = TVIF_PARAM | TVIF_HANDLE;
    it.hItem = node;
    return TreeView_GetItem(Handle(), &it) ? reinterpret_cast<void *>(it.lParam) : nullptr;
}

std::wstring TTreeView::NodeText(TTreeNode *node) const
{
    if (!Handle() || !node)
        return std::wstring();
    wchar_t buffer[1024];
    TVITEMW it = {};
    it.mask = TVIF_TEXT | TVIF_HANDLE;
    it.hItem = node;
    it.pszText = buffer;
    // Text longer than 1023 characters is cut, leaving one place for the terminating zero.
    it.cchTextMax = 1024;
    buffer[0] = 0;
    return TreeView_GetItem(Handle(), &it) ? std::wstring(buffer) : std::wstring();
}

void TTreeView::SetNodeText(TTreeNode *node, const std::wstring &text)
{
    if (!Handle() || !node)
        return;
    TVITEMW it = {};
    it.mask = TVIF_TEXT | TVIF_HANDLE;
    it.hItem = node;
    it.pszText = const_cast<wchar_t *>(text.c_str());
    TreeView_SetItem(Handle(), &it);
}

bool TTreeView::HasChildren(TTreeNode *node) const
{
    if (!Handle() || !node)
        return false;
    TVITEMW it = {};
    it.mask = TVIF_CHILDREN | TVIF_HANDLE;
    it.hItem = node;
    // This reads the item's flag, not its children: after SetHasChildren(node, true) it can be
    // true while FirstChild is still null.
    return TreeView_GetItem(Handle(), &it) && it.cChildren != 0;
}

void TTreeView::SetHasChildren(TTreeNode *node, bool v)
{
    if (!Handle() || !node)
        return;
    TVITEMW it = {};
    it.mask = TVIF_CHILDREN | TVIF_HANDLE;
    it.hItem = node;
    // The flag lets a node show its expand button before it has children, so an OnExpanding
    // handler can add them on demand.
    it.cChildren = v ? 1 : 0;
    TreeView_SetItem(Handle(), &it);
}

int TTreeView::ImageIndex(TTreeNode *node) const
{
    if (!Handle() || !node)
        return -1;
    TVITEMW it = {};
    it.mask = TVIF_IMAGE | TVIF_HANDLE;
    it.hItem = node;
    return TreeView_GetItem(Handle(), &it) ? it.iImage : -1;
}

void TTreeView::SetImageIndex(TTreeNode *node, int image, int selectedImage)
{
    if (!Handle() || !node)
        return;
    TVITEMW it = {};
    it.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
    it.hItem = node;
    it.iImage = image;
    it.iSelectedImage = selectedImage;
    TreeView_SetItem(Handle(), &it);
}

bool TTreeView::Expanded(TTreeNode *node) const
{
    return Handle() && node && (TreeView_GetItemState(Handle(), node, TVIS_EXPANDED) & TVIS_EXPANDED);
}

void TTreeView::Expand(TTreeNode *node)
{
    if (Handle() && node)
        TreeView_Expand(Handle(), node, TVE_EXPAND);
}

void TTreeView::Collapse(TTreeNode *node)
{
    // A node that is already closed is skipped, so OnCollapsed is called only for a real change.
    if (!Handle() || !node || !Expanded(node))
        return;
    // Whether TVM_EXPAND reports a collapse differs between systems: the handler is told here, once.
    collapsing_ = true;
    // While collapsing_ is set, NotifyMessage leaves OnCollapsed alone; otherwise a system that
    // does report the collapse would have the handler called twice.
    TreeView_Expand(Handle(), node, TVE_COLLAPSE);
    collapsing_ = false;
    if (OnCollapsed)
        OnCollapsed(this, node);
    // With this state set, the control sends no expand notifications for a later TVM_EXPAND.
    // Clearing it lets the next Expand reach OnExpanding again. The collapse handler must leave
    // the node in place, as it is used here afterwards.
    TreeView_SetItemState(Handle(), node, 0, TVIS_EXPANDEDONCE);
}

TTreeNode *TTreeView::ParentNode(TTreeNode *node) const
{
    return Handle() && node ? TreeView_GetParent(Handle(), node) : nullptr;
}

TTreeNode *TTreeView::FirstChild(TTreeNode *node) const
{
    if (!Handle())
        return nullptr;
    return node ? TreeView_GetChild(Handle(), node) : TreeView_GetRoot(Handle());
}

TTreeNode *TTreeView::NextSibling(TTreeNode *node) const
{
    return Handle() && node ? TreeView_GetNextSibling(Handle(), node) : nullptr;
}

int CALLBACK TTreeView::SortProc(LPARAM a, LPARAM b, LPARAM self)
{
    // The callback is static, so the tree comes in through the sort's lParam.
    auto *tree = reinterpret_cast<TTreeView *>(self);
    int c = 0;
    // An exception must not travel through the system's sorting code that called this function; it
    // is dealt with here and the sort goes on.
    try {
        if (tree->OnCompare)
            tree->OnCompare(tree, reinterpret_cast<void *>(a), reinterpret_cast<void *>(b), c);
    } catch (...) {
        HandleCallbackException();
    }
    return c;
}

void TTreeView::AlphaSort(TTreeNode *parent)
{
    if (!Handle() || !OnCompare)
        return;
    TVSORTCB sort = {};
    // Only the direct children of this parent are sorted; null means the top level. Deeper levels
    // need their own call.
    sort.hParent = parent ? parent : TVI_ROOT;
    sort.lpfnCompare = &TTreeView::SortProc;
    sort.lParam = reinterpret_cast<LPARAM>(this);
    TreeView_SortChildrenCB(Handle(), &sort, FALSE);
}

TTreeNode *TTreeView::Selected() const { return Handle() ? TreeView_GetSelection(Handle()) : nullptr; }

void TTreeView::Select(TTreeNode *node)
{
    // Null is ignored and doesn't clear the selection. Otherwise the change arrives at OnChange
    // through TVN_SELCHANGED, and closed parents are opened to bring the node into view.
    if (Handle() && node) {
        TreeView_SelectItem(Handle(), node);
        TreeView_EnsureVisible(Handle(), node);
    }
}

void TTreeView::SetDropTarget(TTreeNode *node)
{
    // Dragging calls this for mouse moves over the same node too; leaving early avoids repainting
    // it each time.
    if (!Handle() || node == dropTarget_)
        return;
    // Some systems keep the old highlight when asked for none: its state is cleared here.
    if (dropTarget_)
        TreeView_SetItemState(Handle(), dropTarget_, 0, TVIS_DROPHILITED);
    dropTarget_ = node;
    TreeView_SelectDropTarget(Handle(), node);
    if (node)
        TreeView_SetItemState(Handle(), node, TVIS_DROPHILITED, TVIS_DROPHILITED);
}

TTreeNode *TTreeView::GetNodeAt(int x, int y) const
{
    if (!Handle())
        return nullptr;
    TVHITTESTINFO hit = {};
    hit.pt = POINT{x, y};
    TTreeNode *node = TreeView_HitTest(Handle(), &hit);
    // The whole row counts, including its indent, button and the space right of the text. The
    // empty area below the last item gives null.
    return (hit.flags & (TVHT_ONITEM | TVHT_ONITEMBUTTON | TVHT_ONITEMINDENT | TVHT_ONITEMRIGHT)) ? node
                                                                                                  : nullptr;
}

RECT TTreeView::NodeRect(TTreeNode *node) const
{
    RECT r = {0, 0, 0, 0};
    // TRUE asks for the text's rectangle only. The call fails for an item that isn't visible, for
    // instance under a closed parent, and the result is then all zero.
    if (Handle() && node && !TreeView_GetItemRect(Handle(), node, &r, TRUE))
        r = RECT{0, 0, 0, 0};
    return r;
}

void TTreeView::BeginUpdate()
{
    // Calls may be nested: only the outermost pair switches painting off and on. After two
    // BeginUpdate calls the first EndUpdate just lowers the count to 1.
    if (updating_++ == 0 && Handle())
        SendMessageW(Handle(), WM_SETREDRAW, FALSE, 0);
}

void TTreeView::EndUpdate()
{
    // A surplus EndUpdate is ignored, so the count can't go below 0.
    if (updating_ > 0 && --updating_ == 0 && Handle()) {
        SendMessageW(Handle(), WM_SETREDRAW, TRUE, 0);
        ::InvalidateRect(Handle(), nullptr, TRUE);
    }
}

void TTreeView::DragOver(TObject *source, int x, int y, TDragState state, bool &accept)
{
    // The base class goes first because its result in accept decides whether a node is
    // highlighted.
    TWinControl::DragOver(source, x, y, state, accept);
    if (state == TDragState::dsDragLeave || !accept)
        SetDropTarget(nullptr);
    else
        SetDropTarget(GetNodeAt(x, y));
}

void TTreeView::ForgetAll()
{
    // Both the destructor and WM_DESTROY come here; the flag makes the second call do nothing.
    if (!Handle() || forgotten_)
        return;
    // Set before any handler runs, as it also silences OnDeletion in NotifyMessage. The mass
    // deletion at the end would otherwise report the items again.
    forgotten_ = true;
    dropTarget_ = nullptr;
    // Depth first over every item; the handler must not change the tree.
    std::vector<TTreeNode *> stack;
    for (TTreeNode *n = FirstChild(nullptr); n; n = NextSibling(n))
        stack.push_back(n);
    while (!stack.empty()) {
        TTreeNode *n = stack.back();
        stack.pop_back();
        // Children are stacked before their parent is reported, so a parent comes before its
        // children. The items still exist at that point and the handler can read their data.
        for (TTreeNode *c = FirstChild(n); c; c = NextSibling(c))
            stack.push_back(c);
        if (OnDeletion)
            OnDeletion(this, n);
    }
    TreeView_DeleteAllItems(Handle());
}

LRESULT TTreeView::CustomDraw(NMTVCUSTOMDRAW *cd)
{
    // The item's handle is in dwItemSpec only at the item stages; the handler below is not called
    // at the others.
    auto *node = reinterpret_cast<TTreeNode *>(cd->nmcd.dwItemSpec);
    return ItemColours(cd->nmcd, cd->clrText, cd->clrTextBk, Font().Color(), OnCustomDrawItem != nullptr,
                       [&](TColor &font, TColor &brush, bool &defaultDraw) {
                           OnCustomDrawItem(this, node, cd->nmcd.uItemState, font, brush, defaultDraw);
                       });
}

bool TTreeView::NotifyMessage(NMHDR *header, LRESULT *result)
{
    switch (header->code) {
    case NM_CUSTOMDRAW: *result = CustomDraw(reinterpret_cast<NMTVCUSTOMDRAW *>(header)); return true;
    // The control may send either the wide or the ANSI code. One branch serves both, as only
    // handles and the action are read and no text.
    case TVN_ITEMEXPANDINGW:
    case TVN_ITEMEXPANDINGA: {
        auto *nm = reinterpret_cast<NMTREEVIEWW *>(header);
        bool allow = true;
        // Only opening can be refused; a collapse is let through without a question. A result of
        // TRUE stops the expansion.
        if ((nm->action & TVE_EXPAND) && OnExpanding)
            OnExpanding(this, nm->itemNew.hItem, allow);
        *result = allow ? FALSE : TRUE;
        return true;
    }
    case TVN_ITEMEXPANDEDW:
    case TVN_ITEMEXPANDEDA: {
        auto *nm = reinterpret_cast<NMTREEVIEWW *>(header);
        if (nm->action & TVE_COLLAPSE) {
            if (OnCollapsed && !collapsing_)
                OnCollapsed(this, nm->itemNew.hItem);
            // Same reset as in Collapse, here for a node the user closed.
            TreeView_SetItemState(Handle(), nm->itemNew.hItem, 0, TVIS_EXPANDEDONCE);
        } else if (OnExpanded) {
            OnExpanded(this, nm->itemNew.hItem);
        }
        *result = 0;
        return true;
    }
    case TVN_DELETEITEMW:
    case TVN_DELETEITEMA: {
        TTreeNode *node = reinterpret_cast<NMTREEVIEWW *>(header)->itemOld.hItem;
        // The highlight's handle must not outlive its item, since SetDropTarget would later change
        // the state of a deleted one.
        if (node == dropTarget_)
            dropTarget_ = nullptr;
        if (!forgotten_ && OnDeletion)
            OnDeletion(this, node);
        *result = 0;
        return true;
    }
    case TVN_SELCHANGEDW:
    case TVN_SELCHANGEDA:
        if (OnChange)
            OnChange(this, reinterpret_cast<NMTREEVIEWW *>(header)->itemNew.hItem);
        *result = 0;
        return true;
    case TVN_BEGINDRAGW:
    case TVN_BEGINDRAGA:
        if (DragMode == TDragMode::dmAutomatic) {
            TTreeNode *node = reinterpret_cast<NMTREEVIEWW *>(header)->itemNew.hItem;
            // A drag can start on a node that isn't selected yet. Selecting it first makes the
            // selection and the dragged node the same for code that reads Selected().
            if (node && node != Selected())
                Select(node);
            BeginDrag(this, true);
        }
        *result = 0;
        return true;
    default: return false;
    }
}

LRESULT TTreeView::WndProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_CONTEXTMENU:
        // A request that isn't handled goes on to the base class.
        if (ContextPopup(this, OnContextPopup, lp))
            return 0;
        break;
    case WM_DESTROY:
        // The window goes before the control (its parent went away): report the items now.
        ForgetAll();
        break;
    default: break;
    }
    return TWinControl::WndProc(msg, wp, lp);
}

// ---- TListItem ----

void TListItem::SetCaption(const std::wstring &text)
{
    // The row holds no copy of the text, so storing it and repainting is enough; the control asks
    // for it again while drawing.
    caption_ = text;
    Update();
}

void TListItem::SetSubItem(int i, const std::wstring &text)
{
    if (i < 0)
        return;
    // Sub-item 0 belongs to the second column. Setting sub-item 2 on a new item creates three
    // texts, the first two of them empty.
    if (subItems_.size() <= static_cast<size_t>(i))
        subItems_.resize(static_cast<size_t>(i) + 1);
    subItems_[static_cast<size_t>(i)] = text;
    Update();
}

void TListItem::SetImageIndex(int i)
{
    imageIndex_ = i;
    Update();
}

// Looked up on each call, because insertions, deletions and sorting move rows. An item not in the
// window gives -1.
int TListItem::Index() const { return owner_ ? owner_->FindIndex(this) : -1; }

bool TListItem::Selected() const
{
    int i = Index();
    return i >= 0 && (ListView_GetItemState(owner_->Handle(), i, LVIS_SELECTED) & LVIS_SELECTED);
}

void TListItem::SetSelected(bool v)
{
    int i = Index();
    if (i >= 0)
        ListView_SetItemState(owner_->Handle(), i, v ? LVIS_SELECTED : 0, LVIS_SELECTED);
}

void TListItem::Update()
{
    int i = Index();
    // During an update the single repaint is skipped, as EndUpdate invalidates the whole list.
    if (i >= 0 && owner_->updating_ == 0)
        ListView_RedrawItems(owner_->Handle(), i, i);
}

// ---- TListView ----

TListView::TListView(TComponent *owner) : TWinControl(owner)
{
    width_ = 250;
    height_ = 150;
    InitCommonViews();
}

TListView::~TListView()
{
    ForgetAll();
    DestroyHandle();
}

DWORD TListView::StyleBits() const
{
    // Image lists stay the caller's: without this style the control would destroy them together
    // with its window.
    DWORD style = LVS_SHAREIMAGELISTS;
    switch (ViewStyle) {
    case TViewStyle::vsIcon: style |= LVS_ICON; break;
    case TViewStyle::vsSmallIcon: style |= LVS_SMALLICON; break;
    case TViewStyle::vsList: style |= LVS_LIST; break;
    case TViewStyle::vsReport: style |= LVS_REPORT; break;
    }
    if (!MultiSelect)
        style |= LVS_SINGLESEL;
    if (!ReadOnly)
        style |= LVS_EDITLABELS;
    if (!HideSelection)
        style |= LVS_SHOWSELALWAYS;
    if (!ShowColumnHeaders)
        style |= LVS_NOCOLUMNHEADER;
    if (!ColumnClick)
        style |= LVS_NOSORTHEADER;
    return style;
}

DWORD TListView::ExStyleBits() const
{
    DWORD ex = LVS_EX_DOUBLEBUFFER;
    if (RowSelect)
        ex |= LVS_EX_FULLROWSELECT;
    if (GridLines)
        ex |= LVS_EX_GRIDLINES;
    return ex;
}

void TListView::CreateHandleForParent()
{
    if (HandleAllocated() || !Parent() || !Parent()->Handle())
        return;
    DWORD style = WS_CHILD | WS_TABSTOP | WS_CLIPSIBLINGS | StyleBits() | (Visible() ? WS_VISIBLE : 0);
    if (!CreateWindowHandle(WC_LISTVIEWW, style, BorderSingle ? WS_EX_CLIENTEDGE : 0, Parent()->Handle(),
                            true))
        return;
    if (!Enabled())
        EnableWindow(Handle(), FALSE);
    ListView_SetExtendedListViewStyle(Handle(), ExStyleBits());
    ListView_SetBkColor(Handle(), DrawColor(Color()));
    ListView_SetTextBkColor(Handle(), DrawColor(Color()));
    if (smallImages_)
        ListView_SetImageList(Handle(), smallImages_, LVSIL_SMALL);
    // Columns added before the window existed are known only to columns_. Inserting them in order
    // keeps the two numberings equal.
    for (int i = 0; i < ColumnCount(); ++i)
        InsertColumnWindow(i);
    FitAutoSizeColumns();
}

void TListView::ApplyStyle()
{
    if (!Handle())
        return;
    // As in the tree, this covers the bits StyleBits manages, with LVS_TYPEMASK for the view
    // style, whose values are a field and not single flags.
    const DWORD mask = LVS_TYPEMASK | LVS_SINGLESEL | LVS_EDITLABELS | LVS_SHOWSELALWAYS |
                       LVS_NOCOLUMNHEADER | LVS_NOSORTHEADER | LVS_SHAREIMAGELISTS;
    DWORD style = static_cast<DWORD>(GetWindowLongW(Handle(), GWL_STYLE));
    SetWindowLongW(Handle(), GWL_STYLE, static_cast<LONG>((style & ~mask) | StyleBits()));
    DWORD ex = static_cast<DWORD>(GetWindowLongW(Handle(), GWL_EXSTYLE));
    SetWindowLongW(Handle(), GWL_EXSTYLE,
                   static_cast<LONG>(BorderSingle ? (ex | WS_EX_CLIENTEDGE) : (ex & ~WS_EX_CLIENTEDGE)));
    // A changed border takes effect only when the frame is calculated again; position, size and
    // stacking stay as they are.
    SetWindowPos(Handle(), nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    ListView_SetExtendedListViewStyle(Handle(), ExStyleBits());
    ListView_SetBkColor(Handle(), DrawColor(Color()));
    ListView_SetTextBkColor(Handle(), DrawColor(Color()));
    FitAutoSizeColumns();
    ::InvalidateRect(Handle(), nullptr, TRUE);
}

void TListView::SetSmallImages(HIMAGELIST images)
{
    smallImages_ = images;
    if (Handle())
        ListView_SetImageList(Handle(), images, LVSIL_SMALL);
}

int TListView::InsertColumnWindow(int i)
{
    const TListColumn &c = columns_[static_cast<size_t>(i)];
    LVCOLUMNW col = {};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
    col.fmt = c.Alignment == TAlignment::taRightJustify ? LVCFMT_RIGHT
              : c.Alignment == TAlignment::taCenter     ? LVCFMT_CENTER
                                                        : LVCFMT_LEFT;
    col.cx = c.Width;
    col.pszText = const_cast<wchar_t *>(c.Caption.c_str());
    col.iSubItem = i;
    return ListView_InsertColumn(Handle(), i, &col);
}

int TListView::AddColumn(const TListColumn &column)
{
    columns_.push_back(column);
    int i = ColumnCount() - 1;
    if (Handle()) {
        // Column numbers are used for both the window and columns_, so a column that failed or
        // landed elsewhere is taken out of columns_ again and reported as -1.
        if (InsertColumnWindow(i) != i) {
            columns_.pop_back();
            return -1;
        }
        FitAutoSizeColumns();
    }
    return i;
}

void TListView::SetColumnCaption(int i, const std::wstring &text)
{
    if (i < 0 || i >= ColumnCount())
        return;
    columns_[static_cast<size_t>(i)].Caption = text;
    if (Handle()) {
        LVCOLUMNW col = {};
        col.mask = LVCF_TEXT;
        col.pszText = const_cast<wchar_t *>(text.c_str());
        ListView_SetColumn(Handle(), i, &col);
    }
}

void TListView::SetColumnWidth(int i, int width)
{
    if (i < 0 || i >= ColumnCount())
        return;
    TListColumn &c = columns_[static_cast<size_t>(i)];
    // A limit of 0 means none. With limits 50 and 200, a width of 20 becomes 50 and 300 becomes
    // 200.
    if (c.MinWidth > 0 && width < c.MinWidth)
        width = c.MinWidth;
    if (c.MaxWidth > 0 && width > c.MaxWidth)
        width = c.MaxWidth;
    c.Width = width;
    if (Handle())
        ListView_SetColumnWidth(Handle(), i, width);
    FitAutoSizeColumns();
}

int TListView::ColumnWidth(int i) const
{
    if (i < 0 || i >= ColumnCount())
        return 0;
    // The window is asked because dragging the header or fitting can make the real width differ
    // from the stored one.
    return Handle() ? ListView_GetColumnWidth(Handle(), i) : columns_[static_cast<size_t>(i)].Width;
}

void TListView::FitAutoSizeColumns()
{
    // Setting widths can change the client area and lead back here through BoundsChanged; fitting_
    // ends such a call at once.
    if (!Handle() || fitting_ || ViewStyle != TViewStyle::vsReport)
        return;
    fitting_ = true;
    RECT r;
    GetClientRect(Handle(), &r);
    int fixed = 0, autos = 0;
    for (const TListColumn &c : columns_)
        c.AutoSize ? ++autos : fixed += c.Width;
    if (autos > 0) {
        // Auto-size columns share what the fixed ones leave: 400 pixels with one fixed column of
        // 80 give 320 to one, or 160 each to two. Their stored Width is the lower limit, so a
        // narrow list scrolls sideways instead of squeezing them.
        int each = (r.right - fixed) / autos;
        for (int i = 0; i < ColumnCount(); ++i) {
            const TListColumn &c = columns_[static_cast<size_t>(i)];
            if (c.AutoSize)
                ListView_SetColumnWidth(Handle(), i, each > c.Width ? each : c.Width);
        }
    }
    fitting_ = false;
}

void TListView::BoundsChanged(bool resized)
{
    TWinControl::BoundsChanged(resized);
    if (resized)
        FitAutoSizeColumns();
}

int TListView::FindIndex(const TListItem *item) const
{
    if (!Handle() || !item)
        return -1;
    LVFINDINFOW find = {};
    // The row's lParam is the TListItem pointer, which makes this the link from object to row. The
    // control searches its rows, so the cost grows with the list.
    find.flags = LVFI_PARAM;
    find.lParam = reinterpret_cast<LPARAM>(item);
    return ListView_FindItem(Handle(), -1, &find);
}

TListItem *TListView::AddItem(const std::wstring &caption, void *data)
{
    if (!Handle())
        return nullptr;
    auto *item = new TListItem(this);
    item->caption_ = caption;
    item->Data = data;
    int at = Count();
    if (SortType == TSortType::stText && OnCompare) {
        // Before the first row that sorts behind the new one (binary search).
        int lo = 0, hi = at;
        // Needs rows that are already sorted. For 10, 20, 20, 30 and a new 20, the middle row 2 is
        // equal and moves lo to 3, then row 3 is greater and the result is 3, behind its equals.
        // The handler sees the new item before it has a row, so only its caption and Data count.
        while (lo < hi) {
            int mid = (lo + hi) / 2;
            int c = 0;
            OnCompare(this, Item(mid), item, c);
            if (c > 0)
                hi = mid;
            else
                lo = mid + 1;
        }
        at = lo;
    }
    LVITEMW it = {};
    it.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
    it.iItem = at;
    // Text and image are requested through LVN_GETDISPINFOW when a row is drawn, so the TListItem
    // stays their only place.
    it.pszText = LPSTR_TEXTCALLBACKW;
    it.iImage = I_IMAGECALLBACK;
    it.lParam = reinterpret_cast<LPARAM>(item);
    if (ListView_InsertItem(Handle(), &it) < 0) {
        // No row took over the item, so it is freed here and OnDeletion isn't called; data remains
        // the caller's.
        delete item;
        return nullptr;
    }
    return item;
}

void TListView::ItemDeleted(TListItem *item)
{
    // Null comes from rows that ForgetAll has already detached.
    if (!item)
        return;
    // Called while the item is still whole, so the handler can read Data and release what belongs
    // to it.
    if (OnDeletion)
        OnDeletion(this, item);
    item->owner_ = nullptr;
    delete item;
}

void TListView::DeleteItem(TListItem *item)
{
    int i = FindIndex(item);
    // The resulting LVN_DELETEITEM frees the object through ItemDeleted; the caller's pointer is
    // invalid afterwards.
    if (i >= 0)
        ListView_DeleteItem(Handle(), i);
}

void TListView::Clear()
{
    if (Handle())
        ListView_DeleteAllItems(Handle());
}

void TListView::ForgetAll()
{
    if (!Handle())
        return;
    int n = Count();
    for (int i = 0; i < n; ++i) {
        TListItem *item = Item(i);
        LVITEMW it = {};
        it.mask = LVIF_PARAM;
        it.iItem = i;
        // The row is detached before its object is freed. The deletion of the rows below then
        // reports null, and no item is freed twice. A later call finds an empty list.
        it.lParam = 0;
        ListView_SetItem(Handle(), &it);
        ItemDeleted(item);
    }
    ListView_DeleteAllItems(Handle());
}

int TListView::Count() const { return Handle() ? ListView_GetItemCount(Handle()) : 0; }

TListItem *TListView::Item(int i) const
{
    if (!Handle() || i < 0)
        return nullptr;
    LVITEMW it = {};
    it.mask = LVIF_PARAM;
    it.iItem = i;
    return ListView_GetItem(Handle(), &it) ? reinterpret_cast<TListItem *>(it.lParam) : nullptr;
}

TListItem *TListView::Selected() const
{
    // The search starts before row 0, so with several rows selected this is the topmost one.
    return Handle() ? Item(ListView_GetNextItem(Handle(), -1, LVNI_SELECTED)) : nullptr;
}

int TListView::SelCount() const
{
    return Handle() ? static_cast<int>(ListView_GetSelectedCount(Handle())) : 0;
}

void TListView::SelectAll()
{
    // Index -1 addresses all rows in one call.
    if (Handle())
        ListView_SetItemState(Handle(), -1, LVIS_SELECTED, LVIS_SELECTED);
}

TListItem *TListView::GetItemAt(int x, int y) const
{
    if (!Handle())
        return nullptr;
    LVHITTESTINFO hit = {};
    hit.pt = POINT{x, y};
    int i = ListView_HitTest(Handle(), &hit);
    return i >= 0 && (hit.flags & LVHT_ONITEM) ? Item(i) : nullptr;
}

RECT TListView::ItemRect(TListItem *item) const
{
    RECT r = {0, 0, 0, 0};
    int i = FindIndex(item);
    if (i < 0 || !ListView_GetItemRect(Handle(), i, &r, LVIR_BOUNDS))
        r = RECT{0, 0, 0, 0};
    return r;
}

void TListView::MakeVisible(TListItem *item)
{
    int i = FindIndex(item);
    if (i >= 0)
        ListView_EnsureVisible(Handle(), i, FALSE);
}

int CALLBACK TListView::SortProc(LPARAM a, LPARAM b, LPARAM self)
{
    auto *list = reinterpret_cast<TListView *>(self);
    int c = 0;
    try {
        // The sort hands over the rows' lParam values, which are the TListItem pointers
        // themselves.
        if (list->OnCompare)
            list->OnCompare(list, reinterpret_cast<TListItem *>(a), reinterpret_cast<TListItem *>(b), c);
    } catch (...) {
        HandleCallbackException();
    }
    return c;
}

void TListView::AlphaSort()
{
    // The rows are moved and not recreated, so TListItem pointers stay valid while their indexes
    // change.
    if (Handle() && OnCompare)
        ListView_SortItems(Handle(), &TListView::SortProc, reinterpret_cast<LPARAM>(this));
}

void TListView::BeginUpdate()
{
    if (updating_++ == 0 && Handle())
        SendMessageW(Handle(), WM_SETREDRAW, FALSE, 0);
}

void TListView::EndUpdate()
{
    if (updating_ > 0 && --updating_ == 0 && Handle()) {
        SendMessageW(Handle(), WM_SETREDRAW, TRUE, 0);
        ::InvalidateRect(Handle(), nullptr, TRUE);
    }
}

LRESULT TListView::CustomDraw(NMLVCUSTOMDRAW *cd)
{
    auto *item = reinterpret_cast<TListItem *>(cd->nmcd.lItemlParam);
    return ItemColours(cd->nmcd, cd->clrText, cd->clrTextBk, Font().Color(), OnCustomDrawItem != nullptr,
                       [&](TColor &font, TColor &brush, bool &defaultDraw) {
                           if (item)
                               OnCustomDrawItem(this, item, cd->nmcd.uItemState, font, brush, defaultDraw);
                       });
}

bool TListView::NotifyMessage(NMHDR *header, LRESULT *result)
{
    switch (header->code) {
    case NM_CUSTOMDRAW: *result = CustomDraw(reinterpret_cast<NMLVCUSTOMDRAW *>(header)); return true;
    case LVN_GETDISPINFOW: {
        auto *di = reinterpret_cast<NMLVDISPINFOW *>(header);
        auto *item = reinterpret_cast<TListItem *>(di->item.lParam);
        // When the notification carries no pointer, the row number leads to the item.
        if (!item)
            item = Item(di->item.iItem);
        if (!item)
            return false;
        if (di->item.mask & LVIF_TEXT) {
            const std::wstring *text = nullptr;
            if (di->item.iSubItem == 0)
                text = &item->caption_;
            else if (static_cast<size_t>(di->item.iSubItem) <= item->subItems_.size())
                text = &item->subItems_[static_cast<size_t>(di->item.iSubItem - 1)];
            if (di->item.pszText && di->item.cchTextMax > 0) {
                size_t n = text ? text->size() : 0;
                // The buffer's last place is kept for the terminating zero: with room for 10, a
                // text of 15 characters is cut to 9.
                if (n >= static_cast<size_t>(di->item.cchTextMax))
                    n = static_cast<size_t>(di->item.cchTextMax) - 1;
                if (n)
                    wmemcpy(di->item.pszText, text->data(), n);
                di->item.pszText[n] = 0;
            }
        }
        if (di->item.mask & LVIF_IMAGE) {
            // -1 means not decided yet. The handler stores its choice in the item, so it is asked
            // once per row unless it leaves -1.
            if (item->imageIndex_ == -1 && OnGetImageIndex)
                OnGetImageIndex(this, item);
            di->item.iImage = item->imageIndex_;
        }
        *result = 0;
        return true;
    }
    case LVN_DELETEITEM: {
        auto *nm = reinterpret_cast<NMLISTVIEW *>(header);
        // Single deletion and Clear both end here, which makes this the normal place where a row's
        // object is freed.
        ItemDeleted(reinterpret_cast<TListItem *>(nm->lParam));
        *result = 0;
        return true;
    }
    case LVN_DELETEALLITEMS:
        *result = FALSE;  // one LVN_DELETEITEM per row
        return true;
    case LVN_ITEMCHANGED: {
        auto *nm = reinterpret_cast<NMLISTVIEW *>(header);
        // Comparing old and new state picks out changes of the selection; a mere focus move is
        // passed over. The handler is called for deselected rows as well and has to ask Selected()
        // which case it is.
        if ((nm->uChanged & LVIF_STATE) && ((nm->uNewState ^ nm->uOldState) & LVIS_SELECTED) &&
            OnSelectItem && nm->iItem >= 0)
            OnSelectItem(this, reinterpret_cast<TListItem *>(nm->lParam));
        *result = 0;
        return true;
    }
    case NM_DBLCLK:
        if (OnDblClick)
            OnDblClick(this);
        *result = 0;
        return true;
    case LVN_BEGINDRAG:
        if (DragMode == TDragMode::dmAutomatic)
            BeginDrag(this, true);
        *result = 0;
        return true;
    default: return false;
    }
}

LRESULT TListView::WndProc(UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_CONTEXTMENU:
        if (ContextPopup(this, OnContextPopup, lp))
            return 0;
        break;
    case WM_CHAR:
        if (OnKeyPress) {
            auto key = static_cast<wchar_t>(wp);
            // The handler may replace the character or set it to 0. Zero swallows the key, so the
            // list's own search by typing doesn't see it.
            OnKeyPress(this, key);
            if (!key)
                return 0;
            wp = key;
        }
        break;
    case WM_NOTIFY: {
        // The header's size changes: the column limits hold.
        auto *hdr = reinterpret_cast<NMHDR *>(lp);
        // The header is a child of the list, so its notifications arrive here as messages and not
        // in NotifyMessage.
        if (hdr && (hdr->code == HDN_ITEMCHANGINGW || hdr->code == HDN_ITEMCHANGINGA)) {
            auto *nm = reinterpret_cast<NMHEADERW *>(lp);
            if (nm->pitem && (nm->pitem->mask & HDI_WIDTH) && nm->iItem >= 0 && nm->iItem < ColumnCount()) {
                const TListColumn &c = columns_[static_cast<size_t>(nm->iItem)];
                // TRUE refuses the change: with a minimum of 50, dragging to 40 leaves the column
                // at its last permitted width.
                if ((c.MinWidth > 0 && nm->pitem->cxy < c.MinWidth) ||
                    (c.MaxWidth > 0 && nm->pitem->cxy > c.MaxWidth))
                    return TRUE;
            }
        }
        break;
    }
    // When the parent's destruction takes the window first, the objects are released here while
    // the rows can still be read.
    case WM_DESTROY: ForgetAll(); break;
    default: break;
    }
    return TWinControl::WndProc(msg, wp, lp);
}
