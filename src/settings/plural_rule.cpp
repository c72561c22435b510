// The Plural-Forms expression read by recursive descent, in the grammar and precedence of C
// that GNU gettext gives it, and evaluated for a count.
#include "plural_rule.h"

#include <cctype>
#include <string>

#include "settings/mo_catalog.h"

namespace kav {

// One operation of the expression: `n`, a number, or an operator on up to three operands.
struct PluralRule::Node {
    std::string op;  // "n", "#" (a number), "!", "?:" or a binary operator
    unsigned long value = 0;
    std::shared_ptr<const Node> a, b, c;
};

namespace {

using NodePointer = std::shared_ptr<const PluralRule::Node>;

unsigned long evaluate(const PluralRule::Node& node, unsigned long n) {
    if (node.op == "n") {
        return n;
    }
    if (node.op == "#") {
        return node.value;
    }
    const unsigned long a = evaluate(*node.a, n);
    if (node.op == "!") {
        return a == 0 ? 1 : 0;
    }
    if (node.op == "?:") {
        return a != 0 ? evaluate(*node.b, n) : evaluate(*node.c, n);
    }
    // Both sides of && and || are free of effects: evaluating both changes no result.
    const unsigned long b = evaluate(*node.b, n);
    const std::string& op = node.op;
    if (op == "||")
        return (a != 0 || b != 0) ? 1 : 0;
    if (op == "&&")
        return (a != 0 && b != 0) ? 1 : 0;
    if (op == "==")
        return a == b ? 1 : 0;
    if (op == "!=")
        return a != b ? 1 : 0;
    if (op == "<")
        return a < b ? 1 : 0;
    if (op == ">")
        return a > b ? 1 : 0;
    if (op == "<=")
        return a <= b ? 1 : 0;
    if (op == ">=")
        return a >= b ? 1 : 0;
    if (op == "+")
        return a + b;
    if (op == "-")
        return a - b;
    if (op == "*")
        return a * b;
    // A division by zero takes the first form rather than ending the program.
    if (op == "/")
        return b == 0 ? 0 : a / b;
    return b == 0 ? 0 : a % b;  // "%"
}

class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    NodePointer whole() {
        NodePointer result = conditional();
        skipBlanks();
        if (at_ < text_.size() && text_[at_] == ';') {
            ++at_;
        }
        skipBlanks();
        if (at_ != text_.size()) {
            fail("unexpected \"" + std::string(text_.substr(at_, 1)) + "\"");
        }
        return result;
    }

  private:
    NodePointer conditional() {
        NodePointer condition = binary(0);
        if (!take("?")) {
            return condition;
        }
        NodePointer yes = conditional();
        if (!take(":")) {
            fail("\"?\" without its \":\"");
        }
        NodePointer no = conditional();
        return std::make_shared<const PluralRule::Node>(
            PluralRule::Node{"?:", 0, condition, yes, no});
    }

    // The binary operators by precedence, the loosest first; each level is left-associative.
    NodePointer binary(std::size_t level) {
        static const std::vector<std::vector<std::string_view>> levels = {
            {"||"}, {"&&"}, {"==", "!="}, {"<=", ">=", "<", ">"}, {"+", "-"}, {"*", "/", "%"}};
        if (level == levels.size()) {
            return unary();
        }
        NodePointer left = binary(level + 1);
        for (;;) {
            std::string_view found;
            for (const std::string_view op : levels[level]) {
                if (take(op)) {
                    found = op;
                    break;
                }
            }
            if (found.empty()) {
                return left;
            }
            NodePointer right = binary(level + 1);
            left = std::make_shared<const PluralRule::Node>(
                PluralRule::Node{std::string(found), 0, left, right, nullptr});
        }
    }

    NodePointer unary() {
        if (take("!")) {
            return std::make_shared<const PluralRule::Node>(
                PluralRule::Node{"!", 0, unary(), nullptr, nullptr});
        }
        if (take("(")) {
            NodePointer inner = conditional();
            if (!take(")")) {
                fail("\"(\" without its \")\"");
            }
            return inner;
        }
        if (take("n")) {
            return std::make_shared<const PluralRule::Node>(PluralRule::Node{"n", 0, {}, {}, {}});
        }
        skipBlanks();
        if (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_])) != 0) {
            unsigned long value = 0;
            while (at_ < text_.size() &&
                   std::isdigit(static_cast<unsigned char>(text_[at_])) != 0) {
                value = value * 10 + static_cast<unsigned long>(text_[at_++] - '0');
            }
            return std::make_shared<const PluralRule::Node>(
                PluralRule::Node{"#", value, {}, {}, {}});
        }
        fail(at_ < text_.size() ? "unexpected \"" + std::string(text_.substr(at_, 1)) + "\""
                                : "the expression ends early");
    }

    // Takes `token` when it comes next; "!" is not taken from "!=", nor "<" from "<=".
    bool take(std::string_view token) {
        skipBlanks();
        if (!text_.substr(at_).starts_with(token)) {
            return false;
        }
        const std::size_t after = at_ + token.size();
        const bool longer = (token == "!" || token == "<" || token == ">") &&
                            after < text_.size() && text_[after] == '=';
        if (longer) {
            return false;
        }
        at_ = after;
        return true;
    }

    void skipBlanks() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_])) != 0) {
            ++at_;
        }
    }

    [[noreturn]] void fail(const std::string& what) const {
        throw CatalogError("Plural-Forms: " + what + " at \"" + std::string(text_) + "\"");
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// The value after "name=" up to the next ";" (or the end), blanks around it removed.
std::string_view field(std::string_view header, std::string_view name) {
    for (std::size_t at = header.find(name); at != std::string_view::npos;
         at = header.find(name, at + 1)) {
        std::size_t after = at + name.size();
        while (after < header.size() && header[after] == ' ') {
            ++after;
        }
        const bool starts = at == 0 || header[at - 1] == ' ' || header[at - 1] == ';';
        if (starts && after < header.size() && header[after] == '=') {
            const std::string_view rest = header.substr(after + 1);
            return name == "plural" ? rest : rest.substr(0, rest.find(';'));
        }
    }
    return {};
}

}  // namespace

PluralRule PluralRule::parse(std::string_view header) {
    const std::string_view count = field(header, "nplurals");
    std::string digits;
    for (const char c : count) {
        if (c != ' ') {
            digits += c;
        }
    }
    if (digits.empty() || digits.size() > 2 ||
        digits.find_first_not_of("0123456789") != std::string::npos || digits == "0") {
        throw CatalogError("Plural-Forms: no number of forms in \"" + std::string(header) + "\"");
    }
    const std::string_view expression = field(header, "plural");
    if (expression.empty()) {
        throw CatalogError("Plural-Forms: no plural= in \"" + std::string(header) + "\"");
    }
    PluralRule rule;
    rule.forms_ = std::stoul(digits);
    rule.expression_ = Parser(expression).whole();
    return rule;
}

unsigned long PluralRule::formFor(unsigned long n) const {
    if (!expression_) {
        return n == 1 ? 0 : 1;
    }
    const unsigned long form = evaluate(*expression_, n);
    // A rule that names a form the catalog does not have takes the first.
    return form < forms_ ? form : 0;
}

}  // namespace kav
