/*
 * Builds transcripts by hand, without running any transcription, in two forms: one held by a new
 * ReaderSelection, the other set on a TranscriptReader the test already has. The methods that give
 * attributed text, sentences and line IDs by paragraph work on the first form; find and its line
 * lookup work on the second. Objects arrive as plain QObject pointers and are cast, so each must
 * be passed to the methods of its own form.
 */
#pragma once

// Transcripts for the reader's view tests: a presentation made of given paragraph texts, held by the
// reader selection the test gets, and the attributed texts and sentences of its paragraphs.
#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#ifndef Q_MOC_RUN
#include "Corvanel/Reader/ParagraphWords.h"
#include "Corvanel/Reader/ReaderSelection.h"
#include "Corvanel/Reader/TranscriptReader.h"
#include <memory>
#endif

// Keeps no state of its own: the transcripts live in the objects handed out or filled. Line IDs
// are random on each run, so a test has to ask for them.
class ReaderFixtures : public QObject {
    Q_OBJECT

public:
    // A selection over a transcript whose paragraphs hold the given lines: each entry is a list of line
    // texts (or one text), spoken by "Anna" from 65 s on, a paragraph every 10 s.
    Q_INVOKABLE QObject* selection(const QVariantList& paragraphs, QObject* parent) {
        using namespace corvanel;
        // The document is empty; the paragraphs are added directly below and not derived from it.
        TranscriptPresentation presentation(TranscriptDocument({}, {}, UUID::random()), TranscriptPresentation::Options{});
        // The clock for the whole transcript. Lines follow each other every 2 s, and the 10 s are
        // added after a paragraph's last line: the paragraphs ["a", "b"] and "c" start their lines
        // at 65, 67 and 79.
        double start = 65;
        for (const QVariant& entry : paragraphs) {
            TranscriptPresentation::Paragraph paragraph;
            paragraph.id = UUID::random();
            paragraph.speakerKey = "name:anna";
            paragraph.name = "Anna";
            // A QString also counts as convertible to a string list, so its type is checked as
            // well; a bare text becomes a paragraph of one line.
            const QStringList texts = entry.canConvert<QStringList>() && entry.typeId() != QMetaType::QString
                                          ? entry.toStringList() : QStringList{entry.toString()};
            for (const QString& text : texts) {
                paragraph.segments.push_back({UUID::random(), text.toStdString(), start, start + 2});
                start += 2;
            }
            // A paragraph goes by the ID of its first line. One made from an empty list has no
            // line and keeps the random ID from above, and it still takes up an index.
            if (!paragraph.segments.empty())
                paragraph.id = paragraph.segments.front().id;
            presentation.paragraphs.push_back(std::move(paragraph));
            start += 10;
        }
        // The parent owns the selection, while the presentation is shared and const from here on,
        // so all changes to it have to come before this.
        auto* selection = new ReaderSelection(parent);
        selection->setPresentation(std::make_shared<const TranscriptPresentation>(std::move(presentation)));
        return selection;
    }

    // The attributed text of paragraph `index`, from {current: line index, focusing, query, selectedLine}.
    Q_INVOKABLE QVariant text(QObject* object, int index, const QVariantMap& facts) {
        using namespace corvanel;
        // A reference into the presentation the selection holds, not a copy.
        const TranscriptPresentation::Paragraph& paragraph = paragraphOf(object, index);
        // Left empty, these mean no such line; an index of 0 is the paragraph's first line, which
        // is why the keys are tested and not the values.
        std::optional<UUID> current, selected;
        if (facts.contains("current"))
            current = paragraph.segments.at(facts.value("current").toUInt()).id;
        if (facts.contains("selectedLine"))
            selected = paragraph.segments.at(facts.value("selectedLine").toUInt()).id;
        std::optional<SearchQuery> query;
        if (facts.contains("query"))
            query = SearchQuery::parse(facts.value("query").toString().toStdString());
        // Fixed colours, so the result does not change with the desktop's palette. Matches share
        // one yellow and differ in alpha, 0.85 for the selected one and 0.35 for the others, which
        // lets a test tell them apart.
        ParagraphWords::Colors colors{QColor(0x1d, 0x1d, 0x1f),
                                      [] { return QColor(0x1d, 0x1d, 0x1f); },
                                      [] { return QColor::fromRgbF(0.06, 0.54, 0.53, 0.2); },
                                      [](bool isSelected) { return QColor::fromRgbF(1, 0.8, 0, isSelected ? 0.85 : 0.35); },
                                      QColor(Qt::black)};
        // The dimmed text colour and the focusing argument below come from the same fact, so they
        // agree.
        if (facts.value("focusing").toBool())
            colors.textColor = QColor::fromRgbF(0.11, 0.11, 0.12, 0.5);
        return QVariant::fromValue(ParagraphWords::attributedParagraph(paragraph, current, facts.value("focusing").toBool(),
                                                                       query, selected, colors));
    }

    // Depends only on the stored paragraph; no line, query or colour plays a part.
    Q_INVOKABLE QVariant sentences(QObject* object, int index) {
        return QVariant::fromValue(corvanel::ParagraphWords::sentences(paragraphOf(object, index)));
    }

    // Both indexes count from 0, the line's within its paragraph.
    Q_INVOKABLE QString lineID(QObject* object, int index, int line) {
        return QString::fromStdString(paragraphOf(object, index).segments.at(static_cast<std::size_t>(line)).id.uuidString());
    }

    // Gives a reader's model (a TranscriptReaderModel) a transcript of the given paragraphs, each
    // {name, colorIndex, lines: [texts] (or text), brief, continues, unattributed, pause (seconds before),
    // named (the speaker has a name of its own)}, a line every 2 s from 1 s on; each name is a speaker of
    // its own, "You" the microphone's.
    Q_INVOKABLE void transcript(QObject* object, const QVariantList& paragraphs) {
        using namespace corvanel;
        // Unlike the presentation for a selection, this one also gets its lookup tables filled,
        // and they must agree with the lists they point into.
        auto presentation = std::make_shared<TranscriptPresentation>(TranscriptDocument{}, TranscriptPresentation::Options{});
        presentation->id = UUID::random();
        // Runs on through all paragraphs without gaps: two paragraphs of two lines start them at
        // 1, 3, 5 and 7, each line lasting 1.5 s.
        double start = 1;
        for (const QVariant& entry : paragraphs) {
            const QVariantMap facts = entry.toMap();
            TranscriptPresentation::Paragraph paragraph;
            paragraph.name = facts.value("name", "Anna").toString().toStdString();
            paragraph.speakerKey = "name:" + paragraph.name;
            if (facts.contains("colorIndex"))
                paragraph.colorIndex = facts.value("colorIndex").toLongLong();
            paragraph.isBrief = facts.value("brief").toBool();
            paragraph.continuesSpeaker = facts.value("continues").toBool();
            paragraph.isUnattributed = facts.value("unattributed").toBool();
            // The pause is only noted and does not move the clock: 60 on a paragraph that starts
            // at 5 gives Pause{4, 60}, and its first line stays at 5.
            if (facts.contains("pause"))
                paragraph.pauseBefore = Meeting::Pause{start - 1, facts.value("pause").toDouble()};
            // "lines" wins over "text", and with neither the paragraph says the greeting. An empty
            // list gives a paragraph without lines.
            const QVariant lines = facts.value("lines", facts.value("text", "Good morning, everyone."));
            const QStringList texts = lines.typeId() == QMetaType::QString ? QStringList{lines.toString()} : lines.toStringList();
            for (const QString& text : texts) {
                Utterance line{UUID::random(), AudioSource::system, SpeakerID{"spk-" + paragraph.name}, text.toStdString(),
                               start, start + 1.5, true};
                paragraph.segments.push_back({line.id, line.text, line.start, line.end});
                // Both tables take the size of a list before the item is added, which is the index
                // it is about to get. The first line of the second paragraph, after two earlier
                // lines, gets paragraph 1 and reading order 2. Adding the paragraph or the
                // utterance any earlier would shift these by one.
                presentation->paragraphIndexByUtterance[line.id] = presentation->paragraphs.size();
                presentation->readingOrder[line.id] = presentation->utterances.size();
                presentation->names[line.id] = paragraph.name;
                presentation->utterances.push_back(line);
                // Runs parallel to the utterances and ascends, since the clock only moves forward.
                presentation->utteranceStarts.push_back(start);
                start += 2;
            }
            if (!paragraph.segments.empty())
                paragraph.id = paragraph.segments.front().id;
            else
                paragraph.id = UUID::random();
            // Paragraphs with the same name share one summary, created by the first of them. Each
            // later one overwrites its colour, so the last paragraph of a speaker decides it.
            TranscriptPresentation::SpeakerSummary& summary = presentation->summaryByKey[paragraph.speakerKey];
            summary.id = paragraph.speakerKey;
            summary.name = paragraph.name;
            summary.colorIndex = paragraph.colorIndex;
            summary.includesMicrophone = paragraph.name == "You";
            // Without the fact, the value from an earlier paragraph of the same speaker stays,
            // unlike the colour.
            if (facts.contains("named"))
                summary.isNamed = facts.value("named").toBool();
            summary.speakerIDs = {summary.includesMicrophone ? SpeakerID::you() : SpeakerID{"spk-" + paragraph.name}};
            // Has to come last, because the summary above still reads the name, key and colour
            // that are moved away here.
            presentation->paragraphs.push_back(std::move(paragraph));
        }
        qobject_cast<TranscriptReader*>(object)->setPresentation(presentation);
    }

    // Opens find in `find` (a TranscriptFindModel) over the transcript of `object` (a TranscriptReaderModel)
    // with `query`, its selected match the `selected`th.
    Q_INVOKABLE void find(QObject* object, QObject* find, const QString& query, int selected) {
        using namespace corvanel;
        auto* model = qobject_cast<TranscriptFindModel*>(find);
        // The find model receives a bare pointer and so no share in owning the presentation.
        model->setPresentation(qobject_cast<TranscriptReader*>(object)->presentation().get());
        // The state is copied, changed in one field and set as a whole, so its other fields keep
        // their values. The query follows once find is open, and the step comes last because it
        // moves among that query's matches.
        TranscriptFindState state = model->state();
        state.isPresented = true;
        model->setState(state);
        model->setQuery(query);
        model->step(selected);
    }

    // The counterpart of lineID() for a TranscriptReader.
    Q_INVOKABLE QString lineOf(QObject* object, int paragraph, int line) {
        auto* model = qobject_cast<corvanel::TranscriptReader*>(object);
        return QString::fromStdString(
            model->presentation()->paragraphs.at(static_cast<std::size_t>(paragraph)).segments.at(static_cast<std::size_t>(line)).id.uuidString());
    }

    // The clipboard belongs to the whole application, so text left there by one test is still
    // there for the next unless it is cleared.
    Q_INVOKABLE QString clipboard() const { return QGuiApplication::clipboard()->text(); }
    Q_INVOKABLE void setClipboard(const QString& text) { QGuiApplication::clipboard()->setText(text); }
    Q_INVOKABLE void clearClipboard() { QGuiApplication::clipboard()->clear(); }

private:
    // Gives a reference into the selection's presentation, valid only while that presentation
    // lives. An index of -1 turns into the largest size_t, which is out of range for at().
    static const corvanel::TranscriptPresentation::Paragraph& paragraphOf(QObject* object, int index) {
        auto* selection = qobject_cast<corvanel::ReaderSelection*>(object);
        return selection->presentation()->paragraphs.at(static_cast<std::size_t>(index));
    }
};
