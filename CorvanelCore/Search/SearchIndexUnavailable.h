/*
 * Reports a search index that can't be opened for reading as an error holding both a code to
 * branch on and a sentence to show the user.
 */
#pragma once

#include "CorvanelCore/Foundation/Error.h"

#include <string>

namespace corvanel {

// Why a read-only open of the search index found nothing it could use.
class SearchIndexUnavailable : public Error {
public:
    enum class Code { searchIndexMissing, searchIndexOutOfDate };

    explicit SearchIndexUnavailable(Code code) : Error(sentence(code)), code_(code) {}
    Code code() const noexcept { return code_; }

    static std::string sentence(Code code) {
        switch (code) {
        case Code::searchIndexMissing:
            return "Corvanel hasn\u2019t built its search index yet. Open Corvanel, then try again.";
        case Code::searchIndexOutOfDate:
            return "Corvanel\u2019s search index is from another version. Open Corvanel to rebuild it, then try "
                   "again.";
        }
        // Reached only by a value outside the enumeration, as both cases return above; without it
        // such a value would run off the end of the function.
        return {};
    }

private:
    Code code_;
};

} // namespace corvanel
