// The desktop title and the configuration screen: a form with the host's
// base directory, then the question whether to store it.

#include <cstdio>
#include <memory>

#include "app/pathcheck.h"
#include "app/statapp.h"
#include "ui/entry.h"
#include "ui/form.h"
#include "ui/keys.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace {

// What the desktop's bottom line shows after the program's title.
constexpr std::string_view desktopNotice = "  Host file-area statistics  |  Esc leaves a screen ";
static_assert(desktopNotice.size() == 52);

}  // namespace

void StatApplication::showTitle() {
    char revision[32];
    std::snprintf(revision, sizeof revision, "%.3f", static_cast<double>(settingsRevision));
    Screen& screen = theScreen();
    screen.setDesktopNotice(desktopNotice);
    screen.drawDesktop(std::string("TAV Stat v") + revision);
}

void StatApplication::configure() {
    Screen& screen = theScreen();

    PopupWindow mainWindow(2, 3, 77, 8);
    mainWindow.frame().setTitle("TAV Stat Configuration");
    mainWindow.setColors(15, 3);

    settingsTable.open();  // rewinds the table when it is open already
    DataForm form(settingsTable, 4, 7);
    FormField& path = form.addField("TAVSETPATH", " Path to TAVSETUP.EXE: ", 3, 5);
    path.entry().setCheck(pathCheck);

    mainWindow.frame().show();
    mainWindow.clear();
    mainWindow.print(" <ESC> to return");
    screen.setBackground(3);
    screen.setForeground(14);  // the label's colours

    while (form.run() != keyEsc) {
    }
    screen.setBackground(1);

    PopupWindow question(28, 4, 50, 6);
    question.setColors(15, 2);
    question.frame().show();
    question.clear();
    question.newLine();
    question.print(" Save changes (Y/N)? ");
    const KeyCode key = question.readKey(std::make_unique<KeyEntry>("YNyn"));
    if (key == 'Y' || key == 'y') {
        path.entry().check();  // also when the form was left with Esc
        // A settings table without its record (made by other means, or cut
        // short) gets the one a first start makes, so that what was typed is
        // stored rather than lost.
        if (settingsTable.eof()) {
            settingsTable.appendBlank();
            settingsTable.field("REVISION").assignNumber(settingsRevision);
        }
        form.storeAll();
        settingsTable.field("TAVSETPATH").toString(basePath, 3);
    }
    question.frame().hide();
    settingsTable.close();
    mainWindow.frame().hide();
}
