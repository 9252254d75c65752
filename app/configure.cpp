// The desktop title and the configuration screen: a form with the host's
// base directory, then the question whether to store it.

#include <cstdio>
#include <memory>
#include <string>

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

// The form's message line, in the main window under the path field: it says
// why a path is refused, and is blank otherwise.
class MessageLine {
public:
    explicit MessageLine(Screen& screen) : screen_(screen) {}
    // Shows the text, or takes the one shown away when the text is empty.
    void show(const std::string& text) {
        if (text.empty() && shown_ == 0) return;
        StateKeeper keeper(screen_, state_);
        screen_.setCursor(kColumn, kRow);
        std::string line = text;
        if (line.size() < shown_) line.append(shown_ - line.size(), ' ');
        screen_.writeColored(line, 14, 3);  // yellow on cyan, as the label
        shown_ = text.size();
    }

private:
    static constexpr int kColumn = 3, kRow = 7;
    Screen& screen_;
    ScreenState state_;
    std::size_t shown_ = 0;
};

// A settings table without its record (made by other means, or cut short)
// gets the one a first start makes, so that what is typed is stored rather
// than lost.
void giveRecord(DataBase& settings, float revision) {
    if (!settings.eof()) return;
    settings.appendBlank();
    settings.field("REVISION").assignNumber(revision);
}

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
    MessageLine message(screen);
    const std::string tooLong =
        "The path and its closing separator do not fit in " + std::to_string(path.entry().width()) + " characters.";
    path.entry().setCheck([&](Entry& entry) {
        const bool refused = pathCheck(entry);
        message.show(refused ? tooLong : std::string());
        return refused;
    });

    mainWindow.frame().show();
    mainWindow.clear();
    mainWindow.print(" <ESC> to return");
    screen.setBackground(3);
    screen.setForeground(14);  // the label's colours

    bool stored = false;
    for (;;) {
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
        question.frame().hide();
        if (key != 'Y' && key != 'y') break;
        // The check also when the form was left with Esc: a path that
        // cannot be stored whole takes the user back to the form, with the
        // reason on its message line.
        if (path.entry().check()) {
            screen.setBackground(3);
            screen.setForeground(14);
            continue;
        }
        giveRecord(settingsTable, settingsRevision);
        form.storeAll();
        settingsTable.field("TAVSETPATH").toString(basePath, Strip::both);
        stored = true;
        break;
    }
    if (!settingsTable.close() && stored) {
        // This first start's table was not stored: another run made the
        // settings table meanwhile. What was typed goes into that one, as a
        // store after it would.
        settingsTable.open();
        giveRecord(settingsTable, settingsRevision);
        settingsTable.field("TAVSETPATH").assign(basePath);
        settingsTable.close();
    }
    mainWindow.frame().hide();
}
