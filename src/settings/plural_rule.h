// A catalog's Plural-Forms rule ("nplurals=2; plural=(n != 1);"): which form a count takes.
#pragma once

#include <memory>
#include <string_view>

namespace kav {

// The C expression of a Plural-Forms header, read once and evaluated for each count. Without
// a header it is English's and German's rule: the first form for one, the second otherwise.
class PluralRule {
  public:
    PluralRule() = default;

    // Reads the header's value ("nplurals=3; plural=n%10==1 && n%100!=11 ? 0 : ...;"); throws
    // CatalogError (mo_catalog.h) when it is no rule.
    static PluralRule parse(std::string_view header);

    // The index of the form a count takes, below forms().
    unsigned long formFor(unsigned long n) const;
    unsigned long forms() const { return forms_; }

    struct Node;

  private:
    unsigned long forms_ = 2;
    std::shared_ptr<const Node> expression_;
};

}  // namespace kav
