#include "Corvanel/Meeting/MeetingHeaderModel.h"

#include "Corvanel/Meeting/MeetingReader.h"
#include "Corvanel/Views/Shared/TopSpeakers.h"
#include "Platform/Text/LocalCalendar.h"

#include <QLocale>
#include <QPointer>

namespace corvanel {

MeetingHeaderModel::MeetingHeaderModel(QObject* parent) : QObject(parent), chips_(this) {}

std::string MeetingHeaderModel::dateLine(double createdAt, std::string_view localeID, std::string_view zoneID) {
    // The locale picks the order, the words and a 12- or 24-hour clock ("j"), with its short day-period
    // marker where it uses one.
    const platform::LocalCalendar calendar = zoneID.empty() ? platform::LocalCalendar() : platform::LocalCalendar(zoneID);
    return calendar.formatSkeleton(createdAt, "yMMMMEEEEdjmm", localeID);
}

void MeetingHeaderModel::setMeeting(const Meeting& meeting) {
    meeting_ = meeting;
    const QString line = QString::fromStdString(dateLine(meeting.createdAt.timeIntervalSince1970(), QLocale().name().toStdString()));
    if (line != dateLine_) {
        dateLine_ = line;
        emit dateLineChanged();
    }
    updateChips();
}

void MeetingHeaderModel::setPresentation(Presentation presentation) {
    presentation_ = std::move(presentation);
    updateChips();
}

void MeetingHeaderModel::setNameSuggestions(Suggestions suggestions) {
    nameSuggestions_ = std::move(suggestions);
    updateChips();
}

void MeetingHeaderModel::setYourName(std::optional<std::string> name) {
    if (name == yourName_)
        return;
    yourName_ = std::move(name);
    updateChips();
}

void MeetingHeaderModel::setOnNotYou(NotYou notYou) {
    onNotYou_ = std::move(notYou);
    updateChips();
}

void MeetingHeaderModel::follow(MeetingReader& reader, std::function<Meeting()> meeting) {
    // The page may let its reader go before its header: an edit then has nowhere to go and is let be.
    QPointer<MeetingReader> source(&reader);
    setNameSuggestions([source](const Summary& speaker) {
        return source ? source->nameSuggestions(speaker) : std::vector<NameSuggestion>{};
    });
    setOnRenameSpeaker([source, meeting](const Summary& speaker, const std::string& name) {
        if (source)
            source->renameSpeaker(speaker, name, meeting());
    });
    setOnNotYou([source, meeting](const Summary& speaker) {
        if (source)
            source->notYou(speaker, meeting());
    });
    setYourName(reader.library().yourName());
    setPresentation(reader.presentation());
    connect(&reader, &MeetingReader::presentationChanged, this, [this, source] { setPresentation(source->presentation()); });
    connect(&reader, &MeetingReader::namesChanged, this, &MeetingHeaderModel::updateChips);
    reader.library().observeYourName(this, [this, source] {
        if (source)
            setYourName(source->library().yourName());
    });
}

void MeetingHeaderModel::setCanRenameSpeakers(bool can) {
    if (can == canRenameSpeakers_)
        return;
    canRenameSpeakers_ = can;
    updateChips();
}

void MeetingHeaderModel::setShowsAllSpeakers(bool shows) {
    if (shows == showsAllSpeakers_)
        return;
    showsAllSpeakers_ = shows;
    updateChips();
}

int MeetingHeaderModel::speakerCount() const {
    return presentation_ ? static_cast<int>(presentation_->speakers.size()) : 0;
}

bool MeetingHeaderModel::showsExpandLink() const { return speakerCount() > static_cast<int>(collapsedChips); }

QString MeetingHeaderModel::expandLabel() const {
    if (!showsExpandLink())
        return {};
    return showsAllSpeakers_ ? tr("Show fewer") : tr("+%1 more").arg(speakerCount() - chips_.rowCount());
}

QString MeetingHeaderModel::expandHelp() const {
    if (!showsExpandLink())
        return {};
    return showsAllSpeakers_ ? tr("Show fewer speakers") : tr("Show all %1 speakers").arg(speakerCount());
}

void MeetingHeaderModel::renameSpeaker(const QString& speakerID, const QString& name) {
    const SpeakerChipRow* row = chips_.row(speakerID.toStdString());
    if (row && onRenameSpeaker_)
        onRenameSpeaker_(row->speaker, name.toStdString());
}

void MeetingHeaderModel::notYou(const QString& speakerID) {
    const SpeakerChipRow* row = chips_.row(speakerID.toStdString());
    if (row && row->offersNotYou && onNotYou_)
        onNotYou_(row->speaker);
}

void MeetingHeaderModel::updateChips() {
    std::vector<SpeakerChipRow> rows;
    if (presentation_) {
        const bool isRoom = meeting_ && meeting_->capture == std::string("room");
        const std::vector<Summary> shown = showsAllSpeakers_ ? presentation_->speakers
                                                             : topSpeakers(*presentation_, collapsedChips);
        for (const Summary& speaker : shown) {
            SpeakerChipRow row;
            row.key = speaker.id;
            row.speaker = speaker;
            row.isRenamable = canRenameSpeakers_ && !speaker.speakerIDs.empty();
            if (nameSuggestions_)
                row.suggestions = nameSuggestions_(speaker);
            row.offersYou = isRoom && !speaker.includesMicrophone;
            row.yourName = yourName_;
            row.offersNotYou = isRoom && speaker.includesMicrophone && static_cast<bool>(onNotYou_);
            rows.push_back(std::move(row));
        }
    }
    chips_.setRows(std::move(rows));
    const Shown now{canRenameSpeakers_, showsAllSpeakers_, speakerCount(), expandLabel(), expandHelp()};
    if (now == shown_)
        return;
    shown_ = now;
    emit chipsChanged();
}

} // namespace corvanel
