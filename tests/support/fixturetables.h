// Test helper: the fixture tables made on the Linux side (tab-separated rows, '#' comment
// lines) and the UTF-8 names in them in their wide form.
#pragma once

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fixturetables {

using Rows = std::vector<std::vector<std::string>>;

// The rows of a table file, each split at its tabs; empty and '#' lines are left out. No
// rows when the file cannot be read.
inline Rows ReadTsv(const std::string &path)
{
    Rows rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> cols;
        std::stringstream s(line);
        std::string col;
        while (std::getline(s, col, '\t'))
            cols.push_back(col);
        rows.push_back(cols);
    }
    return rows;
}

// A UTF-8 string as UTF-16.
inline std::wstring Wide(const std::string &utf8)
{
    if (utf8.empty())
        return {};
    std::vector<wchar_t> buffer(utf8.size() + 1);
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), int(utf8.size()), buffer.data(), int(buffer.size()));
    return std::wstring(buffer.data(), n > 0 ? n : 0);
}

}  // namespace fixturetables
