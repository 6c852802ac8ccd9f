#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "Corvanel/Library/LibraryDetail.h"
#include "Corvanel/Library/MeetingFindRequest.h"
#include "Corvanel/Library/TranscriptFindModel.h"
#include "Corvanel/Reader/ReaderSelection.h"
#include "CorvanelCore/Transcript/TranscriptPresentation.h"
#include <memory>
#include <optional>
#include <thread>
#endif

namespace corvanel {



// What the detail column's meeting page reads until the full page exists: the meeting's title and the
// paragraphs of its transcript, with find over them. It applies each distinct find request once (the first
// once the transcript is read) and says, when the page goes, where the user was as a request for that meeting.
//
// Main thread; the transcript is read and laid out on a thread of its own, which the object waits for when
// it goes.
class MeetingPageStandIn : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* detail READ detail WRITE setDetail NOTIFY loaded)
    Q_PROPERTY(QString meetingID READ meetingID WRITE setMeetingID NOTIFY loaded)
    Q_PROPERTY(QString title READ title NOTIFY loaded)
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY loaded)
    // Each {id, name, text, start} with the ids of its lines in "lines".
    Q_PROPERTY(QVariantList paragraphs READ paragraphs NOTIFY loaded)
    Q_PROPERTY(QObject* find READ find CONSTANT)
    // The playback position the last request asked for; undefined before one did.
    Q_PROPERTY(QVariant position READ position NOTIFY positionChanged)
    // The paragraph holding the selected match, or the line the page was sent to; -1 for none.
    Q_PROPERTY(int selectedParagraph READ selectedParagraph NOTIFY selectedParagraphChanged)
    // Points, from "transcriptTextSize", 14.5 when unset.
    Q_PROPERTY(double textSize READ textSize NOTIFY loaded)
    // The one selection across the paragraphs (a ReaderSelection).
    Q_PROPERTY(QObject* selection READ selection CONSTANT)

public:
    explicit MeetingPageStandIn(QObject* parent = nullptr);
    ~MeetingPageStandIn() override;

    QObject* detail() const { return detail_.data(); }
    void setDetail(QObject* detail);
    QString meetingID() const { return meetingID_; }
    void setMeetingID(const QString& id);
    QString title() const { return title_; }
    bool isLoaded() const { return presentation_ != nullptr; }
    QVariantList paragraphs() const;
    TranscriptFindModel* find() { return &find_; }
    QVariant position() const { return position_ ? QVariant(*position_) : QVariant(); }
    double textSize() const { return textSize_; }
    int selectedParagraph() const;
    QObject* selection() { return &selection_; }

    // The text of paragraph `index` in `textColor` with the find's marks; the find's text and selected
    // match are passed only so that a binding follows them.
    Q_INVOKABLE QVariant attributedText(int index, const QColor& textColor, const QString& foundQuery,
                                        int selected) const;

    // Applies `request` unless it equals the last one applied; held until the transcript is read.
    Q_INVOKABLE void apply(const QVariant& request);
    // Where the user is: the text found and its selected line, or the line the page was sent to.
    Q_INVOKABLE QVariant place() const;

signals:
    void loaded();
    void positionChanged();
    void selectedParagraphChanged();

private:
    void start();
    void take(std::shared_ptr<const TranscriptPresentation> presentation);
    void applyNow(const MeetingFindRequest& request);

    QPointer<LibraryDetail> detail_;
    QString meetingID_;
    QString title_;
    double textSize_ = 14.5;
    TranscriptFindModel find_;
    ReaderSelection selection_;
    std::shared_ptr<const TranscriptPresentation> presentation_;
    std::optional<MeetingFindRequest> applied_;
    std::optional<MeetingFindRequest> waiting_;
    std::optional<double> position_;
    bool started_ = false;
    std::jthread reading_;
};

} // namespace corvanel
