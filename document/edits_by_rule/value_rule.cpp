/*
 * Works out what a chain of edits makes of a value at the moment it is read. Each rule holds one
 * edit and a link to the rule before it, and every way of applying the chain runs the earlier
 * rules first and then its own step. Values can go through as single numbers, as arrays changed in
 * place, as the two ends of a span, or as cell text. Replacing text is done only on the cell path,
 * so a rule with numeric_ false needs that one.
 */
#include "document/edits_by_rule/value_rule.h"

#include "document/analysis/value_summary.h"
#include "document/formats/number_text.h"

#include <algorithm>

namespace vendramo {

namespace {

// The operations as the rule does them once checked: in 64 bits, wrapping
// round. Every row a rule covers was checked before it was made, so no
// result of it ever wraps; wrapping keeps the bulk loops free of branches,
// which lets the compiler do many values at once.
std::int64_t wrapped(std::uint64_t v) noexcept { return static_cast<std::int64_t>(v); }

} // namespace

// Starts a rule on top of `before`, which may be null for the first edit. numeric_ is inherited,
// so once one rule in a chain can yield text, no later rule makes the chain numeric again, not
// even a Set.
std::shared_ptr<ValueRule> ValueRule::after(std::shared_ptr<const ValueRule> before) {
    std::shared_ptr<ValueRule> rule(new ValueRule);
    if (before) {
        rule->numeric_ = before->numeric_;
        rule->depth_ = before->depth_ + 1;
    }
    // Moved last, because the lines above still read through `before`.
    rule->before_ = std::move(before);
    return rule;
}

std::shared_ptr<const ValueRule> ValueRule::Change(std::shared_ptr<const ValueRule> before, const ValueChange& change) {
    auto rule = after(std::move(before));
    rule->kind_ = Kind::Change;
    rule->change_ = change;
    return rule;
}

std::shared_ptr<const ValueRule> ValueRule::Replace(std::shared_ptr<const ValueRule> before,
                                                    const Replacement& replacement) {
    auto rule = after(std::move(before));
    rule->with_ = replacement.with;
    if (replacement.what.kind == SearchQuery::Kind::Text) {
        rule->kind_ = Kind::ReplaceText;
        rule->what_ = replacement.what.text;
        // Replacing text can turn a number into something else: "2" replaced by "x" makes "12"
        // into "1x".
        rule->numeric_ = false;
        return rule;
    }
    rule->kind_ = Kind::ReplaceNumbers;
    rule->low_ = replacement.what.low;
    // A single number becomes a range of one, 5 to 5, so the steps need only one test.
    rule->high_ = replacement.what.kind == SearchQuery::Kind::Number ? replacement.what.low : replacement.what.high;
    // Numbers stay numbers only when the new value reads back as the same
    // text: "007" or "$FF" put in a value stay as typed, so they are text.
    const auto number = ParseWholeNumber(replacement.with);
    if (number && IntToText(*number) == replacement.with)
        rule->withNumber_ = *number;
    else
        rule->numeric_ = false;
    return rule;
}

// A divisor of zero or a shift outside 0 to 63 leaves the value as it is.
std::int64_t ValueRule::step(std::int64_t v) const noexcept {
    if (kind_ == Kind::ReplaceNumbers)
        return v >= low_ && v <= high_ ? withNumber_ : v;
    const std::int64_t x = change_.operand;
    // Unsigned copies, since signed overflow is undefined in C++ while unsigned arithmetic wraps.
    const auto u = static_cast<std::uint64_t>(v), ux = static_cast<std::uint64_t>(x);
    switch (change_.operation) {
    case ChangeOperation::Set:
        return x;
    case ChangeOperation::Add:
        return wrapped(u + ux);
    case ChangeOperation::Subtract:
        return wrapped(u - ux);
    case ChangeOperation::Multiply:
        return wrapped(u * ux);
    case ChangeOperation::Divide:
        if (x == 0)
            return v;
        // Negated by hand: the least 64-bit number divided by -1 does not fit, and the plain
        // division would be undefined.
        return x == -1 ? wrapped(0 - u) : v / x;
    case ChangeOperation::Remainder:
        if (x == 0)
            return v;
        return x == -1 ? 0 : v % x;
    case ChangeOperation::And:
        return v & x;
    case ChangeOperation::Or:
        return v | x;
    case ChangeOperation::Xor:
        return v ^ x;
    case ChangeOperation::ShiftLeft:
        return x >= 0 && x < 64 ? wrapped(u << x) : v;
    case ChangeOperation::ShiftRight:
        return x >= 0 && x < 64 ? v >> x : v;
    }
    return v;
}

// Must give the same results as the single-value step, since a row may be read either way.
void ValueRule::step(std::int64_t* values, std::uint64_t count) const noexcept {
    // One loop per operation, with nothing in it but the operation.
    const std::int64_t x = change_.operand;
    const auto ux = static_cast<std::uint64_t>(x);
    auto each = [&](auto op) {
        for (std::uint64_t i = 0; i < count; ++i)
            values[i] = op(values[i]);
    };
    if (kind_ == Kind::ReplaceNumbers) {
        const std::int64_t low = low_, high = high_, with = withNumber_;
        return each([=](std::int64_t v) { return v >= low && v <= high ? with : v; });
    }
    switch (change_.operation) {
    case ChangeOperation::Set:
        return each([=](std::int64_t) { return x; });
    case ChangeOperation::Add:
        return each([=](std::int64_t v) { return wrapped(static_cast<std::uint64_t>(v) + ux); });
    case ChangeOperation::Subtract:
        return each([=](std::int64_t v) { return wrapped(static_cast<std::uint64_t>(v) - ux); });
    case ChangeOperation::Multiply:
        return each([=](std::int64_t v) { return wrapped(static_cast<std::uint64_t>(v) * ux); });
    case ChangeOperation::And:
        return each([=](std::int64_t v) { return v & x; });
    case ChangeOperation::Or:
        return each([=](std::int64_t v) { return v | x; });
    case ChangeOperation::Xor:
        return each([=](std::int64_t v) { return v ^ x; });
    default:
        // Divisions and shifts need their guards on the operand, so they go through the
        // single-value step.
        return each([this](std::int64_t v) { return step(v); });
    }
}

// Order matters: adding 3 and then doubling turns 5 into 16, the other way round into 13.
std::int64_t ValueRule::Apply(std::int64_t value) const noexcept {
    if (before_)
        value = before_->Apply(value);
    return step(value);
}

void ValueRule::Apply(std::int64_t* values, std::uint64_t count) const noexcept {
    if (before_)
        before_->Apply(values, count);
    step(values, count);
}

// Maps the ends of a span without seeing the values between them. On false this step has left both
// ends untouched.
bool ValueRule::stepSpan(std::int64_t& least, std::int64_t& greatest) const noexcept {
    if (kind_ == Kind::ReplaceNumbers) {
        if (greatest < low_ || least > high_)
            return true; // none of them is replaced
        if (least >= low_ && greatest <= high_) {
            least = greatest = withNumber_; // all of them are
            return true;
        }
        // Only part of the span is replaced. With 1 to 10 and 3 to 5 becoming 100, the new
        // greatest depends on whether some row holds 3 to 5, which the ends cannot tell.
        return false;
    }
    const std::int64_t x = change_.operand;
    bool rising = true;
    switch (change_.operation) {
    case ChangeOperation::Set:
    case ChangeOperation::Add:
    case ChangeOperation::Subtract:
    case ChangeOperation::ShiftLeft:
    case ChangeOperation::ShiftRight:
        break;
    case ChangeOperation::Multiply:
    case ChangeOperation::Divide:
        // A negative operand turns the order round: 2 to 5 times -3 gives -15 to -6.
        rising = x >= 0;
        break;
    default:
        return false; // a remainder and the bitwise operations keep no order
    }
    // Both results are taken before either end is overwritten.
    const std::int64_t a = step(least), b = step(greatest);
    least = rising ? a : b;
    greatest = rising ? b : a;
    return true;
}

// After false the ends may already carry the earlier rules' changes, so they must not be used.
bool ValueRule::MapSpan(std::int64_t& least, std::int64_t& greatest) const noexcept {
    if (before_ && !before_->MapSpan(least, greatest))
        return false;
    return stepSpan(least, greatest);
}

std::optional<std::string> ValueRule::stepCell(std::string_view cell) const {
    if (kind_ == Kind::ReplaceText) {
        // An empty search text would be found at every position without moving on, and the loop
        // below would never end.
        if (what_.empty() || cell.find(what_) == std::string_view::npos)
            return std::nullopt;
        std::string out;
        for (std::size_t at = 0;;) {
            const std::size_t hit = cell.find(what_, at);
            if (hit == std::string_view::npos) {
                out.append(cell.substr(at));
                return out;
            }
            out.append(cell.substr(at, hit - at)).append(with_);
            // Goes on behind the match in the original cell, so inserted text is not searched
            // again: "aa" replaced by "a" turns "aaa" into "aa".
            at = hit + what_.size();
        }
    }
    std::int64_t v;
    if (!CellNumber(cell, v))
        return std::nullopt;
    if (kind_ == Kind::ReplaceNumbers)
        return v >= low_ && v <= high_ ? std::optional<std::string>(with_) : std::nullopt;
    return IntToText(step(v));
}

std::optional<std::string> ValueRule::ApplyToCell(std::string_view cell) const {
    std::optional<std::string> earlier;
    if (before_)
        earlier = before_->ApplyToCell(cell);
    std::optional<std::string> now = stepCell(earlier ? std::string_view(*earlier) : cell);
    // When this step changes nothing, the earlier rules' result still counts; nullopt means that
    // no rule in the chain touched the cell.
    return now ? std::move(now) : std::move(earlier);
}

} // namespace vendramo
