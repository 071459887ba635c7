#pragma once
// An exact running sum of doubles: the partials of Shewchuk's algorithm, so
// that adding and taking away values never loses a bit, and the value is the
// correctly rounded sum of everything added, in whatever order it came.

#include <QByteArray>
#include <vector>

namespace qf {

class ExactSum {
public:
    double value() const;
    qint64 count() const { return count_; }  // values added less values removed
    bool isInteger() const { return allInt_; }
    qint64 intValue() const { return isum_; }
    bool overflow() const { return overflow_; }

    void addInt(qint64 v);  // an integer value (kept exact as an integer too)
    void addReal(double v);
    void removeReal(double v);
    // Adds another sum of other values: the result is exactly the sum of all
    // of them, as if they had been added here one by one.
    void add(const ExactSum& other);

    QByteArray save() const;
    static bool load(const QByteArray& b, ExactSum* out);

private:
    void accumulate(double x);
    std::vector<double> p_;
    double special_ = 0;  // infinities and NaN, summed plainly
    qint64 count_ = 0;
    qint64 isum_ = 0;
    bool allInt_ = true;
    bool overflow_ = false;
};

}  // namespace qf
