#include "CorvanelKit/Readers/SlackHuddleReader.h"

#include "CorvanelCore/Foundation/TrimmedText.h"
#include "CorvanelCore/MeetingApps/MeetingParticipants.h"
#include "CorvanelKit/Readers/ReaderTexts.h"
#include "CorvanelKit/Readers/TileLook.h"
#include "Platform/Text/UnicodeText.h"

#include <algorithm>
#include <array>
#include <set>

namespace corvanel {

namespace {

using platform::UnicodeText;
using ReaderTexts::beginsWith;
using ReaderTexts::contains;
using ReaderTexts::endsWith;

constexpr std::string_view tilePrefix = "huddle-grid-gridcell";
constexpr std::string_view tileDescription = "a11y_huddle_peer_tile_description";
constexpr std::string_view selfMark = "-self_";
constexpr std::string_view speakingOverlay = "p-huddle_peer_tile__overlay--active_speaker";
constexpr std::array<std::string_view, 8> classKeywords{"peer",   "tile",        "speak",  "avatar",
                                                        "participant", "member", "facepile", "strip"};

bool hasClass(const AXValues& values, std::string_view name) {
    const auto classes = values.classList();
    return std::find(classes.begin(), classes.end(), name) != classes.end();
}

} // namespace

SlackHuddleReader::SlackHuddleReader(std::int32_t pid, std::shared_ptr<AXTreeSource> tree)
    : tree_(tree), application_(tree->applicationElement(pid)),
      webTree_(tree, application_, "AXManualAccessibility"),
      muteButton_{MeetingAppDetector::Kind::slack, tree, std::nullopt, {}, {}} {}

std::optional<std::string> SlackHuddleReader::userID(std::string_view identifier) {
    if (!beginsWith(identifier, tilePrefix) || contains(identifier, tileDescription))
        return std::nullopt;
    const auto pieces = ReaderTexts::split(identifier, {"_"});
    if (pieces.empty() || pieces.back() == identifier || !isUserID(pieces.back()))
        return std::nullopt;
    return pieces.back();
}

bool SlackHuddleReader::isUserID(std::string_view text) {
    if (text.size() <= 8 || (text[0] != 'U' && text[0] != 'W' && text[0] != 'B'))
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); });
}

std::optional<std::string> SlackHuddleReader::profileName(std::string_view description) {
    const std::string text = trimmedText(description);
    constexpr std::string_view view = "View ";
    for (const std::string_view ending : {std::string_view("'s profile"), std::string_view("’s profile")}) {
        if (text.size() < view.size() + ending.size() || !beginsWith(text, view) || !endsWith(text, ending))
            continue;
        std::string name = trimmedText(std::string_view(text).substr(view.size(), text.size() - view.size() - ending.size()));
        if (!name.empty())
            return name;
    }
    return std::nullopt;
}

std::optional<bool> SlackHuddleReader::audioState(std::string_view description) {
    if (contains(description, "audio is on"))
        return false;
    if (contains(description, "audio is off"))
        return true;
    return std::nullopt;
}

std::string SlackHuddleReader::maskedForLog(std::string_view text) {
    std::string out;
    std::string piece;
    const auto flush = [&] {
        bool masked = UnicodeText::graphemeCount(piece) >= 17;
        for (std::size_t at = 0; !masked && at < piece.size();)
            masked = UnicodeText::isNumeric(UnicodeText::nextCodePoint(piece, at));
        out += masked ? "*" : piece;
        piece.clear();
    };
    for (const char c : text) {
        if (c == '-' || c == '_') {
            if (!piece.empty())
                flush();
            out += c;
        } else {
            piece += c;
        }
    }
    if (!piece.empty())
        flush();
    return out;
}

bool SlackHuddleReader::classOrder(const std::string& left, const std::string& right) {
    const auto keyed = [](const std::string& name) {
        return std::any_of(classKeywords.begin(), classKeywords.end(),
                           [&](std::string_view word) { return contains(name, word); });
    };
    const bool leftKeyed = keyed(left);
    const bool rightKeyed = keyed(right);
    if (leftKeyed != rightKeyed)
        return leftKeyed;
    return left < right;
}

void SlackHuddleReader::searchAgain() {
    if (tiles_.empty())
        search_.searchSoon();
    muteButton_.search.searchSoon();
}

bool SlackHuddleReader::searchTiles(AXTreeSource::Instant deadline) {
    webTree_.hold();
    tree_->setBoolAttribute(application_, "AXManualAccessibility", true);
    const std::vector<AXElement> windows = tree_->windows(application_).windows;
    // Class lists and the diagnostics cost reads: gathered only while Slack holds the microphone.
    const bool diagnoses = holdsMicrophone_;
    std::vector<std::string> names{"AXDOMIdentifier"};
    if (diagnoses)
        names.emplace_back("AXDOMClassList");
    std::vector<Tile> found;
    std::optional<AXElement> grid;
    int visited = 0;
    std::set<std::string> identifiers;
    std::set<std::string> classes;
    for (const AXElement& window : windows) {
        int budget = 20000;
        tree_->walk(window, names, window, 48, budget, deadline,
                    [&](const AXElement& element, const AXValues& values,
                        const AXElement& parent) -> std::optional<AXElement> {
                        ++visited;
                        const auto identifier = values.text("AXDOMIdentifier");
                        if (identifier)
                            if (auto user = userID(*identifier)) {
                                found.push_back({element, *identifier, std::move(*user), contains(*identifier, selfMark)});
                                if (!grid)
                                    grid = parent;
                                return std::nullopt;
                            }
                        if (diagnoses) {
                            if (identifier && contains(UnicodeText::lowercased(*identifier), "huddle"))
                                identifiers.insert(maskedForLog(*identifier));
                            for (const std::string& name : values.classList())
                                if (contains(name, "huddle") || contains(name, "speaker"))
                                    classes.insert(maskedForLog(name));
                        }
                        return element;
                    });
    }
    tiles_ = std::move(found);
    grid_ = grid;
    looksSinceGridScan_ = 0;
    if (tiles_.empty() && diagnoses) {
        const auto now = tree_->clock().now();
        std::vector<std::string> someIdentifiers(identifiers.begin(), identifiers.end());
        someIdentifiers.resize(std::min<std::size_t>(someIdentifiers.size(), 12));
        std::vector<std::string> someClasses(classes.begin(), classes.end());
        std::sort(someClasses.begin(), someClasses.end(), classOrder);
        someClasses.resize(std::min<std::size_t>(someClasses.size(), 40));
        noteMiss("no huddle tiles among " + std::to_string(visited) + " nodes of " + std::to_string(windows.size()) +
                     " windows" + (now >= deadline ? ", stopped by the time limit" : "") + "; huddle ids " +
                     ReaderTexts::listed(someIdentifiers) + "; classes " + ReaderTexts::listed(someClasses),
                 lastMissNote_, now);
        if (std::any_of(classes.begin(), classes.end(), [](const std::string& name) {
                return contains(name, "active_screenshare") && endsWith(name, "--fullscreen");
            }))
            reported_.report("Slack shows a shared screen full size, and no tiles of people beside it");
    }
    return !tiles_.empty();
}

void SlackHuddleReader::rescanGrid(AXTreeSource::Instant deadline) {
    looksSinceGridScan_ = 0;
    if (!grid_)
        return;
    std::vector<Tile> found;
    int budget = 800;
    tree_->walk(*grid_, {"AXDOMIdentifier"}, 0, 6, budget, deadline,
                [&](const AXElement& element, const AXValues& values, int) -> std::optional<int> {
                    const auto identifier = values.text("AXDOMIdentifier");
                    if (identifier)
                        if (auto user = userID(*identifier)) {
                            found.push_back({element, *identifier, std::move(*user), contains(*identifier, selfMark)});
                            return std::nullopt;
                        }
                    return 0;
                });
    tiles_ = std::move(found);
    if (tiles_.empty())
        search_.searchSoon();
}

std::optional<MeetingSnapshot> SlackHuddleReader::look() {
    if (lookForTiles(
            !tiles_.empty(), search_, looksSinceGridScan_, holdsMicrophone_,
            [&] { return searchTiles(tree_->clock().now() + fullSearchTime); },
            [&] { rescanGrid(tree_->clock().now() + recheckTime); }) != TileLook::reads)
        return std::nullopt;

    const auto deadline = tree_->clock().now() + recheckTime;
    std::vector<MeetingSnapshot::Participant> participants;
    std::set<std::string> speaking;
    bool anyGone = false;
    for (const Tile& tile : tiles_) {
        const AXTreeSource::Reading read = tree_->attributes(tile.element, {"AXDOMIdentifier"});
        if (!read.values || read.values->text("AXDOMIdentifier") != tile.identifier) {
            anyGone = true;
            continue;
        }
        std::optional<std::string> name;
        std::optional<bool> muted;
        bool isSpeaking = false;
        int budget = 150;
        tree_->walk(tile.element, {"AXDescription", "AXDOMClassList"}, 0, 12, budget, deadline,
                    [&](const AXElement&, const AXValues& values, int) -> std::optional<int> {
                        if (const auto description = values.text("AXDescription")) {
                            if (!name)
                                name = profileName(*description);
                            if (const auto state = audioState(*description))
                                muted = state;
                        }
                        if (hasClass(values, speakingOverlay))
                            isSpeaking = true;
                        return 0;
                    });
        if (name && !MeetingParticipants::isPersonName(*name))
            continue;
        const auto known = std::find_if(participants.begin(), participants.end(),
                                        [&](const auto& participant) { return participant.id == tile.userID; });
        if (known == participants.end()) {
            participants.push_back({tile.userID, name, tile.isSelf, muted});
        } else {
            if (!known->name)
                known->name = name;
            known->isSelf = known->isSelf || tile.isSelf;
            if (muted == false)
                known->isMuted = false;
        }
        if (isSpeaking)
            speaking.insert(tile.userID);
    }
    if (anyGone) {
        tiles_.clear();
        search_.searchSoon();
    }
    if (participants.empty())
        return std::nullopt;
    const bool othersShown = std::any_of(participants.begin(), participants.end(), [](const auto& p) { return !p.isSelf; });
    const bool othersNamed =
        std::any_of(participants.begin(), participants.end(), [](const auto& p) { return !p.isSelf && p.name; });
    if (othersShown && !othersNamed)
        reported_.report("Slack shows people in the huddle, but no names Corvanel can read — names are read from "
                         "Slack's English interface");
    std::optional<bool> muted;
    const auto self = std::find_if(participants.begin(), participants.end(), [](const auto& p) { return p.isSelf; });
    if (self != participants.end())
        muted = self->isMuted;
    if (!muted)
        muted = muteButton_.read(holdsMicrophone_, tree_->windows(application_).windows);
    return MeetingSnapshot(MeetingAppDetector::Kind::slack, std::move(participants), std::move(speaking), false, muted);
}

} // namespace corvanel
