#pragma once
// The main() of every window test: a QApplication set up as the program sets
// itself up, with the locale pinned so that figures read the same anywhere.

#include <QApplication>
#include <QLocale>
#include <QtTest>

#include "program/application.h"

#define QF_WINDOW_TEST_MAIN(TestClass)                                              \
    int main(int argc, char** argv)                                                 \
    {                                                                               \
        qf::Application app(argc, argv);                                            \
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));      \
        qf::setupApplication(app);                                                  \
        TestClass t;                                                                \
        return QTest::qExec(&t, argc, argv);                                        \
    }
