/*
 * Lets another program inspect and operate the running application through WM_COPYDATA messages to
 * its main window. ChannelHook receives a request, Handle finds its first word in the command
 * table, and the reply goes back in pieces to the window that asked. A command registered as
 * queued is only acknowledged; it runs later from a posted message, and its result waits in the
 * log until that is fetched. All state sits in one Channel object without locks, so everything
 * must run on the thread that owns the application window. InstallTestChannel connects it and
 * needs Application to exist.
 */
#include "classlib/testchannel/testchannel.h"
#include <cxxabi.h>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <sstream>
#include "classlib/classlib.h"

namespace {

// Posted to the application window to run the next queued command.
constexpr UINT kRunQueued = WM_APP + 0x2F0;
// A request larger than this is refused.
constexpr DWORD kMaxRequest = 64 * 1024;

// queued decides whether Handle runs the command before replying or only hands out an id for it.
struct Registered {
    TestCommand command;
    bool queued;
};

struct Channel {
    // Kept apart from hooked: a new application window needs the hook again, but the built-in
    // commands are added only once.
    bool registered = false;
    HWND hooked = nullptr;  // the application window that answers
    std::map<std::string, Registered> commands;
    std::vector<TestDescriber> describers;
    // Id and full text of the waiting requests, oldest first. One kRunQueued message is posted for
    // each.
    std::deque<std::pair<int, std::string>> queue;
    // Result lines of finished queued commands, kept until the log command takes them.
    std::string log;
    int nextId = 1;
};

// A static inside the function is built on first use, so commands can be registered even while
// other static objects are still being initialised.
Channel &C()
{
    static Channel channel;
    return channel;
}

std::string Narrow(const std::wstring &w)
{
    if (w.empty())
        return std::string();
    // The first call only measures, the second converts. The explicit length leaves the terminator
    // out, and an empty string has to return earlier because the function treats length 0 as an
    // error.
    int n =
        WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring Widen(const std::string &s)
{
    if (s.empty())
        return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

// Splits at white space without any quoting, so a single argument cannot contain a space.
std::vector<std::string> Words(const std::string &text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

std::string ClassNameOf(const TComponent *c)
{
    // Dereferencing gives the run-time class of the object rather than TComponent.
    const char *mangled = typeid(*c).name();
    int status = 0;
    char *plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && plain ? plain : mangled;
    // The demangled name is allocated with malloc and has been copied by now. It is null when
    // demangling failed, which free accepts.
    free(plain);
    return name;
}

std::vector<TForm *> Forms()
{
    std::vector<TForm *> forms;
    if (!Application)
        return forms;
    // Looks only at components that Application owns directly, in their order there.
    for (int i = 0; i < Application->ComponentCount(); ++i)
        if (auto *f = dynamic_cast<TForm *>(Application->Component(i)))
            forms.push_back(f);
    return forms;
}

// The modal form that takes input now (outer modal forms are disabled by the inner one).
TForm *InnermostModalForm()
{
    for (TForm *f : Forms())
        if (f->Modal() && f->Handle() && IsWindowEnabled(f->Handle()) && f->Visible())
            return f;
    return nullptr;
}

// Searches by ownership, not by parent, and finishes one component's whole subtree before the next
// sibling; the first match wins. root itself is not compared, so a caller that wants it included
// must check it.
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

// "Form/Name" within that form, "Name" in the innermost modal form, then in the visible
// forms, then anywhere.
TComponent *FindComponent(const std::string &spec)
{
    std::wstring w = Widen(spec);
    size_t slash = w.find(L'/');
    std::vector<TForm *> forms = Forms();
    if (slash != std::wstring::npos) {
        std::wstring formName = w.substr(0, slash), name = w.substr(slash + 1);
        // The first form of that name decides, with no fallback to other forms. Nothing after the
        // slash means the form itself.
        for (TForm *f : forms)
            if (f->Name() == formName)
                return name.empty() ? f : FindIn(f, name);
        return nullptr;
    }
    if (TForm *modal = InnermostModalForm()) {
        if (modal->Name() == w)
            return modal;
        if (TComponent *c = FindIn(modal, w))
            return c;
    }
    // The first pass skips hidden forms and the second takes them all, so a name used twice
    // resolves to a visible form first.
    for (int pass = 0; pass < 2; ++pass)
        for (TForm *f : forms) {
            if (pass == 0 && !f->Visible())
                continue;
            if (f->Name() == w)
                return f;
            if (TComponent *c = FindIn(f, w))
                return c;
        }
    return nullptr;
}

// The windowed control that hosts c and c's top-left corner in its client coordinates.
TWinControl *HostOf(TControl *c, POINT *origin)
{
    // Climbs to the nearest control with a window, adding up offsets. A control at (10, 5) whose
    // parent at (20, 30) has no handle yields (30, 35) in the grandparent. One that has its own
    // window yields (0, 0).
    POINT p = {0, 0};
    TControl *at = c;
    while (at && !(at->IsWindowed() && static_cast<TWinControl *>(at)->Handle())) {
        p.x += at->Left();
        p.y += at->Top();
        at = at->Parent();
    }
    *origin = p;
    return at ? static_cast<TWinControl *>(at) : nullptr;
}

std::string NameOrClass(TControl *c) { return c->Name().empty() ? ClassNameOf(c) : Narrow(c->Name()); }

// A left click at the client point of the host, as the mouse would make it (the pointer itself
// stays where it is: other programs on the display must not see it move).
void MouseClick(HWND host, POINT p)
{
    LPARAM at = MAKELPARAM(p.x, p.y);
    // Sent rather than posted, so the click has been handled completely on return. If its handler
    // opens a modal form, this call lasts until that form closes.
    SendMessageW(host, WM_MOUSEMOVE, 0, at);
    SendMessageW(host, WM_LBUTTONDOWN, MK_LBUTTON, at);
    // The handler of the press may have destroyed the window.
    if (IsWindow(host))
        SendMessageW(host, WM_LBUTTONUP, 0, at);
}

std::string ClickControl(TControl *c)
{
    if (!c->Showing())
        return "error not showing";
    POINT origin;
    TWinControl *host = HostOf(c, &origin);
    if (!host)
        return "error no window";
    POINT p = {origin.x + c->Width() / 2, origin.y + c->Height() / 2};
    std::string hit = "window";
    // A windowless control shares its host's window, so the host is asked what lies at the point.
    // The reply then shows when another control covers c; the click is sent either way.
    if (host != c) {
        TControl *top = host->ControlAtPos(p, true);
        hit = top ? NameOrClass(top) : "nothing";
    }
    // Read before the click, whose handler may change or free c.
    bool enabled = c->Enabled();
    MouseClick(host->Handle(), p);
    return std::string("ok hit=") + hit + (enabled ? "" : " disabled");
}

std::string Click(const std::vector<std::string> &args)
{
    if (args.empty())
        return "error click NAME";
    // The cast also gives null for components that are not controls, such as timers.
    auto *c = dynamic_cast<TControl *>(FindComponent(args[0]));
    return c ? ClickControl(c) : "error no control " + args[0];
}

std::string Answer(const std::vector<std::string> &args)
{
    if (args.empty())
        return "error answer NAME";
    // Only the innermost modal form is searched, so a control of the same name on another form is
    // never clicked instead.
    TForm *modal = InnermostModalForm();
    if (!modal)
        return "error no modal window";
    auto *c = dynamic_cast<TControl *>(FindIn(modal, Widen(args[0])));
    return c ? ClickControl(c) : "error no control " + args[0] + " in the modal window";
}

// Goes through owned components in the same order as FindIn, but looks for the type instead of a
// name.
TListBox *FirstListBox(TComponent *root)
{
    for (int i = 0; i < root->ComponentCount(); ++i) {
        if (auto *l = dynamic_cast<TListBox *>(root->Component(i)))
            return l;
        if (TListBox *l = FirstListBox(root->Component(i)))
            return l;
    }
    return nullptr;
}

// choose INDEX [LIST]: clicks line INDEX of the list (default: the first list box of the
// innermost modal window).
std::string Choose(const std::vector<std::string> &args)
{
    if (args.empty())
        return "error choose INDEX [LIST]";
    int index = atoi(args[0].c_str());
    TListBox *list = nullptr;
    if (args.size() > 1) {
        list = dynamic_cast<TListBox *>(FindComponent(args[1]));
    } else if (TForm *modal = InnermostModalForm()) {
        list = FirstListBox(modal);
    }
    if (!list || !list->Handle())
        return "error no list";
    if (index < 0 || index >= list->Count())
        return "error no line " + args[0];
    if (!list->Showing())
        return "error not showing";
    // The line must be scrolled into view first: its rectangle depends on the scroll position, and
    // a click outside the visible part would miss it.
    SendMessageW(list->Handle(), LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
    RECT r;
    if (SendMessageW(list->Handle(), LB_GETITEMRECT, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(&r)) == LB_ERR)
        return "error no line rectangle";
    MouseClick(list->Handle(), POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    return "ok";
}

// drag FROM TO: presses the left button over FROM, moves over TO in steps and releases.
std::string Drag(const std::vector<std::string> &args)
{
    if (args.size() < 2)
        return "error drag FROM TO";
    auto *from = dynamic_cast<TControl *>(FindComponent(args[0]));
    auto *to = dynamic_cast<TControl *>(FindComponent(args[1]));
    if (!from || !to)
        return "error no control";
    POINT o1, o2;
    TWinControl *h1 = HostOf(from, &o1), *h2 = HostOf(to, &o2);
    if (!h1 || !h2)
        return "error no window";
    POINT a = {o1.x + from->Width() / 2, o1.y + from->Height() / 2};
    POINT b = {o2.x + to->Width() / 2, o2.y + to->Height() / 2};
    // All messages go to the window where the button was pressed, as they would under mouse
    // capture, so the target is converted to that window's coordinates.
    MapWindowPoints(h2->Handle(), h1->Handle(), &b, 1);
    HWND h = h1->Handle();
    SendMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(a.x, a.y));
    SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(a.x, a.y));
    // Eight equal steps, the last exactly on the target: from x = 10 to 90 the moves are at 20, 30
    // and so on up to 90. The loop ends early when a handler destroys the window.
    for (int i = 1; i <= 8 && IsWindow(h); ++i) {
        int x = a.x + (b.x - a.x) * i / 8, y = a.y + (b.y - a.y) * i / 8;
        SendMessageW(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y));
    }
    if (IsWindow(h))
        SendMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(b.x, b.y));
    return "ok";
}

// Copies the area into a 24-bit DIB section, whose memory can then be written to the file as it
// is.
bool SaveBitmap(const std::wstring &path, HDC source, int x, int y, int w, int h)
{
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = h;  // bottom-up, as the file stores it
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    void *bits = nullptr;
    HDC mem = CreateCompatibleDC(source);
    HBITMAP bmp = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bmp) {
        DeleteDC(mem);
        return false;
    }
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, w, h, source, x, y, SRCCOPY);
    // GDI may still hold the copy in its batch; the bits may be read directly only after a flush.
    GdiFlush();
    // Bitmap rows are padded to four bytes: a width of 5 needs 15 bytes and takes 16.
    DWORD size = static_cast<DWORD>(((w * 3 + 3) & ~3) * h);
    BITMAPFILEHEADER fh = {};
    fh.bfType = 0x4D42;
    // The pixels follow the two headers at once, since 24-bit bitmaps need no colour table.
    fh.bfOffBits = sizeof(fh) + sizeof(BITMAPINFOHEADER);
    fh.bfSize = fh.bfOffBits + size;
    bool ok = false;
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
        DWORD n;
        ok = WriteFile(f, &fh, sizeof(fh), &n, nullptr) &&
             WriteFile(f, &bi.bmiHeader, sizeof(bi.bmiHeader), &n, nullptr) &&
             WriteFile(f, bits, size, &n, nullptr);
        CloseHandle(f);
    }
    // The bitmap must leave the device context before it can be deleted.
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    return ok;
}

// capture FORM PATH: the form's window as it shows, as a 24-bit bitmap file. Read from the
// window's own surface, so windows of other programs that overlap it do not show.
std::string Capture(const std::vector<std::string> &args)
{
    if (args.size() < 2)
        return "error capture FORM PATH";
    auto *form = dynamic_cast<TWinControl *>(FindComponent(args[0]));
    if (!form || !form->Handle())
        return "error no window " + args[0];
    // Words has cut a path with spaces into several arguments; they are joined again with single
    // spaces.
    std::string path = args[1];
    for (size_t i = 2; i < args.size(); ++i)
        path += " " + args[i];
    RECT r;
    GetWindowRect(form->Handle(), &r);
    RedrawWindow(form->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    // What was painted reaches the display when the thread looks at its queue again.
    GdiFlush();
    // Looks at the queue 15 times with 20 ms between, about 300 ms in all. PM_NOREMOVE leaves the
    // messages for the application's own loop.
    for (int i = 0; i < 15; ++i) {
        MSG m;
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
        Sleep(20);
    }
    // The window DC starts at the outer top-left corner, frame and title included, which matches
    // the size taken from GetWindowRect.
    HDC dc = GetWindowDC(form->Handle());
    bool ok = SaveBitmap(Widen(path), dc, 0, 0, r.right - r.left, r.bottom - r.top);
    ReleaseDC(form->Handle(), dc);
    return ok ? "ok" : "error cannot write " + path;
}

std::string Rect(int l, int t, int w, int h)
{
    // Four ints of up to 11 characters, three commas and the terminator need at most 48 bytes.
    char b[64];
    snprintf(b, sizeof b, "%d,%d,%d,%d", l, t, w, h);
    return b;
}

// Builds one line of tab-separated key=value fields. The casts are independent, so a shape gets
// the fields of a control and then its own. List lines are gathered apart, because they must
// follow the component's finished line.
void DescribeOne(TComponent *c, const std::string &formName, std::string &out)
{
    std::string fields;
    std::string lines;
    fields += "\tform=" + formName;
    fields += "\tname=" + TestEscape(c->Name());
    fields += "\tclass=" + ClassNameOf(c);
    if (auto *t = dynamic_cast<TTimer *>(c)) {
        fields += std::string("\tenabled=") + (t->Enabled() ? "1" : "0");
        fields += "\tinterval=" + std::to_string(t->Interval());
        fields += std::string("\thandler=") + (t->OnTimer() ? "1" : "0");
    }
    if (auto *ctl = dynamic_cast<TControl *>(c)) {
        if (ctl->Parent())
            fields += "\tparent=" + NameOrClass(ctl->Parent());
        fields += "\tcaption=" + TestEscape(ctl->Caption());
        if (!ctl->Hint().empty())
            fields += "\thint=" + TestEscape(ctl->Hint());
        fields += std::string("\tvisible=") + (ctl->Visible() ? "1" : "0");
        fields += std::string("\tshowing=") + (ctl->Showing() ? "1" : "0");
        fields += std::string("\tenabled=") + (ctl->Enabled() ? "1" : "0");
        fields += "\trect=" + Rect(ctl->Left(), ctl->Top(), ctl->Width(), ctl->Height());
        POINT s = ctl->ClientToScreen(POINT{0, 0});
        fields += "\tscreen=" + Rect(s.x, s.y, ctl->Width(), ctl->Height());
        fields += "\tcolor=" + TestColor(ctl->Color());
        fields += "\tfont=" + TestEscape(ctl->Font().Name()) + "," + std::to_string(ctl->Font().Height()) +
                  "," + TestColor(ctl->Font().Color()) + "," + std::to_string(ctl->Font().Charset()) + "," +
                  std::to_string(ctl->Font().Style());
        fields += std::string("\tbidi=") + (ctl->BiDiMode() == TBiDiMode::bdRightToLeft ? "rtl" : "ltr");
        fields += "\tanchors=" + std::to_string(ctl->Anchors());
    }
    if (auto *s = dynamic_cast<TShape *>(c)) {
        fields += "\tpen=" + TestColor(s->Pen().Color) + "," + std::to_string(s->Pen().Width);
        fields += "\tbrush=" + (s->Brush().Style == TBrushStyle::bsClear ? std::string("clear")
                                                                         : TestColor(s->Brush().Color));
    }
    if (auto *img = dynamic_cast<TImage *>(c))
        fields += "\tpicture=" + std::to_string(img->Picture().Bitmap().Width()) + "x" +
                  std::to_string(img->Picture().Bitmap().Height());
    if (auto *f = dynamic_cast<TForm *>(c)) {
        fields += std::string("\tmodal=") + (f->Modal() ? "1" : "0");
        fields += std::string("\tstayontop=") + (f->StayOnTop() ? "1" : "0");
        fields += std::string("\tactive=") + (f->Handle() && GetActiveWindow() == f->Handle() ? "1" : "0");
        fields += std::string("\tzoomed=") + (f->Handle() && IsZoomed(f->Handle()) ? "1" : "0");
        fields += "\tconstraints=" + std::to_string(f->Constraints.MinWidth) + "x" +
                  std::to_string(f->Constraints.MinHeight);
        if (f->Handle()) {
            char h[24];
            // Window handles have only 32 significant bits, even in 64-bit programs, so unsigned
            // long loses nothing and the reader can use the number as a handle.
            snprintf(h, sizeof h, "%lu",
                     static_cast<unsigned long>(reinterpret_cast<uintptr_t>(f->Handle())));
            fields += std::string("\thwnd=") + h;
            HWND owner = GetWindow(f->Handle(), GW_OWNER);
            // A form with no owner window is reported as "other" too.
            fields += std::string("\towner=") +
                      (owner && Application && owner == Application->Handle() ? "application" : "other");
        }
    }
    if (auto *l = dynamic_cast<TListBox *>(c)) {
        fields += "\tselected=" + std::to_string(l->ItemIndex());
        for (int i = 0; i < l->Count(); ++i)
            lines += "item\tof=" + TestEscape(c->Name()) + "\tindex=" + std::to_string(i) +
                     "\ttext=" + TestEscape(l->ItemText(i)) +
                     "\tselected=" + (l->ItemIndex() == i ? "1" : "0") + "\n";
    }
    // Describers get both strings before they are joined, so an added field stays on the
    // component's line and added lines come below it.
    for (const TestDescriber &d : C().describers)
        d(c, fields, lines);
    out += (dynamic_cast<TForm *>(c) ? "form" : "ctl") + fields + "\n" + lines;
}

// Follows ownership so that components without a parent, such as timers, are listed too. formName
// stays that of the outer form at every depth; where a control sits is told by its parent field.
void DescribeTree(TComponent *root, const std::string &formName, std::string &out)
{
    for (int i = 0; i < root->ComponentCount(); ++i) {
        TComponent *c = root->Component(i);
        DescribeOne(c, formName, out);
        DescribeTree(c, formName, out);
    }
}

// One line for the application, then each form followed by the components it owns.
std::string Dump(const std::vector<std::string> &)
{
    std::string out = "app\ttitle=" + TestEscape(Application ? Application->Title() : L"");
    out += std::string("\tminimized=") + (Application && Application->Minimized() ? "1" : "0");
    TForm *modal = InnermostModalForm();
    out += "\tmodal=" + (modal ? TestEscape(modal->Name()) : std::string()) + "\n";
    for (TForm *f : Forms()) {
        std::string formName = TestEscape(f->Name());
        DescribeOne(f, formName, out);
        DescribeTree(f, formName, out);
    }
    return out;
}

std::string TakeLog(const std::vector<std::string> &)
{
    std::string out;
    // The swap empties the log as it is read, so each result is reported once.
    out.swap(C().log);
    return out;
}

std::string Execute(const std::string &name, const std::vector<std::string> &args)
{
    auto it = C().commands.find(name);
    if (it == C().commands.end())
        return "error unknown command " + name;
    // An exception must not travel on through the window procedure that called this, so it becomes
    // an error reply.
    try {
        return it->second.command(args);
    } catch (...) {
        return "error exception";
    }
}

void RunNextQueued()
{
    if (C().queue.empty())
        return;
    // Copied and removed before the command runs. A click may open a modal form whose message loop
    // delivers the next kRunQueued and enters this method again; the queue must already be past
    // this entry by then.
    auto [id, text] = C().queue.front();
    C().queue.pop_front();
    std::vector<std::string> words = Words(text);
    std::string name = words.empty() ? std::string() : words[0];
    if (!words.empty())
        words.erase(words.begin());
    std::string result = Execute(name, words);
    // Written when the command has finished, so the lines can be out of id order: a click that
    // opens a modal form is logged after the answer that closed it.
    C().log += std::to_string(id) + " " + text + ": " + result + "\n";
}

// A request: runs or queues the command and returns its reply.
std::string Handle(const std::string &text)
{
    std::vector<std::string> words = Words(text);
    if (words.empty())
        return "error empty request";
    auto it = C().commands.find(words[0]);
    if (it == C().commands.end())
        return "error unknown command " + words[0];
    // Replying first keeps the requester from waiting inside its own message while a command sits
    // in a modal form. The id returned here begins the matching log line.
    if (it->second.queued) {
        int id = C().nextId++;
        C().queue.emplace_back(id, text);
        PostMessageW(Application->Handle(), kRunQueued, 0, 0);
        return "ok queued " + std::to_string(id);
    }
    std::string name = words[0];
    words.erase(words.begin());
    return Execute(name, words);
}

// Returns true for messages that belong to the channel, with result as their answer, and false for
// those left to others.
bool ChannelHook(UINT msg, WPARAM wp, LPARAM lp, LRESULT &result)
{
    if (msg == kRunQueued) {
        RunNextQueued();
        result = 0;
        return true;
    }
    if (msg != WM_COPYDATA)
        return false;
    auto *cds = reinterpret_cast<const COPYDATASTRUCT *>(lp);
    // Other senders may use WM_COPYDATA for their own purposes; the dwData value tells the
    // channel's requests apart.
    if (!cds || cds->dwData != kTestChannelRequest)
        return false;
    result = 0;
    HWND replyTo = reinterpret_cast<HWND>(wp);
    // Such a request is taken but gets no reply, and its result stays 0.
    if (cds->cbData > kMaxRequest || (cds->cbData && !cds->lpData) || !IsWindow(replyTo))
        return true;
    // Copied with its length, because the sent block needs no terminator and is valid only while
    // this message is handled.
    std::string request(static_cast<const char *>(cds->lpData), cds->cbData);
    std::string reply = Handle(request);
    // Large messages between processes are not carried whole everywhere: the reply goes in pieces.
    size_t at = 0;
    // The body runs at least once, so an empty reply, such as an empty log, still sends its end
    // piece. With pieces of 1000 bytes, 2500 bytes would go as 1000, 1000 and 500, only the last
    // marked as the end.
    do {
        size_t n = reply.size() - at < kTestChannelPiece ? reply.size() - at : kTestChannelPiece;
        bool last = at + n == reply.size();
        COPYDATASTRUCT out = {last ? kTestChannelReplyEnd : kTestChannelReply, static_cast<DWORD>(n),
                              reply.data() + at};
        DWORD_PTR ignored = 0;
        // A receiver that hangs or takes over ten seconds ends the transfer, so the application is
        // not blocked for good; the end piece is then missing.
        if (!SendMessageTimeoutW(replyTo, WM_COPYDATA, reinterpret_cast<WPARAM>(Application->Handle()),
                                 reinterpret_cast<LPARAM>(&out), SMTO_ABORTIFHUNG, 10000, &ignored))
            break;
        at += n;
    } while (at < reply.size());
    // Says that the request was carried out, even when sending the reply broke off.
    result = 1;
    return true;
}

}  // namespace

// Tabs separate the fields of a dump and line breaks end its records, so neither may appear inside
// a value. Doubling the backslash keeps the escaping reversible.
std::string TestEscape(const std::wstring &text)
{
    std::string s = Narrow(text), out;
    // Going byte by byte cannot split a character: in UTF-8 the bytes of longer characters are all
    // 0x80 or above and match none of these tests.
    for (char ch : s) {
        if (ch == '\t')
            out += "\\t";
        else if (ch == '\n')
            out += "\\n";
        else if (ch == '\r')
            out += "\\r";
        else if (ch == '\\')
            out += "\\\\";
        else
            out += ch;
    }
    return out;
}

// Only the low 24 bits are shown, in six digits: 255 gives 0x0000FF.
std::string TestColor(unsigned color)
{
    char b[16];
    snprintf(b, sizeof b, "0x%06X", color & 0xFFFFFFu);
    return b;
}

// A later registration under the same name replaces the earlier one. The first InstallTestChannel
// therefore overrides commands registered before it under a built-in name.
void RegisterTestCommand(const std::string &name, TestCommand command, bool queued)
{
    C().commands[name] = Registered{std::move(command), queued};
}

void RegisterTestDescriber(TestDescriber describer) { C().describers.push_back(std::move(describer)); }

void InstallTestChannel()
{
    // Calling again with the same application window does nothing; with a different one the hook
    // is installed again.
    if (!Application || C().hooked == Application->Handle())
        return;
    C().hooked = Application->Handle();
    Application->HookMainWindow(ChannelHook);
    if (C().registered)
        return;
    C().registered = true;
    // The first three answer directly with their result. The other four send mouse input, whose
    // handlers may run for as long as a modal form stays open, so they are queued.
    RegisterTestCommand("dump", Dump, false);
    RegisterTestCommand("log", TakeLog, false);
    RegisterTestCommand("capture", Capture, false);
    RegisterTestCommand("click", Click, true);
    RegisterTestCommand("answer", Answer, true);
    RegisterTestCommand("choose", Choose, true);
    RegisterTestCommand("drag", Drag, true);
}
