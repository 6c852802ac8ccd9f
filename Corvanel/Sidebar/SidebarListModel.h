#pragma once

#include "Corvanel/Library/RowListModel.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "Corvanel/Library/LibrarySearchSections.h"
#include "Corvanel/Library/LibrarySelection.h"
#include "Corvanel/Session/SessionState.h"
#include "Corvanel/Sidebar/MeetingGroup.h"
#include "Corvanel/Sidebar/MeetingRowState.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Model/Meeting.h"
#include "CorvanelCore/Search/MeetingSearchMatch.h"
#include "CorvanelCore/Search/SearchQuery.h"
#include "Platform/Text/LocalCalendar.h"
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>
#endif

namespace corvanel {

class ListDays;

// One row of a sidebar list. Rows are told apart by `key`: the live section, a section's heading, the
// issues row, a day ("day:" and its first instant) and a meeting ("m:", "t:" for a top hit, "d:" in
// Recently Deleted, then its id), so a change of the library inserts, removes or changes rows and the
// list keeps its scroll position, its selection and its delegates.
// A meeting row's search match, shared with the results it came in. Rows compare their matches by pointer,
// then by value: a new answer changes only the rows whose match changed, and an answer patched with the
// lines read since shares the matches it did not patch.
struct SharedMatch {
    std::shared_ptr<const MeetingSearchMatch> value;

    bool operator==(const SharedMatch& other) const {
        return value == other.value || (value && other.value && *value == *other.value);
    }
};

struct SidebarRow {
    enum class Kind { live, header, issues, day, meeting, deleted, pending };

    Kind kind = Kind::meeting;
    QString key;
    QString text; // a heading's title, a day's title, the pending line
    // A day heading's day; for a meeting row under a day, that day.
    std::optional<Date> day;
    // Meeting rows only: what MeetingRowState is made of. The row's texts are made when the view asks.
    // Shared with the list's inputs and kept from build to build while the meeting stays the same, so
    // telling whether a row changed compares the meeting by pointer.
    std::shared_ptr<const Meeting> meeting;
    bool showsDay = false;
    SharedMatch match;
    // The searched text the match's words are marked from, so that a new query redraws the row.
    std::string queryText;
    bool showsAppIcon = true;
    bool isSelected = false;
    bool isBusy = false;
    std::optional<SessionState::ProcessingStatus> status;
    // The live row: whether it shows (something records) and so can be selected.
    bool shows = false;

    // Every member, the ones that tell two rows of one key apart first: each answer to a search changes
    // the match and the words of thousands of rows, whose keys and texts stay.
    bool operator==(const SidebarRow& other) const {
        return kind == other.kind && meeting == other.meeting && queryText == other.queryText &&
               match == other.match && showsDay == other.showsDay && isSelected == other.isSelected &&
               isBusy == other.isBusy && showsAppIcon == other.showsAppIcon && shows == other.shows &&
               day == other.day && status == other.status && key == other.key && text == other.text;
    }
};

// What both sidebar lists share: their rows, one `data()` over them, the rows' shared context, the keyboard
// walk past headings and the record of which meeting rows are on screen.
//
// Main thread.
class SidebarListModel : public RowListModel<SidebarRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The sidebar model makes its lists.")

public:
    enum Role {
        kindRole = Qt::UserRole + 1, // "live", "header", "issues", "day", "meeting", "deleted", "pending"
        keyRole,
        textRole,
        dayRole,       // a date, or undefined
        meetingIDRole, // the meeting's id in text form; empty for other rows
        rowRole,       // MeetingRowState's properties, for meeting rows
        issuesRole,    // the issue row's items
        selectableRole,
        isSelectedRole,
    };
    Q_ENUM(Role)

    // What every list's rows are drawn with, beyond their own meeting.
    struct Common {
        std::optional<LibrarySelection> selection;
        std::set<UUID> processingMeetingIDs;
        std::map<UUID, SessionState::ProcessingStatus> statuses;
        std::optional<UUID> liveMeetingID;
        bool liveShows = false;
        bool showsAppIcons = true;
        bool operator==(const Common&) const = default;
    };

    explicit SidebarListModel(QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The clock, script and highlight colour of the rows' texts; a change redraws every row in place.
    void setContext(Date now, std::optional<TranscriptText::ChineseScript> script, const QColor& highlight,
                    std::string localeID = {});
    const platform::LocalCalendar& calendar() const { return calendar_; }
    // The user's calendar unless a test fixes the zone.
    void setCalendar(platform::LocalCalendar calendar);
    // How many times the rows were worked out again from new inputs.
    int builds() const { return builds_; }
    // Told, once per turn of the event loop, of the meetings whose rows were drawn while their match's
    // best line was still to be read.
    void setMomentsWanted(std::function<void(const std::vector<UUID>&)> wanted) { momentsWanted_ = std::move(wanted); }

    // The next row from `from` in direction `step` (+1 or -1) that can be selected; -1 when none.
    Q_INVOKABLE int nextSelectable(int from, int step) const;
    // The row of the selection ("live" or a meeting id), -1 when it has none here.
    Q_INVOKABLE int rowOf(const QString& selection) const;
    // What selecting a row writes: "live" or the meeting's id; empty for rows that take no selection.
    Q_INVOKABLE QString selectionAt(int row) const;
    // Writes the meeting rows from `first` to `last` (the rows on screen) into `days.shown`, with the day
    // of their group; rows without a day (top hits, Recently Deleted) are not recorded.
    Q_INVOKABLE void recordShown(corvanel::ListDays* days, int first, int last) const;
    // The days of the list's day headings, in list order (newest first), and the row of one's heading.
    std::vector<Date> days() const;
    int rowOfDay(Date day) const;

protected:
    // What a list keeps of one meeting from build to build: the meeting itself, the day of its group and
    // its row's key, worked out once for each version of the meeting.
    struct Placed {
        std::shared_ptr<const Meeting> meeting;
        Date day;
        QString key; // "m:" and the id
    };

    void build(std::vector<SidebarRow> rows, QVariantList issues);
    // Works the rows out again from the inputs held; called when the headings' words change.
    virtual void rebuild() {}

    // The kept facts of a meeting. A new pointer to a meeting equal to the kept one gives the kept one,
    // so the row does not count as changed; the value form copies the meeting only when it changed.
    const Placed& place(const std::shared_ptr<const Meeting>& meeting);
    const Placed& place(const Meeting& meeting);
    SidebarRow meetingRow(const Placed& placed, SidebarRow::Kind kind, const QString& key, std::optional<Date> day,
                          bool showsDay, const Common& common) const;
    SidebarRow liveRow(const Common& common) const;
    // Day headings and their rows, newest first; `matches`, when given, holds each meeting's search match
    // at its place.
    // `placed`, when given, gets the row of each meeting.
    void appendDays(std::vector<SidebarRow>& rows, std::vector<const Placed*> meetings, const Common& common,
                    const std::vector<std::shared_ptr<const MeetingSearchMatch>>* matches,
                    std::vector<std::size_t>* placed = nullptr);

    std::optional<SearchQuery> query_;

private:
    struct Heading {
        QString key;
        QString title;
    };
    const Heading& heading(Date day);
    // Once the kept facts outnumber the rows well, lets go of those no input or row holds any more.
    void forgetUnused();
    void wantMoment(const UUID& meeting) const;

    platform::LocalCalendar calendar_;
    MeetingRowState::Context context_;
    QVariantList issues_;
    int builds_ = 0;
    std::function<void(const std::vector<UUID>&)> momentsWanted_;
    mutable std::vector<UUID> wantedMoments_;
    std::unordered_map<UUID, Placed> placed_;
    std::size_t placedAfterSweep_ = 0;
    // By the day's first instant; the titles depend on today and the locale, and go with either.
    std::unordered_map<double, Heading> headings_;
};

} // namespace corvanel
