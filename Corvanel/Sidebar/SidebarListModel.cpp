/*
 * Turns meetings into the rows of a sidebar list and answers the view's questions about them. A
 * derived list gets each meeting's kept facts from place(), makes rows with liveRow(),
 * meetingRow() and appendDays(), and hands them to build(), which replaces the old rows and then
 * drops facts no longer in use. A row's texts are made only when data() is asked for them, from
 * the row and the shared context. Days and headings are kept from build to build, so whatever
 * changes the calendar, the day or the locale has to clear them before rebuild().
 */
#include "Corvanel/Sidebar/SidebarListModel.h"

#include "Corvanel/Sidebar/DayHeader.h"
#include "Corvanel/Sidebar/ListDays.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {

QDateTime rowDateTime(Date date) {
    // Rounded to the nearest millisecond rather than cut: 12.3456 seconds gives 12346 ms.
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
    // Reached only by a value outside the enumeration. Without a default case, compilers can warn
    // about a kind added without a name.
    return "";
}

bool isSelectable(const SidebarRow& row) {
    return row.kind == SidebarRow::Kind::meeting || row.kind == SidebarRow::Kind::deleted ||
           (row.kind == SidebarRow::Kind::live && row.shows);
}

} // namespace

SidebarListModel::SidebarListModel(QObject* parent) : RowListModel(parent) {
    context_.now = Date::now();
    // The context points at the member itself. setCalendar() assigns into that member, so the
    // pointer stays good for the model's life.
    context_.calendar = &calendar_;
}

void SidebarListModel::setContext(Date now, std::optional<TranscriptText::ChineseScript> script, const QColor& highlight,
                                  std::string localeID) {
    // The rows' texts change with the day only ("Today", the year), so a clock that moves within the day
    // redraws nothing.
    const bool sameDay = calendar_.startOfDay(now.timeIntervalSince1970()) ==
                         calendar_.startOfDay(context_.now.timeIntervalSince1970());
    const bool sameWords = sameDay && localeID == context_.localeID;
    if (sameWords && script == context_.chineseScript && highlight == context_.highlight)
        return;
    // Within one day the old time is kept: a move from 10:00 to 15:00 with the rest unchanged has
    // already returned above.
    if (!sameDay)
        context_.now = now;
    context_.chineseScript = script;
    context_.highlight = highlight;
    context_.localeID = std::move(localeID);
    context_.calendar = &calendar_;
    // The context is complete before this signal, because a view may read the rows again while it
    // is being sent. A new script or highlight stops here: it alters how rows are drawn, not which
    // rows there are.
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {rowRole});
    // The headings' titles are the rows' own text ("Today" becomes "Yesterday" at midnight).
    if (!sameWords) {
        headings_.clear();
        rebuild();
    }
}

void SidebarListModel::setCalendar(platform::LocalCalendar calendar) {
    calendar_ = std::move(calendar);
    // Each kept day and heading was worked out with the old calendar, so all of them go before the
    // rows are made again. Rows still on show hold their own share of their meetings and do not
    // depend on these maps.
    placed_.clear();
    placedAfterSweep_ = 0;
    headings_.clear();
    rebuild();
}

void SidebarListModel::build(std::vector<SidebarRow> rows, QVariantList issues) {
    ++builds_;
    // The issues are not part of a SidebarRow, so comparing old and new rows cannot notice that
    // they changed; the issues row is announced by hand. If there is no such row yet, a new one
    // reads the stored items when it is first drawn.
    if (issues != issues_) {
        issues_ = std::move(issues);
        for (int row = 0; row < rowCount(); ++row) {
            if (this->rows()[static_cast<std::size_t>(row)].kind == SidebarRow::Kind::issues)
                emit dataChanged(index(row), index(row), {issuesRole});
        }
    }
    // The rows are replaced before the sweep, so that meetings held only by the old rows have been
    // let go and can be recognised as unused.
    replaceRows(std::move(rows));
    forgetUnused();
}

void SidebarListModel::forgetUnused() {
    const std::size_t kept = static_cast<std::size_t>(rowCount());
    // Most kept facts are of meetings the inputs still hold, which a sweep keeps: a list narrowed to a few
    // rows sweeps again only once the facts have doubled since, not at every build.
    if (placed_.size() > 2 * kept + 64 && placed_.size() >= 2 * placedAfterSweep_) {
        // A count of one means that only this map still holds the meeting. With 10 rows a sweep
        // needs more than 84 facts, and if the last one left 600, the next waits until there are
        // 1200.
        std::erase_if(placed_, [](const auto& entry) { return entry.second.meeting.use_count() == 1; });
        placedAfterSweep_ = placed_.size();
    }
    // Headings can all be dropped at once: rows hold copies of the key and title, and heading()
    // makes a missing one again.
    if (headings_.size() > 2 * kept + 64)
        headings_.clear();
}

// The result is a reference into the map. Adding other meetings leaves it valid, but a sweep or
// setCalendar() may remove it, so callers may use it only while they put together one set of rows.
const SidebarListModel::Placed& SidebarListModel::place(const std::shared_ptr<const Meeting>& meeting) {
    auto [entry, added] = placed_.try_emplace(meeting->id);
    Placed& placed = entry->second;
    if (!added && placed.meeting == meeting)
        return placed;
    // An equal meeting under a new pointer keeps the old pointer, which lets rows compare as
    // unchanged without looking inside the meeting.
    if (!added && *placed.meeting == *meeting)
        return placed;
    // Finding the day takes calendar work, so a meeting that only got, say, a new title keeps its
    // day. The key depends on the id alone and is made once.
    if (added || placed.meeting->createdAt != meeting->createdAt)
        placed.day = MeetingGroup::dayOf(meeting->createdAt, calendar_);
    if (added)
        placed.key = QStringLiteral("m:") + idText(meeting->id);
    placed.meeting = meeting;
    return placed;
}

const SidebarListModel::Placed& SidebarListModel::place(const Meeting& meeting) {
    if (auto found = placed_.find(meeting.id); found != placed_.end() && *found->second.meeting == meeting)
        return found->second;
    return place(std::make_shared<const Meeting>(meeting));
}

const SidebarListModel::Heading& SidebarListModel::heading(Date day) {
    auto [entry, added] = headings_.try_emplace(day.timeIntervalSinceReferenceDate);
    if (added) {
        // Three fixed decimals give each day one spelling: a day starting 86400 seconds after 1970
        // has the key "day:86400.000".
        entry->second.key = QStringLiteral("day:%1").arg(day.timeIntervalSince1970(), 0, 'f', 3);
        entry->second.title =
            QString::fromStdString(DayHeader::title(day, context_.now, calendar_, context_.localeID));
    }
    return entry->second;
}

SidebarRow SidebarListModel::liveRow(const Common& common) const {
    SidebarRow row;
    row.kind = SidebarRow::Kind::live;
    row.key = QStringLiteral("live");
    row.shows = common.liveShows;
    row.isSelected = common.selection && common.selection->isLive();
    return row;
}

SidebarRow SidebarListModel::meetingRow(const Placed& placed, SidebarRow::Kind kind, const QString& key,
                                        std::optional<Date> day, bool showsDay, const Common& common) const {
    const Meeting& meeting = *placed.meeting;
    SidebarRow row;
    row.kind = kind;
    row.key = key;
    row.day = day;
    row.meeting = placed.meeting;
    row.showsDay = showsDay;
    row.showsAppIcon = common.showsAppIcons;
    // The live selection is ruled out first, so meetingID() is asked only of a selection that
    // names a meeting.
    row.isSelected = common.selection && !common.selection->isLive() && common.selection->meetingID() == meeting.id;
    row.isBusy = common.processingMeetingIDs.contains(meeting.id) || common.liveMeetingID == meeting.id;
    if (const auto* status = MeetingRowState::statusFor(meeting.id, common.processingMeetingIDs, common.statuses))
        row.status = *status;
    return row;
}

void SidebarListModel::appendDays(std::vector<SidebarRow>& rows, std::vector<const Placed*> meetings,
                                  const Common& common,
                                  const std::vector<std::shared_ptr<const MeetingSearchMatch>>* matches,
                                  std::vector<std::size_t>* placed) {
    // Sized for the whole input up front, because the loop below fills it by input position and
    // not in row order.
    if (placed)
        placed->assign(meetings.size(), 0);
    // Newest first, equal times in the order given: what MeetingGroup::byDay makes. The session already
    // lists its meetings so, and then there is nothing to move.
    std::vector<std::size_t> order;
    auto newer = [](const Placed* a, const Placed* b) { return a->meeting->createdAt > b->meeting->createdAt; };
    // `order` stays empty when nothing has to move, and the loop then uses its own index.
    // Otherwise it lists input positions: meetings made at 9, 11 and 10 o'clock give 1, 2, 0.
    if (!std::is_sorted(meetings.begin(), meetings.end(), newer)) {
        order.resize(meetings.size());
        for (std::size_t at = 0; at < order.size(); ++at)
            order[at] = at;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return newer(meetings[a], meetings[b]); });
    }
    // Months carry no heading of their own; their days follow one another in the list.
    std::optional<Date> day;
    for (std::size_t index = 0; index < meetings.size(); ++index) {
        const std::size_t at = order.empty() ? index : order[index];
        const Placed* meeting = meetings[at];
        // `day` starts out empty and so differs from any real day, which gives the first meeting
        // its heading too.
        if (meeting->day != day) {
            day = meeting->day;
            const Heading& words = heading(*day);
            SidebarRow row;
            row.kind = SidebarRow::Kind::day;
            row.key = words.key;
            row.day = day;
            row.text = words.title;
            rows.push_back(std::move(row));
        }
        SidebarRow row = meetingRow(*meeting, SidebarRow::Kind::meeting, meeting->key, day, false, common);
        if (matches) {
            // `at` is the meeting's place in the input, the order in which `matches` is given; the
            // loop's index would pair rows with the wrong matches after a sort.
            row.match = {(*matches)[at]};
            row.queryText = query_ ? query_->text : std::string();
        }
        // Taken just before the row is added, so the size is its index, counting headings and rows
        // already there. With no rows before, the three meetings above, all of one day, give 3, 1,
        // 2.
        if (placed)
            (*placed)[at] = rows.size();
        rows.push_back(std::move(row));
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
    case dayRole: return row->kind == SidebarRow::Kind::day && row->day ? QVariant(rowDateTime(*row->day)) : QVariant();
    case meetingIDRole: return row->meeting ? idText(row->meeting->id) : QString();
    case rowRole: {
        if (!row->meeting)
            return QVariantMap();
        MeetingRowState::Inputs inputs;
        // The inputs only borrow from the row and the query, so the properties have to be made
        // before this call returns.
        inputs.meeting = &*row->meeting;
        inputs.showsDay = row->showsDay;
        inputs.match = row->match.value.get();
        inputs.query = row->match.value && query_ ? &*query_ : nullptr;
        inputs.isSelected = row->isSelected;
        inputs.showsAppIcon = row->showsAppIcon;
        // A null pointer stands for a meeting without a processing status.
        inputs.status = row->status ? &*row->status : nullptr;
        inputs.isBusy = row->isBusy;
        // Drawing the row is what asks for its unread line, so lines are requested only for rows
        // the view has looked at.
        if (inputs.match && inputs.match->momentToRead)
            wantMoment(row->meeting->id);
        return MeetingRowState::make(inputs, context_).properties();
    }
    case issuesRole: return row->kind == SidebarRow::Kind::issues ? issues_ : QVariantList();
    case selectableRole: return isSelectable(*row);
    case isSelectedRole: return row->isSelected;
    default: return {};
    }
}

void SidebarListModel::wantMoment(const UUID& meeting) const {
    if (!momentsWanted_)
        return;
    // The view asks for its rows one by one while it lays them out: they are handed over together after.
    if (wantedMoments_.empty())
        QMetaObject::invokeMethod(
            const_cast<SidebarListModel*>(this),
            [this] {
                // The list is emptied before the callback runs, so a row drawn during it starts a
                // new batch and posts a new call.
                const std::vector<UUID> wanted = std::exchange(wantedMoments_, {});
                if (momentsWanted_)
                    momentsWanted_(wanted);
            },
            Qt::QueuedConnection);
    wantedMoments_.push_back(meeting);
}

QHash<int, QByteArray> SidebarListModel::roleNames() const {
    return {{kindRole, "kind"},         {keyRole, "key"},   {textRole, "text"},
            {dayRole, "day"},           {meetingIDRole, "meetingID"}, {rowRole, "row"},
            {issuesRole, "issues"},     {selectableRole, "selectable"}, {isSelectedRole, "isSelected"}};
}

int SidebarListModel::nextSelectable(int from, int step) const {
    // A step of zero would stay on one row forever.
    if (step == 0)
        return -1;
    const int count = rowCount();
    // The starting row itself is not tested, so -1 with step +1 begins at the first row, and the
    // row count with step -1 at the last.
    for (int row = from + step; row >= 0 && row < count; row += step) {
        if (isSelectable(rows()[static_cast<std::size_t>(row)]))
            return row;
    }
    return -1;
}

int SidebarListModel::rowOf(const QString& selection) const {
    if (selection.isEmpty())
        return -1;
    const bool live = selection == QLatin1String("live");
    const std::optional<UUID> id = live ? std::nullopt : UUID::parse(selection.toStdString());
    if (!live && !id)
        return -1;
    // The first row that fits wins. A hidden live row does not count, so "live" gives -1 while
    // nothing shows there.
    for (int row = 0; row < rowCount(); ++row) {
        const SidebarRow& candidate = rows()[static_cast<std::size_t>(row)];
        if (live ? candidate.kind == SidebarRow::Kind::live && candidate.shows
                 : candidate.meeting && candidate.meeting->id == *id)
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
    // The selectable kinds other than live need a meeting in their row, as meetingRow() gives
    // them.
    return idText(candidate.meeting->id);
}

void SidebarListModel::recordShown(ListDays* days, int first, int last) const {
    if (!days)
        return;
    days->shown.clear();
    // The range is cut to the rows there are: -1 to 40 in a list of 12 becomes 0 to 11. An empty
    // range leaves the record cleared.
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
        // The instants must be equal, so the day has to be a group's own first instant, as days()
        // returns it, and not some time within it.
        if (candidate.kind == SidebarRow::Kind::day && candidate.day == day)
            return row;
    }
    return -1;
}

} // namespace corvanel
