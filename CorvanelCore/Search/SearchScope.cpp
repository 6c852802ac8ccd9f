/*
 * Derives a scope's identifier and its hash; the identifier uses the folded form of a person's
 * name, while the hash mixes the unfolded name with the kind.
 */
#include "CorvanelCore/Search/SearchScope.h"

#include "CorvanelCore/Search/SearchQuery.h"

namespace corvanel {

std::string SearchScope::id() const {
    switch (kind_) {
    case Kind::you:
        return "you";
    case Kind::person:
        return "person:" + SearchQuery::normalizedText(name_);
    case Kind::app:
        return "app:" + name_;
    case Kind::room:
        return "room";
    }
    return {};
}

} // namespace corvanel

// Reads the same two fields that equality compares, so equal scopes hash alike.
std::size_t std::hash<corvanel::SearchScope>::operator()(const corvanel::SearchScope& scope) const noexcept {
    std::size_t seed = std::hash<std::string>{}(scope.name());
    return seed ^ (static_cast<std::size_t>(scope.kind()) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}
