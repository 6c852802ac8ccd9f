#pragma once

// Generated text for the search benchmarks: a Zipf-distributed vocabulary of made-up words, a few lines
// of Chinese, and a pool of people. Deterministic for a seed, so every run measures the same library.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace bench {

class ZipfSampler {
public:
    ZipfSampler(std::size_t count, double exponent) : cumulative_(count) {
        double sum = 0;
        for (std::size_t rank = 0; rank < count; ++rank)
            cumulative_[rank] = sum += 1 / std::pow(static_cast<double>(rank + 1), exponent);
        for (double& value : cumulative_)
            value /= sum;
    }
    // A rank from 0 (the most frequent).
    std::size_t operator()(std::mt19937_64& random) const {
        double draw = std::uniform_real_distribution<double>(0, 1)(random);
        return static_cast<std::size_t>(std::lower_bound(cumulative_.begin(), cumulative_.end(), draw) -
                                        cumulative_.begin());
    }

private:
    std::vector<double> cumulative_;
};

class GeneratedSpeech {
public:
    static constexpr std::size_t vocabularySize = 20000;
    static constexpr std::size_t hanSize = 2000;

    GeneratedSpeech() : words_(vocabularySize), wordRanks_(vocabularySize, 1.07), hanRanks_(hanSize, 1.0) {
        static const char consonants[] = "bdfgklmnprstvz";
        static const char vowels[] = "aeiou";
        // Rank r written in base 70 with one syllable per digit, at least two: every word is distinct and
        // the frequent ones are short, as in speech.
        for (std::size_t rank = 0; rank < vocabularySize; ++rank) {
            std::size_t value = rank;
            std::string word;
            int syllables = 0;
            do {
                std::size_t digit = value % 70;
                word += consonants[digit / 5];
                word += vowels[digit % 5];
                value /= 70;
                ++syllables;
            } while (value > 0 || syllables < 2);
            words_[rank] = word;
        }
        static const char* first[] = {"Anna", "Ben", "Chen", "Dora", "Emil", "Fatima", "Goran", "Hana", "Ines", "Jonas",
                                      "Kofi", "Lena", "Mateo", "Nia", "Omar", "Priya", "Quinn", "Rosa", "Sven", "Tomoko"};
        static const char* last[] = {"Berg", "Costa", "Dahl", "Engel", "Fischer", "Garcia", "Holm", "Ito", "Jensen",
                                     "Kowalski", "Larsen", "Moreau", "Novak", "Okafor", "Petrov"};
        for (const char* a : first)
            for (const char* b : last)
                people_.push_back(std::string(a) + " " + b);
    }

    const std::string& word(std::size_t rank) const { return words_[rank]; }
    const std::vector<std::string>& people() const { return people_; }

    // One line as a transcript holds it: lower-case words separated by single blanks (so the index's
    // token text is the line itself), or one line in twenty a run of Chinese characters.
    std::string line(std::mt19937_64& random) const {
        std::string text;
        if (random() % 20 == 0) {
            int count = 4 + static_cast<int>(random() % 12);
            for (int i = 0; i < count; ++i)
                appendUtf8(text, 0x4E00 + static_cast<char32_t>(hanRanks_(random)));
            return text;
        }
        int count = 6 + static_cast<int>(random() % 13);
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                text += ' ';
            text += words_[wordRanks_(random)];
        }
        return text;
    }

    static bool isChinese(const std::string& line) { return !line.empty() && static_cast<unsigned char>(line[0]) >= 0x80; }

private:
    static void appendUtf8(std::string& text, char32_t c) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }

    std::vector<std::string> words_;
    ZipfSampler wordRanks_;
    ZipfSampler hanRanks_;
    std::vector<std::string> people_;
};

} // namespace bench
