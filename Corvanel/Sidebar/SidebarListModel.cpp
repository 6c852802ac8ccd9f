#include "Corvanel/Sidebar/SidebarListModel.h"

#include "Corvanel/Sidebar/DayHeader.h"
#include "Corvanel/Sidebar/ListDays.h"
#include "Corvanel/Sidebar/MonthOfDays.h"

#include <cmath>

namespace corvanel {

namespace {

QDateTime dateTime(Date date) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(date.timeIntervalSince1970() * 1000.0)));
}

QString idText(const UUID& id) { return QString::fromStdString(id.uuidString()); }

const char* kindName(SidebarRow::Kind kind) {
    switch (kind) {
    case SidebarRow::Kind::live: return "live";
    case SidebarRow::Kind::header: return "header";
    case SidebarRow::Kind::issues: return "issues";
    case SidebarRow::Kind::day: return "day";
    case SidebarRow::Kind::meeting: return "meeting";
    case SidebarRow::Kind::deleted: return "deleted";
    case SidebarRow::Kind::pending: return "pending";
    }
    return "";
}

bool isSelectable(const SidebarRow& row) {
    return row.kind == SidebarRow::Kind::meeting || row.kind == SidebarRow::Kind::deleted ||
           (row.kind == SidebarRow::Kind::live && row.shows);
}

} // namespace

SidebarListModel::SidebarListModel(QObject* parent) : RowListModel(parent) {
    context_.now = Date::now();
    context_.calendar = &calendar_;
}

void SidebarListModel::setContext(Date now, std::optional<TranscriptText::ChineseScript> script, const QColor& highlight,
                                  std::string localeID) {
    // The rows' texts change with the day only ("Today", the year), so a clock that moves within the day
    // redraws nothing.
    const bool sameDay = calendar_.startOfDay(now.timeIntervalSince1970()) ==
                         calendar_.startOfDay(context_.now.timeIntervalSince1970());
    if (sameDay && script == context_.chineseScript && highlight == context_.highlight && localeID == context_.localeID)
        return;
    if (!sameDay)
        context_.now = now;
    context_.chineseScript = script;
    context_.highlight = highlight;
    context_.localeID = std::move(localeID);
    context_.calendar = &calendar_;
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {rowRole});
}

void SidebarListModel::build(std::vector<SidebarRow> rows, QVariantList issues) {
    ++builds_;
    if (issues != issues_) {
        issues_ = std::move(issues);
        for (int row = 0; row < rowCount(); ++row) {
            if (this->rows()[static_cast<std::size_t>(row)].kind == SidebarRow::Kind::issues)
                emit dataChanged(index(row), index(row), {issuesRole});
        }
    }
    replaceRows(std::move(rows));
}

SidebarRow SidebarListModel::liveRow(const Common& common) const {
    SidebarRow row;
    row.kind = SidebarRow::Kind::live;
    row.key = QStringLiteral("live");
    row.shows = common.liveShows;
    row.isSelected = common.selection && common.selection->isLive();
    return row;
}

SidebarRow SidebarListModel::meetingRow(const Meeting& meeting, SidebarRow::Kind kind, const QString& key,
                                        std::optional<Date> day, bool showsDay, const Common& common) const {
    SidebarRow row;
    row.kind = kind;
    row.key = key;
    row.day = day;
    row.meeting = meeting;
    row.showsDay = showsDay;
    row.showsAppIcon = common.showsAppIcons;
    row.isSelected = common.selection && !common.selection->isLive() && common.selection->meetingID() == meeting.id;
    row.isBusy = common.processingMeetingIDs.contains(meeting.id) || common.liveMeetingID == meeting.id;
    if (const auto* status = MeetingRowState::statusFor(meeting.id, common.processingMeetingIDs, common.statuses))
        row.status = *status;
    return row;
}

void SidebarListModel::appendDays(std::vector<SidebarRow>& rows, const std::vector<Meeting>& meetings,
                                  const Common& common, const std::map<UUID, MeetingSearchMatch>* matches) const {
    const auto groups = MeetingGroup::byDay(meetings, calendar_);
    // Months carry no heading of their own; their days follow one another in the list.
    for (const MonthOfDays& month : MonthOfDays::byMonth(groups, calendar_)) {
        for (const MeetingGroup& group : month.days) {
            SidebarRow heading;
            heading.kind = SidebarRow::Kind::day;
            heading.key = QStringLiteral("day:%1").arg(group.day.timeIntervalSince1970(), 0, 'f', 3);
            heading.day = group.day;
            heading.text = QString::fromStdString(DayHeader::title(group.day, context_.now, calendar_, context_.localeID));
            rows.push_back(std::move(heading));
            for (const Meeting& meeting : group.meetings) {
                SidebarRow row = meetingRow(meeting, SidebarRow::Kind::meeting, QStringLiteral("m:") + idText(meeting.id),
                                            group.day, false, common);
                if (matches) {
                    if (auto found = matches->find(meeting.id); found != matches->end())
                        row.match = found->second;
                    row.queryText = query_ ? query_->text : std::string();
                }
                rows.push_back(std::move(row));
            }
        }
    }
}

QVariant SidebarListModel::data(const QModelIndex& index, int role) const {
    const SidebarRow* row = rowAt(index);
    if (!row)
        return {};
    switch (role) {
    case kindRole: return QString::fromLatin1(kindName(row->kind));
    case keyRole: return row->key;
    case textRole: return row->text;
    case dayRole: return row->kind == SidebarRow::Kind::day && row->day ? QVariant(dateTime(*row->day)) : QVariant();
    case meetingIDRole: return row->meeting ? idText(row->meeting->id) : QString();
    case rowRole: {
        if (!row->meeting)
            return QVariantMap();
        MeetingRowState::Inputs inputs;
        inputs.meeting = &*row->meeting;
        inputs.showsDay = row->showsDay;
        inputs.match = row->match ? &*row->match : nullptr;
        inputs.query = row->match && query_ ? &*query_ : nullptr;
        inputs.isSelected = row->isSelected;
        inputs.showsAppIcon = row->showsAppIcon;
        inputs.status = row->status ? &*row->status : nullptr;
        inputs.isBusy = row->isBusy;
        return MeetingRowState::make(inputs, context_).properties();
    }
    case issuesRole: return row->kind == SidebarRow::Kind::issues ? issues_ : QVariantList();
    case selectableRole: return isSelectable(*row);
    case isSelectedRole: return row->isSelected;
    default: return {};
    }
}

QHash<int, QByteArray> SidebarListModel::roleNames() const {
    return {{kindRole, "kind"},         {keyRole, "key"},   {textRole, "text"},
            {dayRole, "day"},           {meetingIDRole, "meetingID"}, {rowRole, "row"},
            {issuesRole, "issues"},     {selectableRole, "selectable"}, {isSelectedRole, "isSelected"}};
}

int SidebarListModel::nextSelectable(int from, int step) const {
    if (step == 0)
        return -1;
    const int count = rowCount();
    for (int row = from + step; row >= 0 && row < count; row += step) {
        if (isSelectable(rows()[static_cast<std::size_t>(row)]))
            return row;
    }
    return -1;
}

int SidebarListModel::rowOf(const QString& selection) const {
    if (selection.isEmpty())
        return -1;
    for (int row = 0; row < rowCount(); ++row) {
        const SidebarRow& candidate = rows()[static_cast<std::size_t>(row)];
        if (selection == QLatin1String("live") ? candidate.kind == SidebarRow::Kind::live && candidate.shows
                                               : candidate.meeting && idText(candidate.meeting->id) == selection)
            return row;
    }
    return -1;
}

QString SidebarListModel::selectionAt(int row) const {
    if (row < 0 || row >= rowCount())
        return {};
    const SidebarRow& candidate = rows()[static_cast<std::size_t>(row)];
    if (!isSelectable(candidate))
        return {};
    if (candidate.kind == SidebarRow::Kind::live)
        return QStringLiteral("live");
    return idText(candidate.meeting->id);
}

void SidebarListModel::recordShown(ListDays* days, int first, int last) const {
    if (!days)
        return;
    days->shown.clear();
    first = std::max(first, 0);
    last = std::min(last, rowCount() - 1);
    for (int row = first; row <= last; ++row) {
        const SidebarRow& shown = rows()[static_cast<std::size_t>(row)];
        if (shown.kind == SidebarRow::Kind::meeting && shown.day && shown.meeting)
            days->shown[shown.meeting->id] = *shown.day;
    }
}

std::vector<Date> SidebarListModel::days() const {
    std::vector<Date> found;
    for (const SidebarRow& row : rows()) {
        if (row.kind == SidebarRow::Kind::day && row.day)
            found.push_back(*row.day);
    }
    return found;
}

int SidebarListModel::rowOfDay(Date day) const {
    for (int row = 0; row < rowCount(); ++row) {
        const SidebarRow& candidate = rows()[static_cast<std::size_t>(row)];
        if (candidate.kind == SidebarRow::Kind::day && candidate.day == day)
            return row;
    }
    return -1;
}

} // namespace corvanel
