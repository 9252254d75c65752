// Paths on Windows, their separators made '/': a drive ("C:/"), a share
// ("//server/share/", the host on another machine), or the root of the
// current drive ("/").

#include "base/paths.h"

namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::size_t pathRootLength(std::string_view path) {
    if (path.size() >= 2 && isLetter(path[0]) && path[1] == ':')
        return path.size() >= 3 && isSeparator(path[2]) ? 3 : 2;
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        // The server's and the share's names belong to the root.
        std::size_t at = 2;
        for (int names = 0; names < 2 && at < path.size(); ++names) {
            while (at < path.size() && !isSeparator(path[at])) ++at;
            if (at < path.size()) ++at;
        }
        return at;
    }
    return !path.empty() && isSeparator(path[0]) ? 1 : 0;
}
