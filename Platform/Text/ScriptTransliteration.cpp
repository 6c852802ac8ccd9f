#include "Platform/Text/ScriptTransliteration.h"

#include <climits>
#include <memory>
#include <mutex>
#include <unicode/translit.h>
#include <unicode/unistr.h>

namespace corvanel::platform {
namespace {

// Loading a transform's rules takes milliseconds, so each direction is built once for the process; a
// transliterator is not safe to use from two threads at once, so each thread works on its own clone.
struct Prototype {
    std::once_flag once;
    std::unique_ptr<icu::Transliterator> transform;
};

const icu::Transliterator* prototype(ScriptTransliteration::Direction direction) {
    static Prototype prototypes[2];
    bool toTraditional = direction == ScriptTransliteration::Direction::simplifiedToTraditional;
    Prototype& slot = prototypes[toTraditional ? 0 : 1];
    std::call_once(slot.once, [&] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> made(icu::Transliterator::createInstance(
            toTraditional ? "Hans-Hant" : "Hant-Hans", UTRANS_FORWARD, status));
        if (U_SUCCESS(status))
            slot.transform = std::move(made);
    });
    return slot.transform.get();
}

icu::Transliterator* threadTransform(ScriptTransliteration::Direction direction) {
    thread_local std::unique_ptr<icu::Transliterator> clones[2];
    std::unique_ptr<icu::Transliterator>& clone =
        clones[direction == ScriptTransliteration::Direction::simplifiedToTraditional ? 0 : 1];
    if (!clone) {
        const icu::Transliterator* shared = prototype(direction);
        if (!shared)
            return nullptr;
        clone.reset(shared->clone());
    }
    return clone.get();
}

} // namespace

std::optional<std::string> ScriptTransliteration::convert(std::string_view text, Direction direction) {
    if (text.size() > static_cast<std::size_t>(INT32_MAX))
        return std::nullopt;
    icu::Transliterator* transform = threadTransform(direction);
    if (!transform)
        return std::nullopt;
    icu::UnicodeString converted =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    transform->transliterate(converted);
    std::string out;
    converted.toUTF8String(out);
    return out;
}

} // namespace corvanel::platform
