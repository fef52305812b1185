// A scripted DeviceIoControl installed into the device binding for the length of a test.
#pragma once
#include "foundation/devicebinding.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

struct IoctlCall {
    DWORD code;
    std::vector<uint8_t> input;
    DWORD outputSize;
};

// Answer of one call: fills the output, sets *returned, and gives the result and last error.
struct IoctlAnswer {
    bool ok = true;
    DWORD error = 0;
    std::vector<uint8_t> output;  // copied to the output buffer (at most its size)
    DWORD returned = ~0u;         // ~0u: the output's size
};

class FakeIoctl {
public:
    using Script = std::function<IoctlAnswer(const IoctlCall &, uint8_t *out, DWORD outSize)>;

    explicit FakeIoctl(Script s) : saved(DeviceBinding)
    {
        script = std::move(s);
        calls.clear();
        DeviceBinding.DeviceIoControl = Control;
    }
    ~FakeIoctl() { DeviceBinding = saved; }

    static inline Script script;
    static inline std::vector<IoctlCall> calls;
    static inline const HANDLE kHandle = reinterpret_cast<HANDLE>(0x1234);

private:
    static BOOL WINAPI Control(HANDLE h, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                               LPDWORD returned, LPOVERLAPPED)
    {
        IoctlCall call{code, {}, outSize};
        if (in && inSize)
            call.input.assign(static_cast<uint8_t *>(in), static_cast<uint8_t *>(in) + inSize);
        calls.push_back(call);
        IoctlAnswer a = script(call, static_cast<uint8_t *>(out), outSize);
        size_t n = a.output.size() < outSize ? a.output.size() : outSize;
        if (out && n)
            memcpy(out, a.output.data(), n);
        if (returned)
            *returned = a.returned == ~0u ? static_cast<DWORD>(n) : a.returned;
        SetLastError(a.error);
        return a.ok;
    }

    DeviceBindingTable saved;
};

inline void PutU32(std::vector<uint8_t> &v, size_t at, uint32_t x)
{
    if (v.size() < at + 4)
        v.resize(at + 4);
    memcpy(&v[at], &x, 4);
}

inline void PutU64(std::vector<uint8_t> &v, size_t at, uint64_t x)
{
    if (v.size() < at + 8)
        v.resize(at + 8);
    memcpy(&v[at], &x, 8);
}

inline uint32_t GetU32(const std::vector<uint8_t> &v, size_t at)
{
    uint32_t x;
    memcpy(&x, &v[at], 4);
    return x;
}
