#pragma once
// Prompts that answer from a script and record what the program showed.

#include <QQueue>
#include <QStringList>

#include "ui/prompts.h"

struct ScriptedPrompts : qf::Prompts {
    QStringList shown;  // "message: text", "error: text", "confirm: text", ...
    QQueue<qf::Answer> answers;
    QQueue<QString> inputs;  // an entry of "\x1b" cancels the input box
    QQueue<QString> files;

    void message(QWidget*, const QString& t) override { shown << "message: " + t; }
    void warning(QWidget*, const QString& t) override { shown << "warning: " + t; }
    void error(QWidget*, const QString& t) override { shown << "error: " + t; }
    qf::Answer confirm(QWidget*, const QString& t, const QString&, bool okCancel) override
    {
        shown << "confirm: " + t;
        if (!answers.isEmpty()) return answers.dequeue();
        return okCancel ? qf::Answer::Cancel : qf::Answer::No;  // the safe answer when unscripted
    }
    qf::Answer ask(QWidget*, const QString& t) override
    {
        shown << "ask: " + t;
        if (!answers.isEmpty()) return answers.dequeue();
        return qf::Answer::Cancel;  // unscripted: the action is abandoned, nothing is lost
    }
    bool input(QWidget*, const QString& caption, const QString&, QString* v, bool, int) override
    {
        shown << "input: " + caption;
        if (inputs.isEmpty() || inputs.head() == QLatin1String("\x1b")) {
            if (!inputs.isEmpty()) inputs.dequeue();
            return false;
        }
        *v = inputs.dequeue();
        return true;
    }
    QString openFile(QWidget*, const QString& caption, const QString&, const QString&) override
    {
        shown << "open: " + caption;
        return files.isEmpty() ? QString() : files.dequeue();
    }
    QString saveFile(QWidget*, const QString& caption, const QString&, const QString&) override
    {
        shown << "save: " + caption;
        return files.isEmpty() ? QString() : files.dequeue();
    }
};
