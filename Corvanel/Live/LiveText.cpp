#include "Corvanel/Live/LiveText.h"

#include "Platform/Text/UnicodeText.h"

#include <algorithm>
#include <cstddef>

namespace corvanel {

LiveText::LiveText(const std::vector<Part>& parts) {
    for (const Part& part : parts)
        for (std::string& character : platform::UnicodeText::graphemes(part.text)) {
            characters.push_back(std::move(character));
            settled.push_back(part.isSettled);
        }
    appearing.assign(characters.size(), false);
    brightening.assign(characters.size(), false);
}

void LiveText::update(const std::vector<Part>& parts) {
    LiveText old = std::move(*this);
    *this = LiveText(parts);
    const std::size_t shared = std::min(old.characters.size(), characters.size());
    std::size_t prefix = 0;
    while (prefix < shared && old.characters[prefix] == characters[prefix])
        ++prefix;
    for (std::size_t i = prefix; i < characters.size(); ++i)
        appearing[i] = true;
    for (std::size_t i = 0; i < prefix; ++i)
        brightening[i] = settled[i] && !old.settled[i];
}

bool LiveText::isChanging() const {
    return std::find(appearing.begin(), appearing.end(), true) != appearing.end() ||
           std::find(brightening.begin(), brightening.end(), true) != brightening.end();
}

void LiveText::settle() {
    appearing.assign(characters.size(), false);
    brightening.assign(characters.size(), false);
}

void LiveText::markAllAppearing() { appearing.assign(characters.size(), true); }

std::vector<LiveText::Run> LiveText::attributed(Layer layer) const {
    std::vector<Run> runs;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        Colour colour;
        if (appearing[i])
            colour = layer == Layer::base ? Colour::clear : (settled[i] ? Colour::text : Colour::secondary);
        else if (brightening[i])
            colour = layer == Layer::base ? Colour::secondary : Colour::text;
        else if (layer == Layer::overlay)
            colour = Colour::clear;
        else
            colour = settled[i] ? Colour::text : Colour::secondary;
        if (!runs.empty() && runs.back().colour == colour)
            runs.back().text += characters[i];
        else
            runs.push_back({characters[i], colour});
    }
    return runs;
}

std::string LiveText::text() const {
    std::string joined;
    for (const std::string& character : characters)
        joined += character;
    return joined;
}

} // namespace corvanel
