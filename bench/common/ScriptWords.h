#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace bench {

// What the scripted speech models say: a meeting's words at a speaking pace, taken in turn from call to call.
inline const std::vector<std::string>& scriptWords() {
    static const std::vector<std::string> said = [] {
        std::istringstream text(
            "so the plan for this quarter is to move the build servers over to the new cluster first and then "
            "look at what the test runs cost us each week because the numbers we saw last month were far "
            "higher than anyone expected and nobody could say why it happened so Maria will write up the "
            "steps and share them by Friday and we will meet again next Tuesday to decide which of the two "
            "options we should take here");
        std::vector<std::string> words;
        for (std::string word; text >> word;)
            words.push_back(word);
        return words;
    }();
    return said;
}

} // namespace bench
