// A fresh temporary folder per test, removed with its files afterwards.
#pragma once
#include <windows.h>

#include <string>

// Creates the folder in the constructor and empties and deletes it in the destructor, with static
// helpers that write or read a whole file in one call. An instance must not be copied, because the
// copy's destructor would delete the folder under the original.
class TestFolder {
public:
    TestFolder()
    {
        wchar_t temp[MAX_PATH];
        ::GetTempPathW(MAX_PATH, temp);
        // GetTempPathW ends its path with a backslash, so none is added. Process id and counter
        // keep names apart, such as sysbind_1234_0 and sysbind_1234_1.
        path_ = std::wstring(temp) + L"sysbind_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                std::to_wstring(counter_++);
        // Process ids are reused, so a folder left by an earlier run may have this name.
        Remove(path_);
        ::CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~TestFolder() { Remove(path_); }
    const std::wstring &Path() const { return path_; }
    std::wstring operator/(const std::wstring &name) const { return path_ + L"\\" + name; }
    // Cuts each unit to one char, so the result is right only for ASCII paths.
    std::string Narrow(const std::wstring &wide) const { return std::string(wide.begin(), wide.end()); }

    static bool WriteFile(const std::wstring &path, const std::string &data, DWORD attributes = 0)
    {
        HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        DWORD put = 0;
        // Empty data succeeds without a write, and a short write counts as failure. The :: is
        // needed because the member of the same name hides the Windows function.
        const bool ok =
            data.empty() || (::WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &put, nullptr) &&
                             put == data.size());
        ::CloseHandle(h);
        if (attributes)
            ::SetFileAttributesW(path.c_str(), attributes);
        return ok;
    }

    static std::string ReadFile(const std::wstring &path)
    {
        HANDLE h =
            ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return "<missing>";
        std::string data;
        char buffer[65536];
        DWORD got = 0;
        // A successful read of 0 bytes marks the end of the file.
        while (::ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got)
            data.append(buffer, got);
        ::CloseHandle(h);
        return data;
    }

private:
    // Works depth first, because RemoveDirectoryW deletes only empty folders. Attributes are reset
    // first, since a read-only file cannot be deleted.
    static void Remove(const std::wstring &folder)
    {
        WIN32_FIND_DATAW found;
        HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                // In a do-while, continue still runs the condition, so the search moves on.
                if (name == L"." || name == L"..")
                    continue;
                const std::wstring full = folder + L"\\" + name;
                ::SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    Remove(full);
                else
                    ::DeleteFileW(full.c_str());
            } while (::FindNextFileW(find, &found));
            ::FindClose(find);
        }
        ::RemoveDirectoryW(folder.c_str());
    }
    std::wstring path_;
    // Inline, so all source files that include this header share one count.
    static inline int counter_ = 0;
};
