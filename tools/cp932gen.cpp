// Turns a table of UTF-8 texts into a C++ header of code page 932 byte strings.
// Input lines:  kName "text"     (blank lines and lines starting with # are skipped)
// Usage: cp932gen INPUT OUTPUT NAMESPACE
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

bool toCp932(const std::string& utf8, std::string& out) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string in = utf8;
    out.assign(in.size() * 2 + 8, '\0');
    char* ip = in.data();
    size_t il = in.size();
    char* op = out.data();
    size_t ol = out.size();
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1))
        return false;
    out.resize(out.size() - ol);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: cp932gen INPUT OUTPUT NAMESPACE\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "cp932gen: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::ostringstream body;
    body << "// Generated from " << argv[1] << " by cp932gen: do not edit.\n#pragma once\n\n"
         << "namespace " << argv[3] << " {\n\n";
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (line.empty() || line[0] == '#')
            continue;
        size_t nameEnd = line.find_first_of(" \t");
        size_t open = line.find('"');
        size_t close = line.rfind('"');
        if (nameEnd == std::string::npos || open == std::string::npos || close <= open) {
            std::cerr << argv[1] << ":" << lineNo << ": expected: kName \"text\"\n";
            return 1;
        }
        std::string name = line.substr(0, nameEnd);
        std::string text = line.substr(open + 1, close - open - 1);
        std::string bytes;
        if (!toCp932(text, bytes)) {
            std::cerr << argv[1] << ":" << lineNo << ": text has no code page 932 form\n";
            return 1;
        }
        body << "// " << text << "\ninline constexpr char " << name << "[] = \"";
        char hex[8];
        for (unsigned char c : bytes) {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            body << hex;
        }
        body << "\";\n";
    }
    body << "\n}  // namespace " << argv[3] << "\n";
    std::ofstream out(argv[2], std::ios::trunc);
    out << body.str();
    return out ? 0 : 1;
}
