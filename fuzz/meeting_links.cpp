// The meeting-link scan over any text: every link it gives lies inside the text, in order and apart; for
// texts short enough to match quickly, it gives exactly what the backtracking pattern it replaced gave;
// and every join link it finds is recognised again from its own address.

#include "CorvanelCore/Calendar/MeetingLink.h"
#include "Platform/Text/TextPattern.h"
#include "fuzz/FuzzSupport.h"

using namespace corvanel;

namespace {

void writeSeeds(const std::filesystem::path& folder) {
    const char* texts[] = {
        "Join: https://ZOOM.US/j/555?pwd=x, or dial in.",
        "(meet.google.com/abc-defg-hij) and https://teams.microsoft.com/l/meetup-join/19%3ameeting",
        "bob@zoom.us host.example.com:8443/x http://a.b/c) é\u0301https://whereby.com/room",
        "zoom.usa.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.a.",
    };
    int i = 0;
    for (const char* text : texts)
        fuzz::writeSeed(folder, "text-" + std::to_string(i++), std::string_view(text));
}

} // namespace

CORVANEL_FUZZ_SEEDS(writeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::text(data, size);
    const std::vector<std::string_view> found = MeetingLink::webLinks(text);
    const char* end = text.data();
    for (std::string_view link : found) {
        fuzz::require(!link.empty(), "an empty link");
        fuzz::require(link.data() >= end && link.data() + link.size() <= text.data() + text.size(),
                      "a link outside the text or over the one before");
        end = link.data() + link.size();
    }
    // The reference backtracks; kept to texts it gets through at once.
    if (size <= 512) {
        static const platform::TextPattern reference(
            "(?i)\\bhttps?://[^\\s<>\"'`{}|\\\\^\\[\\]]+"
            "|(?<![@\\w.\\-/])(?:[a-z0-9](?:[a-z0-9\\-]*[a-z0-9])?\\.)+[a-z]{2,}(?::\\d+)?/[^\\s<>\"'`{}|\\\\^\\[\\]]*");
        fuzz::require(reference.matches(text) == found, "not what the reference pattern finds");
    }
    for (const MeetingLink& link : MeetingLink::links(text)) {
        const std::optional<MeetingLink> again = MeetingLink::recognize(link.url);
        fuzz::require(again && *again == link, "a link its own address does not give again");
    }
    return 0;
}
