// Tree and list views, panel, splitter, pop-up menu and the drag manager under Wine: items
// and their deletion reports, sorted insertion, lazy images, custom-draw colours on screen,
// column limits, splitter limits, drags that drop, miss or are cancelled, a chosen menu item.
#include <algorithm>
#include <string>
#include "classlib/tests/windowtest.h"

using namespace windowtest;

namespace {

// The colour count of a screen rectangle (what the user sees of a system control).
int ScreenCount(HWND hwnd, const RECT &client, TColor color)
{
    // The rectangle is in client coordinates and leaves out its right and bottom edges. GetPixel
    // returns CLR_INVALID for a clipped pixel, and the mask turns that into 0xFFFFFF, so a count
    // means something for colours other than white.
    HDC dc = GetDC(hwnd);
    int n = 0;
    for (int y = client.top; y < client.bottom; ++y)
        for (int x = client.left; x < client.right; ++x)
            n += (GetPixel(dc, x, y) & 0xFFFFFF) == color;
    ReleaseDC(hwnd, dc);
    return n;
}

// Both pointers must be zero-terminated wide strings. Case is ignored, so "Alpha" sorts before
// "bravo" and the sign of the result gives the order.
int CompareText(const void *a, const void *b)
{
    return _wcsicmp(static_cast<const wchar_t *>(a), static_cast<const wchar_t *>(b));
}

class ViewsTest : public AppTest {
protected:
    // The base runs first because app is used right after it. The form is shown last, with the
    // panel already in place, since several tests read pixels from the screen.
    void SetUp() override
    {
        AppTest::SetUp();
        form = new TForm(app);
        form->SetBounds(40, 40, 600, 400);
        panel = new TPanel(form);
        panel->SetBorderStyle(TBorderStyle::bsSingle);
        panel->SetBounds(10, 10, 560, 360);
        panel->SetColor(clWhite);
        panel->SetParent(form);
        form->Show();
    }
    TForm *form = nullptr;
    TPanel *panel = nullptr;
};

TEST_F(ViewsTest, PanelHasAFrameAndCreatesTheWindowsOfItsChildren)
{
    // The single border takes one pixel on each side: 560 - 2 = 558.
    EXPECT_EQ(panel->ClientWidth(), 558);
    auto *tree = new TTreeView(form);
    tree->SetParent(panel);
    ASSERT_TRUE(tree->Handle());
    EXPECT_EQ(GetParent(tree->Handle()), panel->Handle());
    // A panel whose window comes later makes its children's windows with its own.
    auto *late = new TPanel(form);
    auto *list = new TListView(form);
    list->SetParent(late);
    // late has no parent yet and so no window, which leaves list nothing to be a child of. Asking
    // for its handle here must give null and not force a window into being.
    EXPECT_FALSE(list->Handle());
    late->SetParent(form);
    ASSERT_TRUE(late->Handle());
    EXPECT_TRUE(list->Handle());
}

TEST_F(ViewsTest, TreeSortsInsertsKeepsExpandButtonsAndReportsEveryDeletion)
{
    auto *tree = new TTreeView(form);
    tree->SetParent(panel);
    tree->SetBounds(0, 0, 200, 300);
    tree->SortType = TSortType::stText;
    // The comparison receives the data pointers of two nodes, not the nodes. The data is therefore
    // passed to AddChild together with the text, so that it is there when the new node is sorted
    // in.
    tree->OnCompare = [](TObject *, void *a, void *b, int &c) { c = CompareText(a, b); };
    std::vector<std::wstring> deleted;
    // The handler reads the node's data, so a deletion has to be reported while the node can still
    // be queried. It also runs during "delete tree" below, so the vector it captures must outlive
    // the control.
    tree->OnDeletion = [&](TObject *, TTreeNode *n) {
        deleted.push_back(static_cast<const wchar_t *>(tree->NodeData(n)));
    };
    static const wchar_t *names[] = {L"delta", L"Alpha", L"charlie", L"bravo"};
    // The data is the string literal itself. Literals live as long as the program, so the stored
    // pointers stay valid until the last deletion report.
    TTreeNode *root = tree->AddChild(nullptr, L"root", const_cast<wchar_t *>(L"root"));
    for (const wchar_t *n : names)
        ASSERT_TRUE(tree->AddChild(root, n, const_cast<wchar_t *>(n)));
    std::vector<std::wstring> order;
    // The names went in as delta, Alpha, charlie, bravo. Walking the siblings shows the order the
    // tree holds, without a separate sort call.
    for (TTreeNode *c = tree->FirstChild(root); c; c = tree->NextSibling(c))
        order.push_back(tree->NodeText(c));
    EXPECT_EQ(order, (std::vector<std::wstring>{L"Alpha", L"bravo", L"charlie", L"delta"}));

    // The expand button follows the flag, with or without child items.
    TTreeNode *leaf = tree->FirstChild(root);
    EXPECT_FALSE(tree->HasChildren(leaf));
    tree->SetHasChildren(leaf, true);
    EXPECT_TRUE(tree->HasChildren(leaf));

    // Expanding asks OnExpanding, which may refuse; collapse reports OnCollapsed.
    bool allow = false;
    // asked counts requests, not successes: the refused expand makes 1, the allowed one 2, and the
    // one after the collapse 3. collapsed goes up only when an open node closes.
    int asked = 0, collapsed = 0;
    tree->OnExpanding = [&](TObject *, TTreeNode *, bool &a) {
        ++asked;
        a = allow;
    };
    tree->OnCollapsed = [&](TObject *, TTreeNode *) { ++collapsed; };
    tree->Expand(root);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(tree->Expanded(root));
    allow = true;
    tree->Expand(root);
    EXPECT_TRUE(tree->Expanded(root));
    tree->Collapse(root);
    EXPECT_FALSE(tree->Expanded(root));
    EXPECT_EQ(collapsed, 1);
    tree->Expand(root);  // asked again after a collapse
    EXPECT_EQ(asked, 3);

    // The four names are reported and the root stays. After x is added and the log cleared, two
    // nodes are left, the root and x, which is the count expected from deleting the tree.
    tree->DeleteChildren(root);
    EXPECT_EQ(deleted.size(), 4u);
    tree->AddChild(root, L"x", const_cast<wchar_t *>(L"x"));
    deleted.clear();
    delete tree;  // the control empties itself while bound
    EXPECT_EQ(deleted.size(), 2u);
}

TEST_F(ViewsTest, TreeTextColoursComeFromCustomDraw)
{
    auto *tree = new TTreeView(form);
    tree->SetParent(panel);
    tree->SetBounds(0, 0, 200, 200);
    tree->Font().SetHeight(-16);
    // These values are compared directly with what GetPixel returns, so they are in COLORREF
    // order, with red in the lowest byte.
    const TColor planned = 0x669934, selection = 0xC56A31;
    // The test never gives the tree the focus, and the selected row must still be drawn as
    // selected for its brush colour to be found on screen.
    tree->HideSelection = false;
    tree->ApplyStyle();
    TTreeNode *a = tree->AddChild(nullptr, L"WWWWWWWW", nullptr);
    // The 1 is only a non-null mark for the draw handler and is never dereferenced.
    TTreeNode *b = tree->AddChild(nullptr, L"MMMMMMMM", reinterpret_cast<void *>(1));
    tree->OnCustomDrawItem = [&](TObject *, TTreeNode *n, UINT state, TColor &font, TColor &brush, bool &) {
        // Node b carries data and gets the planned text colour; node a has none and gets black.
        // Only the selected node's brush is changed, so each row can be told from the other by one
        // colour.
        font = tree->NodeData(n) ? planned : clBlack;
        if (state & CDIS_SELECTED)
            brush = selection;
    };
    tree->Select(a);
    // The rows may have been painted before the handler was set, so the whole control is
    // invalidated and drawn again at once.
    InvalidateRect(tree->Handle(), nullptr, TRUE);
    UpdateWindow(tree->Handle());
    Pump(app, 50);
    // The exact number of text pixels depends on the font and its smoothing, so a lower bound is
    // used. The zero for row a shows that a colour set for one row does not leak into the other.
    EXPECT_GT(ScreenCount(tree->Handle(), tree->NodeRect(b), planned), 10);
    EXPECT_GT(ScreenCount(tree->Handle(), tree->NodeRect(a), selection), 10);
    EXPECT_EQ(ScreenCount(tree->Handle(), tree->NodeRect(a), planned), 0);
}

TEST_F(ViewsTest, ListColumnsRowsSortingLazyImagesAndDeletions)
{
    auto *list = new TListView(form);
    list->SetParent(panel);
    list->SetBounds(0, 0, 400, 300);
    list->MultiSelect = true;
    list->RowSelect = true;
    list->ApplyStyle();
    TListColumn name;
    name.Caption = L"Name";
    name.Width = 100;
    name.AutoSize = true;
    TListColumn size;
    size.Caption = L"Size";
    // Equal lower and upper limits pin the column at 100, which is why the later request for 250
    // still reads back as 100.
    size.Width = size.MinWidth = size.MaxWidth = 100;
    ASSERT_EQ(list->AddColumn(name), 0);
    ASSERT_EQ(list->AddColumn(size), 1);
    // The auto-size column takes what the fixed one leaves.
    RECT client;
    GetClientRect(list->Handle(), &client);
    // With a client width of, say, 396, the first column would be 296 wide instead of the 100 it
    // was given.
    EXPECT_EQ(list->ColumnWidth(0), client.right - 100);
    list->SetColumnWidth(1, 250);
    EXPECT_EQ(list->ColumnWidth(1), 100);

    list->SortType = TSortType::stText;
    // Unlike the tree's comparison, this one gets the items themselves and reads their captions,
    // so the caption must be set by the time an item is placed.
    list->OnCompare = [](TObject *, TListItem *a, TListItem *b, int &c) {
        c = _wcsicmp(a->Caption().c_str(), b->Caption().c_str());
    };
    int imagesAsked = 0;
    // Storing an index in the item is what answers the request. From then on the row has its image
    // and is not asked about again.
    list->OnGetImageIndex = [&](TObject *, TListItem *item) {
        ++imagesAsked;
        item->SetImageIndex(3);
    };
    std::vector<std::wstring> deleted;
    // The caption is read inside the report, so the item must still hold its text at that moment.
    list->OnDeletion = [&](TObject *, TListItem *item) { deleted.push_back(item->Caption()); };
    for (const wchar_t *n : {L"pear", L"Apple", L"fig", L"banana"}) {
        TListItem *item = list->AddItem(n);
        ASSERT_TRUE(item);
        // Sub-item 0 is the text of the second column, because the caption fills the first.
        item->SetSubItem(0, std::wstring(n) + L" KB");
    }
    std::vector<std::wstring> order;
    for (int i = 0; i < list->Count(); ++i)
        order.push_back(list->Item(i)->Caption());
    EXPECT_EQ(order, (std::vector<std::wstring>{L"Apple", L"banana", L"fig", L"pear"}));
    // The text the window shows comes from the item.
    wchar_t text[64] = {};
    // Row 2 is "fig" after sorting, and column 1 of the native control is sub-item 0 of the item.
    ListView_GetItemText(list->Handle(), 2, 1, text, 64);
    EXPECT_STREQ(text, L"fig KB");
    // Images are asked for when a row is drawn, once per row.
    UpdateWindow(list->Handle());
    Pump(app, 50);
    // There are four rows and all of them fit into the list's height, so the first drawing asks
    // four times. The forced repaint after it must not raise the count.
    EXPECT_EQ(imagesAsked, 4);
    InvalidateRect(list->Handle(), nullptr, TRUE);
    UpdateWindow(list->Handle());
    EXPECT_EQ(imagesAsked, 4);

    // This relies on MultiSelect being set above. With several rows selected, Selected gives the
    // first of them.
    list->SelectAll();
    EXPECT_EQ(list->SelCount(), 4);
    EXPECT_EQ(list->Selected(), list->Item(0));
    // Index 1 is "banana". "fig" moves up into its place and must report the new index, which
    // leaves three items for the final deletion.
    list->DeleteItem(list->Item(1));
    EXPECT_EQ(deleted, std::vector<std::wstring>{L"banana"});
    EXPECT_EQ(list->Item(1)->Index(), 1);
    deleted.clear();
    delete list;
    EXPECT_EQ(deleted.size(), 3u);
}

TEST_F(ViewsTest, ListRowTextTakesTheCustomDrawColourAndKeysReachOnKeyPress)
{
    auto *list = new TListView(form);
    list->SetParent(panel);
    list->SetBounds(0, 0, 400, 200);
    list->Font().SetHeight(-16);
    TListColumn c;
    c.Width = 300;
    list->AddColumn(c);
    const TColor colour = 0xCC6634;
    // The first row is marked with non-null data and the second is not, so the handler colours the
    // text of one row only.
    list->AddItem(L"WWWWWWWW", reinterpret_cast<void *>(1));
    list->AddItem(L"MMMMMMMM");
    list->OnCustomDrawItem = [&](TObject *, TListItem *item, UINT, TColor &font, TColor &, bool &) {
        font = item->Data ? colour : clBlack;
    };
    InvalidateRect(list->Handle(), nullptr, TRUE);
    UpdateWindow(list->Handle());
    Pump(app, 50);
    EXPECT_GT(ScreenCount(list->Handle(), list->ItemRect(list->Item(0)), colour), 10);
    EXPECT_EQ(ScreenCount(list->Handle(), list->ItemRect(list->Item(1)), colour), 0);

    std::vector<wchar_t> keys;
    // The key arrives by reference, so it is recorded before it is set to 0.
    list->OnKeyPress = [&](TObject *, wchar_t &k) {
        keys.push_back(k);
        k = 0;
    };
    // These are the control characters for Ctrl+A and Enter. SendMessageW calls the window
    // procedure directly, so both are recorded on return and the list needs no focus.
    SendMessageW(list->Handle(), WM_CHAR, 1, 0);
    SendMessageW(list->Handle(), WM_CHAR, 13, 0);
    EXPECT_EQ(keys, (std::vector<wchar_t>{1, 13}));
}

TEST_F(ViewsTest, SplitterKeepsBothPanesAtTheirMinimum)
{
    auto *left = new TPanel(form);
    left->SetParent(panel);
    left->SetWidth(150);
    left->SetAlign(TAlign::alLeft);
    auto *split = new TSplitter(form);
    split->SetParent(panel);
    // Starting at 200, to the right of the pane that is 150 wide, the bar is laid out after that
    // pane and ends up against its edge at 150. The control it resizes follows from this position.
    split->SetLeft(200);
    auto *rest = new TPanel(form);
    rest->SetParent(panel);
    rest->SetAlign(TAlign::alClient);
    ASSERT_EQ(split->Left(), 150);
    EXPECT_EQ(split->ResizedControl(), left);
    // MoveTo returns the position really reached. 5 is raised to the minimum of 30. At the other
    // end the bar's 3 pixels and the right pane's 30 come off the client width: 558 - 3 - 30 =
    // 525.
    EXPECT_EQ(split->MoveTo(5), 30);
    EXPECT_EQ(split->MoveTo(10000), panel->ClientWidth() - 3 - 30);
    EXPECT_EQ(rest->Width(), 30);
    EXPECT_EQ(split->Left(), left->Width());
    // With the mouse: press on the bar and move left by 50.
    split->MoveTo(200);
    // The mouse messages go to the panel in its own coordinates. The press at 201 is one pixel
    // into the bar, and that offset is kept: the move of -50 takes the bar from 200 to 150, not to
    // 151. The right pane then starts at 150 + 3.
    Move(panel, 201, 50);
    Down(panel, 201, 50);
    Move(panel, 151, 50, MK_LBUTTON);
    Up(panel, 151, 50);
    EXPECT_EQ(left->Width(), 150);
    EXPECT_EQ(rest->Left(), 153);
}

// A tree source, a list, and a windowless drop box in the panel.
class DragTest : public ViewsTest {
protected:
    void SetUp() override
    {
        ViewsTest::SetUp();
        tree = new TTreeView(form);
        tree->SetParent(panel);
        tree->SetBounds(0, 0, 200, 300);
        tree->DragMode = TDragMode::dmAutomatic;
        node = tree->AddChild(nullptr, L"dragged", nullptr);
        list = new TListView(form);
        list->SetParent(panel);
        list->SetBounds(250, 0, 300, 300);
        box = new TShape(form);
        box->SetParent(panel);
        // The box covers exactly the list's rectangle. Since it has no window of its own, the
        // list's window hides it from the mouse until the list is disabled. It starts hidden so
        // that a test can choose when it takes part.
        box->SetBounds(250, 0, 300, 300);
        box->Hide();
        tree->OnStartDrag = [this](TObject *, TObject *&) { events.push_back("start"); };
        tree->OnEndDrag = [this](TObject *, TObject *target, int x, int y) {
            // The order of the checks matters: the known targets come first, then any other
            // control, and null last for a drag that ended without a drop.
            events.push_back(target == box    ? "end box"
                             : target == list ? "end list"
                             : target         ? "end other"
                                              : "end none");
            // The capture is read inside the handler, to show that the mouse is already free when
            // the end is reported.
            captureAtEnd = GetCapture();
        };
        // accept is set in every state, but only leaving is logged, so the number of moves over
        // the box does not change the expected events.
        box->OnDragOver = [this](TObject *, TObject *source, int, int, TDragState state, bool &accept) {
            accept = source == tree;
            if (state == TDragState::dsDragLeave)
                events.push_back("leave box");
        };
        list->OnDragOver = [this](TObject *, TObject *, int, int, TDragState, bool &accept) {
            accept = false;
        };
    }
    // The drag functions take screen positions, while the tests think in the coordinates of a
    // control.
    POINT Screen(TControl *c, int x, int y) { return c->ClientToScreen(POINT{x, y}); }
    TTreeView *tree = nullptr;
    TTreeNode *node = nullptr;
    TListView *list = nullptr;
    TShape *box = nullptr;
    std::vector<std::string> events;
    // The start value is not null, so a null found later proves that OnEndDrag ran.
    HWND captureAtEnd = reinterpret_cast<HWND>(1);
};

TEST_F(DragTest, DisabledWindowLetsTheWindowlessControlUnderItTakeTheDrop)
{
    // Enabled list: it is the target and refuses.
    EXPECT_EQ(FindDragTarget(Screen(list, 20, 20)), list);
    // A refusal gives the source a null target, and the call returns null as well. The list itself
    // is not named in the end report.
    EXPECT_EQ(DragAndDrop(tree, Screen(list, 20, 20)), nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"start", "end none"}));
    EXPECT_EQ(captureAtEnd, nullptr);
    // Disabled list with the box shown over it: the box accepts and takes the drop.
    events.clear();
    list->SetEnabled(false);
    box->Show();
    EXPECT_EQ(FindDragTarget(Screen(list, 20, 20)), box);
    EXPECT_EQ(DragAndDrop(tree, Screen(list, 20, 20)), box);
    // A drop also sends the target a leave, and it comes before the source hears of the end.
    EXPECT_EQ(events, (std::vector<std::string>{"start", "leave box", "end box"}));
    EXPECT_FALSE(Dragging());
}

TEST_F(DragTest, EscapeAndALostCaptureCancelWithANullTarget)
{
    list->SetEnabled(false);
    box->Show();
    // With true the drag starts at once; with false, as in the next test, it waits until the mouse
    // has moved far enough.
    BeginDrag(tree, true);
    ASSERT_TRUE(Dragging());
    DragMoveTo(Screen(list, 30, 30));
    EXPECT_TRUE(DragAccepted());
    // The key goes to the tree, the source of the drag. The box had accepted, yet the end is
    // reported with no target.
    SendMessageW(tree->Handle(), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_FALSE(Dragging());
    EXPECT_EQ(events, (std::vector<std::string>{"start", "leave box", "end none"}));
    events.clear();
    BeginDrag(tree, true);
    // Windows tells the window that loses the capture before ReleaseCapture returns, so the drag
    // is over on the next line. The mouse was never moved in this run, hence no "leave box".
    ReleaseCapture();
    EXPECT_FALSE(Dragging());
    EXPECT_EQ(events, (std::vector<std::string>{"start", "end none"}));
}

TEST_F(DragTest, MouseMessagesOfTheCapturingWindowRunTheDragWithAStartDistance)
{
    list->SetEnabled(false);
    box->Show();
    BeginDrag(tree, false);
    EXPECT_TRUE(events.empty());  // waits for the drag distance
    POINT at = Screen(list, 40, 40);
    POINT client = at;
    // Mouse messages carry client coordinates of the window that receives them. The point lies
    // beyond the tree's right edge, as it does for a window that has the mouse captured.
    ScreenToClient(tree->Handle(), &client);
    SendMessageW(tree->Handle(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(client.x, client.y));
    EXPECT_EQ(events, std::vector<std::string>{"start"});
    EXPECT_EQ(DragTarget(), box);
    SendMessageW(tree->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(client.x, client.y));
    EXPECT_EQ(events, (std::vector<std::string>{"start", "leave box", "end box"}));
}

TEST_F(DragTest, TreeHighlightsTheAcceptingNodeUnderTheCursor)
{
    auto *target = new TTreeView(form);
    target->SetParent(panel);
    target->SetBounds(250, 0, 300, 300);
    TTreeNode *folder = target->AddChild(nullptr, L"folder", nullptr);
    target->OnDragOver = [](TObject *, TObject *, int, int, TDragState, bool &accept) { accept = true; };
    RECT r = target->NodeRect(folder);
    BeginDrag(tree, true);
    // Two pixels inside the row's corner is enough to hit the node. The highlight depends on the
    // handler above accepting, and cancelling must take it away again.
    DragMoveTo(Screen(target, r.left + 2, r.top + 2));
    EXPECT_EQ(target->DropTarget(), folder);
    CancelDrag();
    EXPECT_EQ(target->DropTarget(), nullptr);
}

TEST_F(ViewsTest, PopupMenuShowsVisibleItemsAndRunsTheChosenOneAfterClosing)
{
    auto *menu = new TPopupMenu(form);
    TMenuItem *hidden = menu->AddItem();
    hidden->Caption = L"Hidden";
    hidden->Visible = false;
    TMenuItem *item = menu->AddItem();
    item->Caption = L"Remove Copy";
    // -1 stands for "never read", so a callback that did not get as far as the menu fails the
    // count check.
    int clicks = 0, shownItems = -1;
    bool stillShowing = true;
    item->OnClick = [&](TObject *) {
        ++clicks;
        // This is read during the click itself, to show that the menu has already closed when the
        // handler runs.
        stillShowing = TPopupMenu::Showing() != nullptr;
    };
    // SetTimer takes a plain function, and a local struct cannot reach the test's local variables,
    // so the callback gets its values through statics.
    static TPopupMenu *pending;
    static TMenuItem *choice;
    static int *countOut;
    pending = menu;
    choice = item;
    countOut = &shownItems;
    // Inside the menu's own loop: read what it shows, then choose.
    struct Chooser {
        static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD)
        {
            // The timer would repeat every 50 ms. Stopping it first makes this a single shot, even
            // if the menu turns out not to be up.
            KillTimer(nullptr, id);
            if (TPopupMenu::Showing() != pending)
                return;
            // #32768 is the system's window class for menus. The handle is read from the window,
            // so the count covers what is on screen and not what the menu object holds.
            HWND menuWindow = FindWindowW(L"#32768", nullptr);
            HMENU shown =
                menuWindow ? reinterpret_cast<HMENU>(SendMessageW(menuWindow, MN_GETHMENU, 0, 0)) : nullptr;
            *countOut = shown ? GetMenuItemCount(shown) : -1;
            pending->ChooseAndClose(choice);
        }
    };
    // Popup does not return until the menu has closed, so the timer has to be running before it.
    // With no window given, its ticks are delivered by whatever message loop the thread is in,
    // here the menu's own.
    SetTimer(nullptr, 0, 50, &Chooser::Tick);
    menu->Popup(100, 100);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(stillShowing);
    // Two items were added and one is invisible, so the menu on screen has one.
    EXPECT_EQ(shownItems, 1);
    EXPECT_EQ(TPopupMenu::Showing(), nullptr);
}

}  // namespace
