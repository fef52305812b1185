// Records the reads, writes, controls and closes that pass through DeviceBinding (over
// whatever platform is installed) while a Recorder lives.
#pragma once
#include "foundation/devicebinding.h"

#include <cstdint>
#include <vector>

namespace datapath {

// Between a Recorder's construction and destruction, four entries of DeviceBinding point at static
// hooks that forward to the saved table and then append a DeviceCall, so failed calls are logged
// too. The hooks get no object argument and find their recorder through the static active pointer,
// which is why recorders must follow one another and not overlap. A platform has to be in the
// table before the Recorder is built, because the hooks forward to what was there then.
struct DeviceCall {
    enum Kind { Read, Write, Control, Close } kind;
    HANDLE handle;
    DWORD value;  // bytes asked for, or the control code
    bool ok;
    uint64_t offset;  // position of a read or write
};

// The cast comes before the shift, since a 32-bit value cannot be shifted by 32: OffsetHigh 1 with
// Offset 0x200 gives 0x100000200. Without an OVERLAPPED the result is 0, the same as for a real
// offset of 0.
inline uint64_t PositionOf(const OVERLAPPED *o)
{
    return o ? (uint64_t(o->OffsetHigh) << 32 | o->Offset) : 0;
}

class Recorder {
public:
    Recorder()
    {
        // Copied before the entries change, or the hooks would forward to themselves.
        saved = DeviceBinding;
        active = this;
        DeviceBinding.ReadFile = &ReadHook;
        DeviceBinding.WriteFile = &WriteHook;
        DeviceBinding.DeviceIoControl = &ControlHook;
        DeviceBinding.CloseHandle = &CloseHook;
    }
    ~Recorder()
    {
        // Puts back just the four hooked entries, so a change made to another entry meanwhile
        // survives.
        DeviceBinding.ReadFile = saved.ReadFile;
        DeviceBinding.WriteFile = saved.WriteFile;
        DeviceBinding.DeviceIoControl = saved.DeviceIoControl;
        DeviceBinding.CloseHandle = saved.CloseHandle;
        active = nullptr;
    }
    // A copy's destructor would unhook the table and clear active while the original still
    // records.
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

    std::vector<DeviceCall> calls;

    // Meant for Read and Write: Control calls hold their code in value, and Close calls hold 0.
    std::vector<DWORD> Sizes(DeviceCall::Kind kind) const
    {
        std::vector<DWORD> out;
        for (const DeviceCall &c : calls)
            if (c.kind == kind)
                out.push_back(c.value);
        return out;
    }

private:
    static BOOL WINAPI ReadHook(HANDLE h, LPVOID b, DWORD n, LPDWORD got, LPOVERLAPPED o)
    {
        BOOL ok = active->saved.ReadFile(h, b, n, got, o);
        // push_back may allocate and change the last error, so it is taken first and set again for
        // the caller.
        DWORD e = GetLastError();
        // Logs n, the bytes asked for, so a short read still shows its full request.
        active->calls.push_back({DeviceCall::Read, h, n, ok != FALSE, PositionOf(o)});
        SetLastError(e);
        return ok;
    }
    static BOOL WINAPI WriteHook(HANDLE h, LPCVOID b, DWORD n, LPDWORD put, LPOVERLAPPED o)
    {
        BOOL ok = active->saved.WriteFile(h, b, n, put, o);
        DWORD e = GetLastError();
        active->calls.push_back({DeviceCall::Write, h, n, ok != FALSE, PositionOf(o)});
        SetLastError(e);
        return ok;
    }
    static BOOL WINAPI ControlHook(HANDLE h, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                   LPDWORD returned, LPOVERLAPPED o)
    {
        BOOL ok = active->saved.DeviceIoControl(h, code, in, inSize, out, outSize, returned, o);
        DWORD e = GetLastError();
        active->calls.push_back({DeviceCall::Control, h, code, ok != FALSE, 0});
        SetLastError(e);
        return ok;
    }
    static BOOL WINAPI CloseHook(HANDLE h)
    {
        BOOL ok = active->saved.CloseHandle(h);
        DWORD e = GetLastError();
        active->calls.push_back({DeviceCall::Close, h, 0, ok != FALSE, 0});
        SetLastError(e);
        return ok;
    }

    static inline Recorder *active = nullptr;
    DeviceBindingTable saved;
};

}  // namespace datapath
