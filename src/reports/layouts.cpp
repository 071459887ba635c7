/*
 * Builds the descriptions of two reports as plain values: bands filled with items at fixed
 * millimetre positions, and the row sources they read. Nothing is placed on pages or drawn here; a
 * caller hands the returned Report to the layout engine. Each builder ties bands, row source and
 * child reports together, while small helpers fill in the common item fields. Items refer to data
 * by field name and to child reports by index, so these must agree with the datasets and with the
 * order of the children list.
 */
#include "layouts.h"

#include "store/qvldm.h"

namespace qf::reports {

using report::Band;
using report::Item;
using report::Kind;

namespace {
// Literals pass through fromLatin1, so keep them to plain ASCII: a UTF-8 accented letter would
// turn into two characters.
Item label(const char* name, const char* text, double x, double y, double w, double h, double pt = 10, bool bold = false)
{
    return report::labelItem(QString::fromLatin1(name), QString::fromLatin1(text), x, y, w, h, pt, bold);
}

Item field(const char* name, const char* f, double x, double y, double w = 0, double h = 4.233)
{
    return report::fieldItem(QString::fromLatin1(name), QString::fromLatin1(f), x, y, w, h);
}
Item rightAligned(Item i)
{
    i.align = Qt::AlignRight;
    return i;
}
}  // namespace

report::Report incomeReport(TdmQVL& dm)
{
    report::Report r;
    r.name = QStringLiteral("ppReport1");
    r.data = report::RowSource::of(dm.qRBI);
    // A band starts out absent with zero height, so both must be set for each one used; this
    // report leaves its page footer absent.
    r.pageHeader.present = true;
    r.pageHeader.height = 8.996;
    r.pageHeader.items << label("ppLabel1", "Income Report", 2.646, 1.323, 39.952, 5.821, 14, true);
    Item now;
    now.kind = Kind::SysDateTime;
    now.name = QStringLiteral("ppSystemVariable1");
    now.x = 165.365; now.y = 0.529; now.w = 33.338; now.h = 4.233;
    now.bold = true;
    now.align = Qt::AlignHCenter;
    r.pageHeader.items << now;

    r.detail.present = true;
    r.detail.height = 8.731;
    // The width stops 1.5 mm short of the amount column: 38.365 - 2.646 - 1.5 = 34.219 mm.
    Item src = field("ppDBText1", "ISource", 2.646, 2.117, 38.365 - 2.646 - 1.5);
    // Only neighbouring rows are compared: Rent, Rent, Gift prints the second Rent blank, but
    // Rent, Gift, Rent prints all three.
    src.blankRepeats = true;
    src.shrinkToFit = true;  // a long source prints smaller, never over its amount
    r.detail.items << src << field("ppDBText2", "Sum Of IGAmount", 38.365, 2.117);

    r.summary.present = true;
    r.summary.height = 35.454;
    Item rule;
    rule.kind = Kind::Line;
    rule.name = QStringLiteral("ppLine1");
    rule.x = 38.365; rule.y = 0.794; rule.w = 16.933; rule.h = 3.969;
    Item total;
    total.kind = Kind::Sum;
    total.name = QStringLiteral("ppDBCalc1");
    // Must name the same field as the detail amount, or the total will not match the column above
    // it.
    total.field = QStringLiteral("Sum Of IGAmount");
    total.format = QStringLiteral("$#,0.00;($#,0.00)");
    total.x = 38.365; total.y = 4.233; total.w = 17.198; total.h = 4.233;
    r.summary.items << rule << label("ppLabel2", "Total Gross Income", 2.646, 4.233, 30.956, 4.233) << total;

    // The two sections printed inside the summary band.
    report::Report expenses;
    expenses.name = QStringLiteral("ppChildReport1");
    expenses.data = report::RowSource::of(dm.qRBE);
    // With only a title band present, the child prints a caption and one figure from its own row
    // source, not a list of rows.
    expenses.title.present = true;
    expenses.title.height = 13.229;
    expenses.title.items << label("ppLabel3", "Total Expenses", 2.646, 0, 24.342, 4.233)
                         << field("ppDBText3", "Sum Of EAmount", 38.365, 0, 17.198);
    report::Report surplus;
    surplus.name = QStringLiteral("ppChildReport2");
    surplus.data = report::RowSource::of(dm.tblTmpDat);
    surplus.title.present = true;
    surplus.title.height = 14.552;
    surplus.title.items << label("ppLabel4", "Surplus/Deficit", 2.647, 1.323, 23.020, 4.234)
                        << field("ppDBText4", "cfImE", 38.365, 1.323, 17.198);
    // The list holds copies, so finish both children before this line. Their order sets the
    // indexes used below: 0 is expenses, 1 is surplus.
    r.children << expenses << surplus;
    Item sub1;
    sub1.kind = Kind::Child;
    sub1.name = QStringLiteral("ppSubReport1");
    // The width is the default paper less both margins: 215.9 - 2 * 6.35 = 203.2 mm.
    sub1.x = 0; sub1.y = 9.525; sub1.w = 203.2; sub1.h = 5.027;
    sub1.child = 0;
    // Copies kind, x, width and height, so only name, position and index differ. The first slot
    // ends at 9.525 + 5.027 = 14.552, just above this one at 14.817.
    Item sub2 = sub1;
    sub2.name = QStringLiteral("ppSubReport2");
    sub2.y = 14.817;
    sub2.child = 1;
    r.summary.items << sub1 << sub2;
    return r;
}

report::Report expenseReport(TdmQVL& dm)
{
    report::Report r;
    r.name = QStringLiteral("ppReport2");
    r.data = report::RowSource::of(dm.tblExpenses);
    r.pageHeader.present = true;
    r.pageHeader.height = 19.844;
    // Headings repeat the x positions of the detail items, so move both together. Amount also
    // shares its width and right alignment, which puts both right edges at 54.24 mm.
    r.pageHeader.items << label("ppLabel5", "Expenses", 2.646, 1.323, 25.929, 5.821, 14, true)
                       << report::todayItem(QStringLiteral("ppSystemVariable2"))
                       << label("ppLabel6", "Catagory", 2.646, 11.906, 15.346, 4.233, 10, true)
                       << rightAligned(label("ppLabel8", "Amount", 37.042, 11.906, 17.198, 4.233, 10, true))
                       << label("ppLabel9", "Paid To", 67.469, 11.906, 12.965, 4.233, 10, true)
                       << label("ppLabel10", "Type", 101.865, 11.906, 8.202, 4.233, 10, true)
                       << label("ppLabel12", "Date", 122.766, 11.905, 7.673, 4.234, 10, true)
                       << label("ppLabel11", "Notes", 148.167, 11.906, 9.790, 4.233, 10, true);
    r.detail.present = true;
    r.detail.height = 12.965;
    Item notes;
    notes.kind = Kind::DBMemo;
    notes.name = QStringLiteral("ppDBMemo1");
    notes.field = QStringLiteral("Notes");
    notes.x = 148.167; notes.y = 2.117; notes.w = 53.181; notes.h = 10.319;
    // Each column keeps to its own room: a long category or payee wraps
    // within its column and the line grows, so nothing typed is hidden on
    // paper; the type and date print smaller rather than over the next
    // column, and amounts line up on the right.
    auto column = [](Item i, double right) {
        // Here right is the x where the next column starts; for the type, 122.767 - 101.865 - 1.5
        // gives 19.402 mm.
        i.w = right - i.x - 1.5;
        i.autoWidth = false;
        i.shrinkToFit = true;
        return i;
    };
    auto wrapped = [&](Item i, double right) {
        i = column(i, right);
        i.kind = Kind::DBMemo;
        // Undoes what column set, since a memo wraps at full size instead of shrinking.
        i.shrinkToFit = false;
        return i;
    };
    Item amount = field("ppDBText6", "EAmount", 37.042, 2.117, 17.198);
    amount.align = Qt::AlignRight;
    amount.shrinkToFit = true;
    r.detail.items << wrapped(field("ppDBText5", "Catagory", 2.646, 2.117), 37.042) << amount
                   << wrapped(field("ppDBText7", "PaidTo", 67.469, 2.117), 101.865)
                   << column(field("ppDBText8", "TypeOfPayment", 101.865, 2.117), 122.767)
                   << column(field("ppDBText9", "EDate", 122.767, 2.117), 148.167) << notes;
    r.pageFooter.present = true;
    r.pageFooter.height = 7.673;
    Item running;
    running.kind = Kind::RunningSum;
    running.name = QStringLiteral("ppDBCalc2");
    running.field = QStringLiteral("EAmount");
    running.format = QStringLiteral("$#,0.00;($#,0.00)");
    running.x = 37.042; running.y = 0.794; running.h = 4.233;
    // No width is given, so the figure takes its size from its text as the sum grows.
    running.autoWidth = true;
    // A footer's figure before the last page is a running total, and says so.
    Item caption = label("ppLabel7", "Total Expenses", 2.646, 0.794, 24.342, 4.233);
    // On three pages, pages 1 and 2 read "Total so far" and page 3 "Total Expenses"; a single page
    // reads "Total Expenses".
    caption.textBeforeLastPage = QStringLiteral("Total so far");
    r.pageFooter.items << caption << running;
    return r;
}

}  // namespace qf::reports
