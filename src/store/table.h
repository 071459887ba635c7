#pragma once
// A table: one table file opened as a cursor. The cursor keeps the row ids of
// the records it presents (current index order, range and filter applied), so
// record numbers, counts and moves cost nothing however large the table is;
// records themselves are read one at a time by row id.

#include <QPointer>
#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "bulkread.h"
#include "database.h"
#include "dataset.h"
#include "exactsum.h"
#include "tablefile.h"
#include "sqlite_util.h"

namespace qf {

class Database;

class Table : public Dataset {
    Q_OBJECT
public:
    explicit Table(QObject* parent = nullptr, const QString& name = {});
    ~Table() override;

    void setDatabase(Database* db) { db_ = db; }
    Database* database() const { return db_; }
    void setTableName(const QString& name);
    QString tableName() const { return tableName_; }
    QString fullPath() const;
    bool exists() const;

    // Persistent and calculated fields the program relies on; open fails with
    // MissingField when the file lacks one. Without any, fields come from the file.
    void setDeclaredFields(const QList<FieldDef>& f) { declared_ = f; }
    // The layout's upgrade steps. A writable table of an earlier layout is
    // brought up to date as it opens (after beforeChange, as any change);
    // a read-only one opens as it lies, a field it lacks reading as empty.
    // A file of a later layout is refused, nothing written.
    void setLayoutSteps(tablefile::LayoutSteps steps) { steps_ = std::move(steps); }
    // Off for a file opened as it lies (an archive): an earlier layout is
    // read, never upgraded. A later one is refused all the same.
    void setUpgradeAtOpen(bool on) { upgradeAtOpen_ = on; }
    // Why the last open could not upgrade the file and opened it read-only instead.
    QString upgradeFailure() const { return upgradeFailure_; }
    const TableDef& definition() const { return def_; }

    void setExclusive(bool on);
    // Off: open skips SQLite's structural check of every page, for a caller
    // that runs the full check after opening (TdmQVL::deferStructureChecks).
    void setCheckAtOpen(bool on) { checkAtOpen_ = on; }
    bool exclusive() const { return exclusive_; }

    void setIndexName(const QString& name);  // "" = primary; ends a range
    QString indexName() const { return indexName_; }
    void setRange(const QVariant& start, const QVariant& end);  // both included
    void cancelRange();
    bool hasRange() const { return range_.has_value(); }
    void setFilter(const QString& field, const QVariant& value);
    void setFiltered(bool on);
    bool filtered() const { return filtered_; }
    QString filterField() const { return filterField_; }
    QVariant filterValue() const { return filterValue_; }

    void open() override;
    void close() override;

    // Several changes of index, range and filter made as one: the records
    // are gathered once, at the end.
    void batch(const std::function<void()>& changes);

    // What the table presents: its index, range and filter.
    struct View {
        QString index;
        bool ranged = false;
        QVariant lo, hi;
        bool filtered = false;
        QString filterField;
        QVariant filterValue;
        bool plain() const { return !ranged && !filtered; }
    };
    View view() const;
    // The exact sum of a money column over the records a filter shows, worked
    // out in the same pass that found them; offered while the file is as it
    // was then and the filter is exactly `field = value` (nothing when not).
    std::optional<ExactSum> filterSum(const QString& column, const QString& field, const QVariant& value);
    // The exact sums of money columns over the records a range shows (and
    // its filter, when `filterField` is given), read record by record from
    // the range's own list in the order of their row ids, so the file is read
    // once and front to back however its dates lie. Offered while the list
    // is the file's as it is and the view is exactly `rangeField` between lo
    // and hi (and `filterField` = filterValue); nothing otherwise.
    std::optional<QVector<ExactSum>> rangeSums(const QStringList& columns, const QString& rangeField, const QVariant& lo,
                                               const QVariant& hi, const QString& filterField = {},
                                               const QVariant& filterValue = {}, FileToken* at = nullptr);
    // Sums of a column per distinct text of another over the records a view
    // presents (an empty text and no text are one group), with each group's
    // record count, read through the query connection. Exact sums.
    struct Group { QString label; ExactSum sum; qint64 rows = 0; };
    QList<Group> groupSums(const QString& labelField, const QString& valueField, const View& v, FileToken* at);
    // The same over the whole table, read aside: a job for a thread of its
    // own that groups the file in two halves at once on connections taking no
    // locks (nobody's write waits for it), and gives up once `stop` is set.
    // Its groups count only for the file's state `at`; `at` is not valid when
    // the file changed while it read (or it was stopped). Nothing when the
    // file's row ids span fewer than `from`: grouping in place costs less.
    struct GroupsRead {
        QList<Group> groups;
        FileToken at;
    };
    std::optional<std::function<GroupsRead()>> groupSumsAside(const QString& labelField, const QString& valueField,
                                                               std::shared_ptr<std::atomic<bool>> stop, qint64 from);

    // The exact sums of money columns over the records whose date field lies
    // between lo and hi (both included; as SQL's BETWEEN on the stored text),
    // from sums kept per day: read once, on a thread of its own, after the
    // table's first range, and kept current by this table's own changes. Offered
    // while they hold the file as it is; nothing otherwise.
    std::optional<QVector<ExactSum>> dayRangeSums(const QStringList& columns, const QString& dateField, const QVariant& lo,
                                                  const QVariant& hi, FileToken* at = nullptr);
    // The money per day is also kept per text of this field (a category),
    // so that sums per category over dates cost no read (set before open).
    void keepDaySumsPer(const QString& field) { dayLabelField_ = field; }
    // The same sums per text of that field (keyed as stored; an empty text
    // and no text are one), from the money kept per day. Nothing when it is
    // not held for the file as it is, or the field is not the kept one.
    std::optional<QHash<QString, QVector<ExactSum>>> dayLabelSums(const QStringList& columns, const QString& labelField,
                                                                   const QString& dateField, const QVariant& lo,
                                                                   const QVariant& hi, FileToken* at = nullptr);
    // Whether the money per day is held for the file as it is. When it is
    // not, its read is begun on a thread of its own (daySumsRead follows),
    // unless one is under way (`reading` is then true) or it could not be
    // kept for the file as it is (odd dates): then sums are for SQL.
    bool wantDaySums(bool* reading = nullptr);
    // The same over the whole ledger, when every record has a day (a record
    // without one would be missing from them): a chart's bars per category.
    std::optional<QHash<QString, QVector<ExactSum>>> wholeLabelSums(const QStringList& columns, const QString& labelField,
                                                                     FileToken* at = nullptr);
    // Begins reading the money per day ahead, giving way to the window,
    // unless it is held, under way, or cannot be kept for the file as it is.
    void readDaySumsAhead();

    // The number of stored records and the total of a money column, read on
    // the table's own connection (whole table, whatever it presents).
    std::pair<qint64, double> countAndTotal(const QString& field);

    // Keeps the list of records and the money totals for the next open when
    // the table closes, and takes them at open when the file is exactly as
    // it was left (keptlist.h). Off by default.
    void setKeepList(bool on) { keepList_ = on; }
    // Whether the list shown was taken from what was kept, and not read.
    bool listFromKept() const { return listKeptAt_.valid; }
    // Whether the money per day held was kept with that list, not read.
    bool daySumsFromKept() const { return keptHadDays_ && daySums_.has_value(); }
    // Reads the file once on a thread of its own, giving way to the window,
    // and checks that what was kept counts its records and totals its money
    // as the file does; if not, forgets it and reads the list from the file.
    // Nothing when the list shown was read from the file.
    void confirmKeptList();
    // Whether the list shown is still being read in pieces: a range's or a
    // filter's records counted from the money kept per day, shown at once.
    bool listFilling() const { return bool(filling_); }

    // Opened read-only (set before open): shown, never changed.
    void setReadOnly(bool on) { readOnly_ = on; }
    bool readOnly() const override { return readOnly_; }

    // Called before each record is written or deleted (a backup may be
    // made then); what it throws stops the change.
    std::function<void()> beforeChange;

    void emptyTable();  // needs exclusive use
    void copyTo(const QString& path);  // a consistent, synced copy (backup API)
    // SQLite's full check of the open file (what the open's quick check
    // leaves out: that every index agrees with the records); empty when sound.
    QString integrityProblem();
    // Rebuilds every index of the file from its records and checks the file
    // again in the same transaction: kept when that mends it (empty result),
    // rolled back otherwise, leaving the file exactly as it was found.
    QString reindex();
    qint64 currentRowid() const;
    // Where the record with this row id stands in the current order, or -1.
    int positionOf(qint64 rowid);
    bool locate(qint64 rowid);

signals:
    // After each commit: the stored record before (empty for an insert) and
    // after (empty for a delete), and the file's state before the commit.
    void committed(const qf::FileToken& before, const QVector<QVariant>& was, const QVector<QVariant>& now);
    void invalidated();  // emptied, or changed where no record-by-record account is kept
    void corruptionFound();  // SQLite called the file damaged while a record was written
    void daySumsRead();  // a read of the money per day has ended, held or not
    void keptListConfirmed(bool agreed);  // confirmKeptList's pass ended (not sent when it could not tell)

protected:
    int count_() const override { return filling_ ? int(filling_->ids.size()) : int(rowids_.size()); }
    QVector<QVariant> fetch_(int pos) override;
    std::shared_ptr<void> holdReads() override;
    void readRows(const std::function<void(int pos, const QVector<QVariant>& row)>& each) override;
    QList<ValueColumn> columnsInOrder(const QStringList& fields, const QList<ValueColumn::Measurer>& measurers = {}) override;
    ColumnsReader columnsReader(const QStringList& fields, std::shared_ptr<std::atomic<bool>> stop,
                                const QList<ValueColumn::Measurer>& measurers = {}) override;
    int write_(bool inserting) override;
    void remove_(int pos) override;
    int writeRow(bool inserting);
    void removeRow(int pos);
    void reload_() override;

private:
    bool readOnly_ = false;
    struct Range { QVariant lo, hi; };
    QString whereClause() const { return whereClause(view()); }
    void bindWhere(sql::Statement& st, int first) const { bindWhere(view(), st, first); }
    QString whereClause(const View& v) const;
    void bindWhere(const View& v, sql::Statement& st, int first) const;
    void rebuild(qint64 keep = -1);  // keep: the record to be shown again, if any
    void afterRange(const View& v);  // what a range begins reading meanwhile
    void rebuildKeepingRow();
    void viewChanged(bool toFirst);  // rebuild now, or at the end of a batch
    bool isMember(qint64 rowid);
    bool sortsBefore(qint64 a, qint64 b);
    void insertOrdered(qint64 rowid);
    const IndexDef* currentIndex() const;
    // Money values of a stored row, for the running totals.
    QList<std::optional<double>> moneyOf(qint64 rowid);
    void reportCommit(const FileToken& before, const QList<std::optional<double>>& was,
                      const QList<std::optional<double>>& now, const QHash<QString, bool>& metBefore = {},
                      const QHash<QString, bool>& metAfter = {});
    // Which kept filter and range totals a stored record counts in (see Database::conditionsMet).
    QHash<QString, bool> conditionsMet(qint64 rowid);
    QVariant toFieldValue(int field, const QVariant& raw) const;

    QPointer<Database> db_;
    QString tableName_;
    QString openPath_;
    QList<FieldDef> declared_;
    tablefile::LayoutSteps steps_;
    QString upgradeFailure_;
    bool upgradeAtOpen_ = true;
    TableDef def_;
    bool exclusive_ = false;
    bool checkAtOpen_ = true;
    QString indexName_;
    std::optional<Range> range_;
    QString filterField_;
    QVariant filterValue_;
    bool filtered_ = false;

    sql::Connection conn_;
    sql::Statement fetchStmt_;
    sql::Statement cmpStmt_;
    sql::Statement memberStmt_;
    RowIds rowids_;
    // The order of every record, kept while a filter or range shows fewer.
    struct Whole {
        RowIds ids;
        QString index;
        QPair<qint64, qint64> stamp;
        bool valid = false;
    } whole_;
    // While a range shows, every record in the range's order, read on a
    // thread of its own without locks (nobody's post waits for it), for the
    // way back (Reset); it counts only if the file is still in the state it
    // was read in.
    struct WholeLater {
        QString index;
        std::shared_ptr<std::atomic<bool>> stop;
        std::future<std::optional<std::pair<FileToken, RowIds>>> list;
    };
    std::optional<WholeLater> wholeLater_;
    // Money per day of the date field its date index orders by (see dayRangeSums).
    struct Day {
        QVector<ExactSum> sums;                      // one per money field
        QHash<QString, QVector<ExactSum>> byLabel;   // the same per text of the label field
        qint64 rows = 0;                             // records of the day
        QHash<QString, qint64> rowsByLabel;          // the same per text of the label field
    };
    struct DaySums {
        int dateField = -1;           // in fields_
        int labelField = -1;          // in fields_, or none
        QList<int> moneyFields;       // in fields_
        QStringList columns;          // their names, lower case
        std::map<QByteArray, Day> days;  // by the date's stored text
        FileToken at;
        bool kept = true;  // false: the file as it was at `at` holds a date no day can hold
        bool everyRecord = true;  // every record has a day (none without a date)
    };
    std::optional<QHash<QString, QVector<ExactSum>>> labelSumsOver(const QStringList& columns, const QString& labelField,
                                                                   const std::optional<QByteArray>& from,
                                                                   const std::optional<QByteArray>& to, FileToken* at);
    QString dayLabelField_;
    FileToken daySumsFailedAt_;  // the file's state a read could not keep the sums for
    std::optional<DaySums> daySums_;
    std::future<std::optional<DaySums>> daySumsLater_;
    std::shared_ptr<std::atomic<bool>> stopDaySums_;
    void readDaySumsLater(bool waitedFor = false);  // waitedFor: at the window's own priority
    // The money per day's fields for this table (and the columns to read
    // them), or nothing when it cannot keep any.
    std::optional<DaySums> dayShape(QStringList* cols = nullptr) const;
    // The money per day as kept with the list (keptlist.h), and taken back:
    // only for the same fields, and when the days add up to the records
    // and totals the list came with.
    QByteArray saveDaySums() const;
    bool takeDaySumsKept(QByteArray b, const FileToken& at, qint64 records, const QVector<ExactSum>& totals);
    bool keptHadDays_ = false;  // the money per day came with the kept list
    bool parsingKeptDays_ = false;  // daySumsLater_ is taking them back
    void stopDaySums();
    bool daySumsReady();
    // The same, waiting for them while they are being taken back from the
    // last run (what a user's range, filter or chart asks).
    bool daySumsAtHand();
    // Carries the day sums over one of this table's own commits.
    void keepDaySums(const FileToken& before, const QVector<QVariant>& was, const QVector<QVariant>& now);
    void readWholeLater();
    void stopWholeLater();
    void letWholeLaterGo();  // stops it without waiting for it
    std::vector<decltype(WholeLater::list)> wholeLetGo_;
    // Nothing yet read, or being read, of every record in the current order.
    bool wayBackUnread() const;
    // Keeps the kept order of every record current through this table's own
    // change of one record (when that order is the row ids').
    void keepWhole(const QPair<qint64, qint64>& stampBefore, qint64 removed, qint64 added);
    // A view's list read in pieces: its records are counted from the money
    // kept per day, and their ids read on threads of their own into `ids`
    // (sized to the count). One part, or two at once, each reads a stretch
    // of it: `filled` of its ids so far (kOver set once its read has ended),
    // from the stretch's start, or from its end back (`backward`). Until it
    // is taken into rowids_ (settleList), only the count and the ids read
    // so far are used.
    struct Filling {
        RowIds ids;
        struct Part {
            size_t from = 0, room = 0;  // its stretch: [from, from + room)
            bool backward = false;
            std::atomic<size_t> filled{0};
            std::vector<qint64> more;  // records found beyond the count (there should be none)
        };
        Part parts[2];
        int partCount = 1;
        std::atomic<bool> stop{false};
        std::atomic<bool> aside{false};  // nobody waits for it now: it gives way to the window
    };
    // What one part reads: a query of row ids in the stretch's order (its
    // reverse for a backward part), and what its parameters are bound to.
    struct FillPart {
        QString query;
        std::function<void(sql::Statement&)> bind;
        size_t room = 0;
        bool backward = false;
    };
    static constexpr size_t kOver = size_t(1) << 62;
    enum class Filled { AsCounted, NotAsCounted, Failed };
    std::shared_ptr<Filling> filling_;
    std::future<Filled> fillDone_;
    bool noFill_ = false;
    // Where a record shown before the list read in pieces stands in it
    // (Reset keeps the record it was on): positionOf answers it unread.
    std::optional<std::pair<qint64, int>> placedInFill_;
    // Every record still being read in pieces when a range or filter came:
    // read on as the way back, and shown again by Reset, read or not.
    struct WayBack {
        std::shared_ptr<Filling> filling;
        std::future<Filled> done;
        QString index;
        FileToken at;
    };
    std::optional<WayBack> wayBack_;
    void stopWayBack();
    // Where `keep` stands among every record in the date index's order, from
    // the money per day: its day, the records of the days before it, its place.
    bool placeByDays(qint64 keep, QByteArray* day, qint64* before, qint64* place);
    // The same with the number of every record, as the file is (`at`): from
    // the money per day when it holds them; otherwise counted through the
    // index, given the number of every record (`known`, or that of the order
    // of every record kept from before a range or filter). No record to keep
    // (-1): the count alone. Nothing when neither can say.
    struct WholePlace {
        qint64 count = 0;
        QByteArray day;  // keep's
        qint64 before = 0, place = 0;
        FileToken at;
    };
    std::optional<WholePlace> placeInWhole(const IndexDef& ix, qint64 keep, std::optional<qint64> known = std::nullopt);
    std::optional<qint64> countFromDays(const View& v);
    bool startFill(const View& v, qint64 count, const QString& order);
    // Parts one after another in the list; false (nothing begun) unless the
    // file is as its records were counted (`at`).
    bool startFill(QList<FillPart> parts, const FileToken& at);
    // Every record in a date index's order, read in two parts from `keep`'s
    // day, the part before it backward: the records about it come first.
    // False when nothing can say where it stands (placeInWhole).
    bool startWholeFill(qint64 keep);
    void wholeFilling(const FileToken& at);  // the list's state once it is begun
    // The list shown is every record in the current order, as the file was at `at`.
    void takeWhole(RowIds ids, const FileToken& at);
    qint64 idAt(int pos) const;  // waits for that id while the list is read
    void settleList();            // waits for the rest of the list, and takes it
    void fillEndedOtherwise(bool failed);
    void stopFill();              // gives up a list being read
    bool rowidsWhole_ = false;  // rowids_ holds every record, in rowidsIndex_ order
    bool keepList_ = false;
    FileToken listKeptAt_;  // the list came from what was kept, for the file in this state
    struct Confirming {
        std::shared_ptr<std::atomic<bool>> stop;
        std::future<void> pass;
    };
    std::optional<Confirming> confirmKept_;
    int confirmTries_ = 0;
    QStringList moneyColumns() const;  // stored money fields, in field order
    void keepListForNextOpen();
    void keptListChecked(std::optional<bool> agreed, const FileToken& at);
    FileToken rowidsAt_;  // the file's state rowids_ was found in, kept by this table's own changes
    QString rowidsIndex_;
    QPair<qint64, qint64> changeStamp();
    struct FilterSums {
        QString field;
        QVariant value;
        QStringList columns;  // lower case
        QVector<ExactSum> sums;
        FileToken at;
        bool valid = false;
    } filterSums_;
    std::vector<int> storedCols_;  // dataset field -> column in records, -1 for calculated
    int autoIncField_ = -1;
    int batch_ = 0;
    bool pending_ = false, pendingFirst_ = false;
};

}  // namespace qf
