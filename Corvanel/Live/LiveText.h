#pragma once

#include <string>
#include <vector>

namespace corvanel {

// The text of one live paragraph as characters (grapheme clusters), each knowing whether it belongs to a
// finished part, whether it is new and fades in, and whether it was shown unfinished and has just become
// finished. A row draws it twice: a base layer in which every changing character is clear or dimmed, and
// an overlay of the changing characters alone that fades in over it.
struct LiveText {
    struct Part {
        std::string text;
        bool isSettled = false;
        bool operator==(const Part&) const = default;
    };

    enum class Layer { base, overlay };
    // The colour of a run: the row's text colour, the secondary colour, or none at all.
    enum class Colour { clear, secondary, text };
    struct Run {
        std::string text;
        Colour colour = Colour::text;
        bool operator==(const Run&) const = default;
    };

    std::vector<std::string> characters;
    std::vector<bool> settled;
    std::vector<bool> appearing;
    std::vector<bool> brightening;

    LiveText() = default;
    explicit LiveText(const std::vector<Part>& parts);

    // Takes the new parts: everything from the first character that differs on is appearing, and what
    // became finished before it is brightening. Flags of earlier updates are dropped.
    void update(const std::vector<Part>& parts);
    bool isChanging() const;
    // The fade has run: nothing appears or brightens any more.
    void settle();
    // A row that arrives while the transcript is on screen fades in whole.
    void markAllAppearing();

    // Consecutive characters of one colour form one run, in order.
    std::vector<Run> attributed(Layer layer) const;
    std::string text() const;

    bool operator==(const LiveText&) const = default;
};

} // namespace corvanel
