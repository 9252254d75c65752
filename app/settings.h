#pragma once
// The program's one setting, the host's base directory, with the revision of
// the settings table this program writes: read once at the start, and
// replaced as a whole when the configuration screen stores a new one.

#include <string>

struct Settings {
    // The revision written into a settings table this program makes and
    // shown in the desktop title. Tables of other revisions are read alike.
    float revision = 1.0f;
    // Put unchanged in front of every host table's name; empty: the
    // program's home.
    std::string basePath{};
};
