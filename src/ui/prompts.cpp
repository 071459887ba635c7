/*
 * Shows the program's boxes through Qt's modal dialogs and lets another Prompts object take their
 * place. Callers reach whichever is current through prompts(), and safely() reports errors the
 * same way, so a replacement receives those too. Each call blocks until the user answers.
 */
#include "prompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace qf {

namespace {

QString title() { return QStringLiteral("Quillfen"); }

class QtPrompts : public Prompts {
public:
    void message(QWidget* parent, const QString& text) override
    {
        QMessageBox::information(parent, title(), text, QMessageBox::Ok);
    }
    void warning(QWidget* parent, const QString& text) override
    {
        QMessageBox::warning(parent, title(), text, QMessageBox::Ok);
    }
    void error(QWidget* parent, const QString& text) override
    {
        QMessageBox::critical(parent, title(), text, QMessageBox::Ok);
    }
    Answer confirm(QWidget* parent, const QString& text, const QString& caption, bool okCancel) override
    {
        // The button pair chosen here also decides which answers can come back: Ok or Cancel with
        // okCancel, otherwise Yes or No.
        QMessageBox box(QMessageBox::Question, caption.isEmpty() ? title() : caption, text,
                        okCancel ? (QMessageBox::Ok | QMessageBox::Cancel) : (QMessageBox::Yes | QMessageBox::No), parent);
        box.setDefaultButton(okCancel ? QMessageBox::Ok : QMessageBox::Yes);
        // Closing the box counts as pressing the escape button, so it reads as a refusal.
        box.setEscapeButton(okCancel ? QMessageBox::Cancel : QMessageBox::No);
        const int r = box.exec();
        if (okCancel) return r == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
        return r == QMessageBox::Yes ? Answer::Yes : Answer::No;
    }
    Answer ask(QWidget* parent, const QString& text) override
    {
        QMessageBox box(QMessageBox::Question, title(), text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                        parent);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::Cancel);
        const int r = box.exec();
        // Whatever is neither Yes nor No counts as Cancel.
        return r == QMessageBox::Yes ? Answer::Yes : r == QMessageBox::No ? Answer::No : Answer::Cancel;
    }
    bool input(QWidget* parent, const QString& caption, const QString& label, QString* value,
               bool masked, int maxLength) override
    {
        QInputDialog d(parent);
        d.setWindowTitle(caption);
        d.setLabelText(label);
        // The caller's value is the starting text, so `value` must point to a string.
        d.setTextValue(*value);
        d.setTextEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
        // QInputDialog has no length setting of its own, so the limit goes on the line edit inside
        // it. This comes after the text is set, and a longer starting text is cut to fit.
        if (auto* e = d.findChild<QLineEdit*>()) e->setMaxLength(maxLength);
        // On cancel the caller's value is left as it was.
        if (d.exec() != QDialog::Accepted) return false;
        *value = d.textValue();
        return true;
    }
    QString openFile(QWidget* parent, const QString& caption, const QString& folder, const QString& filter) override
    {
        return QFileDialog::getOpenFileName(parent, caption, folder, filter);
    }
    QString saveFile(QWidget* parent, const QString& caption, const QString& folder, const QString& filter) override
    {
        return QFileDialog::getSaveFileName(parent, caption, folder, filter);
    }
};

QtPrompts g_qt;
// Not owned: whoever sets it must keep it alive until it is replaced or cleared. Null selects
// g_qt.
Prompts* g_current = nullptr;

}  // namespace

Prompts& prompts() { return g_current ? *g_current : g_qt; }
void setPrompts(Prompts* p) { g_current = p; }

// Only exceptions derived from std::exception are caught; others pass through to the caller.
// Whatever fn did before throwing is not undone.
bool safely(QWidget* parent, const std::function<void()>& fn)
{
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        // The exception's bytes are read as UTF-8.
        prompts().error(parent, QString::fromUtf8(e.what()));
    }
    return false;
}

}  // namespace qf
