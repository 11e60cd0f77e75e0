// A death-test pattern that matches exactly `message` on standard error.
#pragma once
#include <string>

inline std::string exact_message(const std::string &message)
{
    std::string re = "^";
    for (char c : message) {
        if (std::string(".[]{}()\\*+?^$|").find(c) != std::string::npos)
            re += '\\';
        re += c;
    }
    return re + "$";
}
