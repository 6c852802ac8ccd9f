#pragma once

#include "CorvanelKit/Inference/OnnxWeights.h"
#include "CorvanelKit/Inference/Tensor.h"

#include <set>

namespace corvanel {

// The sinc filters of a segmentation graph that keeps them as a computation on the learned band edges, as
// torch.onnx.export writes the trained network: the nodes that make the first convolution's weight from
// the band edges, the window and the filter times, run once here exactly as the graph states them (in
// float32, operator by operator), so that the network then runs the filters as one weight.
//
// The subgraph is known by what it reads and what it gives: only stored tensors (never the samples),
// among them the band edges ([filters, 1] each) and otherwise scalars, [filters, 1] tensors and tensors
// of the filters' half length; elementwise arithmetic, sines and cosines, a matrix product and layout
// steps in between; and a result of [2·filters, 1, 251]. Anything else throws InferenceError
// (unsupportedNode) with a sentence naming the node.
struct SegmentationFilterGraph {
    Tensor filters;                                  // [2·filters, 1, 251]
    std::set<const OnnxWeights::Node*> nodes;        // the subgraph's nodes, which the network need not run

    // `convolution` is the graph's first Conv node, whose weight input the graph computes.
    static SegmentationFilterGraph evaluate(const OnnxWeights& file, const OnnxWeights::Node& convolution);
};

} // namespace corvanel
