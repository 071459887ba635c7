#pragma once
// Starts the real program over a fresh, empty program folder with scripted
// prompts, and helps drive it by object name.

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "program/application.h"
#include "ui/dbgrid.h"
#include "app/mainfrm.h"
#include "ui/programfolder.h"
#include "scripted_prompts.h"
#include "store/clock.h"

// The constructor sets process-wide state (program folder, prompts, today's date) and the
// destructor resets it, so two fixtures must not overlap. Files can be placed through file()
// before start(); find() and the helpers built on it need the window that start() stores in m.
class UiFixture {
public:
    UiFixture()
    {
        qf::setProgramFolder(dir.path());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path() + "/settings");
        qf::setPrompts(&prompts);
        qf::clock::setToday(QDate(2026, 12, 13));
    }
    ~UiFixture()
    {
        // The program ends first, while its folder, prompts and fixed date are still in place; the
        // members themselves are destroyed only after this body.
        qf::endProgram();
        qf::setPrompts(nullptr);
        qf::setProgramFolder({});
        qf::clock::setToday({});
    }
    qf::TfrmMain* start()
    {
        qf::startProgram();
        m = qf::frmMain;
        QApplication::setActiveWindow(m);
        if (!QTest::qWaitForWindowActive(m)) qWarning("main window not active");
        // Each tester checks its grid's model on every change and reports a broken model rule as a
        // test failure. The grid is its parent and deletes it.
        for (auto* g : m->findChildren<qf::DbGrid*>())
            testers << new QAbstractItemModelTester(g->model(), QAbstractItemModelTester::FailureReportingMode::QtTest, g);
        return m;
    }
    template <class T> T* find(const char* name) const
    {
        // Searches all descendants of the main window; a missing name aborts the whole test run.
        T* w = m->findChild<T*>(QString::fromLatin1(name));
        if (!w) qFatal("no control named %s", name);
        return w;
    }
    QString text(const char* label) const;
    // Gives a control the focus, types into it, and moves the focus on.
    void type(QWidget* w, const QString& s, bool leave = true);
    void focus(QWidget* w);
    void nav(const char* navigator, int button);
    QString file(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QByteArray bytes(const QString& name) const;

    QTemporaryDir dir;
    ScriptedPrompts prompts;
    qf::TfrmMain* m = nullptr;
    QList<QAbstractItemModelTester*> testers;
};
