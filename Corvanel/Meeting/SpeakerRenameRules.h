#pragma once

#include "Corvanel/Meeting/NameSuggestionsModel.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// Qt 6.4's moc cannot parse the C++20 standard headers these pull in.
#ifndef Q_MOC_RUN
#include "CorvanelCore/Model/NameSuggestion.h"
#include <string>
#include <vector>
#endif

namespace corvanel {

// The rules of the speaker rename form: which suggestions and choices it shows for what the user typed,
// its texts, and what a choice or a submit ends in. The form itself is SpeakerRenameForm.qml; its
// presenter gives the inputs and listens to the outcomes.
//
// Every way out of the form first emits `dismissed` (the presenter closes the form) and then at most
// one of `renamed`, `corrected` or `notYouChosen`. Main thread.
class SpeakerRenameRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The speaker's current name as shown; for the user's own name, that name or empty when none is set.
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY inputsChanged)
    // [{name, kind}] with the kind's case name, best first; the form filters and cuts but never reorders.
    Q_PROPERTY(QVariantList suggestions READ suggestionList WRITE setSuggestionList NOTIFY inputsChanged)
    // The caption when the form neither names the user nor corrects a paragraph.
    Q_PROPERTY(QString hint READ hint WRITE setHint NOTIFY inputsChanged)
    Q_PROPERTY(bool offersYou READ offersYou WRITE setOffersYou NOTIFY inputsChanged)
    Q_PROPERTY(bool namesYou READ namesYou WRITE setNamesYou NOTIFY inputsChanged)
    // The presenter can take "This isn’t me".
    Q_PROPERTY(bool offersNotYou READ offersNotYou WRITE setOffersNotYou NOTIFY inputsChanged)
    // The presenter can take a correction of one paragraph: the scope picker shows.
    Q_PROPERTY(bool offersCorrection READ offersCorrection WRITE setOffersCorrection NOTIFY inputsChanged)
    Q_PROPERTY(bool correctsByDefault READ correctsByDefault WRITE setCorrectsByDefault NOTIFY inputsChanged)

    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    // "paragraph" or "meeting".
    Q_PROPERTY(QString scope READ scopeName WRITE setScopeName NOTIFY scopeChanged)

    Q_PROPERTY(QString title READ title NOTIFY shownChanged)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY shownChanged)
    Q_PROPERTY(int formWidth READ formWidth NOTIFY shownChanged)
    Q_PROPERTY(bool offersThisIsMe READ offersThisIsMe NOTIFY shownChanged)
    Q_PROPERTY(QString shownHint READ shownHint NOTIFY shownChanged)
    Q_PROPERTY(bool canRename READ canRename NOTIFY shownChanged)
    Q_PROPERTY(bool showsRows READ showsRows NOTIFY shownChanged)
    Q_PROPERTY(corvanel::NameSuggestionsModel* shownSuggestions READ shownSuggestionsModel CONSTANT)

public:
    enum class Scope { paragraph, meeting };
    Q_ENUM(Scope)

    explicit SpeakerRenameRules(QObject* parent = nullptr);

    QString name() const { return QString::fromStdString(name_); }
    void setName(const QString& name);
    const std::vector<NameSuggestion>& suggestions() const noexcept { return suggestions_; }
    void setSuggestions(std::vector<NameSuggestion> suggestions);
    QVariantList suggestionList() const;
    void setSuggestionList(const QVariantList& list);
    QString hint() const { return hint_; }
    void setHint(const QString& hint);
    bool offersYou() const noexcept { return offersYou_; }
    void setOffersYou(bool offers);
    bool namesYou() const noexcept { return namesYou_; }
    void setNamesYou(bool names);
    bool offersNotYou() const noexcept { return offersNotYou_; }
    void setOffersNotYou(bool offers);
    bool offersCorrection() const noexcept { return offersCorrection_; }
    void setOffersCorrection(bool offers);
    bool correctsByDefault() const noexcept { return correctsByDefault_; }
    void setCorrectsByDefault(bool corrects);

    QString draft() const { return draft_; }
    void setDraft(const QString& draft);
    Scope scope() const noexcept { return scope_; }
    void setScope(Scope scope);
    QString scopeName() const;
    void setScopeName(const QString& name);

    QString title() const;
    QString placeholder() const;
    int formWidth() const noexcept { return offersCorrection_ ? 300 : 260; }
    // `draft` trimmed of white space and line breaks at both ends.
    std::string enteredName() const;
    // The user typed a name of their own: not empty and not the current name.
    bool typed() const;
    bool offersThisIsMe() const;
    QString shownHint() const;
    bool canRename() const;
    bool showsRows() const;
    NameSuggestionsModel* shownSuggestionsModel() noexcept { return &shown_; }
    std::vector<NameSuggestion> shownSuggestions() const;

    // Each time the form is shown: the field holds the current name and the picker its starting scope.
    Q_INVOKABLE void start();
    // Rename or Return: closes and chooses the entered name, unless there is nothing to choose; returns
    // whether the form closed.
    Q_INVOKABLE bool submit();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void chooseThisIsMe();
    Q_INVOKABLE void chooseSuggestion(const QString& name);
    Q_INVOKABLE void sayNotYou();

signals:
    void inputsChanged();
    void draftChanged();
    void scopeChanged();
    void shownChanged();
    void dismissed();
    void renamed(const QString& name);
    void corrected(const QString& name);
    void notYouChosen();

private:
    // Gives the name to the paragraph or to the speaker, as the scope says; a name that changes nothing
    // ends in no call.
    void choose(const std::string& chosen);
    void update();
    void setFlag(bool& field, bool value);

    std::string name_;
    std::vector<NameSuggestion> suggestions_;
    QString hint_;
    bool offersYou_ = false;
    bool namesYou_ = false;
    bool offersNotYou_ = false;
    bool offersCorrection_ = false;
    bool correctsByDefault_ = false;
    QString draft_;
    Scope scope_ = Scope::meeting;
    NameSuggestionsModel shown_;

    struct Shown {
        QString title, placeholder, hint;
        int width = 0;
        bool thisIsMe = false, canRename = false, rows = false;
        bool operator==(const Shown&) const = default;
    } lastShown_;
};

} // namespace corvanel
