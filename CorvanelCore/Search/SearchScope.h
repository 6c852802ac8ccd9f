#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace corvanel {

// Narrows a search to some meetings. Scopes are chosen as tokens beside the typed text, never parsed from it;
// their identifiers are stable identities of a scope token, a suggestion and a search's key.
class SearchScope {
public:
    enum class Kind { you, person, app, room };

    // Meetings in which the user's own voice speaks.
    static SearchScope you() { return SearchScope(Kind::you, {}); }
    // Meetings in which a speaker of that name speaks, compared through the name's folded key.
    static SearchScope person(std::string name) { return SearchScope(Kind::person, std::move(name)); }
    // Meetings recorded from that meeting application.
    static SearchScope app(std::string name) { return SearchScope(Kind::app, std::move(name)); }
    // Meetings recorded in a room rather than from a call.
    static SearchScope room() { return SearchScope(Kind::room, {}); }

    Kind kind() const { return kind_; }
    // The person's or the application's name as given; empty for `you` and `room`.
    const std::string& name() const { return name_; }

    // "person:" and the folded name, "app:" and the name unchanged, "you" or "room". Two person scopes
    // whose names differ only in case or accents are different scopes with the same identifier.
    std::string id() const;

    bool operator==(const SearchScope&) const = default;

private:
    SearchScope(Kind kind, std::string name) : kind_(kind), name_(std::move(name)) {}

    Kind kind_;
    std::string name_;
};

} // namespace corvanel

template <> struct std::hash<corvanel::SearchScope> {
    std::size_t operator()(const corvanel::SearchScope& scope) const noexcept;
};
