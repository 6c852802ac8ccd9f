/*
 * Turns a waveform into per-frame speaker activity with a fixed stack of layers: waveform norm,
 * band-pass filters, two convolutions, bidirectional LSTM layers, linear layers and a classifier
 * over speaker combinations. Construction does the loading: NetworkWeights gives every weight a
 * role name, readConfig derives the layer sizes from their shapes, and weight() checks each tensor
 * before it is stored in a member. Afterwards the const methods read those members, so activities
 * calls logProbabilities, which runs the layers in order, and then folds class probabilities into
 * speakers. The frame count is worked out by arithmetic before any layer runs, so frameCount must
 * change together with the layers.
 */
#include "CorvanelKit/Diarization/SegmentationNetwork.h"

#include "CorvanelKit/Diarization/SegmentationFilterGraph.h"
#include "CorvanelKit/Diarization/SegmentationTensorNames.h"
#include "CorvanelKit/Inference/Convolution.h"
#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Inference/InferenceBackend.h"
#include "CorvanelKit/Inference/Linear.h"
#include "CorvanelKit/Inference/Lstm.h"
#include "CorvanelKit/Inference/Norms.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace corvanel {

namespace {

using Names = SegmentationTensorNames;
// With a kernel of 251 taps this is 125, which is both the number of taps left of the centre and
// the index of the centre tap.
constexpr std::int64_t halfKernel = SegmentationNetwork::kernelSize / 2;
constexpr double lowestFrequency = 50, narrowestBand = 50;

// The network's weights under the trained network's names (SegmentationTensorNames), in its orientation and
// gate order. A file laid out by those names is read as it stands. A graph made by torch.onnx.export names
// most weights after the exporter's own values, so there each weight is found through the node that uses
// it, in graph order: the norms, the convolutions, the LSTM layers, and the linear layers of which the last
// is the classifier. The first convolution's weight is the sinc filters: stored, when a graph optimiser
// folded them into it, or computed in the graph from the band edges, as the exporter alone leaves them,
// which is then done once here (SegmentationFilterGraph).
class NetworkWeights {
public:
    // A single Conv or LSTM node is enough to switch the whole object to graph lookup; a file with
    // neither is read by tensor name. The mode is settled here once, and the accessors below
    // branch on it.
    explicit NetworkWeights(const OnnxWeights& file) : file_(file) {
        for (const OnnxWeights::Node& node : file.nodes())
            if (node.opType == "Conv" || node.opType == "LSTM")
                fromGraph_ = true;
        if (fromGraph_)
            readGraph();
    }

    bool fromGraph() const { return fromGraph_; }
    // In graph mode the lookups below use at(), which throws std::out_of_range for an unknown
    // role, so callers ask contains first to be able to report a missing weight in their own
    // words.
    bool contains(const std::string& name) const { return fromGraph_ ? found_.count(name) != 0 : file_.contains(name); }
    const Tensor::Shape& shape(const std::string& name) const {
        return fromGraph_ ? found_.at(name).tensor.shape() : file_.shape(name);
    }
    OnnxWeights::DataType dataType(const std::string& name) const {
        return fromGraph_ ? found_.at(name).type : file_.dataType(name);
    }
    Tensor tensor(const std::string& name) const { return fromGraph_ ? found_.at(name).tensor : file_.tensor(name); }
    // How an error names the weight: by its name in the file, and the node that uses it when found so.
    std::string label(const std::string& name) const {
        return fromGraph_ && found_.count(name) ? found_.at(name).label : name;
    }

private:
    // A weight ready for the network: the tensor may already be transposed, cut out of a larger
    // one or reordered, while type and label still refer to the tensor it came from.
    struct Found {
        Tensor tensor;
        OnnxWeights::DataType type;
        // Holds an unpaired closing and opening quote, as in: w" of node "n. Callers put the outer
        // quotes around it, so the message reads "w" of node "n".
        std::string label;
    };

    [[noreturn]] static void refuse(const OnnxWeights::Node& node, const std::string& why) {
        throw InferenceError(InferenceError::Code::unsupportedNode,
                             "segmentation model: the node " + node.describe() + " " + why);
    }

    // ONNX marks an omitted optional input by an empty name, and input() returns the same for an
    // index past the end, so both count as no weight.
    bool isWeight(const std::string& name) const { return !name.empty() && file_.contains(name); }
    // Integer and boolean tensors are left out because an exporter stores shapes, indices and axes
    // that way, and the bookkeeping nodes may work on those without computing on a learned weight.
    bool isFloatingWeight(const std::string& name) const {
        return isWeight(name) && file_.dataType(name) != OnnxWeights::DataType::int64 &&
               file_.dataType(name) != OnnxWeights::DataType::int32 &&
               file_.dataType(name) != OnnxWeights::DataType::boolean;
    }
    // An input by the name of the weight it is: the exporter hands a weight that another node uses too (two
    // equal bias vectors) through an Identity node of its own.
    std::string input(const OnnxWeights::Node& node, std::size_t index) const {
        if (index >= node.inputs.size())
            return {};
        // One lookup is enough even for a chain of Identity nodes: the name stored for an alias
        // has itself been through input(), so it is already that of the weight.
        const auto alias = aliases_.find(node.inputs[index]);
        return alias == aliases_.end() ? node.inputs[index] : alias->second;
    }
    // The data input must be a value the graph computes; a weight there means a computation on weights that
    // the exporter left unfolded.
    void requireComputedInput(const OnnxWeights::Node& node) const {
        if (isFloatingWeight(input(node, 0)))
            refuse(node, "computes on the weight \"" + input(node, 0) + "\", which the segmentation network "
                         "does not do; the file is not a segmentation network this app can run");
    }
    // A role written twice keeps the later tensor. The type is that of the file's tensor, so
    // weight() can still refuse a type other than float32 after the values have been rearranged.
    void keep(const std::string& role, const OnnxWeights::Node& node, const std::string& name, Tensor tensor) {
        found_[role] = {std::move(tensor), file_.dataType(name), name + "\" of node \"" + node.name};
    }
    // An input that is not a stored weight is passed over without an error here; its role stays
    // absent, and weight() reports it as missing when the constructor asks for it.
    void keepInput(const std::string& role, const OnnxWeights::Node& node, std::size_t index) {
        const std::string name = input(node, index);
        if (isWeight(name))
            keep(role, node, name, file_.tensor(name));
    }
    // The last parameter is the value that holds when the node does not state the attribute. A
    // MaxPool without strides counts as stride 1 and is refused, since the network pools by 3,
    // whereas a Conv without pads counts as 0 and passes. A list such as [0, 0] must match in each
    // entry.
    void requireAttribute(const OnnxWeights::Node& node, const std::string& attribute, std::int64_t value,
                          std::int64_t otherwise) const {
        const auto found = node.attributes.find(attribute);
        const bool matches = found == node.attributes.end() || found->second.ints.empty()
                                 ? otherwise == value
                                 : std::all_of(found->second.ints.begin(), found->second.ints.end(),
                                               [&](std::int64_t v) { return v == value; });
        if (!matches)
            refuse(node, "has " + attribute + " other than " + std::to_string(value) +
                             ", which the segmentation network does not use");
    }

    // Roles are given by position: the counters say how many nodes of a kind have been passed, so
    // the walk depends on the file listing nodes in execution order, as ONNX requires. Nodes that
    // do not fit are refused rather than ignored, because the network runs its own fixed layers
    // and would otherwise give results that differ from the graph's.
    void readGraph() {
        using Names = SegmentationTensorNames;
        int norms = 0, convolutions = 0, lstms = 0;
        // These three vectors grow together, one entry per linear layer. Roles wait until the walk
        // is over, since which layer comes last is not known before then.
        std::vector<std::pair<Tensor, const OnnxWeights::Node*>> linearWeights;
        std::vector<std::string> linearWeightNames;
        std::vector<std::optional<std::pair<std::string, const OnnxWeights::Node*>>> linearBiases;
        std::map<std::string, std::size_t> awaitingBias; // a MatMul's output → its linear layer
        const auto& nodes = file_.nodes();
        std::set<const OnnxWeights::Node*> filterNodes;
        const auto firstConvolution = std::find_if(nodes.begin(), nodes.end(),
                                                   [](const OnnxWeights::Node& node) { return node.opType == "Conv"; });
        // Done ahead of the walk because the walk must know which nodes to skip: the sines and
        // cosines that compute the filters would otherwise reach the refusal at the end of the
        // chain.
        if (firstConvolution != nodes.end() && firstConvolution->inputs.size() > 1 &&
            !isWeight(firstConvolution->inputs[1])) {
            SegmentationFilterGraph filters = SegmentationFilterGraph::evaluate(file_, *firstConvolution);
            // This entry survives the walk: at the first Conv, keepInput finds that the weight
            // input is no stored tensor and leaves the role as it is.
            found_[sincKernel] = {std::move(filters.filters), OnnxWeights::DataType::floatType,
                                  firstConvolution->inputs[1] + "\" of node \"" + firstConvolution->name};
            filterNodes = std::move(filters.nodes);
        }
        for (const OnnxWeights::Node& node : nodes) {
            const std::string& op = node.opType;
            if (op == "Constant" || filterNodes.count(&node))
                continue;
            // Must come before the general Identity case further down, which requires a computed
            // input and would refuse a weight handed on this way.
            if (op == "Identity" && isWeight(input(node, 0)) && node.outputs.size() == 1) {
                aliases_[node.outputs.front()] = input(node, 0);
                continue;
            }
            if (op == "InstanceNormalization") {
                requireComputedInput(node);
                if (norms == 0) {
                    keepInput(Names::waveformNormWeight, node, 1);
                    keepInput(Names::waveformNormBias, node, 2);
                } else if (norms <= 3) {
                    // The first norm belongs to the waveform, so the count runs one ahead of the
                    // block: the third norm is met with norms at 2 and fills block 1.
                    keepInput(Names::normWeight(norms - 1), node, 1);
                    keepInput(Names::normBias(norms - 1), node, 2);
                } else {
                    refuse(node, "is a fifth instance norm; the segmentation network has four");
                }
                ++norms;
            } else if (op == "Conv") {
                requireComputedInput(node);
                requireAttribute(node, "group", 1, 1);
                requireAttribute(node, "dilations", 1, 1);
                requireAttribute(node, "pads", 0, 0);
                // The stride is checked because the forward pass uses its own constants and never
                // looks at the node again; a different stride would change the number of frames
                // without any shape check noticing.
                requireAttribute(node, "strides", convolutions == 0 ? SegmentationNetwork::sincStride : 1, 1);
                if (convolutions == 0) {
                    // Any named third input is refused, stored or computed, because the forward
                    // pass runs the sinc filters without a bias.
                    if (!input(node, 2).empty())
                        refuse(node, "adds a bias to the sinc filters, which the segmentation network does not");
                    keepInput(sincKernel, node, 1);
                } else if (convolutions <= 2) {
                    // The numbering starts at 1 here, since the sinc filters take the place of
                    // convolution 0.
                    keepInput(Names::convWeight(convolutions), node, 1);
                    keepInput(Names::convBias(convolutions), node, 2);
                } else {
                    refuse(node, "is a fourth convolution; the segmentation network has three");
                }
                ++convolutions;
            } else if (op == "LSTM") {
                lstm(node, lstms++);
            } else if (op == "MatMul" || op == "Gemm") {
                requireComputedInput(node);
                const std::string name = input(node, 1);
                // The rank is checked before transposed() is called, which reads exactly two
                // dimensions.
                if (!isWeight(name) || file_.shape(name).size() != 2)
                    refuse(node, "multiplies by something other than a weight matrix");
                if (op == "Gemm") {
                    // Both factors are 1 by default in ONNX, so an absent attribute is fine;
                    // another value would have to be multiplied into the weight or the bias, which
                    // is not done here.
                    for (const char* scale : {"alpha", "beta"}) {
                        const auto found = node.attributes.find(scale);
                        if (found != node.attributes.end() && !found->second.floats.empty() &&
                            found->second.floats.front() != 1.0)
                            refuse(node, std::string("scales by its ") + scale);
                    }
                    requireAttribute(node, "transA", 0, 0);
                }
                // Linear layers keep [out, in]; MatMul's weight is [in, out], as is Gemm's unless transB.
                Tensor w = file_.tensor(name);
                // A MatMul weight of [6, 4] takes 6 inputs to 4 outputs and is stored as [4, 6]; a
                // Gemm with transB set already has that layout and is kept.
                if (op == "MatMul" || node.integer("transB", 0) == 0)
                    w = transposed(w);
                linearWeights.emplace_back(std::move(w), &node);
                linearWeightNames.push_back(name);
                linearBiases.emplace_back();
                // A Gemm may carry its bias as third input. Otherwise the layer's output name is
                // remembered, so that a later Add on it can be recognised as the bias.
                if (op == "Gemm" && isWeight(input(node, 2)))
                    linearBiases.back() = std::pair{input(node, 2), &node};
                else if (!node.outputs.empty())
                    awaitingBias[node.outputs.front()] = linearWeights.size() - 1;
            } else if (op == "Add" && node.inputs.size() == 2 &&
                       (awaitingBias.count(node.inputs[0]) || awaitingBias.count(node.inputs[1]))) {
                // Addition may be written either way round, so the operand that is the layer's
                // output is found first and the other one is taken as the bias.
                const bool first = awaitingBias.count(node.inputs[0]) != 0;
                const std::size_t layer = awaitingBias.at(node.inputs[first ? 0 : 1]);
                const std::string bias = input(node, first ? 1 : 0);
                if (!isWeight(bias))
                    refuse(node, "adds something other than a bias to a linear layer");
                linearBiases[layer] = std::pair{bias, &node};
                // Each layer takes one bias: once the entry is gone, a second Add on the same
                // output no longer matches this case and is refused below.
                awaitingBias.erase(node.inputs[first ? 0 : 1]);
            } else if (op == "Abs" || op == "LeakyRelu" || op == "LogSoftmax") {
                requireComputedInput(node);
                const auto alpha = node.attributes.find("alpha");
                // An absent alpha passes because ONNX's default is 0.01. The tolerance allows for
                // the attribute being a float32, which cannot hold 0.01 exactly.
                if (op == "LeakyRelu" && alpha != node.attributes.end() && !alpha->second.floats.empty() &&
                    std::abs(alpha->second.floats.front() - SegmentationNetwork::leakySlope) > 1e-6)
                    refuse(node, "has a slope other than 0.01");
            } else if (op == "MaxPool") {
                requireComputedInput(node);
                requireAttribute(node, "kernel_shape", SegmentationNetwork::pool, 0);
                requireAttribute(node, "strides", SegmentationNetwork::pool, 1);
                requireAttribute(node, "pads", 0, 0);
                // Rounding up would add a frame for an incomplete last run, while stage() rounds
                // down and drops it.
                requireAttribute(node, "ceil_mode", 0, 0);
            } else if (op == "Transpose" || op == "Reshape" || op == "Shape" || op == "Gather" ||
                       op == "Unsqueeze" || op == "Squeeze" || op == "Concat" || op == "Slice" ||
                       op == "ConstantOfShape" || op == "Cast" || op == "Identity" || op == "Expand" ||
                       op == "Flatten") {
                // Layout and shape bookkeeping of the exporter, around the LSTM and between the blocks.
                requireComputedInput(node);
            } else {
                refuse(node, "is not part of the segmentation network; the file is not a segmentation network "
                             "this app can run");
            }
        }
        // With three layers found, 0 and 1 become linear layers 0 and 1, and 2 becomes the
        // classifier. A single layer is the classifier alone, which leaves the network without
        // hidden linear layers.
        for (std::size_t layer = 0; layer < linearWeights.size(); ++layer) {
            const bool classifier = layer + 1 == linearWeights.size();
            const std::string weightRole =
                classifier ? std::string(Names::classifierWeight) : Names::linearWeight(int(layer));
            const std::string biasRole = classifier ? std::string(Names::classifierBias) : Names::linearBias(int(layer));
            keep(weightRole, *linearWeights[layer].second, linearWeightNames[layer],
                 std::move(linearWeights[layer].first));
            // A layer without a bias gets no entry, and the constructor then reports that tensor
            // as missing. The node kept for the label is the one that adds the bias, which after a
            // MatMul is the Add.
            if (linearBiases[layer])
                keep(biasRole, *linearBiases[layer]->second, linearBiases[layer]->first,
                     file_.tensor(linearBiases[layer]->first));
        }
    }

    // ONNX keeps both directions in one tensor ([2, 4H, …]) with the gates in the order input, output,
    // forget, cell; the network's LSTM takes one direction at a time in the order input, forget, cell, output.
    void lstm(const OnnxWeights::Node& node, int layer) {
        using Names = SegmentationTensorNames;
        requireComputedInput(node);
        const auto direction = node.attributes.find("direction");
        if (direction == node.attributes.end() || direction->second.text != "bidirectional")
            refuse(node, "is not bidirectional, as the segmentation network's LSTM is");
        // From input 5 on, ONNX passes the initial hidden state, the initial cell state and the
        // peephole weights; input 4, the sequence lengths, is not looked at.
        for (std::size_t state = 5; state < node.inputs.size(); ++state)
            if (isFloatingWeight(input(node, state)))
                refuse(node, "starts from a stored state; the segmentation network's LSTM starts from zeros");
        // Input 1 is the input weight [2, 4H, inputs], input 2 the recurrent weight [2, 4H, H] and
        // input 3 the bias [2, 8H], so one loop serves them all with the bias treated as a single
        // column.
        for (std::size_t index = 1; index <= 3; ++index) {
            const std::string name = input(node, index);
            if (name.empty() && index == 3)
                continue; // no biases
            if (!isWeight(name))
                refuse(node, "takes weights the graph computes; the file is not a segmentation network this app "
                             "can run");
            const Tensor::Shape& shape = file_.shape(name);
            // The bias has twice the rows because it holds four gates for the input weight
            // followed by four for the recurrent weight.
            const std::int64_t rows = index == 3 ? 8 : 4;
            if (shape.size() != std::size_t(index == 3 ? 2 : 3) || shape[0] != 2 || shape[1] % rows != 0)
                throw InferenceError(InferenceError::Code::wrongTensor,
                                     "segmentation model: tensor \"" + name + "\" of node \"" + node.name +
                                         "\": got " + Tensor::describe(shape) +
                                         (index == 3 ? ", expected [2, 8·hidden]" : ", expected [2, 4·hidden, inputs]"));
            const Tensor all = file_.tensor(name);
            const std::int64_t hidden = shape[1] / rows;
            const std::int64_t columns = index == 3 ? 1 : shape[2];
            for (bool reverse : {false, true}) {
                // The forward direction fills the first half of the tensor and the reverse one the
                // second, so the reverse data begins one whole direction further on.
                const float* from = all.data() + (reverse ? 1 : 0) * shape[1] * columns;
                for (int half = 0; half < (index == 3 ? 2 : 1); ++half) {
                    Tensor part(index == 3 ? Tensor::Shape{4 * hidden} : Tensor::Shape{4 * hidden, columns});
                    // ONNX gate g sits at block onnxOrder[g] for the network's gates i, f, c, o.
                    static constexpr int onnxOrder[4] = {0, 2, 3, 1};
                    // With hidden size 2, the forget gate is the network's gate 1 and ONNX's block
                    // 2, so rows 4 and 5 go to rows 2 and 3. In the second half of a bias it is
                    // block 6, and values 12 and 13 go to places 2 and 3.
                    for (int gate = 0; gate < 4; ++gate)
                        std::copy_n(from + (half * 4 + onnxOrder[gate]) * hidden * columns, hidden * columns,
                                    part.data() + gate * hidden * columns);
                    const std::string role = index == 1   ? Names::lstmWeightIh(layer, reverse)
                                             : index == 2 ? Names::lstmWeightHh(layer, reverse)
                                             : half == 0  ? Names::lstmBiasIh(layer, reverse)
                                                          : Names::lstmBiasHh(layer, reverse);
                    keep(role, node, name, std::move(part));
                }
            }
        }
        // The constructor asks for both biases of each direction, so they need entries even when
        // the node has none. Their length comes from the recurrent weight, which the loop above
        // has stored by now, and their type and label from the input weight.
        if (input(node, 3).empty())
            for (bool reverse : {false, true}) {
                const std::int64_t gates = found_.at(Names::lstmWeightHh(layer, reverse)).tensor.dim(0);
                const std::string w = input(node, 1);
                keep(Names::lstmBiasIh(layer, reverse), node, w, Tensor({gates}));
                keep(Names::lstmBiasHh(layer, reverse), node, w, Tensor({gates}));
            }
    }

    // Takes a tensor of rank 2: element (r, c) at r·columns + c moves to c·rows + r, so in a [2,
    // 3] tensor index 5 stays 5 and index 1 goes to 2.
    static Tensor transposed(const Tensor& x) {
        const std::int64_t rows = x.dim(0), columns = x.dim(1);
        Tensor y({columns, rows});
        for (std::int64_t r = 0; r < rows; ++r)
            for (std::int64_t c = 0; c < columns; ++c)
                y[std::size_t(c * rows + r)] = x[std::size_t(r * columns + c)];
        return y;
    }

public:
    // The role of the folded sinc filters, which a file laid out by the trained names has not.
    static constexpr const char* sincKernel = "sincnet.conv1d.0.filterbank.filters";

private:
    // Held by reference, so the file must outlive this object; the constructor of the network uses
    // it as a local and copies nothing but tensors out of it.
    const OnnxWeights& file_;
    bool fromGraph_ = false;
    // Filled in graph mode alone; in the other mode lookups go straight to the file.
    std::map<std::string, Found> found_;
    std::map<std::string, std::string> aliases_; // an Identity node's output → the weight it hands on
};

// The gate through which the constructor takes its weights. Presence is checked first, because the
// type and shape lookups need the entry to exist; a missing weight is named by its role, a wrong
// one by its label in the file.
Tensor weight(const NetworkWeights& weights, const std::string& name, const Tensor::Shape& expected) {
    if (!weights.contains(name))
        throw InferenceError(InferenceError::Code::missingTensor,
                             "segmentation model: tensor \"" + name + "\" is missing");
    if (weights.dataType(name) != OnnxWeights::DataType::floatType)
        throw InferenceError(InferenceError::Code::wrongTensor, "segmentation model: tensor \"" + weights.label(name) +
                                                                    "\": got type " +
                                                                    std::to_string(int(weights.dataType(name))) +
                                                                    ", expected float32");
    if (weights.shape(name) != expected)
        throw InferenceError(InferenceError::Code::wrongTensor, "segmentation model: tensor \"" + weights.label(name) +
                                                                    "\": got " + Tensor::describe(weights.shape(name)) +
                                                                    ", expected " + Tensor::describe(expected));
    return weights.tensor(name);
}

// The leading size of a weight that fixes a size of the network; 0 when it is absent or a scalar, which the
// shape check of that weight then reports.
std::int64_t leading(const NetworkWeights& weights, const std::string& name, int axis = 0) {
    if (!weights.contains(name))
        return 0;
    const Tensor::Shape& shape = weights.shape(name);
    // A shape of [512, 128] gives 512 for axis 0 and 128 for axis 1, while a shape of [7] gives 0
    // for axis 1 instead of reading past its end.
    return std::int64_t(shape.size()) > axis ? shape[std::size_t(axis)] : 0;
}

// Reads sizes without judging them: an absent weight yields 0, and the constructor's weight()
// calls then raise the error with the tensor's name. The sizes must be known before those calls,
// since the expected shapes are built from them.
SegmentationNetwork::Config readConfig(const NetworkWeights& weights) {
    SegmentationNetwork::Config config;
    // The finished kernel has a cosine and a sine row for each filter, so 160 rows mean 80
    // filters; the band edges have one row per filter.
    config.filters = weights.fromGraph() ? leading(weights, NetworkWeights::sincKernel) / 2
                                         : leading(weights, Names::lowFrequencies);
    config.convChannels[0] = leading(weights, Names::convWeight(1));
    config.convChannels[1] = leading(weights, Names::convWeight(2));
    // The recurrent weight is [4H, H], so its second axis gives the hidden size directly.
    config.lstmHidden = leading(weights, Names::lstmWeightHh(0, false), 1);
    // Counting starts at 1 so that a file without any LSTM weights fails in the constructor as
    // missing layer 0, rather than passing as a network with no LSTM.
    config.lstmLayers = 1;
    while (weights.contains(Names::lstmWeightIh(config.lstmLayers, false)))
        ++config.lstmLayers;
    config.linear.clear();
    // Stops at the first absent index, so layers must be numbered from 0 without gaps; none at all
    // is accepted.
    for (int layer = 0; weights.contains(Names::linearWeight(layer)); ++layer)
        config.linear.push_back(leading(weights, Names::linearWeight(layer)));
    return config;
}

// The band-pass filters, cosine ones then sine ones, from the learned lower edges and widths (in Hz), the
// window's left half and the times of the left half (2π·t / rate).
Tensor sincKernel(const Tensor& low, const Tensor& band, const Tensor& window, const Tensor& times) {
    const std::int64_t filters = low.dim(0);
    Tensor kernel({2 * filters, 1, SegmentationNetwork::kernelSize});
    for (std::int64_t f = 0; f < filters; ++f) {
        // The learned values may have either sign, hence the absolute values. A low of -30 and a
        // band of 100 give a lower edge of 80 Hz, an upper edge of 50 + 80 + 100 = 230 Hz and a
        // width of 150 Hz; the upper edge stops at half the sample rate.
        const double lower = lowestFrequency + std::abs(double(low[std::size_t(f)]));
        const double upper = std::clamp(lower + narrowestBand + std::abs(double(band[std::size_t(f)])), lowestFrequency,
                                        double(SegmentationNetwork::sampleRate) / 2);
        const double width = upper - lower;
        float* even = kernel.data() + f * SegmentationNetwork::kernelSize;
        float* odd = kernel.data() + (filters + f) * SegmentationNetwork::kernelSize;
        for (std::int64_t i = 0; i < halfKernel; ++i) {
            const double n = times[std::size_t(i)], w = window[std::size_t(i)];
            // The difference of sines divided by n/2 tends to 2·width as n goes to 0, so dividing
            // by 2·width scales the peak to 1. The formula itself cannot be used at n = 0, which
            // is why the times cover the left half without the centre.
            const double cosine = (std::sin(upper * n) - std::sin(lower * n)) / (n / 2) * w / (2 * width);
            const double sine = (std::cos(lower * n) - std::cos(upper * n)) / (n / 2) * w / (2 * width);
            // The right half is mirrored from the left, tap 0 to tap 250 and tap 124 to tap 126:
            // the cosine filter is symmetric, and the sine filter changes sign.
            even[i] = even[SegmentationNetwork::kernelSize - 1 - i] = float(cosine);
            odd[i] = float(sine);
            odd[SegmentationNetwork::kernelSize - 1 - i] = float(-sine);
        }
        // The centre taps are the limits of the two formulas at n = 0, written directly because
        // computing them would divide zero by zero.
        even[halfKernel] = 1.0f;
        odd[halfKernel] = 0.0f;
    }
    return kernel;
}

// Number of positions of an unpadded window: 10 values with kernel 3 and stride 3 give 1 + 7 / 3 =
// 3. The short case needs its own branch, because integer division rounds towards zero and 2
// values would give 1 + (-1) / 3 = 1 instead of 0.
std::int64_t stage(std::int64_t n, std::int64_t kernel, std::int64_t stride) {
    return n < kernel ? 0 : 1 + (n - kernel) / stride;
}

// x [C, L] → [C, ⌊(L − 3) / 3⌋ + 1], the largest of each run of 3.
Tensor maxPool(const Tensor& x) {
    const std::int64_t channels = x.dim(0), length = x.dim(1);
    // Kernel and stride are equal, so the runs do not overlap, and a remainder is dropped: 11
    // values give 3 runs and the last two values are unused.
    const std::int64_t out = stage(length, SegmentationNetwork::pool, SegmentationNetwork::pool);
    Tensor y({channels, out});
    for (std::int64_t c = 0; c < channels; ++c) {
        const float* in = x.data() + c * length;
        float* to = y.data() + c * out;
        for (std::int64_t t = 0; t < out; ++t)
            to[t] = std::max({in[3 * t], in[3 * t + 1], in[3 * t + 2]});
    }
    return y;
}

// Works in place: -2 becomes -0.02, and values from zero up stay as they are.
void leakyRelu(Tensor& x) {
    for (float& v : x.values())
        v = v < 0 ? v * SegmentationNetwork::leakySlope : v;
}

// Pool, instance norm with the affine weights, leaky rectifier.
Tensor poolNormRectify(const Tensor& x, const Tensor& weight, const Tensor& bias) {
    const Tensor pooled = maxPool(x);
    // Group norm with as many groups as channels normalises each channel by itself over time,
    // which is what instance norm does. The leading 1 is a batch axis, taken off again on return.
    Tensor y = Norms::groupNorm(pooled.reshaped({1, pooled.dim(0), pooled.dim(1)}), pooled.dim(0), &weight, &bias,
                                SegmentationNetwork::normEpsilon);
    leakyRelu(y);
    return y.reshaped({pooled.dim(0), pooled.dim(1)});
}

} // namespace

// Rows follow the classifier's output order and columns are speakers: class 0 is nobody, 1 to 3
// one speaker, 4 to 6 a pair. There is no class for three at once. Reordering the rows would
// assign probabilities to the wrong speakers.
const std::array<std::array<float, SegmentationNetwork::localSpeakers>, SegmentationNetwork::classes>
    SegmentationNetwork::powerset = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}}};

// Repeats the length arithmetic of the forward pass: sinc filters, pool, then twice a convolution
// and a pool. Once a stage gives 0 the later ones do too, so input that is too short ends as 0
// frames.
std::int64_t SegmentationNetwork::frameCount(std::int64_t samples) {
    std::int64_t n = stage(samples, kernelSize, sincStride);
    n = stage(n, pool, pool);
    n = stage(n, convKernel, 1);
    n = stage(n, pool, pool);
    n = stage(n, convKernel, 1);
    return stage(n, pool, pool);
}

// Loads and checks everything up front, so a file that does not fit throws here and no network
// object comes into being. A null thread pool means the shared backend's pool is used.
SegmentationNetwork::SegmentationNetwork(const OnnxWeights& file, std::shared_ptr<ThreadPool> pool)
    : pool_(pool ? std::move(pool) : InferenceBackend::shared().pool()) {
    const NetworkWeights weights(file);
    config_ = readConfig(weights);
    const Config& c = config_;
    waveformNorm_[0] = weight(weights, Names::waveformNormWeight, {1});
    waveformNorm_[1] = weight(weights, Names::waveformNormBias, {1});
    // A graph supplies finished filters; a file laid out by names supplies the four tensors they
    // are computed from. Either way the forward pass sees one kernel of the same shape.
    if (weights.fromGraph()) {
        kernel_ = weight(weights, NetworkWeights::sincKernel, {2 * c.filters, 1, kernelSize});
    } else {
        const Tensor low = weight(weights, Names::lowFrequencies, {c.filters, 1});
        const Tensor band = weight(weights, Names::bandWidths, {c.filters, 1});
        const Tensor window = weight(weights, Names::filterWindow, {halfKernel});
        const Tensor times = weight(weights, Names::filterTimes, {1, halfKernel});
        kernel_ = sincKernel(low, band, window, times);
    }
    // Output channels of the three blocks. The first is twice the filter count, because the cosine
    // and the sine filters are separate channels.
    const std::int64_t channels[3] = {2 * c.filters, c.convChannels[0], c.convChannels[1]};
    for (int block = 0; block < 3; ++block) {
        normWeight_[block] = weight(weights, Names::normWeight(block), {channels[block]});
        normBias_[block] = weight(weights, Names::normBias(block), {channels[block]});
        // Block 0 has no entry of its own here, as its convolution is the sinc kernel, so block
        // 1's weights sit at index 0.
        if (block > 0) {
            convWeight_[block - 1] =
                weight(weights, Names::convWeight(block), {channels[block], channels[block - 1], convKernel});
            convBias_[block - 1] = weight(weights, Names::convBias(block), {channels[block]});
        }
    }
    const std::int64_t gates = 4 * c.lstmHidden;
    for (int layer = 0; layer < c.lstmLayers; ++layer) {
        // The first layer reads the last block's channels; later ones read the forward and reverse
        // outputs of the layer before, side by side, hence twice the hidden size.
        const std::int64_t inputs = layer == 0 ? channels[2] : 2 * c.lstmHidden;
        std::array<Layer, 2>& both = lstm_.emplace_back();
        for (bool reverse : {false, true}) {
            Layer& l = both[reverse ? 1 : 0];
            l.weightIh = weight(weights, Names::lstmWeightIh(layer, reverse), {gates, inputs});
            l.weightHh = weight(weights, Names::lstmWeightHh(layer, reverse), {gates, c.lstmHidden});
            l.biasIh = weight(weights, Names::lstmBiasIh(layer, reverse), {gates});
            l.biasHh = weight(weights, Names::lstmBiasHh(layer, reverse), {gates});
        }
    }
    // Carries the output size of the layer before, so each weight is checked against what it will
    // really receive, and the classifier against the last linear layer or, without one, the LSTM.
    std::int64_t width = 2 * c.lstmHidden;
    for (std::size_t layer = 0; layer < c.linear.size(); ++layer) {
        linearWeight_.push_back(weight(weights, Names::linearWeight(int(layer)), {c.linear[layer], width}));
        linearBias_.push_back(weight(weights, Names::linearBias(int(layer)), {c.linear[layer]}));
        width = c.linear[layer];
    }
    classifierWeight_ = weight(weights, Names::classifierWeight, {classes, width});
    classifierBias_ = weight(weights, Names::classifierBias, {classes});
}

// Returns [frames, classes] with natural logarithms, each row normalised so that its probabilities
// add up to 1. Members are only read, and the LSTM state is local, so nothing carries over from
// one call to the next.
Tensor SegmentationNetwork::logProbabilities(std::span<const float> samples) const {
    const std::int64_t frames = frameCount(std::int64_t(samples.size()));
    // Also keeps an empty input away from the mean below, which would divide by zero.
    if (frames == 0)
        return Tensor({0, classes});
    // From here on this name hides the class's pool size, so the pooling length has to be written
    // with the class name.
    ThreadPool& pool = *pool_;

    // The waveform's own instance norm.
    double sum = 0, squares = 0;
    // The sums are kept in double because many small float terms added to a large total would lose
    // their low digits.
    for (float v : samples)
        sum += v;
    const double mean = sum / double(samples.size());
    for (float v : samples)
        squares += (v - mean) * (v - mean);
    // Variance over all samples, with the epsilon under the root so that a constant signal does
    // not divide by zero; such a signal becomes all zeros before the weight and bias are applied.
    const double inverse = 1.0 / std::sqrt(squares / double(samples.size()) + normEpsilon);
    Tensor x({1, std::int64_t(samples.size())});
    for (std::size_t i = 0; i < samples.size(); ++i)
        x[i] = float((samples[i] - mean) * inverse) * waveformNorm_[0][0] + waveformNorm_[1][0];

    Convolution::Options sinc;
    sinc.strideW = sincStride;
    Tensor y = Convolution::conv1d(pool, x, kernel_, nullptr, sinc);
    // The filter responses swing around zero, so their magnitude is taken before pooling picks the
    // largest; this happens after the sinc filters and not after the other convolutions.
    for (float& v : y.values())
        v = std::abs(v);
    y = poolNormRectify(y, normWeight_[0], normBias_[0]);
    // Norms are counted from the sinc block and convolutions from the one after it, hence the
    // offset of one between the two indices.
    for (int block = 0; block < 2; ++block)
        y = poolNormRectify(Convolution::conv1d(pool, y, convWeight_[block], &convBias_[block], {}),
                            normWeight_[block + 1], normBias_[block + 1]);

    // [channels, frames] → [frames, channels] for the LSTM.
    const std::int64_t channels = y.dim(0);
    // The indexing below takes it that y has exactly the number of frames worked out at the start,
    // which is why frameCount must match the layers above.
    Tensor sequence({frames, channels});
    for (std::int64_t c = 0; c < channels; ++c)
        for (std::int64_t t = 0; t < frames; ++t)
            sequence[std::size_t(t * channels + c)] = y[std::size_t(c * frames + t)];
    const std::int64_t hidden = config_.lstmHidden;
    for (const std::array<Layer, 2>& layer : lstm_) {
        Tensor both({frames, 2 * hidden});
        for (int direction = 0; direction < 2; ++direction) {
            const Layer& l = layer[std::size_t(direction)];
            // A new state for each direction of each layer, so both passes start from zeros.
            Lstm::State state = Lstm::zeroState(hidden);
            const Tensor out =
                Lstm::forward(pool, sequence, l.weightIh, l.weightHh, &l.biasIh, &l.biasHh, state, direction == 1);
            // For hidden size 2, a row of the result reads forward 0, forward 1, reverse 0,
            // reverse 1, which is the input order the next layer's weights expect.
            for (std::int64_t t = 0; t < frames; ++t)
                std::copy_n(out.data() + t * hidden, hidden, both.data() + t * 2 * hidden + direction * hidden);
        }
        sequence = std::move(both);
    }
    for (std::size_t layer = 0; layer < linearWeight_.size(); ++layer) {
        sequence = Linear::linear(pool, sequence, linearWeight_[layer], &linearBias_[layer]);
        // The rectifier follows each hidden linear layer but not the classifier, whose raw outputs
        // go into the softmax.
        leakyRelu(sequence);
    }
    Tensor logits = Linear::linear(pool, sequence, classifierWeight_, &classifierBias_);
    for (std::int64_t t = 0; t < frames; ++t) {
        float* row = logits.data() + t * classes;
        // Taking the largest value out first keeps every exponent at or below 0, so nothing
        // overflows and the total is at least 1. Seven equal outputs of 1000 give a total of 7, a
        // shift of about 1001.946 and a result of about -1.946 each, the logarithm of 1/7.
        const float largest = *std::max_element(row, row + classes);
        double total = 0;
        for (std::int64_t k = 0; k < classes; ++k)
            total += std::exp(double(row[k] - largest));
        const float shift = largest + float(std::log(total));
        for (std::int64_t k = 0; k < classes; ++k)
            row[k] -= shift;
    }
    return logits;
}

// A speaker's activity is the summed probability of the classes that include that speaker. With
// 0.1 for class 0, 0.6 for class 1 and 0.3 for class 4, the frame becomes 0.9, 0.3 and 0.
// Overlapping speech can bring a frame's sum above 1, and input too short for one frame gives an
// empty result.
std::vector<std::vector<float>> SegmentationNetwork::activities(std::span<const float> samples) const {
    const Tensor logs = logProbabilities(samples);
    const std::int64_t frames = logs.dim(0);
    // The loop below adds to these values, so they have to start at zero.
    std::vector<std::vector<float>> result(std::size_t(frames), std::vector<float>(localSpeakers, 0.0f));
    for (std::int64_t t = 0; t < frames; ++t)
        for (std::int64_t k = 0; k < classes; ++k) {
            const float p = std::exp(logs[std::size_t(t * classes + k)]);
            for (std::int64_t s = 0; s < localSpeakers; ++s)
                result[std::size_t(t)][std::size_t(s)] += p * powerset[std::size_t(k)][std::size_t(s)];
        }
    return result;
}

} // namespace corvanel
