#pragma once  // tests/support/plist_builder.h: property lists built for fixtures, written by the library that reads them

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brisklane::testing_support {

// A property-list node built for a fixture, written by the same library that reads them.
class Plist {
public:
    static Plist dict(std::initializer_list<std::pair<std::string, Plist>> members);
    static Plist array(std::vector<Plist> elements);
    static Plist string(std::string_view text);
    static Plist data(std::string_view bytes);
    static Plist date(std::int64_t unix_seconds);
    static Plist uid(std::uint64_t index);
    static Plist integer(std::uint64_t value);

    Plist(Plist&&) noexcept = default;
    Plist& operator=(Plist&&) noexcept = default;
    Plist(const Plist& other);

    // The list in the binary or the XML form.
    [[nodiscard]] std::string binary() const;
    [[nodiscard]] std::string xml() const;

private:
    struct Free {
        void operator()(void* node) const noexcept;
    };
    explicit Plist(void* node) : node_(node) {}
    void* release() { return node_.release(); }

    std::unique_ptr<void, Free> node_;
};

}  // namespace brisklane::testing_support
