#pragma once
// Every message box, confirmation, input box and file dialog of the program
// goes through this one interface. The program uses Qt's dialogs; tests put
// scripted answers in their place and read back what was shown.

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace qf {

enum class Answer { Ok, Cancel, Yes, No };

class Prompts {
public:
    virtual ~Prompts() = default;
    // A plain message with an OK button, captioned with the application title.
    virtual void message(QWidget* parent, const QString& text) = 0;
    // A warning with an OK button.
    virtual void warning(QWidget* parent, const QString& text) = 0;
    // The standard error box: an error's own text.
    virtual void error(QWidget* parent, const QString& text) = 0;
    // A confirmation: OK/Cancel when okCancel, otherwise Yes/No (Yes default).
    virtual Answer confirm(QWidget* parent, const QString& text, const QString& caption, bool okCancel) = 0;
    // A question with Yes, No and Cancel (Yes default, Escape cancels).
    virtual Answer ask(QWidget* parent, const QString& text) = 0;
    // An input box; false when cancelled. masked hides what is typed.
    virtual bool input(QWidget* parent, const QString& caption, const QString& label, QString* value,
                       bool masked, int maxLength) = 0;
    // An open-file dialog; empty when cancelled.
    virtual QString openFile(QWidget* parent, const QString& caption, const QString& folder,
                             const QString& filter) = 0;
    // A save-file dialog; empty when cancelled.
    virtual QString saveFile(QWidget* parent, const QString& caption, const QString& folder,
                             const QString& filter) = 0;
};

Prompts& prompts();
void setPrompts(Prompts* p);  // nullptr: back to the Qt dialogs

// Runs a handler; an error that escapes it goes to the standard error box
// with its own text, and the program carries on. Returns false on error.
bool safely(QWidget* parent, const std::function<void()>& fn);

}  // namespace qf
