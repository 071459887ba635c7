// The five learning pick lists of the main window.

#include "mainfrm.h"
#include "picklists/picklist.h"
#include "ui/programfolder.h"
#include "ui/prompts.h"

#include <map>

namespace qf {

namespace {
// One file object per box, so that lines that are not UTF-8 keep their bytes.
std::map<const DBComboBox*, PickListFile>& files()
{
    // Made at the first call and kept until the program ends. The box pointers serve only as keys
    // and are not followed.
    static std::map<const DBComboBox*, PickListFile> f;
    return f;
}

// Finds the box by the address of its link among the registered fields, so it depends on the tabs'
// addFields calls. Returns null when no ledger field uses that link.
const char* fileFor(const TfrmMain* m, const DBComboBox* box)
{
    for (Ledger l : kLedgers)
        for (const FieldLink* f : m->tab(l).fields)
            if (f == box->link()) return pickListOf(l, f->fieldName());
    return nullptr;
}
}  // namespace

void TfrmMain::wirePickLists()
{
    connect(dbcbECatagory, &DBComboBox::entered, this, &TfrmMain::dbcbECatagoryEnter);
    connect(dbcbEPaidTo, &DBComboBox::entered, this, &TfrmMain::dbcbEPaidToEnter);
    connect(dbcbIncSource, &DBComboBox::entered, this, &TfrmMain::dbcbIncSourceEnter);
    connect(dbcbSSource, &DBComboBox::entered, this, &TfrmMain::dbcbSSourceEnter);
    connect(dbcbSInstitution, &DBComboBox::entered, this, &TfrmMain::dbcbSInstitutionEnter);
    for (DBComboBox* b : {dbcbECatagory, dbcbEPaidTo, dbcbIncSource, dbcbSSource, dbcbSInstitution})
        connect(b, &DBComboBox::exited, this, [this, b] { AddStrings(b); });
    // By the time destroyed is emitted the window's own members are gone, so the lambda captures
    // nothing. Clearing keeps a later window's box from matching an old address.
    connect(this, &QObject::destroyed, [] { files().clear(); });
}

void TfrmMain::loadPickList(DBComboBox* box, const QString& file)
{
    PickListFile& f = files()[box];
    f.setPath(programFolder() + file);
    if (!f.exists()) return;  // not yet made: the list keeps what it holds
    // The file is read in full before setEntries runs, so a load that throws leaves the box's
    // entries alone.
    safely(this, [&] { box->setEntries(f.load()); });
}

// The names here must agree with pickListOf, which AddStrings uses; otherwise a box would load one
// file and save another.
void TfrmMain::dbcbECatagoryEnter() { loadPickList(dbcbECatagory, QStringLiteral("ECat.txt")); }
void TfrmMain::dbcbEPaidToEnter() { loadPickList(dbcbEPaidTo, QStringLiteral("PdToItms.txt")); }
void TfrmMain::dbcbIncSourceEnter() { loadPickList(dbcbIncSource, QStringLiteral("IncSrc.txt")); }
void TfrmMain::dbcbSSourceEnter() { loadPickList(dbcbSSource, QStringLiteral("SSource.txt")); }
void TfrmMain::dbcbSInstitutionEnter() { loadPickList(dbcbSInstitution, QStringLiteral("SInst.txt")); }

void TfrmMain::AddStrings(DBComboBox* box)
{
    try {
        const QString text = box->currentText();
        // May be null, and then isNewEntry gets a size of 0.
        const FieldDef* field = box->link()->field();
        if (!text.isEmpty() && isNewEntry(box->entries(), text, field ? field->size : 0))
            box->addEntry(text);
        if (const char* file = fileFor(this, box)) {
            PickListFile& f = files()[box];
            f.setPath(programFolder() + QString::fromLatin1(file));
            // Saves on every exit, even when no entry was added, so a file not yet made is created
            // here.
            f.save(box->entries());
        }
    } catch (const std::exception&) {
        // Any standard exception above ends in this one message, so none escapes into Qt's signal
        // delivery.
        prompts().message(this, QStringLiteral("A needed text file is missing, see ERRORS in Help file"));
    }
}

}  // namespace qf
