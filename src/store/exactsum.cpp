/*
 * Adds finite doubles without loss by keeping the total as a list of partials, p_, that together
 * make up the exact sum. accumulate feeds a value through the list and keeps the rounding errors;
 * value rounds the list to one double. Infinities and NaN go to special_ instead, which decides
 * the result once it is nonzero or NaN. Integer additions also run up isum_, which counts only
 * while allInt_ holds.
 */
#include "exactsum.h"

#include <cmath>
#include <cstring>

namespace qf {

void ExactSum::accumulate(double x)
{
    if (!std::isfinite(x)) {
        special_ += x;
        return;
    }
    if (p_.size() == 1) {
        // The common case: one partial, and the addition is exact or leaves
        // one rounding error behind.
        double y = p_[0];
        if (std::fabs(x) < std::fabs(y)) std::swap(x, y);
        const double hi = x + y;
        const double lo = y - (hi - x);
        if (lo == 0.0) {
            p_[0] = hi;
        } else {
            p_[0] = lo;
            p_.push_back(hi);
        }
        return;
    }
    size_t i = 0;
    for (double y : p_) {
        // The larger goes into x, as only then is lo sure to be the exact rounding error: 1e16 + 1
        // gives hi 1e16 and lo 1.
        if (std::fabs(x) < std::fabs(y)) std::swap(x, y);
        const double hi = x + y;
        const double lo = y - (hi - x);
        // The list can be rewritten while it is read because i never passes the element being
        // read.
        if (lo != 0.0) p_[i++] = lo;
        x = hi;
    }
    p_.resize(i);
    p_.push_back(x);
}

void ExactSum::addInt(qint64 v)
{
    // The builtin stores the wrapped sum on overflow; overflow_ then stays set.
    if (allInt_ && __builtin_add_overflow(isum_, v, &isum_)) overflow_ = true;
    ++count_;
    accumulate(double(v));
}

void ExactSum::addReal(double v)
{
    allInt_ = false;
    ++count_;
    accumulate(v);
}

void ExactSum::removeReal(double v)
{
    allInt_ = false;
    --count_;
    accumulate(-v);
}

void ExactSum::add(const ExactSum& other)
{
    // Its partials are exact parts of its sum: each added here exactly.
    for (double x : other.p_) accumulate(x);
    special_ += other.special_;
    count_ += other.count_;
    if (allInt_ && other.allInt_) {
        if (other.overflow_ || __builtin_add_overflow(isum_, other.isum_, &isum_)) overflow_ = true;
    } else {
        allInt_ = false;  // the integer sum and its overflow no longer count
    }
}

double ExactSum::value() const
{
    if (special_ != 0 || std::isnan(special_)) return special_;
    size_t n = p_.size();
    if (n == 0) return 0.0;
    double hi = p_[--n];
    double lo = 0;
    while (n > 0) {
        const double x = hi;
        const double y = p_[--n];
        hi = x + y;
        lo = y - (hi - x);
        if (lo != 0.0) break;
    }
    // Round half-even correctly when the remaining partials push past a tie.
    if (n > 0 && ((lo < 0 && p_[n - 1] < 0) || (lo > 0 && p_[n - 1] > 0))) {
        // With partials 1e-20, 1 and 1e16, hi is 1e16 after a tie; adding twice lo is exact, so
        // the result becomes 1e16 + 2.
        const double y = lo * 2;
        const double x = hi + y;
        if (y == x - hi) hi = x;
    }
    return hi;
}

QByteArray ExactSum::save() const
{
    QByteArray b;
    auto put = [&b](const void* p, size_t n) { b.append(static_cast<const char*>(p), qsizetype(n)); };
    const quint32 parts = quint32(p_.size());
    const char flags = char((allInt_ ? 1 : 0) | (overflow_ ? 2 : 0));
    put(&count_, 8);
    put(&isum_, 8);
    put(&special_, 8);
    put(&flags, 1);
    put(&parts, 4);
    put(p_.data(), p_.size() * 8);
    return b;
}

bool ExactSum::load(const QByteArray& b, ExactSum* out)
{
    if (b.size() < 29) return false;
    const char* d = b.constData();
    ExactSum s;
    quint32 parts;
    std::memcpy(&s.count_, d, 8);
    std::memcpy(&s.isum_, d + 8, 8);
    std::memcpy(&s.special_, d + 16, 8);
    s.allInt_ = d[24] & 1;
    s.overflow_ = d[24] & 2;
    std::memcpy(&parts, d + 25, 4);
    // The size must be exactly 29 bytes plus 8 for each partial, so 45 for two; *out is not
    // touched until this holds.
    if (qsizetype(29 + parts * 8ull) != b.size()) return false;
    s.p_.resize(parts);
    std::memcpy(s.p_.data(), d + 29, parts * 8ull);
    *out = std::move(s);
    return true;
}

}  // namespace qf
