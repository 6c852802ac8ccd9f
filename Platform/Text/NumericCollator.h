#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::platform {

// The order in which people expect names listed, as a file manager lists them: by the locale's collation,
// ignoring case but not accents, with runs of digits compared as numbers ("Room 9" before "Room 10").
// Ill-formed UTF-8 reads as U+FFFD. A collator may be shared between threads once made.
class NumericCollator {
public:
    // `locale` is a POSIX ("de_DE") or BCP 47 ("de-DE") name; empty for the root order, which suits lists
    // of names in several languages. An unknown locale falls back to the root order.
    explicit NumericCollator(std::string_view locale = {});
    ~NumericCollator();
    NumericCollator(NumericCollator&&) noexcept;
    NumericCollator& operator=(NumericCollator&&) noexcept;

    // Negative, zero or positive as `a` sorts before, with or after `b`.
    int compare(std::string_view a, std::string_view b) const;
    bool less(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }
    // Sorts in place; texts that compare equal keep their order.
    void sort(std::vector<std::string>& texts) const;

private:
    struct Collator;
    std::unique_ptr<Collator> collator_;
};

} // namespace corvanel::platform
