// Test side of the window layer's test channel: finds a program's application window,
// sends requests and reads the control tree it dumps (see classlib/README.md).
#pragma once
#include <windows.h>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// One line of a dump: its kind ("app", "form", "ctl", "item" or a describer's kind) and its
// key=value fields, unescaped (UTF-8).
struct DumpEntry {
    std::string kind;
    std::map<std::string, std::string> fields;
    // The field's value, empty when the line has none.
    std::string Get(const std::string &key) const;
    bool Flag(const std::string &key) const { return Get(key) == "1"; }
    // "l,t,w,h" fields as a rectangle (right and bottom exclusive); all 0 when missing.
    RECT Rect(const std::string &key) const;
    // A 0xBBGGRR field; 0xFFFFFFFF when missing.
    unsigned Color(const std::string &key) const;
};

struct ControlTree {
    std::vector<DumpEntry> entries;
    // The first form or control line with that name ("Form/Name" limits it to a form); null
    // when none.
    const DumpEntry *Find(const std::string &name) const;
    // Whether a control of that name is showing.
    bool Showing(const std::string &name) const;
    // The item lines of a control, in order.
    std::vector<const DumpEntry *> Items(const std::string &of) const;
    // The first item line of a control whose field key has that value; null when none.
    const DumpEntry *Item(const std::string &of, const std::string &key, const std::string &value) const;
    // The first item line of a control with that text; null when none.
    const DumpEntry *Row(const std::string &of, const std::string &text) const
    {
        return Item(of, "text", text);
    }
    // The path of a tree's first top-level item; empty when it has none.
    std::string Root(const std::string &tree) const;
    const DumpEntry *App() const;
    std::string text;  // the dump as it came
};

// Parses a dump text.
ControlTree ParseDump(const std::string &text);

class ChannelClient {
public:
    ChannelClient();
    ~ChannelClient();
    ChannelClient(const ChannelClient &) = delete;
    ChannelClient &operator=(const ChannelClient &) = delete;

    // Waits until the process has an application window (class "TApplication") that answers
    // the channel; false after the timeout.
    bool AttachToProcess(DWORD pid, DWORD timeoutMs);
    // The same for the application window of that title.
    bool AttachByTitle(const std::wstring &title, DWORD timeoutMs);
    HWND AppWindow() const { return app_; }

    // Sends one request and returns the reply; "error no reply" when the program did not
    // answer (ended, hung, or the channel is not in it).
    std::string Send(const std::string &request);
    // Sends and returns true when the reply starts with "ok".
    bool Ok(const std::string &request, std::string *reply = nullptr);
    ControlTree Dump();
    // Dumps every 100 ms until the predicate holds; false after the timeout. The last dump
    // goes to *last.
    bool WaitFor(const std::function<bool(const ControlTree &)> &pred, DWORD timeoutMs,
                 ControlTree *last = nullptr);
    // Waits until the control of that name is showing.
    bool WaitShowing(const std::string &name, DWORD timeoutMs);

private:
    static LRESULT CALLBACK ReplyProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    bool Answers(HWND app);
    HWND reply_ = nullptr;
    HWND app_ = nullptr;
    std::string received_;
    bool gotReply_ = false;
};

// The windows of class "TApplication" that belong to the process.
std::vector<HWND> ApplicationWindowsOf(DWORD pid);

}  // namespace testsupport
