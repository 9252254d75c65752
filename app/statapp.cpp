#include "app/statapp.h"

#include <cstring>

#include "app/walkers.h"
#include "base/errors.h"

StatApplication::StatApplication(ReportStream& report, EngineSession& session)
    : ApplicationBase(session), report_(report), session_(session) {}

// ---------------------------------------------------------------- settings

void StatApplication::loadSettings() {
    if (!settingsTable.fileExists()) {
        createSettings();
        return;
    }
    settingsTable.open();
    // Older and newer revisions are read alike; the field must be there.
    (void)settingsTable.field("REVISION").asDouble();
    settingsTable.field("TAVSETPATH").toString(basePath, 3);
    settingsTable.close();
}

void StatApplication::createSettings() {
    (void)session_.engine().makeDirectory("CTL");  // it may exist already
    settingsTable.addField("REVISION", 'N', 6, 3);
    settingsTable.addField("TAVSETPATH", 'C', 45, 0);
    settingsTable.create();
    try {
        settingsTable.appendBlank();
        writeSettings();
    } catch (const MessageError&) {
        // No half-made settings table is left to be stored at the end.
        settingsTable.discard();
        throw;
    }
}

void StatApplication::writeSettings() {
    settingsTable.field("REVISION").assignNumber(settingsRevision);
    settingsTable.field("TAVSETPATH").assign(basePath);
}

// ---------------------------------------------------------------- command line

bool StatApplication::runCommandLine(int argc, const char* const* argv) {
    if (argc < 2) return false;
    std::string profile;
    std::string area;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i] != nullptr ? argv[i] : "";
        for (char& c : arg)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        auto startsWith = [&](const char* text) { return arg.compare(0, std::strlen(text), text) == 0; };
        // The first test that holds decides; what follows a switch is not looked at.
        if (startsWith("/P:") && arg.size() >= 4) {
            profile = arg.substr(3);
        } else if (startsWith("/A:") && arg.size() >= 4) {
            area = arg.substr(3);
        } else if (startsWith("/ND")) {
            showDirectories = false;
        } else if (startsWith("/F")) {
            columns.push_back(std::make_unique<FilesColumn>());
        } else if (startsWith("/D")) {
            columns.push_back(std::make_unique<DLsColumn>());
        } else if (startsWith("/N:") && arg.size() >= 4) {
            columns.push_back(std::make_unique<NewFilesColumn>(arg.substr(3)));
        } else if (startsWith("/B")) {
            columns.push_back(std::make_unique<KBytesColumn>());
        }
    }
    if (!profile.empty()) {
        ProfileWalker(*this, profile).walk();
    } else if (!area.empty()) {
        report_.line("");
        report_.line("AREA: " + area);
        AreaWalker(*this, area).walk();
    }
    return true;
}

// ---------------------------------------------------------------- columns

void StatApplication::beginLevel() {
    for (auto& column : columns) column->pushLevel();
}

void StatApplication::endLevel() {
    for (auto& column : columns) column->popLevel();
}

void StatApplication::printColumns(std::string_view prefix) {
    std::string line(prefix);
    for (const auto& column : columns) column->print(line);
    report_.line(line);
}

void StatApplication::tallyEntry(DataBase& table) {
    for (auto& column : columns) column->tally(table);
}
