#pragma once

#include "CorvanelCore/Model/TranscriptDocument.h"
#include "GeneratedSpeech.h"

#include <cctype>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace bench {

// A meeting's lines over `seconds`: four voices taking turns of one to four lines, each line 2 to 20 words,
// the same lines for the same count on every run.
inline corvanel::TranscriptDocument generatedTranscript(double seconds, int lineCount) {
    using namespace corvanel;
    static const char* words[] = {"we", "should", "look", "at", "the", "budget", "again", "before", "March",
                                  "because", "design", "review", "needs", "more", "time", "and", "I", "think", "that",
                                  "release", "plan", "is", "fine", "for", "now", "but", "let", "us", "check",
                                  "numbers", "with", "Anna", "tomorrow"};
    std::mt19937_64 random(5);
    std::vector<Utterance> lines;
    const double spacing = seconds / lineCount;
    int speaker = 1, turnLeft = 0;
    for (int index = 0; index < lineCount; ++index) {
        if (turnLeft == 0) {
            speaker = 1 + static_cast<int>(random() % 4);
            turnLeft = 1 + static_cast<int>(random() % 4);
        }
        --turnLeft;
        std::string text;
        const int count = 2 + static_cast<int>(random() % 19);
        for (int word = 0; word < count; ++word)
            text += std::string(word ? " " : "") + words[random() % std::size(words)];
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        text += ".";
        const double start = index * spacing;
        lines.push_back(Utterance{UUID::random(), AudioSource::system, SpeakerID{"spk-" + std::to_string(speaker)}, text,
                                  start, start + spacing * 0.9, true});
    }
    std::map<std::string, SpeakerInfo> speakers{{"spk-1", SpeakerInfo{"Anna", 1}}, {"spk-2", SpeakerInfo{"Ben", 2}},
                                                {"spk-3", SpeakerInfo{"Chris", 3}}, {"spk-4", SpeakerInfo{"Dana", 4}}};
    return TranscriptDocument(std::move(lines), std::move(speakers), UUID::random());
}

// A transcript of generated speech as a call leaves it: sentences with a capital and a full stop (the
// Chinese lines as they are), the microphone's lines one in three, the others shared among one to three
// people of the pool.
inline corvanel::TranscriptDocument generatedTranscript(std::mt19937_64& random, const GeneratedSpeech& speech,
                                                        int lines) {
    using namespace corvanel;
    std::vector<Utterance> utterances;
    std::map<std::string, SpeakerInfo> speakers;
    int others = 1 + static_cast<int>(random() % 3);
    for (int k = 1; k <= others; ++k)
        speakers["spk-" + std::to_string(k)] = SpeakerInfo{speech.people()[random() % speech.people().size()], k};
    for (int i = 0; i < lines; ++i) {
        std::string text = speech.line(random);
        if (!GeneratedSpeech::isChinese(text)) {
            text[0] = static_cast<char>(text[0] - 'a' + 'A');
            text += '.';
        }
        bool mine = random() % 3 == 0;
        utterances.push_back(Utterance{UUID::random(), mine ? AudioSource::microphone : AudioSource::system,
                                       mine ? std::nullopt
                                            : std::optional(SpeakerID::cluster(1 + static_cast<int>(random() % others))),
                                       text, i * 4.0, i * 4.0 + 3.5, true});
    }
    return TranscriptDocument(std::move(utterances), std::move(speakers), std::nullopt);
}

} // namespace bench
