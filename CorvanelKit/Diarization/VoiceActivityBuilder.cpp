/*
 * Each window brings values for voices numbered only within that window. `add` ties them to known
 * speakers, by carrying a speaker over from the matching voice of the previous window or else by
 * asking `identify`, and adds the weighted values to running sums per frame. `match` assumes that
 * the previous window began `stepFrames` earlier, so windows have to be added in order.
 */
#include "CorvanelKit/Diarization/VoiceActivityBuilder.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace corvanel {

namespace {

// A row shorter than the first one reads as 0 for the voices it lacks.
float value(const VoiceActivityBuilder::Frames& frames, std::size_t row, std::size_t voice) {
    return voice < frames[row].size() ? frames[row][voice] : 0.0f;
}

// Tries pairings of current with previous voices depth first, one current voice per level, and
// keeps the largest sum; the first found wins a tie. With similarities {0.6, 0.5} and {0.55, 0},
// taking the best first would give 0.6, while crossing over gives 1.05. The work grows
// factorially, so it suits only a few voices.
struct Search {
    const std::vector<std::vector<float>>& similarity;
    std::size_t previousVoices;
    std::vector<std::optional<std::size_t>> taking, best;
    std::vector<bool> taken;
    // Below any possible sum, so that a pairing of sum 0 is still recorded.
    float bestSum = -1;

    void visit(std::size_t voice, float sum) {
        if (voice == similarity.size()) {
            if (sum > bestSum) {
                bestSum = sum;
                best = taking;
            }
            return;
        }
        bool anyFree = false;
        for (std::size_t k = 0; k < previousVoices; ++k) {
            if (taken[k])
                continue;
            anyFree = true;
            taken[k] = true;
            taking[voice] = k;
            visit(voice + 1, sum + similarity[voice][k]);
            // Frees the voice again for the next branch.
            taken[k] = false;
        }
        if (!anyFree) {
            taking[voice].reset();
            visit(voice + 1, sum);
        }
    }
};

} // namespace

VoiceActivityBuilder::VoiceActivityBuilder(std::vector<SpeakerID> speakers_, int framesPerWindow_, int stepFrames_,
                                           int firstFrame_, int frames)
    : speakers(std::move(speakers_)), framesPerWindow(framesPerWindow_), stepFrames(stepFrames_),
      firstFrame(firstFrame_) {
    const std::size_t count = std::size_t(std::max(frames, 0));
    sums.assign(count * speakers.size(), 0.0f);
    coverage.assign(count, 0.0f);
    strangers.assign(count, 0.0f);
    // A window of one frame would otherwise divide 0 by 0.
    const float divisor = float(framesPerWindow == 1 ? 1 : framesPerWindow - 1);
    // A Hamming window: the middle of a window counts most and the ends about 0.08. No weight is
    // 0, so a covered frame always has coverage to divide by.
    for (int i = 0; i < framesPerWindow; ++i)
        weights.push_back(0.54f - 0.46f * std::cos(6.283185f * float(i) / divisor));
}

void VoiceActivityBuilder::add(const Frames& frames, int start, int validFrames, const Identify& identify) {
    if (frames.empty() || frames.front().empty() || int(frames.size()) != framesPerWindow)
        return;
    const std::size_t rows = frames.size(), voices = frames.front().size();
    // Turned to voice first, row second, the layout that `match` reads.
    std::vector<std::vector<bool>> active(voices, std::vector<bool>(rows));
    for (std::size_t j = 0; j < voices; ++j)
        for (std::size_t k = 0; k < rows; ++k)
            active[j][k] = value(frames, k, j) > activeAbove;
    const std::map<int, Match> matches =
        previous ? match(previous->active, active, stepFrames) : std::map<int, Match>{};

    std::vector<std::optional<int>> speaker(voices);
    std::vector<int> carriedFor(voices, 0);
    for (std::size_t i = 0; i < voices; ++i) {
        if (std::count(active[i].begin(), active[i].end(), true) <= fewestActiveRows)
            continue; // a stranger
        const auto found = matches.find(int(i));
        // The search may pair voices that have nothing in common, so the score is checked here.
        // Since the count is compared with <=, a speaker is carried at most `longestCarry` + 1
        // times in a row before `identify` is asked again.
        if (previous && found != matches.end() && found->second.score >= carryScore) {
            const std::size_t k = std::size_t(found->second.previous);
            if (previous->speaker[k] && previous->carried[k] <= longestCarry) {
                speaker[i] = previous->speaker[k];
                carriedFor[i] = previous->carried[k] + 1;
                ++carried;
                continue;
            }
        }
        speaker[i] = identify(int(i));
        ++heard;
    }
    // Kept before the range check below, so a window that adds no frames still serves as history
    // for the next one. `speaker` is copied because the sums still need it.
    previous = Previous{std::move(active), speaker, std::move(carriedFor)};

    const int offset = start - firstFrame;
    // Cuts the window at the end of the lane and at its valid frames: at offset 95 of 100, a
    // window of 10 rows with 8 valid adds 5.
    const int count = std::min(int(coverage.size()) - offset, std::min(int(rows), validFrames));
    if (count <= 0 || offset < 0)
        return;
    const std::size_t columns = speakers.size();
    const std::set<int> present = [&] {
        std::set<int> indices;
        for (const auto& s : speaker)
            if (s)
                indices.insert(*s);
        return indices;
    }();
    for (int j = 0; j < count; ++j) {
        const std::size_t m = std::size_t(offset + j), row = std::size_t(j);
        const float w = weights[row];
        // Grows also when nobody speaks, so silence pulls the average down.
        coverage[m] += w;
        // Two voices of the window with the same speaker count once, with the larger value: 0.7
        // and 0.4 add 0.7, not 1.1.
        for (int g : present) {
            float p = 0;
            bool first = true;
            for (std::size_t l = 0; l < voices; ++l)
                if (speaker[l] == g) {
                    p = first ? value(frames, row, l) : std::max(p, value(frames, row, l));
                    first = false;
                }
            if (g >= 0 && std::size_t(g) < columns)
                sums[m * columns + std::size_t(g)] += p * w;
        }
        // Only the strongest of the voices without a speaker counts.
        float q = 0;
        for (std::size_t l = 0; l < voices; ++l)
            if (!speaker[l])
                q = std::max(q, value(frames, row, l));
        strangers[m] += w * q;
    }
}

std::map<int, VoiceActivityBuilder::Match> VoiceActivityBuilder::match(const std::vector<std::vector<bool>>& previous,
                                                                       const std::vector<std::vector<bool>>& current,
                                                                       int stepFrames) {
    if (current.empty() || previous.empty())
        return {};
    // With 10 rows and a step of 3, current row 0 lines up with previous row 3, and 7 rows are
    // compared.
    const int overlap = int(current.front().size()) - stepFrames;
    if (overlap <= 0)
        return {};
    auto activeAt = [](const std::vector<bool>& rows, int row) { return row >= 0 && row < int(rows.size()) && rows[std::size_t(row)]; };
    std::vector<std::vector<float>> similarity(current.size(), std::vector<float>(previous.size(), 0.0f));
    for (std::size_t i = 0; i < current.size(); ++i)
        for (std::size_t k = 0; k < previous.size(); ++k) {
            int a = 0, b = 0, both = 0;
            for (int r = 0; r < overlap; ++r) {
                const bool x = activeAt(current[i], r), y = activeAt(previous[k], stepFrames + r);
                a += x;
                b += y;
                both += x && y;
            }
            // Shared active rows over the geometric mean of both counts: 3 shared of 4 and 9 give
            // 3 / 6 = 0.5. A voice silent in the overlap keeps 0, which also avoids dividing by 0.
            if (a > 0 && b > 0)
                similarity[i][k] = float(both) / std::sqrt(float(a) * float(b));
        }
    Search search{similarity, previous.size(), std::vector<std::optional<std::size_t>>(current.size()), {},
                  std::vector<bool>(previous.size(), false)};
    search.visit(0, 0.0f);
    std::map<int, Match> result;
    for (std::size_t i = 0; i < search.best.size(); ++i)
        if (search.best[i])
            result[int(i)] = Match{int(*search.best[i]), similarity[i][*search.best[i]]};
    return result;
}

} // namespace corvanel
