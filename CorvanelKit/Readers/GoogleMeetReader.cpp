#include "CorvanelKit/Readers/GoogleMeetReader.h"

#include "CorvanelCore/Calendar/UrlComponents.h"
#include "CorvanelCore/Foundation/TrimmedText.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelCore/MeetingApps/MeetingParticipants.h"
#include "CorvanelKit/Detection/BrowserMeetings.h"
#include "CorvanelKit/Readers/MicrophoneButton.h"
#include "CorvanelKit/Readers/ReaderTexts.h"
#include "CorvanelKit/Readers/TileLook.h"
#include "Platform/Text/UnicodeText.h"

#include <algorithm>
#include <array>
#include <set>
#include <unordered_map>

namespace corvanel {

namespace {

using platform::UnicodeText;

// Meet's web classes: a participant tile, the tile of the user's own view (inside the self-view mark),
// the self-view mark, and the speaking indicator inside a tile.
constexpr std::string_view tileClass = "dkjMxf";
constexpr std::string_view selfTileClass = "Gt2yUd";
constexpr std::string_view selfViewClass = "aGWPv";
constexpr std::string_view speakingClass = "kssMZb";

constexpr std::array<std::string_view, 6> nameStopWords{"you", "(you)", "presentation", "(presentation)", "pinned",
                                                        "muted"};

// Titles of a Meet page that shows no address.
constexpr std::array<std::string_view, 3> meetTitlePrefixes{"Meet - ", "Meet – ", "Meet — "};

bool has(const std::vector<std::string>& classes, std::string_view name) {
    return std::find(classes.begin(), classes.end(), name) != classes.end();
}

// The tile rules of the page walk and the grid rescan. `inside`: the element lies in the user's own view.
// Gives whether the element is a tile (and the user's), or the inside state to walk on with.
struct TileRule {
    bool isTile = false;
    bool isSelf = false;
    bool walksInside = false;
};
TileRule tileRule(const std::vector<std::string>& classes, bool inside) {
    if (inside) {
        if (has(classes, tileClass) || has(classes, selfTileClass))
            return {true, true, true};
        return {false, false, true};
    }
    if (has(classes, tileClass))
        return {true, has(classes, selfViewClass), false};
    if (!has(classes, selfViewClass))
        return {false, false, false};
    if (has(classes, selfTileClass))
        return {true, true, false};
    return {false, false, true};
}

} // namespace

GoogleMeetReader::GoogleMeetReader(const std::vector<std::int32_t>& browserPids, YourNames yourNames,
                                   std::shared_ptr<AXTreeSource> tree, std::string meetHost)
    : tree_(std::move(tree)), yourNames_(std::move(yourNames)), meetHost_(std::move(meetHost)) {
    for (const std::int32_t pid : browserPids) {
        const AXElement application = tree_->applicationElement(pid);
        applications_.push_back(application);
        webTrees_.emplace_back(tree_, application, "AXManualAccessibility");
        enhancedTrees_.emplace_back(tree_, application, "AXEnhancedUserInterface");
    }
}

std::string GoogleMeetReader::pipSuffix() const {
    return isPictureInPicture_ ? " (picture-in-picture)" : " (its tab)";
}

bool GoogleMeetReader::isMeetPage(const std::optional<std::string>& address,
                                  const std::optional<std::string>& title) const {
    if (address) {
        const auto parts = UrlComponents::parse(*address);
        if (!parts || !parts->host || UnicodeText::lowercased(*parts->host) != meetHost_)
            return false;
        const auto meeting = BrowserMeetings::meetingAt(*address);
        return meeting && meeting->first == MeetingAppDetector::Kind::googleMeet &&
               meeting->second == BrowserMeetings::Evidence::meeting;
    }
    if (!title)
        return false;
    return std::any_of(meetTitlePrefixes.begin(), meetTitlePrefixes.end(),
                       [&](std::string_view prefix) { return ReaderTexts::beginsWith(*title, prefix); });
}

std::optional<std::string> GoogleMeetReader::tileName(std::string_view text) {
    std::string name = trimmedText(text);
    if (name.empty() || UnicodeText::graphemeCount(name) > 80 || name.find('\n') != std::string::npos)
        return std::nullopt;
    bool hasLetter = false;
    for (std::size_t at = 0; !hasLetter && at < name.size();)
        hasLetter = UnicodeText::isAlphabetic(UnicodeText::nextCodePoint(name, at));
    if (!hasLetter)
        return std::nullopt;
    const std::string folded = YourNames::folded(name);
    if (std::find(nameStopWords.begin(), nameStopWords.end(), folded) != nameStopWords.end())
        return std::nullopt;
    if (!MeetingParticipants::isPersonName(name))
        return std::nullopt;
    return name;
}

void GoogleMeetReader::searchAgain() {
    if (tiles_.empty())
        search_.searchSoon();
}

GoogleMeetReader::FoundPage GoogleMeetReader::findPage(AXTreeSource::Instant deadline) {
    FoundPage found;
    std::optional<AXElement> tab;
    std::vector<AXElement> candidates;
    for (std::size_t i = 0; i < applications_.size(); ++i) {
        webTrees_[i].hold();
        tree_->setBoolAttribute(applications_[i], "AXManualAccessibility", true);
        for (const AXElement& window : tree_->windows(applications_[i]).windows) {
            int budget = 3000;
            tree_->walk(window, {"AXRole"}, 0, 40, budget, deadline,
                        [&](const AXElement& element, const AXValues& values, int) -> std::optional<int> {
                            if (values.text("AXRole") != "AXWebArea")
                                return 0;
                            found.sawWebPage = true;
                            const AXTreeSource::Reading read = tree_->attributes(element, {"AXURL", "AXTitle"});
                            const auto address = read.values ? read.values->url() : std::nullopt;
                            const auto title = read.values && !address ? read.values->text("AXTitle") : std::nullopt;
                            if (isMeetPage(address, title)) {
                                if (!tab)
                                    tab = element;
                            } else if (!address || *address == "about:blank") {
                                candidates.push_back(element);
                            }
                            return std::nullopt;
                        });
        }
    }
    if (triesTabFirst_ && tab) {
        found.page = tab;
        return found;
    }
    for (const AXElement& candidate : candidates) {
        bool showsTiles = false;
        int budget = 2000;
        tree_->walk(candidate, {"AXDOMClassList"}, 0, 40, budget, deadline,
                    [&](const AXElement&, const AXValues& values, int) -> std::optional<int> {
                        if (showsTiles)
                            return std::nullopt;
                        const auto classes = values.classList();
                        if (has(classes, tileClass) || has(classes, selfTileClass) || has(classes, speakingClass)) {
                            showsTiles = true;
                            return std::nullopt;
                        }
                        return 0;
                    });
        if (showsTiles) {
            found.page = candidate;
            found.isPictureInPicture = true;
            return found;
        }
    }
    if (tab) {
        found.page = tab;
        return found;
    }
    if (!candidates.empty()) {
        reported_.report("a picture-in-picture window without Google Meet's tiles — Meet may have changed");
        found.sawPictureInPicture = true;
    }
    return found;
}

bool GoogleMeetReader::searchTiles(AXTreeSource::Instant deadline) {
    const FoundPage found = findPage(deadline);
    page_ = found.page;
    if (found.page && found.isPictureInPicture != isPictureInPicture_) {
        isPictureInPicture_ = found.isPictureInPicture;
        FileLog::write(std::string("speakers: reading Google Meet's ") +
                       (isPictureInPicture_ ? "picture-in-picture window" : "tab"));
    }
    microphoneButton_.reset();
    if (!found.page) {
        if (!found.sawWebPage)
            ++searchesWithoutPages_;
        if (searchesWithoutPages_ == 2) {
            // Some browsers build their web tree only for a screen reader.
            for (std::size_t i = 0; i < applications_.size(); ++i) {
                enhancedTrees_[i].hold();
                tree_->setBoolAttribute(applications_[i], "AXEnhancedUserInterface", true);
            }
            reported_.report("asked the browser for its web tree as VoiceOver does");
        }
        reported_.report(found.sawWebPage ? "no Google Meet page showing in the browser — its tab may be out of view"
                                          : "no Google Meet page in the browser");
        lastMiss_ = found.sawPictureInPicture ? "a picture-in-picture window without its tiles"
                    : found.sawWebPage       ? "no Meet page showing"
                                             : "no web page in the browser";
        return false;
    }
    struct State {
        AXElement parent;
        bool inside = false;
    };
    std::vector<Tile> tiles;
    std::vector<AXElement> parents;
    int budget = 8000;
    tree_->walk(*found.page, {"AXDOMClassList"}, State{*found.page, false}, 60, budget, deadline,
                [&](const AXElement& element, const AXValues& values, const State& state) -> std::optional<State> {
                    const TileRule rule = tileRule(values.classList(), state.inside);
                    if (!rule.isTile)
                        return State{element, rule.walksInside};
                    tiles.push_back({element, rule.isSelf});
                    parents.push_back(state.parent);
                    return std::nullopt;
                });
    tiles_ = std::move(tiles);
    grid_ = mostCommonElement(parents);
    looksSinceGridScan_ = 0;
    if (!tiles_.empty()) {
        looksSinceButtonSearch_ = 0;
        findMicrophoneButton(*found.page, deadline);
        return true;
    }
    reported_.report("a Google Meet page without the tiles Corvanel expects — Meet may have changed");
    lastMiss_ = "no tiles on the page" + pipSuffix();
    return false;
}

void GoogleMeetReader::rescanGrid(AXTreeSource::Instant deadline) {
    looksSinceGridScan_ = 0;
    if (!grid_)
        return;
    std::vector<Tile> found;
    int budget = 1500;
    tree_->walk(*grid_, {"AXDOMClassList"}, false, 8, budget, deadline,
                [&](const AXElement& element, const AXValues& values, bool inside) -> std::optional<bool> {
                    const TileRule rule = tileRule(values.classList(), inside);
                    if (!rule.isTile)
                        return rule.walksInside;
                    found.push_back({element, rule.isSelf});
                    return std::nullopt;
                });
    if (found.empty()) {
        tiles_.clear();
        search_.searchSoon();
        return;
    }
    // The user's own view may sit outside the grid: a rescan that misses it keeps it.
    for (const Tile& tile : tiles_)
        if (tile.isSelf && std::none_of(found.begin(), found.end(),
                                        [&](const Tile& again) { return again.element == tile.element; }))
            found.push_back(tile);
    tiles_ = std::move(found);
}

void GoogleMeetReader::namelessLook() {
    ++namelessLooks_;
    const int limit = namelessSearches_ >= 5 ? 64 : 4 << namelessSearches_;
    if (namelessLooks_ < limit)
        return;
    namelessLooks_ = 0;
    ++namelessSearches_;
    // Nameless tiles in one place: the next search tries the other (the tab after the window, and back).
    triesTabFirst_ = isPictureInPicture_;
    tiles_.clear();
    search_.searchSoon();
}

void GoogleMeetReader::findMicrophoneButton(const AXElement& page, AXTreeSource::Instant deadline) {
    searchedButtonThisLook_ = true;
    std::vector<AXElement> candidates;
    std::vector<AXElement> excluded;
    if (grid_)
        excluded.push_back(*grid_);
    int budget = 6000;
    tree_->walk(page, {"AXRole"}, 0, 50, budget, deadline,
                [&](const AXElement& element, const AXValues& values, int) -> std::optional<int> {
                    if (MicrophoneButton::isMicrophoneButtonCandidate(*tree_, element, values, std::nullopt, excluded,
                                                                      candidates))
                        return 0;
                    return std::nullopt;
                });
    if (candidates.size() == 1) {
        microphoneButton_ = candidates.front();
        reported_.report("reading whether you're muted from Google Meet's microphone button");
    } else if (candidates.size() > 1) {
        const std::string count = std::to_string(candidates.size());
        reported_.report("Google Meet shows " + count + " microphone buttons, so whether you're muted isn't read");
        lastMuteMiss_ = count + " microphone buttons" + pipSuffix();
    } else {
        reported_.report("no microphone button Corvanel can read in Google Meet — it reads Meet's English or "
                         "Chinese interface");
        lastMuteMiss_ = "no microphone button" + pipSuffix();
    }
}

std::optional<bool> GoogleMeetReader::readMuteState() {
    if (!microphoneButton_) {
        if (!page_)
            return std::nullopt;
        if (++looksSinceButtonSearch_ <= 19) {
            // The look that searched keeps what the search found.
            if (!searchedButtonThisLook_)
                lastMuteMiss_ = "waiting to look for the microphone button again";
            return std::nullopt;
        }
        looksSinceButtonSearch_ = 0;
        findMicrophoneButton(*page_, tree_->clock().now() + recheckTime);
        if (!microphoneButton_)
            return std::nullopt;
    }
    const AXTreeSource::Reading read = tree_->attributes(*microphoneButton_, MicrophoneButton::stateAttributes());
    if (read.values)
        if (const auto state = MicrophoneButton::microphoneButtonState(*read.values, std::nullopt)) {
            lastMuteMiss_.reset();
            return state;
        }
    microphoneButton_.reset();
    looksSinceButtonSearch_ = 20; // the next look searches at once
    lastMuteMiss_ = "the microphone button went away" + pipSuffix();
    return std::nullopt;
}

std::optional<MeetingSnapshot> GoogleMeetReader::look() {
    searchedButtonThisLook_ = false;
    const TileLook begun = lookForTiles(
        !tiles_.empty(), search_, looksSinceGridScan_, holdsMicrophone_,
        [&] { return searchTiles(tree_->clock().now() + fullSearchTime); },
        [&] { rescanGrid(tree_->clock().now() + recheckTime); });
    if (begun == TileLook::waits)
        lastMiss_ = "waiting to search again";
    if (begun != TileLook::reads)
        return std::nullopt;

    const auto deadline = tree_->clock().now() + recheckTime;
    std::vector<MeetingSnapshot::Participant> participants;
    std::set<std::string> speaking;
    bool anyGone = false;
    for (const Tile& tile : tiles_) {
        if (!tree_->attributes(tile.element, {"AXDOMClassList"}).values) {
            anyGone = true;
            continue;
        }
        std::set<std::string> names;
        bool isSpeaking = false;
        int budget = 150;
        tree_->walk(tile.element, {"AXRole", "AXValue", "AXDOMClassList"}, 0, 12, budget, deadline,
                    [&](const AXElement&, const AXValues& values, int) -> std::optional<int> {
                        if (has(values.classList(), speakingClass))
                            isSpeaking = true;
                        if (values.text("AXRole") == "AXStaticText")
                            if (const auto* value = values.find("AXValue"))
                                if (const auto* text = std::get_if<std::string>(value))
                                    if (auto name = tileName(*text))
                                        names.insert(std::move(*name));
                        return 0;
                    });
        if (names.size() != 1)
            continue;
        const std::string& name = *names.begin();
        const std::string id = YourNames::participantID(name);
        const bool isSelf = tile.isSelf || yourNames_.contains(name);
        const auto known = std::find_if(participants.begin(), participants.end(),
                                        [&](const auto& participant) { return participant.id == id; });
        if (known == participants.end())
            participants.push_back({id, name, isSelf, std::nullopt});
        else if (isSelf)
            known->isSelf = true;
        if (isSpeaking)
            speaking.insert(id);
    }
    if (anyGone) {
        tiles_.clear();
        search_.searchSoon();
    }
    if (!participants.empty()) {
        namelessLooks_ = 0;
        namelessSearches_ = 0;
        triesTabFirst_ = false;
        if (std::all_of(participants.begin(), participants.end(), [](const auto& p) { return p.isSelf; }))
            reported_.report("Google Meet shows no one's tile but yours" + pipSuffix() +
                             ", so who speaks can't be seen there");
        const auto muted = readMuteState();
        return MeetingSnapshot(MeetingAppDetector::Kind::googleMeet, std::move(participants), std::move(speaking),
                               false, muted);
    }
    lastMiss_ = (anyGone ? "its tiles went away" : "no names on its tiles") + pipSuffix();
    if (!anyGone && tree_->clock().now() < deadline)
        namelessLook();
    return std::nullopt;
}

std::optional<AXElement> mostCommonElement(const std::vector<AXElement>& elements) {
    std::unordered_map<AXElement, int> counts;
    for (const AXElement& element : elements)
        ++counts[element];
    std::optional<AXElement> best;
    int bestCount = 0;
    for (const AXElement& element : elements)
        if (const int count = counts[element]; count > bestCount) {
            best = element;
            bestCount = count;
        }
    return best;
}

} // namespace corvanel
