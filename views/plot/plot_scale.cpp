/*
 * Picks round tick values for an axis and writes whole numbers in groups of three digits.
 */
#include "views/plot/plot_scale.h"

#include <algorithm>

std::vector<std::int64_t> PlotTicks(std::int64_t lo, std::int64_t hi, int most) {
    std::vector<std::int64_t> ticks;
    if (hi < lo || most < 1)
        return ticks;
    // The span in 128 bits: least to greatest 64-bit values overflow 64.
    __extension__ typedef __int128 Wide;
    const Wide span = static_cast<Wide>(hi) - lo;
    Wide step = 1;
    for (Wide power = 1;; power *= 10) {
        bool found = false;
        for (const int m : {1, 2, 5}) {
            // The most multiples the span can hold: for 0 to 100 and `most` 6, step 10 gives 11
            // and step 20 gives 6, so 20 is taken.
            if (span / (power * m) + 1 <= most) {
                step = power * m;
                found = true;
                break;
            }
        }
        if (found)
            break;
    }
    // The first multiple of the step at or above lo.
    Wide t = static_cast<Wide>(lo) / step * step;
    // Division truncates toward zero, so a positive lo may land below itself, while -7 at step 5
    // already gives -5.
    if (t < lo)
        t += step;
    for (; t <= hi; t += step)
        ticks.push_back(static_cast<std::int64_t>(t));
    return ticks;
}

QString GroupedNumber(std::int64_t n) {
    const QString digits = QString::number(n);
    const int sign = n < 0 ? 1 : 0;
    QString out = digits.left(sign);
    const int count = static_cast<int>(digits.size()) - sign;
    for (int i = 0; i < count; ++i) {
        // In 1234567 the breaks fall where 6 and 3 digits remain.
        if (i > 0 && (count - i) % 3 == 0)
            out += QChar(0x00A0);
        out += digits[sign + i];
    }
    return out;
}
