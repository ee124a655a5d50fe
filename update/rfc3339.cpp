/*
 * Validates an RFC 3339 date-time by reading it left to right with one cursor, without building
 * any value. DateTimeReader moves `at_` through the text; each helper either consumes what it
 * expects or leaves a message in `fault_` and reports failure, and read() turns that message into
 * an "InvalidDateTime" error. Calendar limits come from isLeapYear and daysInMonth. A second of 60
 * is also tested by converting the local minute to universal time with daysFromCivil and
 * isLastDayOfMonth.
 */
#include "update/rfc3339.h"

#include <cstdint>
#include <optional>
#include <string>

namespace palmora {
namespace {

bool isLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `month` must be 1 to 12, which read() ensures before calling; February of a leap year gives
  // 29, so 2024-02 gives 29 and 2023-02 gives 28.
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
  // Years are counted from March, so a leap day falls at the end of its year. For 1970-01-01: year
  // becomes 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and 4*146097 + 135080 -
  // 719468 = 0.
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// Whether the day `days` (since 1970-01-01) is the last day of its month.
bool isLastDayOfMonth(std::int64_t days) {
  // The next day is the first of a month exactly when `days` is the last of one.
  std::int64_t z = days + 1 + 719468;
  // This reverses the same March-based era arithmetic as daysFromCivil, applied to the day after
  // `days`.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t dayOfEra = z - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // shiftedMonth counts March as 0; the difference on the next line is the day of the month minus
  // one, so it is 0 only on a first.
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  return dayOfYear - (153 * shiftedMonth + 2) / 5 == 0;
}

class DateTimeReader {
public:
  explicit DateTimeReader(std::string_view text) : text_(text) {}

  Result<void> read() {
    // Exactly four digits are read, so years run from 0000 to 9999; a short year such as "999-"
    // fails at the fourth digit.
    const std::optional<int> year = number("year", 4);
    if (!year || !literal('-', "after the year"))
      return fault();
    const std::optional<int> month = bounded("month", 1, 12);
    if (!month || !literal('-', "after the month"))
      return fault();
    // The upper bound depends on the year and month just read, so "2023-02-29" fails with "(1 to
    // 28 in that month)".
    const std::optional<int> day = bounded("day", 1, daysInMonth(*year, *month), " in that month");
    if (!day || !literalOf("Tt", "\"T\" between date and time"))
      return fault();
    const std::optional<int> hour = bounded("hour", 0, 23);
    if (!hour || !literal(':', "after the hour"))
      return fault();
    const std::optional<int> minute = bounded("minute", 0, 59);
    if (!minute || !literal(':', "after the minute"))
      return fault();
    const std::optional<int> second = bounded("second", 0, 60);
    if (!second)
      return fault();
    // Any number of fraction digits is accepted and skipped, but a bare "." is refused.
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      const std::size_t start = at_;
      while (at_ < text_.size() && isDigit(text_[at_]))
        ++at_;
      if (at_ == start)
        return failure("expected a digit after the decimal point at position " + position());
    }
    // The offset is read here, before the end-of-text check, because the leap-second test needs it
    // to convert to universal time.
    std::optional<int> offsetMinutes = offset();
    if (!offsetMinutes)
      return fault();
    if (at_ != text_.size())
      return failure("unexpected trailing characters at position " + position());
    if (*second == 60) {
      // A leap second is inserted only at the end of a month, 23:59:60 in universal time.
      const std::int64_t minuteOfDay = *hour * 60 + *minute - *offsetMinutes;
      const std::int64_t days =
          daysFromCivil(*year, *month, *day) + (minuteOfDay < 0 ? -1 : minuteOfDay >= 1440);
      const std::int64_t utcMinute = (minuteOfDay + 1440) % 1440;
      if (utcMinute != 23 * 60 + 59 || !isLastDayOfMonth(days))
        return failure(
            "second 60 is only valid for a leap second at 23:59:60 UTC on the last day of a month");
    }
    return {};
  }

private:
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  // Positions in messages count from 1.
  std::string position() const { return std::to_string(at_ + 1); }

  std::optional<int> number(const char* what, std::size_t digits) {
    int value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
      // Running out of text and meeting a non-digit give the same message, naming the position of
      // the first missing digit.
      if (at_ >= text_.size() || !isDigit(text_[at_])) {
        fault_ =
            "expected " + std::to_string(digits) + " digits for the " + what + " at position " + position();
        return std::nullopt;
      }
      value = value * 10 + (text_[at_++] - '0');
    }
    return value;
  }

  // A two-digit number from `low` to `high`.
  std::optional<int> bounded(const char* what, int low, int high, const char* rangeNote = "") {
    const std::optional<int> value = number(what, 2);
    if (value && (*value < low || *value > high)) {
      fault_ = std::string("the ") + what + " " + std::to_string(*value) + " is out of range (" +
               std::to_string(low) + " to " + std::to_string(high) + rangeNote + ")";
      return std::nullopt;
    }
    return value;
  }

  bool literalOf(std::string_view accepted, const std::string& what) {
    if (at_ < text_.size() && accepted.find(text_[at_]) != std::string_view::npos) {
      ++at_;
      return true;
    }
    fault_ = "expected " + what + " at position " + position();
    return false;
  }

  bool literal(char c, const std::string& where) {
    // The one-character view points at the parameter `c`, which lives for the whole call.
    return literalOf(std::string_view(&c, 1), std::string("\"") + c + "\" " + where);
  }

  // Minutes east of universal time.
  std::optional<int> offset() {
    if (at_ < text_.size() && (text_[at_] == 'Z' || text_[at_] == 'z')) {
      ++at_;
      return 0;
    }
    if (!literalOf("+-", "an offset (\"Z\", \"+hh:mm\" or \"-hh:mm\")"))
      return std::nullopt;
    // The sign is the character literalOf has just consumed, one before the cursor; "-00:00" gives
    // 0, as "Z" does.
    const int sign = text_[at_ - 1] == '-' ? -1 : 1;
    const std::optional<int> hours = bounded("offset hour", 0, 23);
    if (!hours || !literal(':', "in the offset"))
      return std::nullopt;
    const std::optional<int> minutes = bounded("offset minute", 0, 59);
    if (!minutes)
      return std::nullopt;
    return sign * (*hours * 60 + *minutes);
  }

  static Result<void> failure(std::string message) {
    return makeError(std::move(message), "InvalidDateTime");
  }
  // This is called only after a helper has failed, so `fault_` holds that helper's message.
  Result<void> fault() const { return failure(fault_); }

  std::string_view text_;
  std::size_t at_ = 0;
  std::string fault_;
};

} // namespace

Result<void> checkRfc3339DateTime(std::string_view text) {
  return DateTimeReader(text).read();
}

} // namespace palmora
