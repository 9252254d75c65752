// The desktop title and the configuration screen: a form with the host's
// base directory, then the question whether to store it.

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "app/failureecho.h"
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

// The colours the form's label is drawn in: yellow on cyan.
void useLabelColors(Screen& screen) {
    screen.setBackground(3);
    screen.setForeground(14);
}

// The question window over the main window: true when the answer is yes.
// Every key but Y, N, y and n is ignored.
bool askToStore(Screen& screen, Keyboard& keyboard) {
    PopupWindow question(screen, keyboard, 28, 4, 50, 6);
    question.setColors(15, 2);
    question.frame().show();
    question.clear();
    question.newLine();
    question.print(" Save changes (Y/N)? ");
    const KeyCode key = question.readKey(std::make_unique<KeyEntry>(screen, "YNyn"));
    question.frame().hide();
    return key == 'Y' || key == 'y';
}

// Runs the form until Esc, then asks whether to store, until the answer is
// no or the path can be stored: true when it is to be stored.
bool editUntilAnswered(Screen& screen, Keyboard& keyboard, DataForm& form, Entry& path) {
    for (;;) {
        while (form.run() != keyEsc) {
        }
        screen.setBackground(1);
        if (!askToStore(screen, keyboard)) return false;
        // The check also when the form was left with Esc: a path that
        // cannot be stored whole takes the user back to the form, with the
        // reason on its message line.
        if (!path.check()) return true;
        useLabelColors(screen);
    }
}

// This first start's settings table was not stored: another run made one
// meanwhile. What was typed goes into that one, as a store after it would.
void storeInTableMadeMeanwhile(DataBase& table, const Settings& settings) {
    table.open(DataBase::Records::present);
    giveRecord(table, settings.revision);
    table.field("TAVSETPATH").assign(settings.basePath);
    table.close();
}

}  // namespace

void StatApplication::showTitle(Screen& screen) {
    char revision[32];
    std::snprintf(revision, sizeof revision, "%.3f", static_cast<double>(settings_.revision));
    screen.setDesktopNotice(desktopNotice);
    screen.drawDesktop(std::string("TAV Stat v") + revision);
}

void StatApplication::configure(Screen& screen, Keyboard& keyboard) {
    onSettingsTable([&] { configureSettings(screen, keyboard); });
}

void StatApplication::configureSettings(Screen& screen, Keyboard& keyboard) {
    PopupWindow mainWindow(screen, keyboard, 2, 3, 77, 8);
    mainWindow.frame().setTitle("TAV Stat Configuration");
    mainWindow.setColors(15, 3);

    settingsTable.open(DataBase::Records::present);  // rewinds the table when it is open already
    DataForm form(screen, keyboard, settingsTable, 4, 7);
    // In a UTF-8 locale the path is stored as the file system spells it
    // there, and its places are the bytes it is stored as.
    FormField& path = form.addField("TAVSETPATH", " Path to TAVSETUP.EXE: ", 3, 5,
                                    localeIsUtf8() ? TextBytes::utf8 : TextBytes::cells);
    MessageLine message(screen);
    const std::string places = std::to_string(path.entry().width());
    path.entry().setCheck([&](Entry& entry) {
        bool wider = false;  // a character takes more than one byte
        const bool refused = pathCheckStored(entry, [&](const std::string& text) {
            const std::size_t size = form.storedText(path, text).size();
            wider = size != text.size();
            return size;
        });
        message.show(!refused ? std::string()
                              : "The path and its closing separator do not fit in " + places +
                                    (wider ? " bytes." : " characters."));
        return refused;
    });

    mainWindow.frame().show();
    mainWindow.clear();
    mainWindow.print(" <ESC> to return");
    useLabelColors(screen);

    const bool store = editUntilAnswered(screen, keyboard, form, path.entry());
    if (store) {
        giveRecord(settingsTable, settings_.revision);
        form.storeAll();
        Settings stored{.revision = settings_.revision};
        settingsTable.field("TAVSETPATH").toString(stored.basePath, Strip::both);
        settings_ = std::move(stored);
    }
    if (!settingsTable.close() && store) storeInTableMadeMeanwhile(settingsTable, settings_);
    pathStored_ = store;
    mainWindow.frame().hide();
}
