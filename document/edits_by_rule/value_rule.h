// A rule that a run of rows' values follow: the edits by rule made over them
// (Change values, Replace), oldest first. A piece of rows that carries a
// rule shows its source's values as the rule makes them, so an edit of any
// number of rows is one small object shared by the pieces it covers.
//
// Rules are immutable and shared, like the sources; an edit over rows that
// already follow a rule makes a new rule that follows the old one.
#pragma once

#include "document/edits_by_rule/value_changes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vendramo {

class ValueRule {
public:
    static std::shared_ptr<const ValueRule> Change(std::shared_ptr<const ValueRule> before, const ValueChange& change);
    static std::shared_ptr<const ValueRule> Replace(std::shared_ptr<const ValueRule> before,
                                                    const Replacement& replacement);

    // Whether every number stays a number under the whole rule: then the
    // values of records are worked out as numbers, never as text.
    bool numeric() const noexcept { return numeric_; }

    // A number under the whole rule (numeric() rules only).
    std::int64_t Apply(std::int64_t value) const noexcept;
    // The same for `count` values in place, a step of the rule at a time.
    void Apply(std::int64_t* values, std::uint64_t count) const noexcept;

    // The least and the greatest number under the whole rule of numbers
    // whose least and greatest are `least` and `greatest`, when each step of
    // it keeps the order of the numbers between them (or reverses it); false
    // when one does not, and each number must be worked out.
    bool MapSpan(std::int64_t& least, std::int64_t& greatest) const noexcept;

    // A value cell's text under the whole rule; nullopt when it stays as it is.
    std::optional<std::string> ApplyToCell(std::string_view cell) const;

    // How many edits the rule is made of.
    int depth() const noexcept { return depth_; }

private:
    enum class Kind : std::uint8_t { Change, ReplaceNumbers, ReplaceText };

    ValueRule() = default;
    static std::shared_ptr<ValueRule> after(std::shared_ptr<const ValueRule> before);
    // This step alone.
    std::int64_t step(std::int64_t value) const noexcept;
    void step(std::int64_t* values, std::uint64_t count) const noexcept;
    std::optional<std::string> stepCell(std::string_view cell) const;
    bool stepSpan(std::int64_t& least, std::int64_t& greatest) const noexcept;

    std::shared_ptr<const ValueRule> before_;
    Kind kind_ = Kind::Change;
    bool numeric_ = true;
    int depth_ = 1;
    ValueChange change_;   // Change
    std::int64_t low_ = 0; // ReplaceNumbers: values from low_ to high_
    std::int64_t high_ = 0;
    std::string what_;            // ReplaceText
    std::string with_;            // ReplaceNumbers, ReplaceText
    std::int64_t withNumber_ = 0; // ReplaceNumbers, when `with_` is a number's own text
};

} // namespace vendramo
