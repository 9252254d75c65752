#include "app/pathcheck.h"

#include "ui/entry.h"

void completePath(std::string& path) {
    const std::size_t end = path.find_last_not_of(' ');
    path.erase(end == std::string::npos ? 0 : end + 1);
    if (path.empty() || path.back() == '\\' || path.back() == '/') return;
    const bool slashes = path.find('/') != std::string::npos && path.find('\\') == std::string::npos;
    path += slashes ? '/' : '\\';
}

bool pathCheck(Entry& entry) {
    if (auto* text = dynamic_cast<TextEntry*>(&entry)) completePath(text->value());
    return false;
}
