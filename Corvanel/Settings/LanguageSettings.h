#pragma once

#include "Corvanel/Settings/InterfaceLanguageModel.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#ifndef Q_MOC_RUN
#include "Corvanel/Shell/InterfaceLanguage.h"
#include <functional>
#include <memory>
#include <optional>
#include <string>
#endif

namespace corvanel {

class PassQueue;

// The General pane's Language row: the language chosen for the next launch ("" for following the
// desktop), the note that names the language the next launch will show when it is not the one shown now,
// and "Relaunch Now".
//
// A choice is stored at once and never undone; the running process keeps its language. The relaunch waits
// while the application is busy: while a meeting waits for or is in its final pass, or the pass queue is
// held for a recording, a library import or the removal of the downloaded models (the start-up hold does
// not count).
//
// Main thread.
class LanguageSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the settings window")
    Q_PROPERTY(corvanel::InterfaceLanguageModel* languages READ languages CONSTANT)
    Q_PROPERTY(QString language READ languageText WRITE setLanguageText NOTIFY languageChanged)
    Q_PROPERTY(int languageRow READ languageRow NOTIFY languageChanged)
    Q_PROPERTY(QString launchLanguage READ launchLanguageText CONSTANT)
    Q_PROPERTY(QString nextLanguage READ nextLanguageText NOTIFY nextLanguageChanged)
    Q_PROPERTY(QString nextLanguageName READ nextLanguageName NOTIFY nextLanguageChanged)
    Q_PROPERTY(bool relaunchNeeded READ relaunchNeeded NOTIFY nextLanguageChanged)
    Q_PROPERTY(bool canRelaunch READ canRelaunch NOTIFY canRelaunchChanged)
    Q_PROPERTY(QString relaunchHelp READ relaunchHelp NOTIFY canRelaunchChanged)

public:
    // `relaunch` starts the new process and quits this one.
    LanguageSettings(InterfaceLanguage language, std::string launchLanguage, PassQueue& passes,
                     std::function<void()> relaunch, QObject* parent = nullptr);
    ~LanguageSettings() override;

    InterfaceLanguageModel* languages() const noexcept { return languages_.get(); }
    const std::optional<std::string>& language() const noexcept { return language_; }
    QString languageText() const;
    // The picker's row of the language shown.
    int languageRow() const { return languages_->rowOf(languageText()); }
    // Stores the choice at once; none is "Match System". A language the application is not shown in is
    // ignored.
    void setLanguage(const std::optional<std::string>& language);
    void setLanguageText(const QString& language);
    QString launchLanguageText() const;
    // The chosen language, else the desktop's.
    std::string nextLanguage() const;
    QString nextLanguageText() const;
    QString nextLanguageName() const;
    bool relaunchNeeded() const { return nextLanguage_ != launchLanguage_; }
    bool canRelaunch() const;
    QString relaunchHelp() const;
    static bool isBusy(const PassQueue& passes);

    // The pane came on screen: the choice is read again from what is stored.
    Q_INVOKABLE void appear();
    // Does nothing while the application is busy.
    Q_INVOKABLE void relaunch();

signals:
    void languageChanged();
    void nextLanguageChanged();
    void canRelaunchChanged();

private:
    void setShownLanguage(std::optional<std::string> language);

    InterfaceLanguage interfaceLanguage_;
    const std::string launchLanguage_;
    PassQueue& passes_;
    std::function<void()> relaunch_;
    std::unique_ptr<InterfaceLanguageModel> languages_;
    std::optional<std::string> language_;
    std::string nextLanguage_;
};

} // namespace corvanel
