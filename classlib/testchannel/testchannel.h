// The test channel: a private WM_COPYDATA protocol on the application window through which a
// test program reads the control tree of a running program and drives it like a user.
// Linked only into test programs and the simulated-dock build; see classlib/README.md.
#pragma once
#include <windows.h>
#include <functional>
#include <string>
#include <vector>

class TComponent;

// COPYDATASTRUCT ids: a request to the program's application window (wParam = the window
// that takes the reply) and the reply the program sends back to that window, in pieces of
// at most kTestChannelPiece bytes: kTestChannelReply pieces, then one kTestChannelReplyEnd.
constexpr ULONG_PTR kTestChannelRequest = 0x4D4F5254;   // "MORT"
constexpr ULONG_PTR kTestChannelReply = 0x4D4F5252;     // "MORR"
constexpr ULONG_PTR kTestChannelReplyEnd = 0x4D4F5245;  // "MORE"
constexpr size_t kTestChannelPiece = 8192;

// Starts answering requests on the window of the current application object (Application
// must exist). Calling it again for the same application does nothing.
void InstallTestChannel();

// A command's words after the command word; returns the reply text ("ok ..." or
// "error ..."). Queued commands run later from the message loop, so they may open modal
// windows; their replies go to the log (command "log").
using TestCommand = std::function<std::string(const std::vector<std::string> &args)>;
void RegisterTestCommand(const std::string &name, TestCommand command, bool queued);

// Adds fields (" key=value" pairs, each starting with a tab) to a component's dump line, or
// extra lines (each ending in a newline) after it; used for classes outside this layer.
using TestDescriber = std::function<void(TComponent *c, std::string &fields, std::string &lines)>;
void RegisterTestDescriber(TestDescriber describer);

// Dump helpers for describers: the UTF-8 text with tab, newline and backslash escaped, and
// a colour as 0xBBGGRR.
std::string TestEscape(const std::wstring &text);
std::string TestColor(unsigned color);
