#pragma once

#include "Corvanel/Settings/VocabularyModel.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include <memory>
#endif

namespace corvanel {

class SessionController;
class UserDefaults;

// The Transcripts pane: the size in which transcripts are read ("transcriptTextSize", which the reader
// reads where it draws) and the user's vocabulary.
//
// Main thread.
class TranscriptSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the settings window")
    Q_PROPERTY(double textSize READ textSize WRITE setTextSize NOTIFY textSizeChanged)
    Q_PROPERTY(double smallestTextSize READ smallestTextSize CONSTANT)
    Q_PROPERTY(double largestTextSize READ largestTextSize CONSTANT)
    Q_PROPERTY(corvanel::VocabularyModel* vocabulary READ vocabulary CONSTANT)

public:
    TranscriptSettings(SessionController& session, UserDefaults& defaults, QObject* parent = nullptr);
    ~TranscriptSettings() override;

    // Points; 14.5 until one is stored.
    double textSize() const;
    // Stores the size on the nearest half point (halves away from zero), within 12 to 22.
    void setTextSize(double points);
    static double halfPoints(double points);
    static double smallestTextSize();
    static double largestTextSize();

    VocabularyModel* vocabulary() const noexcept { return vocabulary_.get(); }
    // The vocabulary's actions, as the pane calls them (see VocabularyModel).
    Q_INVOKABLE void appear() { vocabulary_->appear(); }
    Q_INVOKABLE void disappear() { vocabulary_->disappear(); }
    Q_INVOKABLE bool canAdd(const QString& draft) const { return VocabularyModel::canAdd(draft); }
    Q_INVOKABLE bool add(const QString& draft) { return vocabulary_->add(draft); }
    Q_INVOKABLE void remove(const QString& text) { vocabulary_->remove(text); }

signals:
    void textSizeChanged();

private:
    UserDefaults& defaults_;
    std::unique_ptr<VocabularyModel> vocabulary_;
};

} // namespace corvanel
