#pragma once
// The help window: the help file's topics on the left, the chosen topic's
// text on the right. A help file is plain text; a line "# Title" starts a topic.

#include <QDialog>
#include <QPair>

class QListWidget;
class QTextBrowser;

namespace qf {

class HelpViewer : public QDialog {
    Q_OBJECT
public:
    explicit HelpViewer(QWidget* parent = nullptr);
    bool loadFile(const QString& path);  // false: the window shows why
    void showTopic(const QString& title);
    QStringList topics() const;
    QString currentText() const;

    // Opens (or raises) the one help window on the file's topics.
    static HelpViewer* showTopics(QWidget* parent, const QString& path);
    static QList<QPair<QString, QString>> parse(const QString& text);
    static QString reflow(const QString& text);

private:
    QListWidget* list_;
    QTextBrowser* text_;
    QList<QPair<QString, QString>> topics_;
};

}  // namespace qf
