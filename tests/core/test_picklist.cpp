/*
 * Tests how a pick list travels between a text file and a list of strings: splitting bytes into
 * lines, decoding each line, writing the list back, and deciding whether an entry is new. File
 * tests work in a temporary folder of their own.
 */
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "picklists/picklist.h"

using namespace qf;

TEST(PickList, LinesEndAtCrLfOrCrLf)
{
    const struct { QByteArray in; QStringList out; } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\n\nb", {"a", "", "b"}},  // an empty line is an entry
        {"\r\n", {""}},
        {"", {}},
        {" x \r\n", {" x "}},  // nothing is trimmed
    };
    for (const auto& c : cases)
        EXPECT_EQ(PickListFile::splitLines(c.in), c.out) << c.in.toStdString();
}

TEST(PickList, RewritesWithCrLfAndKeepsBytesThatAreNotUtf8)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ECat.txt");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One file mixes encodings: a lone E9 byte is not valid UTF-8, while C3 A8 is, so decoding
        // has to be decided line by line.
        f.write("caf\xe9\nCr\xc3\xa8me\n\nlast\nMacy\x92s \x80\x81");
    }
    PickListFile pl(path);
    QStringList entries = pl.load();
    ASSERT_EQ(entries.size(), 5);
    EXPECT_EQ(entries[0], QString::fromUtf8("café"));
    EXPECT_EQ(entries[1], QString::fromUtf8("Crème"));
    EXPECT_EQ(entries[4], QString::fromUtf8("Macy’s €\u0081"));  // not UTF-8: read as Windows-1252
    entries << QString::fromUtf8("Ünïcode");
    pl.save(entries);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Loaded entries get their original bytes back and the added one is written as UTF-8. The
    // literal is split before "code" because the hex escape would otherwise swallow the "c".
    EXPECT_EQ(f.readAll(), QByteArray("caf\xe9\r\nCr\xc3\xa8me\r\n\r\nlast\r\nMacy\x92s \x80\x81\r\n\xc3\x9cn\xc3\xaf" "code\r\n"));

    pl.save({});
    EXPECT_EQ(QFile(path).size(), 0);  // an empty list is a zero-byte file
}

TEST(PickList, MissingFileAndUnwritableFolderAreErrors)
{
    QTemporaryDir dir;
    // The folder "nope" is never created, so saving fails as well as loading.
    PickListFile missing(dir.filePath("nope/IncSrc.txt"));
    EXPECT_FALSE(missing.exists());
    try {
        missing.load();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), "Cannot open file " + dir.filePath("nope/IncSrc.txt"));
    }
    EXPECT_THROW(missing.save({"x"}), std::runtime_error);
}

TEST(PickList, NewEntriesCompareWithoutCase)
{
    EXPECT_FALSE(isNewEntry({"Groceries"}, "groceries"));
    EXPECT_TRUE(isNewEntry({"Groceries"}, " Groceries"));
}
