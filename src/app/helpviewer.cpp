/*
 * Shows a plain-text help file as a list of topics beside the text of the selected one. loadFile()
 * reads the file, parse() cuts it into title and text pairs, and reflow() rejoins the lines of
 * each text. Row i of the list stands for topics_[i], so the two are filled together, and a change
 * of row is what puts a text on screen.
 */
#include "helpviewer.h"

#include <QFile>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPointer>
#include <QRegularExpression>
#include <QTextBrowser>

namespace qf {

HelpViewer::HelpViewer(QWidget* parent) : QDialog(parent, Qt::Window)
{
    setObjectName(QStringLiteral("HelpViewer"));
    setWindowTitle(QStringLiteral("Quillfen Help"));
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("lstTopics"));
    text_ = new QTextBrowser(this);
    text_->setObjectName(QStringLiteral("txtTopic"));
    auto* lay = new QHBoxLayout(this);
    lay->addWidget(list_, 1);
    lay->addWidget(text_, 3);
    // The row is -1 while the list has no current item, for instance after it is cleared, so it is
    // checked before it indexes topics_.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < topics_.size()) text_->setPlainText(topics_[row].second);
    });
    resize(640, 420);
}

// Lines ahead of the first title are dropped. "# A", "x", "y" gives the pair ("A", "x y"); a line
// starting "## " is no title and stays in the text.
QList<QPair<QString, QString>> HelpViewer::parse(const QString& text)
{
    QList<QPair<QString, QString>> out;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("# "))) {
            out.append({line.mid(2).trimmed(), QString()});
        } else if (!out.isEmpty()) {
            out.last().second += line + QLatin1Char('\n');
        }
    }
    for (auto& t : out) t.second = reflow(t.second.trimmed());
    return out;
}

// The help file breaks its lines by hand; the viewer wraps to its width. So
// the lines of a paragraph join into one, a blank line still parts
// paragraphs, and each item of a list ("- ", "* ", "1. ") keeps its own line.
QString HelpViewer::reflow(const QString& text)
{
    static const QRegularExpression item(QStringLiteral("^\\s*([-*]|\\d+[.)])\\s"));
    QStringList lines;
    // True while the last output line can take more text. "a", "b", "", "- c", "d" comes out as "a
    // b", "", "- c d": a plain line also continues a list item.
    bool joinable = false;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (t.isEmpty()) {
            lines << QString();
            joinable = false;
        } else if (joinable && !item.match(line).hasMatch()) {
            lines.last() += QLatin1Char(' ') + t;
        } else {
            lines << (item.match(line).hasMatch() ? line.trimmed() : t);
            joinable = true;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

bool HelpViewer::loadFile(const QString& path)
{
    list_->clear();
    topics_.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        text_->setPlainText(QStringLiteral("Cannot find the help file %1.\n\nReinstall Quillfen to restore it.").arg(path));
        return false;
    }
    topics_ = parse(QString::fromUtf8(f.readAll()));
    // topics_ is filled before a row is selected, because selecting row 0 runs the handler that
    // reads it.
    for (const auto& t : std::as_const(topics_)) list_->addItem(t.first);
    if (!topics_.isEmpty()) list_->setCurrentRow(0);
    return true;
}

void HelpViewer::showTopic(const QString& title)
{
    // Case is ignored, an unknown title leaves the selection alone, and of equal titles the last
    // one wins.
    for (int i = 0; i < topics_.size(); ++i)
        if (topics_[i].first.compare(title, Qt::CaseInsensitive) == 0) list_->setCurrentRow(i);
}

QStringList HelpViewer::topics() const
{
    QStringList l;
    for (const auto& t : topics_) l << t.first;
    return l;
}

QString HelpViewer::currentText() const { return text_->toPlainText(); }

HelpViewer* HelpViewer::showTopics(QWidget* parent, const QString& path)
{
    // The viewer deletes itself on closing, which resets this pointer, so the next call builds a
    // new one. The parent counts only on the call that creates it.
    static QPointer<HelpViewer> viewer;
    if (!viewer) {
        viewer = new HelpViewer(parent);
        viewer->setAttribute(Qt::WA_DeleteOnClose);
    }
    viewer->loadFile(path);
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
    return viewer;
}

}  // namespace qf
