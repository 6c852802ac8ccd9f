/*
 * Turns a meeting chosen among search results into the request its page opens with: the query, and
 * the utterance of the first match for that meeting.
 */
#include "Corvanel/Library/MeetingFindRequest.h"

namespace corvanel {

std::optional<MeetingFindRequest> MeetingFindRequest::forSearchHit(const UUID& meetingID, const std::string& query,
                                                                   const SharedSearchResults& results) {
    if (query.empty() || query != results.query.text)
        return std::nullopt;
    for (const auto& match : results.matches) {
        if (match->meetingID != meetingID)
            continue;
        MeetingFindRequest request{meetingID, query, std::nullopt, std::nullopt, std::nullopt};
        // A match without a moment still gives a request, with the query alone.
        if (match->moment)
            request.utteranceID = match->moment->utteranceID;
        return request;
    }
    return std::nullopt;
}

} // namespace corvanel
