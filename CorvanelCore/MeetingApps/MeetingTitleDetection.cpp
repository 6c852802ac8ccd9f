#include "CorvanelCore/MeetingApps/MeetingTitleDetection.h"

namespace corvanel::MeetingTitleDetection {

const std::vector<std::chrono::seconds>& lookWaits() {
    static const std::vector<std::chrono::seconds> waits = [] {
        std::vector<std::chrono::seconds> list{std::chrono::seconds(1),  std::chrono::seconds(4),
                                               std::chrono::seconds(10), std::chrono::seconds(30),
                                               std::chrono::seconds(60), std::chrono::seconds(60)};
        list.insert(list.end(), 240, std::chrono::seconds(60));
        return list;
    }();
    return waits;
}

std::optional<MeetingHost> firstHost(const std::optional<Meeting::Origin>& origin,
                                     const std::function<bool(const std::string&)>& isBrowser) {
    if (!origin)
        return std::nullopt;
    if (origin->bundleID && isBrowser(*origin->bundleID))
        return MeetingHost::ofBrowser(*origin->bundleID);
    if (origin->app)
        if (std::optional<MeetingAppDetector::Kind> kind = MeetingAppDetector::kindFromRawValue(*origin->app))
            return MeetingHost::ofApp(*kind);
    return std::nullopt;
}

Step step(const std::optional<std::string>& knownApp, const Meeting::Origin& found, bool fromBrowserTab) {
    if (!knownApp)
        return Step::name;
    if (found.app == knownApp)
        return fromBrowserTab ? Step::name : Step::nothing;
    return Step::recordLaterOrigin;
}

} // namespace corvanel::MeetingTitleDetection
