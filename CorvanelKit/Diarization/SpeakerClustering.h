#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvanel::SpeakerClustering {

// Which spans of speech of one track are the same person, from their voice embeddings: an agglomeration
// under duration-weighted average linkage (SpeakerAgglomeration), rules that give small clusters to a
// larger one or drop them, and a last join of clusters whose centroids lie close. Names that the meeting
// application showed while a span was spoken keep apart clusters that cannot be one person. Pure functions.

struct Span {
    double start = 0;    // seconds of the track
    double duration = 0; // seconds
    std::vector<float> embedding; // any scale
    std::optional<std::string> person; // the participant shown speaking during the span, when known

    bool operator==(const Span&) const = default;
};

// Clustering works on at most this many spans; the others are attached afterwards to their most similar one.
inline constexpr std::size_t mostSpans = 4000;

// One entry per span, in input order: its cluster, numbered 0, 1, 2, ... in order of first appearance, or
// none for a span that no cluster takes (among them every span whose embedding is empty, of another length
// than the first non-empty one, not finite or of (near) zero norm). Throws InferenceError when OpenBLAS
// cannot be loaded.
std::vector<std::optional<int>> cluster(std::span<const Span> spans);

// 1 − a·b / (|a| |b|) in single precision; 1 when the lengths differ, are 0, or either vector is all zero.
float cosineDistance(std::span<const float> a, std::span<const float> b);

} // namespace corvanel::SpeakerClustering
