#pragma once
// The recurring records that have fallen due, offered in one window: each
// ticked at first; Post stores the ticked ones, Skip moves past them, Later
// leaves everything due.

#include <QDialog>

#include "planning/recurring.h"

class QTreeWidget;
class QPushButton;

namespace qf {

class TfrmDue : public QDialog {
    Q_OBJECT
public:
    enum class Choice { Later, Post, Skip };
    TfrmDue(QWidget* owner, const QList<recurring::Due>& due);
    Choice choice() const { return choice_; }
    QList<recurring::Due> ticked() const;

    QTreeWidget* lvDue;
    QPushButton *btnPost, *btnSkip, *btnLater;

private:
    QList<recurring::Due> due_;
    Choice choice_ = Choice::Later;
};

}  // namespace qf
