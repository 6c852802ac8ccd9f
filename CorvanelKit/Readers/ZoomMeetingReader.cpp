#include "CorvanelKit/Readers/ZoomMeetingReader.h"

#include "CorvanelCore/MeetingApps/MeetingParticipants.h"
#include "Platform/Text/UnicodeText.h"

#include <algorithm>
#include <array>

namespace corvanel {

namespace {

using platform::UnicodeText;

constexpr std::array<std::string_view, 17> unmutedPhrases{
    "Computer audio unmuted",
    "Bei Computeraudio Stummschaltung deaktiviert",
    "Audio de la computadora no silenciado",
    "Son de l'ordinateur rétabli",
    "Audio komputer dibunyikan",
    "Audio computer attivato",
    "ミュート解除されたコンピュータ オーディオ",
    "컴퓨터 오디오 음소거 해제됨",
    "Computeraudio ingeschakeld",
    "Wyciszenie dźwięku z komputera wyłączone",
    "Áudio do computador ativado",
    "Звук компьютера включен",
    "Datorljudet aktiverades",
    "Bilgisayar sesi açıldı",
    "Âm thanh máy tính được hủy tắt tiếng",
    "电脑音频开启",
    "電腦音訊開啟",
};
constexpr std::array<std::string_view, 17> mutedPhrases{
    "Computer audio muted",
    "Bei Computeraudio Stummschaltung aktiviert",
    "Audio de la computadora silenciado",
    "Ordinateur mis en sourdine",
    "Audio komputer dibisukan",
    "Audio computer disattivato",
    "ミュートされたコンピュータ オーディオ",
    "컴퓨터 오디오 음소거됨",
    "Computeraudio gedempt",
    "Dźwięk z komputera wyciszony",
    "Áudio do computador desativado",
    "Звук компьютера выключен",
    "Datorljudet inaktiverades",
    "Bilgisayar sesi kapatıldı",
    "Âm thanh máy tính bị tắt",
    "电脑音频静音",
    "電腦音訊靜音",
};

bool isLineBreak(char32_t c) {
    return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == U'\u0085' || c == U'\u2028' ||
           c == U'\u2029';
}

// The text without blanks at its ends; line breaks are kept, as Zoom's names never end in one.
std::string trimmedOfBlanks(std::string_view text) {
    const std::u32string points = UnicodeText::codePoints(text);
    std::size_t begin = 0;
    std::size_t end = points.size();
    const auto blank = [](char32_t c) { return UnicodeText::isWhiteSpace(c) && !isLineBreak(c); };
    while (begin < end && blank(points[begin]))
        ++begin;
    while (end > begin && blank(points[end - 1]))
        --end;
    return UnicodeText::utf8(std::u32string_view(points).substr(begin, end - begin));
}

constexpr const char* meetingWindowIdentifier = "zm.meeting.window.main";
constexpr const char* meetingWindowTitle = "Zoom Meeting";

} // namespace

ZoomMeetingReader::ZoomMeetingReader(std::int32_t pid, YourNames yourNames, std::shared_ptr<AXTreeSource> tree)
    : tree_(tree), application_(tree->applicationElement(pid)),
      tileTree_(tree, application_, "AXManualAccessibility"),
      muteButton_{MeetingAppDetector::Kind::zoom, tree, std::nullopt, {}, {}}, yourNames_(std::move(yourNames)) {}

std::optional<ZoomMeetingReader::Tile> ZoomMeetingReader::parseTile(std::string_view description) {
    std::size_t cut = std::string_view::npos;
    std::size_t after = 0;
    for (const std::string_view separator : {",", "、", "，"}) {
        const std::size_t at = description.find(separator);
        if (at < cut) {
            cut = at;
            after = at + separator.size();
        }
    }
    if (cut == std::string_view::npos)
        return std::nullopt;
    const std::string_view state = description.substr(after);
    std::optional<bool> muted;
    for (const std::string_view phrase : unmutedPhrases)
        if (state.find(phrase) != std::string_view::npos) {
            muted = false;
            break;
        }
    if (!muted)
        for (const std::string_view phrase : mutedPhrases)
            if (state.find(phrase) != std::string_view::npos) {
                muted = true;
                break;
            }
    if (!muted)
        return std::nullopt;
    std::string name = trimmedOfBlanks(description.substr(0, cut));
    if (name.empty())
        return std::nullopt;
    return Tile{std::move(name), *muted};
}

std::optional<std::string> ZoomMeetingReader::description(const AXValues& values) const {
    return values.text("AXDescription");
}

std::vector<AXElement> ZoomMeetingReader::meetingWindows() {
    std::vector<AXElement> found;
    for (const AXElement& window : windows_.windows()) {
        const AXTreeSource::Reading read = tree_->attributes(window, {"AXIdentifier", "AXTitle"});
        if (!read.values)
            continue;
        if (read.values->text("AXIdentifier") == meetingWindowIdentifier ||
            read.values->text("AXTitle") == meetingWindowTitle)
            found.push_back(window);
    }
    return found;
}

void ZoomMeetingReader::searchAgain() {
    if (tiles_.empty())
        search_.searchSoon();
    muteButton_.search.searchSoon();
}

bool ZoomMeetingReader::searchTiles(AXTreeSource::Instant deadline) {
    tileTree_.hold();
    tree_->setBoolAttribute(application_, "AXManualAccessibility", true);
    looksSinceSearch_ = 0;
    const std::vector<AXElement> windows = meetingWindows();
    showsMeeting_ = !windows.empty();
    std::vector<AXElement> found;
    RememberedContainers noted;
    for (const AXElement& window : windows) {
        int budget = 4000;
        tree_->walk(window, {"AXDescription"}, window, 40, budget, deadline,
                    [&](const AXElement& element, const AXValues& values,
                        const AXElement& parent) -> std::optional<AXElement> {
                        const auto text = description(values);
                        if (text && parseTile(*text)) {
                            found.push_back(element);
                            noted.note(parent, window);
                            return std::nullopt;
                        }
                        return element;
                    });
    }
    tiles_ = std::move(found);
    containers_ = std::move(noted);
    return !tiles_.empty();
}

bool ZoomMeetingReader::recheckTiles(AXTreeSource::Instant deadline) {
    const auto usable = containers_.usable(windows_.windows());
    if (!usable)
        return false;
    looksSinceSearch_ = 0;
    std::vector<AXElement> found;
    for (const auto& [container, window] : *usable) {
        int budget = 800;
        int visited = 0;
        tree_->walk(container, {"AXDescription"}, 0, 8, budget, deadline,
                    [&](const AXElement& element, const AXValues& values, int) -> std::optional<int> {
                        ++visited;
                        const auto text = description(values);
                        if (text && parseTile(*text)) {
                            if (std::find(found.begin(), found.end(), element) == found.end())
                                found.push_back(element);
                            return std::nullopt;
                        }
                        return 0;
                    });
        if (visited == 0)
            return false;
    }
    if (found.size() < tiles_.size())
        return false;
    tiles_ = std::move(found);
    return true;
}

bool ZoomMeetingReader::foundTiles() {
    if (tiles_.empty()) {
        search_.failed(holdsMicrophone_);
        lastMiss_ = showsMeeting_ ? "no tiles in the meeting window" : "no meeting window";
        return false;
    }
    search_.reset();
    return true;
}

std::optional<MeetingSnapshot> ZoomMeetingReader::withoutTiles() {
    if (!showsMeeting_)
        return std::nullopt;
    const auto muted = muteButton_.read(holdsMicrophone_, meetingWindows());
    if (!muted)
        return std::nullopt;
    return MeetingSnapshot(MeetingAppDetector::Kind::zoom, {}, {}, false, muted);
}

std::optional<MeetingSnapshot> ZoomMeetingReader::look() {
    windows_.refresh(application_, *tree_);
    ++looksSinceSearch_;
    ++containers_.looksSinceSearch;
    const auto now = tree_->clock().now();
    if (!tiles_.empty()) {
        if (looksSinceSearch_ > 7) {
            if (!recheckTiles(now + recheckTime))
                searchTiles(now + fullSearchTime);
            if (!foundTiles())
                return withoutTiles();
        }
    } else {
        if (search_.waits()) {
            lastMiss_ = "waiting to search again";
            return withoutTiles();
        }
        searchTiles(now + fullSearchTime);
        if (!foundTiles())
            return withoutTiles();
    }

    std::vector<MeetingSnapshot::Participant> participants;
    for (const AXTreeSource::Reading& read : tree_->attributesOfAll(tiles_, {"AXDescription"})) {
        const auto text = read.values ? description(*read.values) : std::nullopt;
        const auto parsed = text ? parseTile(*text) : std::nullopt;
        if (!parsed) {
            looksSinceSearch_ = 8; // the next look rechecks
            continue;
        }
        if (!MeetingParticipants::isPersonName(parsed->name))
            continue;
        const std::string id = YourNames::participantID(parsed->name);
        const auto known = std::find_if(participants.begin(), participants.end(),
                                        [&](const auto& participant) { return participant.id == id; });
        if (known != participants.end()) {
            // A name counts as muted only while every tile of it says so.
            if (!parsed->isMuted)
                known->isMuted = false;
        } else {
            participants.push_back({id, parsed->name, yourNames_.contains(parsed->name), parsed->isMuted});
        }
    }
    if (participants.empty()) {
        lastMiss_ = "its tiles went away";
        return withoutTiles();
    }
    const auto self = std::find_if(participants.begin(), participants.end(),
                                   [](const auto& participant) { return participant.isSelf; });
    if (self == participants.end())
        reported_.report("Zoom shows no tile under your account's name or another of yours, so no speaker is "
                         "inferred");
    std::set<std::string> speaking;
    if (auto speaker = inferredSpeaker(participants))
        speaking.insert(std::move(*speaker));
    std::optional<bool> muted = self != participants.end() ? self->isMuted : std::nullopt;
    if (!muted)
        muted = muteButton_.read(holdsMicrophone_, meetingWindows());
    return MeetingSnapshot(MeetingAppDetector::Kind::zoom, std::move(participants), std::move(speaking), true,
                           muted);
}

std::optional<std::string> inferredSpeaker(const std::vector<MeetingSnapshot::Participant>& participants) {
    if (std::none_of(participants.begin(), participants.end(), [](const auto& p) { return p.isSelf; }))
        return std::nullopt;
    std::vector<const MeetingSnapshot::Participant*> others;
    for (const auto& participant : participants)
        if (!participant.isSelf)
            others.push_back(&participant);
    if (others.size() == 1)
        return others.front()->id;
    const MeetingSnapshot::Participant* unmuted = nullptr;
    for (const auto* other : others) {
        if (other->isMuted != false)
            continue;
        if (unmuted)
            return std::nullopt;
        unmuted = other;
    }
    return unmuted ? std::optional(unmuted->id) : std::nullopt;
}

} // namespace corvanel
