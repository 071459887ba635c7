#pragma once
// "Reports": choose the income or the expense report; each opens in a
// maximised preview from which it is printed.

#include <QDialog>
#include <QPrinter>

#include <memory>

#include "bandreport.h"
#include "pageview.h"

class QFrame;
class QGroupBox;
class QLabel;
class QRadioButton;

namespace qf {

class TdmQVL;

// How far a long job is and about how long is left, from the time it has
// taken so far: "Page 120 of 58,824, about 9 min 30 s left". Before a second
// has passed (or a page is done) only how far it is.
QString pagesLeftText(int done, int all, qint64 elapsedMs);

// The preview of one laid-out report, with paging, zoom and Print.
class ReportPreview : public QDialog {
    Q_OBJECT
public:
    ReportPreview(QWidget* parent, std::unique_ptr<report::Pager> pager, bool allowPrintToFile);
    void printReport();  // through the print dialog
    void saveAsPdf();    // printer or not, the report can be kept as a PDF

    PageView* view() const { return view_; }
    QString pageText() const;  // "Page 1 of 12" as the tool bar shows it
    // Drawing many pages: shows how far it is, and whether to go on.
    std::function<bool(int done, int all)> progress(const QString& label);
    QPrinter* printer() { return &printer_; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    std::unique_ptr<report::Pager> pager_;
    bool allowFile_;
    QPrinter printer_;
    PageView* view_;
    QLabel* pageLabel_;
};

// A report offered beside the two: its radio button's name and text, and
// the report as it would show now (thrown errors are shown).
struct ExtraReport {
    QString name, text;
    std::function<report::Report()> build;
};

class TfrmReport : public QDialog {
    Q_OBJECT
public:
    TfrmReport(QWidget* owner, TdmQVL* dm, const QList<ExtraReport>& extra = {});
    ~TfrmReport() override;
    void FormCreate();
    void RadioButton1Click();
    void RadioButton2Click();
    // The report as it would show now, laid out whole: 1 income, 2 expenses,
    // 3 on: the extra ones in turn.
    report::Layout build(int which);
    // The same, laid out as its pages are wanted.
    std::unique_ptr<report::Pager> pager(int which);
    // Called with each preview as it opens (tests close it); none: it runs modally.
    static void setPreviewHook(std::function<void(ReportPreview*)> hook);

    QFrame* Panel1;
    QGroupBox* RadioGroup1;
    QRadioButton *RadioButton1, *RadioButton2;

private:
    void show(int which);
    TdmQVL* dm_;
    QList<ExtraReport> extra_;
};

extern TfrmReport* frmReport;

}  // namespace qf
