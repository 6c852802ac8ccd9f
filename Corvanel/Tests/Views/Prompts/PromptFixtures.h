/*
 * Turns a map of facts from a test into a MeetingPromptModel, and lets the test change that model
 * later through the same setters. Each answer callback adds one to a dynamic property on the model
 * itself, and the counting method reads that property back. Separately, it writes small desktop
 * entries into a temporary directory that lives as long as the fixture object.
 */
#pragma once

// Prompt models for the view tests, made from a few facts, whose answers count their presses.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QObject>
#include <QTemporaryDir>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#ifndef Q_MOC_RUN
#include "Corvanel/Prompts/MeetingPromptModel.h"
#include <string>
#endif

// The press counts sit on the models and not here, so several models can be in use at once without
// mixing their counts.
class PromptFixtures : public QObject {
    Q_OBJECT

public:
    // A model owned by `owner` from {kind ("" for none), headline, detail, appPath, tile, events: [{id,
    // title, minutes (after 10:00), length (minutes), hasLink}], joined: [ids], replaces, since / start / paused (seconds ago), stage}.
    // Each answer counts its presses under its name ("accept", "join:<id>", ...; see `calls`).
    Q_INVOKABLE QObject* model(QObject* owner, const QVariantMap& facts) {
        using namespace corvanel;
        // With a parent set, the QML engine does not garbage collect the model, even when no
        // script refers to it; JavaScript ownership is what still permits a test to call destroy()
        // on it.
        auto* model = new MeetingPromptModel(owner);
        // The test destroys it once the views that read it are gone.
        QQmlEngine::setObjectOwnership(model, QQmlEngine::JavaScriptOwnership);
        // Read once, so that all ages count back from the same moment: start 60 and paused 20 lie
        // exactly 40 s apart.
        const double now = Date::now().timeIntervalSinceReferenceDate;
        // A missing key gives no date at all, which is not the same as 0, a date of just now. With
        // {since: 90} the result is now - 90.
        auto ago = [&](const char* key) -> std::optional<Date> {
            if (!facts.contains(QString::fromLatin1(key)))
                return std::nullopt;
            return Date{now - facts.value(QString::fromLatin1(key)).toDouble()};
        };
        // Leaving the kind out means "start"; only an explicit "" skips setPrompt() and leaves the
        // model without a prompt from here.
        const QString kind = facts.value("kind", "start").toString();
        if (!kind.isEmpty()) {
            MeetingPrompter::Prompt prompt;
            // The names come from kindName(), so the facts use the application's own spelling. A
            // name that matches no candidate leaves the kind at its default.
            for (auto candidate : {MeetingPrompter::Prompt::Kind::start, MeetingPrompter::Prompt::Kind::stop,
                                   MeetingPrompter::Prompt::Kind::quiet, MeetingPrompter::Prompt::Kind::upcoming,
                                   MeetingPrompter::Prompt::Kind::paused, MeetingPrompter::Prompt::Kind::resume})
                if (kind == QLatin1String(MeetingPrompter::kindName(candidate)))
                    prompt.kind = candidate;
            prompt.headline = facts.value("headline", "Zoom call").toString().toStdString();
            prompt.detail = facts.value("detail", "Just started in Zoom. Record it?").toString().toStdString();
            if (facts.contains("appPath"))
                prompt.appPath = facts.value("appPath").toString().toStdString();
            if (facts.contains("tile"))
                prompt.tile = facts.value("tile").toString().toStdString();
            // The key alone decides whether there is a calendar offer: an empty list still makes
            // one, without events. The joined, replaces and since facts are read only in here, so
            // without events they have no effect.
            if (facts.contains("events")) {
                MeetingPrompter::CalendarOffer offer;
                for (const QVariant& entry : facts.value("events").toList()) {
                    const QVariantMap event = entry.toMap();
                    CalendarEvent offered;
                    offered.id = event.value("id").toString().toStdString();
                    offered.title = event.value("title").toString().toStdString();
                    // Minutes after today's 10:00, in this process's zone.
                    const QDateTime ten(QDate::currentDate(), QTime(10, 0));
                    // Worked in seconds since the epoch: minutes 15 and length 30 give an event
                    // from 10:15 to 10:45, and negative minutes one that starts before ten.
                    const double start = ten.toSecsSinceEpoch() + event.value("minutes", 0).toDouble() * 60;
                    offered.start = Date::fromTimeIntervalSince1970(start);
                    offered.end = Date::fromTimeIntervalSince1970(start + event.value("length", 30).toDouble() * 60);
                    if (event.value("hasLink", true).toBool())
                        offered.link = MeetingLink{MeetingAppDetector::Kind::zoom, "https://zoom.us/j/123"};
                    offer.events.push_back(offered);
                }
                // These IDs are not compared with the events above, so an ID that belongs to none
                // of them goes in as well.
                for (const QVariant& id : facts.value("joined").toList())
                    offer.joined.insert(id.toString().toStdString());
                offer.replacesRecording = facts.value("replaces", false).toBool();
                offer.recordingSince = ago("since");
                prompt.calendar = offer;
            }
            model->setPrompt(prompt);
        }
        model->setRecordingStart(ago("start"));
        model->setRecordingPausedAt(ago("paused"));
        const QString stage = facts.value("stage", "answers").toString();
        // Hidden is not among these candidates; for that name, as for an unknown one, no stage is
        // set here.
        for (auto candidate : {MeetingPromptModel::Stage::seed, MeetingPromptModel::Stage::card,
                               MeetingPromptModel::Stage::answers, MeetingPromptModel::Stage::compact})
            if (stage == MeetingPromptModel::name(candidate))
                model->setStage(candidate);
        // Makes the callback for one answer. A property that was never set reads as 0, so the
        // first press stores 1. The name is captured by value because the callback outlives this
        // call.
        auto count = [model](QString name) {
            return [model, name] { model->setProperty(name.toUtf8(), model->property(name.toUtf8()).toInt() + 1); };
        };
        model->accept = count("accept");
        model->decline = count("decline");
        model->pause = count("pause");
        model->resume = count("resume");
        model->close = count("close");
        model->open = count("open");
        // Joining is counted per event: pressing it for the events "a" and "b" gives "join:a" and
        // "join:b" one press each.
        model->join = [model](const CalendarEvent& event) {
            const QByteArray name = "join:" + QByteArray::fromStdString(event.id);
            model->setProperty(name, model->property(name).toInt() + 1);
        };
        return model;
    }

    // The path of a desktop entry written for the test: with an icon file that exists, or with no Icon= line.
    Q_INVOKABLE QString desktopEntry(bool withIcon) {
        const QString icon = entries_.filePath(QStringLiteral("meeting.png"));
        // The image is drawn on the first call that needs it and reused afterwards.
        if (withIcon && !QFile::exists(icon)) {
            QImage image(32, 32, QImage::Format_ARGB32);
            image.fill(QColor(40, 120, 200));
            image.save(icon);
        }
        // One file name for each variant, so both entries can exist side by side; asking for the
        // same variant again rewrites its file and returns the same path.
        const QString path = entries_.filePath(withIcon ? QStringLiteral("with-icon.desktop")
                                                        : QStringLiteral("without-icon.desktop"));
        QFile out(path);
        // Icon= gets an absolute path, so finding the image does not depend on an installed icon
        // theme.
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write("[Desktop Entry]\nType=Application\nName=Meeting\nExec=/bin/false\n" +
                      (withIcon ? "Icon=" + icon.toUtf8() + "\n" : QByteArray()));
        return path;
    }

    // How often the answer of that name ran.
    Q_INVOKABLE int calls(QObject* model, const QString& answer) { return model->property(answer.toUtf8()).toInt(); }

    // Gives the model's prompt another headline, as a title that learns who takes part does.
    Q_INVOKABLE void retitle(QObject* object, const QString& headline) {
        // An object of another type, a null one or a model without a prompt is left as it is.
        auto* model = qobject_cast<corvanel::MeetingPromptModel*>(object);
        if (!model || !model->prompt())
            return;
        // Works on a copy of the whole prompt, so the kind, the detail and the calendar offer
        // carry over, and the change reaches the model through setPrompt() like a new prompt.
        corvanel::MeetingPrompter::Prompt prompt = *model->prompt();
        prompt.headline = headline.toStdString();
        model->setPrompt(prompt);
    }

    // Moves the model to another stage, at once.
    Q_INVOKABLE void setStage(QObject* object, const QString& stage) {
        using namespace corvanel;
        auto* model = qobject_cast<MeetingPromptModel*>(object);
        // Here hidden can be chosen too. A name that matches none of the stages changes nothing.
        for (auto candidate : {MeetingPromptModel::Stage::hidden, MeetingPromptModel::Stage::seed,
                               MeetingPromptModel::Stage::card, MeetingPromptModel::Stage::answers,
                               MeetingPromptModel::Stage::compact})
            if (stage == MeetingPromptModel::name(candidate))
                model->setStage(candidate);
    }

private:
    // Deleted with its contents when the fixture goes, so returned desktop entry paths hold only
    // until then.
    QTemporaryDir entries_;
};
