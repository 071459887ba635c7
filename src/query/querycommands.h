#pragma once
// The query tools' side of the main window: the buttons that open the query,
// filter and range windows, query mode with its totals, and Reset.

#include <QDate>

#include "app/commands.h"

namespace qf {

class QueryCommands : public WindowCommands {
    Q_OBJECT
public:
    QueryCommands(TfrmMain* window, TdmQVL* dm);
    // The one the window holds (the query, filter and range windows report to it).
    static QueryCommands* of(TfrmMain* window);

    // What the query, filter and range windows do to their tab.
    void showQueryResult(Ledger l);  // after a successful Find: controls on the result, then its totals
    void applyFilter(Ledger l, const QString& value);
    void applyRange(Ledger l, const QDate& b, const QDate& e);

public slots:
    void sbExpQueryClick();
    void sbIncQueryClick();
    void sbSQueryClick();
    void sbEFireQueryClick();
    void sbIFireQueryClick();
    void sbSFireQueryClick();
    void sbExpResetClick();
    void sbIncResetClick();
    void sbSResetClick();
    void sbExpFilterClick();
    void sbFilterIncClick();
    void sbSFilterClick();
    void sbExpRangeClick();
    void sbIncRangeClick();
    void sbSRangeClick();

private:
    void resetTab(Ledger l);
    void fireQuery(Ledger l);
};

}  // namespace qf
