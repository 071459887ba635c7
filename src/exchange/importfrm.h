#pragma once

#include <atomic>
// The Import Statement window: a bank statement read, shown row by row as
// it will be stored (duplicates unticked), and imported all at once.

#include <QAbstractTableModel>
#include <QDialog>
#include <QHash>

#include "importer.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;

namespace qf {

class TdmQVL;

// The plan's rows, with a tick each.
class ImportModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ImportModel(const TdmQVL* dm, QObject* parent = nullptr) : QAbstractTableModel(parent), dm_(dm) {}
    // keepTicks: the same statement planned again; the user's ticks stay.
    void setPlan(const exchange::Plan& p, bool keepTicks = false);
    const exchange::Plan& plan() const { return plan_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    // The field a column shows for a row; null when it shows none.
    const char* fieldOf(const exchange::PlannedRecord& r, int column) const;

signals:
    void ticksChanged();

private:
    using RowKey = std::pair<int, int>;  // statement line, and which of its records (a split's parts)
    const TdmQVL* dm_;  // for the ledgers' titles
    // What the user set, by row: kept when the same statement is planned
    // again for another choice.
    QHash<RowKey, bool> userTicks_;
    QHash<RowKey, QHash<QString, QVariant>> userEdits_;
    QList<RowKey> keys_;
    exchange::Plan plan_;
};

class TfrmImport : public QDialog {
    Q_OBJECT
public:
    TfrmImport(QWidget* owner, TdmQVL* dm);

    // Reads a statement and shows it; false (having said why) when it
    // cannot be read or reading was stopped. A long read shows how far it
    // is and can be stopped; the window is not held meanwhile.
    bool load(const QString& path);
    // Asks which column of the CSV statement holds what (shown at once when
    // the reader does not know its columns), remembers it for files with
    // the same header, and reads the file again.
    void btnColumnsClick();
    ImportModel* model() const { return model_; }

    QLineEdit* edFile;
    QPushButton* btnBrowse;
    QPushButton* btnColumns;  // which column is which, for a CSV
    QComboBox* cbCredits;   // Income, Savings, Leave out
    QComboBox* cbCategory;  // for money out with no category of its own
    QComboBox* cbType;      // how money out was paid, where no check number says
    QTableView* dbgImport;
    QLabel* lblSummary;
    QProgressBar* pbImport;
    QPushButton* btnImport;
    QPushButton* btnCancel;  // stops a read or an import under way
    QPushButton* btnClose;

    void btnBrowseClick();
    void btnImportClick();
    void reject() override;  // while reading or importing: stops that instead

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    bool read(const QString& path, bool askColumns);
    std::optional<exchange::CsvColumns> chooseColumns(const QStringList& header, const std::optional<exchange::CsvColumns>& now);
    void replan();
    void showSummary();
    // A long read, plan or import: the bar and Cancel show, and what would
    // start other work waits; the progress it is given keeps the window alive.
    exchange::Progress beginWork();
    void endWork();
    exchange::ImportChoices choices() const;

    TdmQVL* dm_;
    ImportModel* model_;
    exchange::Statement statement_;
    QString path_;
    bool loaded_ = false;
    bool busy_ = false;
    std::atomic<bool> stop_{false};
};

}  // namespace qf
