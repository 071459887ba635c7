#pragma once
// Small builders shared by the query, filter and range windows.

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace qf::dialogkit {

enum class Frame {
    Fixed,        // single border, system menu (close box) only
    FixedNoIcons, // single border, no border icons at all
    Sizeable,     // sizeable, standard border icons
    SizeableMenu, // sizeable, system menu only
};
void setFrame(QDialog* d, Frame f, QSize size);  // size: client area
QLabel* boldLabel(QWidget* parent, const char* name, const QString& text);
QComboBox* pickCombo(QWidget* parent, const char* name, const QString& hint = {});
QDateEdit* datePicker(QWidget* parent, const char* name);
QPushButton* okButton(QWidget* parent, const char* name, const QString& hint = {});
// A named button: the default one (Enter) or one Enter never presses.
QPushButton* pushButton(QWidget* parent, const char* name, const QString& text, bool isDefault = false);
QPushButton* cancelButton(QDialog* d, QWidget* parent, const char* name);
// Sizes a window to its layout and places it over the window it belongs to
// (the screen's centre without one), wholly on the screen and no bigger.
void centreOnScreen(QWidget* w);

}  // namespace qf::dialogkit
