// The system's tree view and list view (comctl32) as layer controls: each control is the
// window's subclass, takes its own notifications back from the parent and raises them as
// typed events. Both draw item text in colours their OnCustomDrawItem chooses, start drags
// by themselves with DragMode automatic, and raise OnContextPopup for a right click or the
// menu key. Image lists set on them are shared (never destroyed by the control).
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <memory>
#include <string>
#include <vector>
#include "classlib/controls.h"

enum class TSortType : uint8_t { stNone, stText };
enum class TViewStyle : uint8_t { vsIcon, vsSmallIcon, vsList, vsReport };

// A right click or the menu key on a view: the mouse position in client coordinates (-1, -1
// for the keyboard); set handled to keep the system's own handling away.
using TContextPopupEvent = std::function<void(TObject *sender, POINT mouse, bool &handled)>;

// Tree items are the system's item handles (HTREEITEM); each carries a data pointer.
using TTreeNode = _TREEITEM;
using TTreeNodeEvent = std::function<void(TObject *sender, TTreeNode *node)>;
using TTreeExpandingEvent = std::function<void(TObject *sender, TTreeNode *node, bool &allowExpansion)>;
// Order of two items, given by their data pointers.
using TTreeCompareEvent = std::function<void(TObject *sender, void *dataA, void *dataB, int &compare)>;
// Colours of one item before the system draws it: fontColor starts as the control's font
// colour, brushColor as clNone (the system's background); state holds CDIS_* flags.
using TTreeCustomDrawEvent = std::function<void(TObject *sender, TTreeNode *node, UINT state,
                                                TColor &fontColor, TColor &brushColor, bool &defaultDraw)>;

class TTreeView : public TWinControl {
public:
    explicit TTreeView(TComponent *owner);
    // Empties the items while the window is still bound, so OnDeletion sees every item.
    ~TTreeView() override;

    // Adds a child of parent (null: a top-level item) with the text and data; with SortType
    // text and an OnCompare it goes to its sorted place among its siblings, else last. Null
    // when the system refuses it.
    TTreeNode *AddChild(TTreeNode *parent, const std::wstring &text, void *data);
    // Deletes an item with everything below it; DeleteChildren only what is below it.
    void DeleteNode(TTreeNode *node);
    void DeleteChildren(TTreeNode *node);
    // Deletes every item.
    void ClearItems();
    int Count() const;

    void *NodeData(TTreeNode *node) const;
    std::wstring NodeText(TTreeNode *node) const;
    void SetNodeText(TTreeNode *node, const std::wstring &text);
    // The expand button: shown exactly when set (whether or not child items exist).
    bool HasChildren(TTreeNode *node) const;
    void SetHasChildren(TTreeNode *node, bool v);
    // Image of the item in the normal image list (-1: none) and when selected.
    int ImageIndex(TTreeNode *node) const;
    void SetImageIndex(TTreeNode *node, int image, int selectedImage);
    bool Expanded(TTreeNode *node) const;
    // Expands an item (OnExpanding may refuse) / collapses it (OnCollapsed follows).
    void Expand(TTreeNode *node);
    void Collapse(TTreeNode *node);
    TTreeNode *ParentNode(TTreeNode *node) const;
    TTreeNode *FirstChild(TTreeNode *node) const;  // null node: the first top-level item
    TTreeNode *NextSibling(TTreeNode *node) const;
    // Sorts an item's direct children (null: the top-level items) through OnCompare.
    void AlphaSort(TTreeNode *parent);

    TTreeNode *Selected() const;
    // Selects an item (its ancestors are expanded) and scrolls it into view; OnChange follows.
    void Select(TTreeNode *node);
    // The item highlighted as a drop target, or null.
    TTreeNode *DropTarget() const { return dropTarget_; }
    void SetDropTarget(TTreeNode *node);
    // The item at a client point, or null.
    TTreeNode *GetNodeAt(int x, int y) const;
    // The item's text rectangle in client coordinates (empty when not shown).
    RECT NodeRect(TTreeNode *node) const;

    // Repainting stops until the matching EndUpdate.
    void BeginUpdate();
    void EndUpdate();

    void SetImages(HIMAGELIST images);
    HIMAGELIST Images() const { return images_; }

    bool ShowRoot = true, ShowButtons = true, ShowLines = true, ReadOnly = false;
    bool HideSelection = true, AutoExpand = false;
    TSortType SortType = TSortType::stNone;
    // Applies ShowRoot, ShowButtons, ShowLines, ReadOnly, HideSelection, AutoExpand.
    void ApplyStyle();

    TTreeCompareEvent OnCompare;
    TTreeExpandingEvent OnExpanding;
    TTreeNodeEvent OnCollapsed, OnExpanded, OnDeletion, OnChange;
    TTreeCustomDrawEvent OnCustomDrawItem;
    TContextPopupEvent OnContextPopup;

    void DragOver(TObject *source, int x, int y, TDragState state, bool &accept) override;
    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

protected:
    void CreateHandleForParent() override;
    bool NotifyMessage(NMHDR *header, LRESULT *result) override;

private:
    DWORD StyleBits() const;
    LRESULT CustomDraw(NMTVCUSTOMDRAW *cd);
    void ForgetAll();
    static int CALLBACK SortProc(LPARAM a, LPARAM b, LPARAM self);
    HIMAGELIST images_ = nullptr;
    TTreeNode *dropTarget_ = nullptr;
    int updating_ = 0;
    bool forgotten_ = false;  // the items' deletions were reported while the window went away
    bool collapsing_ = false;
};

class TListView;

// One row of a list view: its caption, the texts of the further columns, an image index and a
// data pointer. Owned by its list view; deleted with its row.
class TListItem {
public:
    TListView *Owner() const { return owner_; }
    void *Data = nullptr;
    const std::wstring &Caption() const { return caption_; }
    void SetCaption(const std::wstring &text);
    // Texts of columns 2, 3, ...
    const std::vector<std::wstring> &SubItems() const { return subItems_; }
    void SetSubItem(int i, const std::wstring &text);
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int i);
    // Position in the list (-1 when it is not in the list).
    int Index() const;
    bool Selected() const;
    void SetSelected(bool v);
    // Repaints the row.
    void Update();

private:
    friend class TListView;
    explicit TListItem(TListView *owner) : owner_(owner) {}
    TListView *owner_;
    std::wstring caption_;
    std::vector<std::wstring> subItems_;
    int imageIndex_ = -1;
};

struct TListColumn {
    std::wstring Caption;
    int Width = 50;
    int MinWidth = 0, MaxWidth = 0;  // 0: no limit
    // Takes the width the other columns leave (at least Width).
    bool AutoSize = false;
    TAlignment Alignment = TAlignment::taLeftJustify;
};

using TListItemEvent = std::function<void(TObject *sender, TListItem *item)>;
using TListCompareEvent = std::function<void(TObject *sender, TListItem *a, TListItem *b, int &compare)>;
// Colours of one row before the system draws it (see TTreeCustomDrawEvent).
using TListCustomDrawEvent = std::function<void(TObject *sender, TListItem *item, UINT state,
                                                TColor &fontColor, TColor &brushColor, bool &defaultDraw)>;

class TListView : public TWinControl {
public:
    explicit TListView(TComponent *owner);
    // Empties the items while the window is still bound, so OnDeletion sees every item.
    ~TListView() override;

    // Columns (report view). AddColumn returns the column's index, -1 when refused.
    int AddColumn(const TListColumn &column);
    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    const TListColumn &Column(int i) const { return columns_[static_cast<size_t>(i)]; }
    void SetColumnCaption(int i, const std::wstring &text);
    void SetColumnWidth(int i, int width);
    // The width the window shows for column i.
    int ColumnWidth(int i) const;

    // Adds a row with the caption (at its sorted place with SortType text and an OnCompare,
    // else last); null when refused.
    TListItem *AddItem(const std::wstring &caption, void *data = nullptr);
    // Deletes a row (OnDeletion, then the item is freed).
    void DeleteItem(TListItem *item);
    void Clear();
    int Count() const;
    TListItem *Item(int i) const;
    // The first selected item (null: none) and the number selected.
    TListItem *Selected() const;
    int SelCount() const;
    void SelectAll();
    // The item at a client point, or null.
    TListItem *GetItemAt(int x, int y) const;
    // The row's rectangle in client coordinates.
    RECT ItemRect(TListItem *item) const;
    // Scrolls a row into view.
    void MakeVisible(TListItem *item);
    // Sorts the rows through OnCompare.
    void AlphaSort();

    void BeginUpdate();
    void EndUpdate();

    void SetSmallImages(HIMAGELIST images);
    HIMAGELIST SmallImages() const { return smallImages_; }

    TViewStyle ViewStyle = TViewStyle::vsReport;
    bool MultiSelect = false, ReadOnly = true, HideSelection = true, RowSelect = false;
    bool ShowColumnHeaders = true, ColumnClick = true, GridLines = false;
    bool BorderSingle = true;
    TSortType SortType = TSortType::stNone;
    // Applies the style fields above.
    void ApplyStyle();

    TListCompareEvent OnCompare;
    TListItemEvent OnDeletion, OnGetImageIndex, OnSelectItem;
    TListCustomDrawEvent OnCustomDrawItem;
    TNotifyEvent OnDblClick;
    TKeyPressEvent OnKeyPress;
    TContextPopupEvent OnContextPopup;

    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

protected:
    void CreateHandleForParent() override;
    bool NotifyMessage(NMHDR *header, LRESULT *result) override;
    void BoundsChanged(bool resized) override;

private:
    friend class TListItem;
    DWORD StyleBits() const;
    DWORD ExStyleBits() const;
    int InsertColumnWindow(int i);
    void FitAutoSizeColumns();
    int FindIndex(const TListItem *item) const;
    LRESULT CustomDraw(NMLVCUSTOMDRAW *cd);
    void ItemDeleted(TListItem *item);
    void ForgetAll();
    static int CALLBACK SortProc(LPARAM a, LPARAM b, LPARAM self);
    std::vector<TListColumn> columns_;
    HIMAGELIST smallImages_ = nullptr;
    int updating_ = 0;
    bool fitting_ = false;
};

// Registers the tree and list view classes once; false when comctl32 refuses.
bool InitCommonViews();
