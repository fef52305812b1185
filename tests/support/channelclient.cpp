#include "tests/support/channelclient.h"
#include <cstdlib>
#include "classlib/testchannel/testchannel.h"

namespace testsupport {

namespace {

constexpr wchar_t kReplyClass[] = L"MorvantisTestChannelReply";

std::string Unescape(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char n = s[++i];
        out += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    }
    return out;
}

struct FindContext {
    DWORD pid;
    const wchar_t *title;
    std::vector<HWND> *out;
};

BOOL CALLBACK CollectApp(HWND hwnd, LPARAM lp)
{
    auto *ctx = reinterpret_cast<FindContext *>(lp);
    wchar_t cls[64];
    if (!GetClassNameW(hwnd, cls, 64) || wcscmp(cls, L"TApplication") != 0)
        return TRUE;
    if (ctx->title) {
        wchar_t text[256];
        GetWindowTextW(hwnd, text, 256);
        if (wcscmp(text, ctx->title) != 0)
            return TRUE;
    } else {
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        if (pid != ctx->pid)
            return TRUE;
    }
    ctx->out->push_back(hwnd);
    return TRUE;
}

std::vector<HWND> FindApps(DWORD pid, const wchar_t *title)
{
    std::vector<HWND> out;
    FindContext ctx = {pid, title, &out};
    EnumWindows(CollectApp, reinterpret_cast<LPARAM>(&ctx));
    return out;
}

}  // namespace

std::string DumpEntry::Get(const std::string &key) const
{
    auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
}

RECT DumpEntry::Rect(const std::string &key) const
{
    int l = 0, t = 0, w = 0, h = 0;
    std::string v = Get(key);
    if (sscanf(v.c_str(), "%d,%d,%d,%d", &l, &t, &w, &h) != 4)
        return RECT{0, 0, 0, 0};
    return RECT{l, t, l + w, t + h};
}

unsigned DumpEntry::Color(const std::string &key) const
{
    std::string v = Get(key);
    return v.empty() ? 0xFFFFFFFFu : static_cast<unsigned>(strtoul(v.c_str(), nullptr, 16));
}

const DumpEntry *ControlTree::Find(const std::string &name) const
{
    std::string form, control = name;
    size_t slash = name.find('/');
    if (slash != std::string::npos) {
        form = name.substr(0, slash);
        control = name.substr(slash + 1);
    }
    for (const DumpEntry &e : entries)
        if ((e.kind == "ctl" || e.kind == "form") && e.Get("name") == control &&
            (form.empty() || e.Get("form") == form))
            return &e;
    return nullptr;
}

bool ControlTree::Showing(const std::string &name) const
{
    const DumpEntry *e = Find(name);
    return e && e->Flag("showing");
}

std::vector<const DumpEntry *> ControlTree::Items(const std::string &of) const
{
    std::vector<const DumpEntry *> items;
    for (const DumpEntry &e : entries)
        if (e.kind == "item" && e.Get("of") == of)
            items.push_back(&e);
    return items;
}

const DumpEntry *ControlTree::Item(const std::string &of, const std::string &key,
                                   const std::string &value) const
{
    for (const DumpEntry *e : Items(of))
        if (e->Get(key) == value)
            return e;
    return nullptr;
}

std::string ControlTree::Root(const std::string &tree) const
{
    for (const DumpEntry *e : Items(tree))
        if (e->Get("path").find('/') == std::string::npos)
            return e->Get("path");
    return "";
}

const DumpEntry *ControlTree::App() const
{
    for (const DumpEntry &e : entries)
        if (e.kind == "app")
            return &e;
    return nullptr;
}

ControlTree ParseDump(const std::string &text)
{
    ControlTree tree;
    tree.text = text;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        DumpEntry e;
        size_t pos = 0;
        bool first = true;
        while (pos <= line.size()) {
            size_t tab = line.find('\t', pos);
            if (tab == std::string::npos)
                tab = line.size();
            std::string field = line.substr(pos, tab - pos);
            pos = tab + 1;
            if (first) {
                e.kind = field;
                first = false;
                continue;
            }
            size_t eq = field.find('=');
            if (eq != std::string::npos)
                e.fields[field.substr(0, eq)] = Unescape(field.substr(eq + 1));
        }
        tree.entries.push_back(std::move(e));
    }
    return tree;
}

std::vector<HWND> ApplicationWindowsOf(DWORD pid) { return FindApps(pid, nullptr); }

ChannelClient::ChannelClient()
{
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = ReplyProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kReplyClass;
    RegisterClassExW(&wc);
    reply_ = CreateWindowExW(0, kReplyClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    if (reply_)
        SetWindowLongPtrW(reply_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

ChannelClient::~ChannelClient()
{
    if (reply_)
        DestroyWindow(reply_);
}

LRESULT CALLBACK ChannelClient::ReplyProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    auto *self = reinterpret_cast<ChannelClient *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == WM_COPYDATA && self) {
        auto *cds = reinterpret_cast<const COPYDATASTRUCT *>(lp);
        if (cds && (cds->dwData == kTestChannelReply || cds->dwData == kTestChannelReplyEnd)) {
            if (cds->cbData)
                self->received_.append(static_cast<const char *>(cds->lpData), cds->cbData);
            if (cds->dwData == kTestChannelReplyEnd)
                self->gotReply_ = true;
            return 1;
        }
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

bool ChannelClient::Answers(HWND app)
{
    HWND saved = app_;
    app_ = app;
    std::string r = Send("log");
    if (r.rfind("error", 0) == 0) {
        app_ = saved;
        return false;
    }
    return true;
}

bool ChannelClient::AttachToProcess(DWORD pid, DWORD timeoutMs)
{
    DWORD end = GetTickCount() + timeoutMs;
    do {
        for (HWND h : FindApps(pid, nullptr))
            if (Answers(h))
                return true;
        Sleep(50);
    } while (static_cast<int>(end - GetTickCount()) > 0);
    return false;
}

bool ChannelClient::AttachByTitle(const std::wstring &title, DWORD timeoutMs)
{
    DWORD end = GetTickCount() + timeoutMs;
    do {
        for (HWND h : FindApps(0, title.c_str()))
            if (Answers(h))
                return true;
        Sleep(50);
    } while (static_cast<int>(end - GetTickCount()) > 0);
    return false;
}

std::string ChannelClient::Send(const std::string &request)
{
    if (!reply_ || !app_ || !IsWindow(app_))
        return "error no reply";
    gotReply_ = false;
    received_.clear();
    COPYDATASTRUCT cds = {kTestChannelRequest, static_cast<DWORD>(request.size()),
                          const_cast<char *>(request.data())};
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(app_, WM_COPYDATA, reinterpret_cast<WPARAM>(reply_),
                             reinterpret_cast<LPARAM>(&cds), SMTO_ABORTIFHUNG, 15000, &result) ||
        !gotReply_)
        return "error no reply";
    return received_;
}

bool ChannelClient::Ok(const std::string &request, std::string *reply)
{
    std::string r = Send(request);
    if (reply)
        *reply = r;
    return r.rfind("ok", 0) == 0;
}

ControlTree ChannelClient::Dump() { return ParseDump(Send("dump")); }

bool ChannelClient::WaitFor(const std::function<bool(const ControlTree &)> &pred, DWORD timeoutMs,
                            ControlTree *last)
{
    DWORD end = GetTickCount() + timeoutMs;
    for (;;) {
        ControlTree t = Dump();
        bool done = pred(t);
        if (last)
            *last = std::move(t);
        if (done)
            return true;
        if (static_cast<int>(end - GetTickCount()) <= 0)
            return false;
        Sleep(100);
    }
}

bool ChannelClient::WaitShowing(const std::string &name, DWORD timeoutMs)
{
    return WaitFor([&](const ControlTree &t) { return t.Showing(name); }, timeoutMs);
}

}  // namespace testsupport
