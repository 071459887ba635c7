#pragma once
// The benchmarks' generated ledgers, made once and kept between runs.

#include <QString>

namespace qf::bench {

extern const char* const kCats[8];

// A program folder holding the four tables with n generated expenses. In
// date order, each record's date follows the one before it (ten years over
// and over); in random order, as a household fills a ledger (an older
// statement imported, last month's receipts typed), each record's date is
// any day of the ten years, so a date's records lie all over the file.
// Kept in $QF_BENCH_DIR (default /tmp/quillfen-bench).
QString folderFor(int n, bool randomDates = false);

}  // namespace qf::bench
