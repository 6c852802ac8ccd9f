#pragma once

// Meeting headers and paragraph rename actions for the view tests, made from a few facts, with every
// rename, correction and "This isn’t me" they receive written down for the test to read.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#ifndef Q_MOC_RUN
#include "Corvanel/Meeting/MeetingHeaderModel.h"
#include "Corvanel/Reader/ParagraphRename.h"
#include <memory>
#endif

class HeaderFixtures : public QObject {
    Q_OBJECT

public:
    // A header from {speakers: [{name, share, color, app, calendar, recognized, you, voiceless}], capture,
    // canRename (true), yourName, createdAt (seconds)}; suggestions for every speaker but the user: "Bea
    // Moreau" (invited) and "Ben" (in the meeting).
    Q_INVOKABLE QObject* header(const QVariantMap& facts, QObject* parent) {
        using namespace corvanel;
        auto* made = new MeetingHeaderModel(parent);
        Meeting meeting;
        meeting.id = UUID::random();
        meeting.createdAt = Date::fromTimeIntervalSince1970(facts.value("createdAt", 1'781'700'000).toDouble());
        if (facts.contains("capture"))
            meeting.capture = facts.value("capture").toString().toStdString();
        made->setMeeting(meeting);
        auto presentation = std::make_shared<TranscriptPresentation>(TranscriptDocument({}, {}, UUID::random()),
                                                                     TranscriptPresentation::Options{});
        int index = 0;
        for (const QVariant& entry : facts.value("speakers").toList()) {
            const QVariantMap fact = entry.toMap();
            TranscriptPresentation::SpeakerSummary speaker;
            speaker.name = fact.value("name").toString().toStdString();
            speaker.id = "name:" + speaker.name;
            speaker.share = fact.value("share", 0.1).toDouble();
            speaker.colorIndex = fact.value("color", ++index).toLongLong();
            if (fact.contains("app"))
                speaker.namingApp = fact.value("app").toString().toStdString();
            speaker.isFromCalendar = fact.value("calendar").toBool();
            speaker.isRecognized = fact.value("recognized").toBool();
            speaker.includesMicrophone = fact.value("you").toBool();
            if (!fact.value("voiceless").toBool())
                speaker.speakerIDs.push_back(SpeakerID{speaker.includesMicrophone ? "you" : "spk-" + std::to_string(index)});
            presentation->speakers.push_back(std::move(speaker));
        }
        made->setNameSuggestions([](const TranscriptPresentation::SpeakerSummary&) {
            return std::vector<NameSuggestion>{{"Bea Moreau", NameSuggestion::Kind::invited},
                                               {"Ben", NameSuggestion::Kind::inMeeting}};
        });
        if (facts.contains("yourName"))
            made->setYourName(facts.value("yourName").toString().toStdString());
        made->setOnRenameSpeaker([this](const TranscriptPresentation::SpeakerSummary& speaker, const std::string& name) {
            calls_.append(QString::fromStdString("rename " + speaker.id + " " + name));
        });
        made->setOnNotYou([this](const TranscriptPresentation::SpeakerSummary& speaker) {
            calls_.append(QString::fromStdString("notYou " + speaker.id));
        });
        made->setCanRenameSpeakers(facts.value("canRename", true).toBool());
        made->setPresentation(std::move(presentation));
        return made;
    }

    // A paragraph's rename action from {suggestions: [names], offersYou, namesYou, yourName, notYou,
    // correct, correctsByDefault}; an empty map gives none.
    Q_INVOKABLE QVariant rename(const QVariantMap& facts) {
        using namespace corvanel;
        if (facts.isEmpty())
            return QVariant::fromValue(ParagraphRename());
        RenameAction action;
        action.speakers = {SpeakerID{"spk-1"}};
        for (const QVariant& name : facts.value("suggestions").toList())
            action.suggestions.push_back({name.toString().toStdString(), NameSuggestion::Kind::soundsLike});
        action.offersYou = facts.value("offersYou").toBool();
        action.namesYou = facts.value("namesYou").toBool();
        if (facts.contains("yourName"))
            action.yourName = facts.value("yourName").toString().toStdString();
        if (facts.value("notYou").toBool())
            action.notYou = [this] { calls_.append(QStringLiteral("notYou")); };
        if (facts.value("correct").toBool()) {
            action.lines = {UUID::random()};
            action.correct = [this](const std::string& name) { calls_.append(QString::fromStdString("correct " + name)); };
        }
        action.correctsByDefault = facts.value("correctsByDefault").toBool();
        action.perform = [this](const std::string& name) { calls_.append(QString::fromStdString("rename " + name)); };
        return QVariant::fromValue(ParagraphRename(std::move(action)));
    }

    // What the headers and actions received since the last call.
    Q_INVOKABLE QStringList takeCalls() {
        QStringList taken = calls_;
        calls_.clear();
        return taken;
    }

private:
    QStringList calls_;
};
