/*
 * Trims and completes the path field's text so that the base directory ends in a separator. Both
 * checks go through pathCheckStored, which keeps the user in the field when the completed path
 * would not fit.
 */
#include "app/pathcheck.h"

#include <algorithm>
#include <string>

#include "ui/entry.h"

void completePath(std::string& path) {
    const std::size_t end = path.find_last_not_of(' ');
    // An all-blank text gives npos and is emptied.
    path.erase(end == std::string::npos ? 0 : end + 1);
    if (path.empty() || path.back() == '\\' || path.back() == '/') return;
    // For example, "a/b" gets '/', but "a/b\c" gets '\'.
    const bool slashes = path.find('/') != std::string::npos && path.find('\\') == std::string::npos;
    path += slashes ? '/' : '\\';
}

bool pathCheck(Entry& entry) {
    return pathCheckStored(entry, [](const std::string& text) { return text.size(); });
}

bool pathCheckStored(Entry& entry, const StoredSize& storedSize) {
    auto* text = dynamic_cast<TextEntry*>(&entry);
    if (text == nullptr) return false;
    std::string path = text->value();
    completePath(path);
    // A width of 0 sets no limit. Width 4 rejects "abcd", which completes to 5 bytes.
    if (entry.width() > 0 && storedSize(path) > static_cast<std::size_t>(entry.width())) {
        std::string& typed = text->value();
        const std::size_t end = typed.find_last_not_of(' ');
        typed.erase(end == std::string::npos ? 0 : end + 1);  // its trailing blanks only
        return true;
    }
    text->value() = std::move(path);
    return false;
}
