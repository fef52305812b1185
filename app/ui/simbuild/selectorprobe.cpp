// The selector page through the test channel: its tree and list items in the dump (text,
// colour as drawn, expand button, selection, drop highlight, Size column), the Remove Copy
// menu, and commands that act on items as the user does: drags through the drag manager
// (whole, or step by step to look in between), expand and collapse, selections, keys, double
// clicks and the context menu.
#include <windows.h>
#include <commctrl.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/engine/tree/filetree.h"
#include "app/ui/pages/selectorpage.h"
#include "app/ui/views/diskbrowser.h"
#include "app/ui/views/folderlistview.h"
#include "classlib/classlib.h"
#include "classlib/testchannel/testchannel.h"

namespace {

using Args = std::vector<std::string>;

// Converts in two passes: the first call only measures, the second fills the buffer. The explicit
// length leaves the terminator out, so size() is the true text length. For an empty argument
// MultiByteToWideChar returns 0 and the result is an empty string.
std::wstring Wide(const std::string &s)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// Writes left, top, width and height, not the right and bottom edges: a RECT of 10,20,110,50
// becomes "10,20,100,30".
std::string Rect(const RECT &r)
{
    std::ostringstream o;
    o << r.left << "," << r.top << "," << r.right - r.left << "," << r.bottom - r.top;
    return o.str();
}

// Searches the owned components depth first and tests each one before going into what it owns. The
// root's own name is not tested. With duplicate names the first in this order wins.
TComponent *FindIn(TComponent *root, const std::wstring &name)
{
    for (int i = 0; i < root->ComponentCount(); ++i) {
        TComponent *c = root->Component(i);
        if (c->Name() == name)
            return c;
        if (TComponent *found = FindIn(c, name))
            return found;
    }
    return nullptr;
}

// Null has three causes: no Application yet, no component of that name, or the first component of
// that name is not a T. The search does not go on to a later one of the right type.
template <class T>
T *Find(const std::string &name)
{
    return Application ? dynamic_cast<T *>(FindIn(Application, Wide(name))) : nullptr;
}

// An item text without the blanks around it (the form paths are written in).
std::wstring Trimmed(const std::wstring &s)
{
    // A text of blanks alone finds no first character and gives an empty string; otherwise b is
    // valid too. Only spaces are cut, not tabs.
    size_t a = s.find_first_not_of(L' '), b = s.find_last_not_of(L' ');
    return a == std::wstring::npos ? std::wstring() : s.substr(a, b - a + 1);
}

// A tree item by its path of trimmed texts ("(V:)/Docs/Sub"); null when not shown.
TTreeNode *TreeItem(TTreeView *tree, const std::string &path)
{
    // Walks one level per path part: "(V:)/Docs/Sub" looks for "(V:)" among the top items (null
    // parent), then "Docs" below it, then "Sub". An empty path returns null, and a slash at the
    // end changes nothing. Nothing is expanded on the way, so an item the tree has not yet been
    // given is not found.
    std::wstring rest = Wide(path);
    TTreeNode *parent = nullptr, *found = nullptr;
    while (!rest.empty()) {
        size_t slash = rest.find(L'/');
        std::wstring part = rest.substr(0, slash);
        rest = slash == std::wstring::npos ? L"" : rest.substr(slash + 1);
        // Reset for each level, so that a part without a match is not mistaken for the item found
        // one level above.
        found = nullptr;
        for (TTreeNode *n = tree->FirstChild(parent); n; n = tree->NextSibling(n))
            if (Trimmed(tree->NodeText(n)) == part) {
                found = n;
                break;
            }
        if (!found)
            return nullptr;
        parent = found;
    }
    return found;
}

// The caption must match exactly, blanks and case included; the tree lookup trims, this one does
// not. Of equal captions the first row is taken.
TListItem *ListItem(TListView *list, const std::wstring &caption)
{
    for (int i = 0; i < list->Count(); ++i)
        if (list->Item(i)->Caption() == caption)
            return list->Item(i);
    return nullptr;
}

// Selects the named items of a view (a tree path, or list captions separated by commas).
bool SelectItems(TControl *view, const std::string &items, POINT *at)
{
    // In a tree the whole text is one path, so a comma in it is part of a name and not a
    // separator.
    if (auto *tree = dynamic_cast<TTreeView *>(view)) {
        TTreeNode *n = TreeItem(tree, items);
        if (!n)
            return false;
        tree->Select(n);
        RECT r = tree->NodeRect(n);
        *at = tree->ClientToScreen(POINT{r.left + 4, (r.top + r.bottom) / 2});
        return true;
    }
    auto *list = dynamic_cast<TListView *>(view);
    if (!list)
        return false;
    // Clears the earlier selection, so that on success only the named rows are selected and a drag
    // begun next does not take others along.
    for (int i = 0; i < list->Count(); ++i)
        list->Item(i)->SetSelected(false);
    std::stringstream in(items);
    std::string caption;
    bool any = false;
    // Each named row overwrites the point, so "a,b,c" leaves it on c. A missing caption ends the
    // loop with false while the rows before it stay selected. A caption that itself holds a comma
    // cannot be named.
    while (std::getline(in, caption, ',')) {
        TListItem *item = ListItem(list, Wide(caption));
        if (!item)
            return false;
        item->SetSelected(true);
        RECT r = list->ItemRect(item);
        *at = list->ClientToScreen(POINT{r.left + 8, (r.top + r.bottom) / 2});
        any = true;
    }
    // False for an empty item text, where no point was stored either; callers may use the point
    // only after true.
    return any;
}

// The screen point of a drag's end: a tree item, a list's middle, the trash, or "nowhere"
// (beside the main form).
bool TargetPoint(const Args &args, size_t i, POINT *p)
{
    // The index i is where the target's name stands in args; an item path, if given, stands right
    // behind it.
    if (args.size() <= i)
        return false;
    if (args[i] == "nowhere") {
        // The point lies 40 pixels beyond the form's width and half way down its height, so the
        // form itself is not under the mouse.
        TForm *form = Application ? Application->MainForm() : nullptr;
        if (!form)
            return false;
        *p = form->ClientToScreen(POINT{form->Width() + 40, form->Height() / 2});
        return true;
    }
    auto *c = Find<TControl>(args[i]);
    if (!c)
        return false;
    // A tree named without an item falls through to the middle of the control, like any other
    // control.
    if (auto *tree = dynamic_cast<TTreeView *>(c); tree && args.size() > i + 1) {
        TTreeNode *n = TreeItem(tree, args[i + 1]);
        if (!n)
            return false;
        RECT r = tree->NodeRect(n);
        *p = tree->ClientToScreen(POINT{r.left + 4, (r.top + r.bottom) / 2});
        return true;
    }
    *p = c->ClientToScreen(POINT{c->Width() / 2, c->Height() / 2});
    return true;
}

// dragstart FROM ITEMS: selects and starts a drag from the view (as its begin-drag does).
std::string DragStart(const Args &args)
{
    // The point is left unset here because SelectItems fills it whenever it returns true, and the
    // early return covers the other case.
    auto *from = args.size() >= 2 ? Find<TControl>(args[0]) : nullptr;
    POINT at;
    if (!from || !SelectItems(from, args[1], &at))
        return "error dragstart FROM ITEMS";
    // BeginDrag is given no point, so the cursor is first put on the item, the last one named in a
    // list, where a user's mouse would be.
    SetCursorPos(at.x, at.y);
    BeginDrag(from, true);
    // The answer is read back from the drag manager rather than assumed from the call.
    return Dragging() ? "ok" : "error no drag";
}

// dragmove TO [ITEM] | nowhere: the mouse moves there during the drag.
std::string DragMove(const Args &args)
{
    POINT p;
    if (!Dragging() || !TargetPoint(args, 0, &p))
        return "error dragmove TO [ITEM]";
    // The real cursor moves along with the drag manager's point because DragDrop later takes its
    // place from GetCursorPos. Without this, the drop would land where the cursor was left before.
    SetCursorPos(p.x, p.y);
    DragMoveTo(p);
    // Target and acceptance are asked after the move, so they describe the new point; a point over
    // no target answers "none".
    TControl *t = DragTarget();
    return std::string("ok target=") + (t ? TestEscape(t->Name()) : "none") +
           " accept=" + (DragAccepted() ? "1" : "0");
}

// Drops at the cursor, which is where the last dragmove put it, or still on the dragged item if
// there was none. The answer does not tell whether the target took the drop; the accept value of
// dragmove does.
std::string DragDrop(const Args &)
{
    if (!Dragging())
        return "error no drag";
    POINT p;
    GetCursorPos(&p);
    DragDropAt(p);
    return "ok dropped";
}

// Ends a drag left open by dragstart, so that a later command does not run in the middle of it.
std::string DragCancel(const Args &)
{
    if (!Dragging())
        return "error no drag";
    CancelDrag();
    return "ok cancelled";
}

// dragitem FROM ITEMS TO [ITEM] | nowhere: a whole drag through the drag manager.
std::string DragItem(const Args &args)
{
    std::string r = DragStart(args);
    if (r != "ok")
        return r;
    // Skipping two arguments is within range because DragStart answers "ok" only when it got at
    // least two.
    Args rest(args.begin() + 2, args.end());
    r = DragMove(rest);
    if (r.rfind("ok", 0) != 0) {
        // A target that cannot be found must not leave the drag running for the next command.
        CancelDrag();
        return r;
    }
    DragDrop({});
    // Cuts the leading "ok " from the move's answer: "ok target=none accept=0" becomes "ok
    // dragitem target=none accept=0".
    return "ok dragitem " + r.substr(3);
}

// One lookup shared by three commands: 0 expands, 1 collapses and any other value selects. The
// Registrar's lambdas pass the number.
std::string TreeCommand(const Args &args, int what)
{
    auto *tree = args.size() >= 2 ? Find<TTreeView>(args[0]) : nullptr;
    TTreeNode *n = tree ? TreeItem(tree, args[1]) : nullptr;
    if (!n)
        return "error no item";
    if (what == 0)
        tree->Expand(n);
    else if (what == 1)
        tree->Collapse(n);
    else
        tree->Select(n);
    return "ok";
}

// listselect LIST a,b,c | "*" (Ctrl+A is a key)
std::string ListSelect(const Args &args)
{
    auto *list = args.size() >= 2 ? Find<TListView>(args[0]) : nullptr;
    // Filled by SelectItems but not needed here, since only the selection matters.
    POINT at;
    return list && SelectItems(list, args[1], &at) ? "ok" : "error no item";
}

// keychar NAME CODE: the character reaches the view's window as typed.
std::string KeyChar(const Args &args)
{
    auto *c = args.size() >= 2 ? Find<TWinControl>(args[0]) : nullptr;
    if (!c || !c->Handle())
        return "error no window";
    // The focus goes to the view first, as it would be for a typing user. The code is a decimal
    // character number, for example 1 for Ctrl+A, and the message is sent rather than posted, so
    // its handler has finished when "ok" is answered.
    SetFocus(c->Handle());
    SendMessageW(c->Handle(), WM_CHAR, static_cast<WPARAM>(std::stoi(args[1])), 1);
    return "ok";
}

// dblclick LIST ITEM: a double click on the row.
std::string DblClick(const Args &args)
{
    auto *list = args.size() >= 2 ? Find<TListView>(args[0]) : nullptr;
    TListItem *item = list ? ListItem(list, Wide(args[1])) : nullptr;
    if (!item)
        return "error no item";
    RECT r = list->ItemRect(item);
    // Mouse messages carry client coordinates, so the row's rectangle is used without conversion
    // and the real cursor stays where it is.
    LPARAM at = MAKELPARAM(r.left + 8, (r.top + r.bottom) / 2);
    HWND h = list->Handle();
    // The four messages follow the order in which Windows reports a double click: the second press
    // arrives as WM_LBUTTONDBLCLK in place of a second WM_LBUTTONDOWN.
    SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(h, WM_LBUTTONUP, 0, at);
    SendMessageW(h, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    SendMessageW(h, WM_LBUTTONUP, 0, at);
    return "ok";
}

// popup VIEW: the context menu key on the view (the menu stays open until menuchoose).
std::string Popup(const Args &args)
{
    auto *c = args.size() >= 1 ? Find<TWinControl>(args[0]) : nullptr;
    if (!c || !c->Handle())
        return "error no window";
    // Unlike the mouse messages, WM_CONTEXTMENU carries screen coordinates, hence the conversion.
    POINT p = c->ClientToScreen(POINT{20, 10});
    // The send returns only after the view's handler does, so the answer comes once the menu is
    // gone.
    SendMessageW(c->Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(c->Handle()), MAKELPARAM(p.x, p.y));
    return "ok popup closed";
}

// menuchoose CAPTION | -: picks an item of the open menu (or closes it without one).
std::string MenuChoose(const Args &args)
{
    TPopupMenu *menu = TPopupMenu::Showing();
    if (!menu)
        return "error no menu";
    if (args.empty() || args[0] == "-") {
        menu->CloseWithoutChoice();
        return "ok closed";
    }
    // A caption with blanks arrives as several arguments and is joined again with single blanks:
    // "Remove" and "Copy" give "Remove Copy".
    std::wstring caption = Wide(args[0]);
    for (size_t i = 1; i < args.size(); ++i)
        caption += L" " + Wide(args[i]);
    // Hidden items are passed over, so a test can choose only what a user would see.
    for (int i = 0; i < menu->Count(); ++i)
        if (menu->Item(i)->Caption == caption && menu->Item(i)->Visible) {
            menu->ChooseAndClose(menu->Item(i));
            return "ok chosen";
        }
    return "error no visible item";
}

// Called with a null parent for the top level, then for each item's children with the path so far.
// The paths are built from trimmed texts joined by "/", the form TreeItem reads. Children are
// listed below collapsed items too, where expanded=0 on the parent tells that they are not on
// screen.
void DescribeTreeItems(TTreeView *tree, TTreeNode *parent, const std::string &prefix, std::string &lines)
{
    for (TTreeNode *n = tree->FirstChild(parent); n; n = tree->NextSibling(n)) {
        std::string path = prefix + TestEscape(Trimmed(tree->NodeText(n)));
        // An item may carry no file node; colour, planned and files are then all 0.
        auto *node = static_cast<FileNode *>(tree->NodeData(n));
        lines += "item\tof=" + TestEscape(tree->Name()) + "\tpath=" + path +
                 "\ttext=" + TestEscape(tree->NodeText(n)) +
                 "\tcolour=" + TestColor(node ? NodeTextColour(node) : 0) +
                 "\tbutton=" + (tree->HasChildren(n) ? "1" : "0") +
                 "\texpanded=" + (tree->Expanded(n) ? "1" : "0") +
                 "\tselected=" + (tree->Selected() == n ? "1" : "0") +
                 "\tdrop=" + (tree->DropTarget() == n ? "1" : "0") +
                 "\timage=" + std::to_string(tree->ImageIndex(n)) +
                 "\tplanned=" + (node && IsInPlan(node) ? "1" : "0") +
                 "\tfiles=" + std::to_string(node ? node->plannedFiles : 0) +
                 "\trect=" + Rect(tree->NodeRect(n)) + "\n";
        DescribeTreeItems(tree, n, path + "/", lines);
    }
}

// Adds to the description of one component: fields go on its own line, lines gets a row per item.
// The casts are tried in turn and a component of none of these types adds nothing.
void Describe(TComponent *c, std::string &fields, std::string &lines)
{
    if (auto *tree = dynamic_cast<TTreeView *>(c)) {
        fields += "\titems=" + std::to_string(tree->Count());
        DescribeTreeItems(tree, nullptr, "", lines);
    } else if (auto *list = dynamic_cast<TListView *>(c)) {
        fields += "\titems=" + std::to_string(list->Count());
        if (auto *folderList = dynamic_cast<TclFolderListView *>(list))
            fields += "\tfolder=" + (folderList->Folder && folderList->Folder->name
                                         ? TestEscape(folderList->Folder->name)
                                         : std::string());
        for (int i = 0; i < list->ColumnCount(); ++i)
            fields += "\tcolumn" + std::to_string(i) + "=" + TestEscape(list->Column(i).Caption) + "," +
                      std::to_string(list->ColumnWidth(i));
        // Only a folder list's items carry file nodes (the copy event list's carry none).
        const bool ofNodes = dynamic_cast<TclFolderListView *>(list) != nullptr;
        for (int i = 0; i < list->Count(); ++i) {
            TListItem *item = list->Item(i);
            auto *node = ofNodes ? static_cast<FileNode *>(item->Data) : nullptr;
            lines += "item\tof=" + TestEscape(list->Name()) + "\tindex=" + std::to_string(i) +
                     "\ttext=" + TestEscape(item->Caption()) +
                     "\tsize=" + TestEscape(item->SubItems().empty() ? std::wstring() : item->SubItems()[0]) +
                     "\tcolour=" + TestColor(node ? NodeTextColour(node) : 0) +
                     "\tselected=" + (item->Selected() ? "1" : "0") +
                     "\timage=" + std::to_string(item->ImageIndex()) +
                     "\tplanned=" + (node && IsInPlan(node) ? "1" : "0") +
                     "\trect=" + Rect(list->ItemRect(item)) + "\n";
        }
    } else if (auto *menu = dynamic_cast<TPopupMenu *>(c)) {
        fields += std::string("\tshowing=") + (TPopupMenu::Showing() == menu ? "1" : "0") +
                  "\tpopups=" + std::to_string(menu->PopupCount());
    } else if (auto *item = dynamic_cast<TMenuItem *>(c)) {
        fields += "\tcaption=" + TestEscape(item->Caption) + "\tvisible=" + (item->Visible ? "1" : "0");
    }
}

// The static object below runs this constructor before main, so no other code has to call it, and
// the registration functions must already work at that time.
struct Registrar {
    Registrar()
    {
        RegisterTestCommand("dragitem", DragItem, true);
        RegisterTestCommand("dragstart", DragStart, true);
        RegisterTestCommand("dragmove", DragMove, true);
        RegisterTestCommand("dragdrop", DragDrop, true);
        RegisterTestCommand("dragcancel", DragCancel, true);
        RegisterTestCommand(
            "expand", [](const Args &a) { return TreeCommand(a, 0); }, true);
        RegisterTestCommand(
            "collapse", [](const Args &a) { return TreeCommand(a, 1); }, true);
        RegisterTestCommand(
            "treeselect", [](const Args &a) { return TreeCommand(a, 2); }, true);
        RegisterTestCommand("listselect", ListSelect, true);
        RegisterTestCommand("keychar", KeyChar, true);
        RegisterTestCommand("dblclick", DblClick, true);
        RegisterTestCommand("popup", Popup, true);
        // Has to get through while popup is still waiting on its open menu, and differs from the
        // other commands here in its last argument.
        RegisterTestCommand("menuchoose", MenuChoose, false);
        RegisterTestDescriber(Describe);
    }
} TheRegistrar;

}  // namespace
