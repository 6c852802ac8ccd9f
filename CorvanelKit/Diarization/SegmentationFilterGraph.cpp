#include "CorvanelKit/Diarization/SegmentationFilterGraph.h"

#include "CorvanelKit/Diarization/SegmentationNetwork.h"
#include "CorvanelKit/Inference/InferenceError.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvanel {

// Named, not anonymous: the build joins this file with the network's, whose helpers have the same names.
namespace filter_graph {

using Node = OnnxWeights::Node;
using Shape = Tensor::Shape;

// The filters of the published size are 80 × 251 values; nothing on the way to them needs more than this.
constexpr std::size_t largestValue = std::size_t(1) << 20;
// The exporter's subgraph has some fifty nodes.
constexpr std::size_t mostNodes = 400;
constexpr std::int64_t halfKernel = SegmentationNetwork::kernelSize / 2;

[[noreturn]] void refuse(const Node& node, const std::string& why) {
    throw InferenceError(InferenceError::Code::unsupportedNode,
                         "segmentation model: the node " + node.describe() + " " + why);
}

struct Value {
    Shape shape;
    std::vector<float> data;
};

std::size_t countOf(const Node& node, const Shape& shape) {
    std::size_t count = 1;
    for (std::int64_t dim : shape) {
        if (dim < 0 || (dim > 0 && count > largestValue / std::size_t(dim)))
            refuse(node, "makes a tensor larger than the sinc filters need");
        count *= std::size_t(dim);
    }
    return count;
}

std::vector<std::int64_t> stridesOf(const Shape& shape) {
    std::vector<std::int64_t> strides(shape.size(), 1);
    for (std::size_t i = shape.size(); i-- > 1;)
        strides[i - 1] = strides[i] * shape[i];
    return strides;
}

// Calls `visit` with each position of `shape` in row-major order and its running element index.
void forEachIndex(const Shape& shape, const std::function<void(const std::vector<std::int64_t>&, std::size_t)>& visit) {
    std::size_t count = 1;
    for (std::int64_t dim : shape)
        count *= std::size_t(dim);
    std::vector<std::int64_t> at(shape.size(), 0);
    for (std::size_t n = 0; n < count; ++n) {
        visit(at, n);
        for (std::size_t axis = shape.size(); axis-- > 0;) {
            if (++at[axis] < shape[axis])
                break;
            at[axis] = 0;
        }
    }
}

std::int64_t normalisedAxis(const Node& node, std::int64_t axis, std::size_t rank) {
    const std::int64_t r = std::int64_t(rank);
    if (axis < -r || axis >= r)
        refuse(node, "names an axis its input does not have");
    return axis < 0 ? axis + r : axis;
}

class Evaluation {
public:
    explicit Evaluation(const OnnxWeights& file) : file_(file) {}

    bool isStored(const std::string& name) const { return !name.empty() && file_.contains(name); }
    bool isStoredFloat(const std::string& name) const {
        if (!isStored(name))
            return false;
        const auto type = file_.dataType(name);
        return type == OnnxWeights::DataType::floatType || type == OnnxWeights::DataType::float16 ||
               type == OnnxWeights::DataType::doubleType || type == OnnxWeights::DataType::bfloat16;
    }

    void run(const Node& node) {
        const std::string& op = node.opType;
        if (node.outputs.size() != 1 || node.outputs.front().empty())
            refuse(node, "gives other than one result, which no step of the sinc filters does");
        Value result;
        if (op == "Identity") {
            result = value(node, 0);
        } else if (op == "Abs" || op == "Neg" || op == "Sin" || op == "Cos") {
            result = value(node, 0);
            for (float& v : result.data)
                v = op == "Abs" ? std::abs(v) : op == "Neg" ? -v : op == "Sin" ? std::sin(v) : std::cos(v);
        } else if (op == "Add" || op == "Sub" || op == "Mul" || op == "Div" || op == "Min" || op == "Max") {
            if (node.inputs.size() != 2)
                refuse(node, "takes other than two inputs");
            result = broadcast(node, value(node, 0), value(node, 1), op);
        } else if (op == "Clip") {
            result = clip(node);
        } else if (op == "MatMul") {
            result = matMul(node, value(node, 0), value(node, 1));
        } else if (op == "Gather") {
            result = gather(node);
        } else if (op == "Unsqueeze" || op == "Squeeze") {
            result = squeezed(node, op == "Unsqueeze");
        } else if (op == "Reshape") {
            result = reshaped(node);
        } else if (op == "Slice") {
            result = slice(node);
        } else if (op == "Concat") {
            result = concat(node);
        } else {
            refuse(node, "is not part of the segmentation network's sinc filters; the file is not a "
                         "segmentation network this app can run");
        }
        values_[node.outputs.front()] = std::move(result);
    }

    const Value* computed(const std::string& name) const {
        const auto found = values_.find(name);
        return found == values_.end() ? nullptr : &found->second;
    }
    const std::map<std::string, Shape>& leaves() const { return leaves_; }

private:
    const Value& value(const Node& node, std::size_t index) {
        if (!has(node, index))
            refuse(node, "lacks an input the sinc filters need");
        const std::string& name = node.inputs[index];
        if (const auto found = values_.find(name); found != values_.end())
            return found->second;
        if (!isStoredFloat(name))
            refuse(node, "takes an input of a type the sinc filters do not use");
        const Tensor stored = file_.tensor(name);
        leaves_.emplace(name, stored.shape());
        return values_.emplace(name, Value{stored.shape(), {stored.values().begin(), stored.values().end()}})
            .first->second;
    }
    static bool has(const Node& node, std::size_t index) {
        return index < node.inputs.size() && !node.inputs[index].empty();
    }
    // Axes, indices, shapes and slice bounds: stored integers, which the exporter writes as constants.
    std::vector<std::int64_t> integers(const Node& node, std::size_t index) const {
        const std::string& name = node.inputs[index];
        if (!isStored(name) || isStoredFloat(name))
            refuse(node, "takes a shape or an index that the graph computes, which the sinc filters do not");
        return file_.integers(name);
    }
    static std::vector<std::int64_t> listAttribute(const Node& node, const std::string& name) {
        const auto found = node.attributes.find(name);
        return found == node.attributes.end() ? std::vector<std::int64_t>{} : found->second.ints;
    }

    static Value broadcast(const Node& node, const Value& a, const Value& b, const std::string& op) {
        const std::size_t rank = std::max(a.shape.size(), b.shape.size());
        Shape left(rank, 1), right(rank, 1), out(rank, 1);
        std::copy(a.shape.begin(), a.shape.end(), left.begin() + std::ptrdiff_t(rank - a.shape.size()));
        std::copy(b.shape.begin(), b.shape.end(), right.begin() + std::ptrdiff_t(rank - b.shape.size()));
        for (std::size_t i = 0; i < rank; ++i) {
            if (left[i] != right[i] && left[i] != 1 && right[i] != 1)
                refuse(node, "combines tensors of shapes " + Tensor::describe(a.shape) + " and " +
                                 Tensor::describe(b.shape) + ", which do not broadcast");
            out[i] = left[i] == 1 ? right[i] : left[i];
        }
        Value result{out, std::vector<float>(countOf(node, out))};
        const auto leftStrides = stridesOf(left), rightStrides = stridesOf(right);
        forEachIndex(out, [&](const std::vector<std::int64_t>& at, std::size_t n) {
            std::int64_t i = 0, j = 0;
            for (std::size_t axis = 0; axis < rank; ++axis) {
                if (left[axis] != 1)
                    i += at[axis] * leftStrides[axis];
                if (right[axis] != 1)
                    j += at[axis] * rightStrides[axis];
            }
            const float x = a.data[std::size_t(i)], y = b.data[std::size_t(j)];
            result.data[n] = op == "Add"   ? x + y
                             : op == "Sub" ? x - y
                             : op == "Mul" ? x * y
                             : op == "Div" ? x / y
                             : op == "Min" ? std::min(x, y)
                                           : std::max(x, y);
        });
        return result;
    }

    Value clip(const Node& node) {
        float lowest = -std::numeric_limits<float>::infinity(), highest = std::numeric_limits<float>::infinity();
        const auto bound = [&](std::size_t index, const char* attribute, float& to) {
            if (has(node, index)) {
                const Value& v = value(node, index);
                if (v.data.size() != 1)
                    refuse(node, "clips to bounds that are not single numbers");
                to = v.data.front();
            } else if (const auto found = node.attributes.find(attribute);
                       found != node.attributes.end() && !found->second.floats.empty()) {
                to = float(found->second.floats.front());
            }
        };
        bound(1, "min", lowest);
        bound(2, "max", highest);
        Value result = value(node, 0);
        for (float& v : result.data)
            v = std::min(std::max(v, lowest), highest);
        return result;
    }

    static Value matMul(const Node& node, const Value& a, const Value& b) {
        if (a.shape.size() != 2 || b.shape.size() != 2 || a.shape[1] != b.shape[0])
            refuse(node, "multiplies tensors of shapes " + Tensor::describe(a.shape) + " and " +
                             Tensor::describe(b.shape) + ", which the sinc filters do not");
        const std::int64_t rows = a.shape[0], inner = a.shape[1], columns = b.shape[1];
        Value result{{rows, columns}, std::vector<float>(countOf(node, {rows, columns}))};
        for (std::int64_t r = 0; r < rows; ++r)
            for (std::int64_t c = 0; c < columns; ++c) {
                float sum = 0;
                for (std::int64_t k = 0; k < inner; ++k)
                    sum += a.data[std::size_t(r * inner + k)] * b.data[std::size_t(k * columns + c)];
                result.data[std::size_t(r * columns + c)] = sum;
            }
        return result;
    }

    Value gather(const Node& node) {
        const Value& data = value(node, 0);
        if (data.shape.empty())
            refuse(node, "gathers from a single number");
        const std::int64_t axis = normalisedAxis(node, node.integer("axis", 0), data.shape.size());
        const std::vector<std::int64_t> indices = integers(node, 1);
        const Shape& indexShape = file_.shape(node.inputs[1]);
        const std::int64_t dim = data.shape[std::size_t(axis)];
        Shape out(data.shape.begin(), data.shape.begin() + axis);
        out.insert(out.end(), indexShape.begin(), indexShape.end());
        out.insert(out.end(), data.shape.begin() + axis + 1, data.shape.end());
        Value result{out, std::vector<float>(countOf(node, out))};
        const auto strides = stridesOf(data.shape);
        const std::size_t indexRank = indexShape.size();
        forEachIndex(out, [&](const std::vector<std::int64_t>& at, std::size_t n) {
            std::size_t flat = 0;
            for (std::size_t i = 0; i < indexRank; ++i)
                flat = flat * std::size_t(indexShape[i]) + std::size_t(at[std::size_t(axis) + i]);
            if (flat >= indices.size())
                refuse(node, "gathers by fewer indices than its index shape says");
            std::int64_t index = indices[flat];
            if (index < -dim || index >= dim)
                refuse(node, "gathers past the end of its input");
            if (index < 0)
                index += dim;
            std::int64_t from = 0;
            for (std::size_t d = 0; d < data.shape.size(); ++d) {
                const std::int64_t position = std::int64_t(d) < axis    ? at[d]
                                              : std::int64_t(d) == axis ? index
                                                                        : at[d + indexRank - 1];
                from += position * strides[d];
            }
            result.data[n] = data.data[std::size_t(from)];
        });
        return result;
    }

    Value squeezed(const Node& node, bool unsqueeze) {
        Value result = value(node, 0);
        std::vector<std::int64_t> axes = has(node, 1) ? integers(node, 1) : listAttribute(node, "axes");
        if (unsqueeze) {
            const std::size_t rank = result.shape.size() + axes.size();
            for (std::int64_t& axis : axes)
                axis = normalisedAxis(node, axis, rank);
            std::sort(axes.begin(), axes.end());
            for (std::int64_t axis : axes)
                result.shape.insert(result.shape.begin() + axis, 1);
        } else {
            const std::size_t rank = result.shape.size();
            std::vector<bool> drop(rank, false);
            if (axes.empty())
                for (std::size_t i = 0; i < rank; ++i)
                    drop[i] = result.shape[i] == 1;
            for (std::int64_t axis : axes) {
                const std::size_t a = std::size_t(normalisedAxis(node, axis, rank));
                if (result.shape[a] != 1)
                    refuse(node, "squeezes an axis longer than one");
                drop[a] = true;
            }
            Shape kept;
            for (std::size_t i = 0; i < rank; ++i)
                if (!drop[i])
                    kept.push_back(result.shape[i]);
            result.shape = std::move(kept);
        }
        return result;
    }

    Value reshaped(const Node& node) {
        Value result = value(node, 0);
        const std::vector<std::int64_t> asked = integers(node, 1);
        Shape shape;
        std::size_t known = 1;
        std::optional<std::size_t> inferred;
        for (std::size_t i = 0; i < asked.size(); ++i) {
            std::int64_t dim = asked[i];
            if (dim == 0 && i < result.shape.size())
                dim = result.shape[i];
            if (dim == -1 && !inferred) {
                inferred = i;
                shape.push_back(1);
                continue;
            }
            if (dim <= 0)
                refuse(node, "reshapes to " + Tensor::describe(Shape(asked.begin(), asked.end())));
            shape.push_back(dim);
            known *= std::size_t(dim);
            if (known > largestValue)
                refuse(node, "makes a tensor larger than the sinc filters need");
        }
        if (inferred) {
            if (result.data.size() % known != 0)
                refuse(node, "reshapes to a shape that does not hold its input");
            shape[*inferred] = std::int64_t(result.data.size() / known);
        }
        if (countOf(node, shape) != result.data.size())
            refuse(node, "reshapes to a shape that does not hold its input");
        result.shape = std::move(shape);
        return result;
    }

    Value slice(const Node& node) {
        const Value& data = value(node, 0);
        const std::size_t rank = data.shape.size();
        const std::vector<std::int64_t> starts = integers(node, 1), ends = integers(node, 2);
        std::vector<std::int64_t> axes;
        if (has(node, 3))
            axes = integers(node, 3);
        else
            for (std::size_t i = 0; i < starts.size(); ++i)
                axes.push_back(std::int64_t(i));
        const std::vector<std::int64_t> steps =
            has(node, 4) ? integers(node, 4) : std::vector<std::int64_t>(starts.size(), 1);
        if (ends.size() != starts.size() || axes.size() != starts.size() || steps.size() != starts.size())
            refuse(node, "slices with bounds of different lengths");
        std::vector<std::int64_t> first(rank, 0), step(rank, 1);
        Shape out = data.shape;
        for (std::size_t i = 0; i < starts.size(); ++i) {
            const std::size_t axis = std::size_t(normalisedAxis(node, axes[i], rank));
            const std::int64_t dim = data.shape[axis];
            if (steps[i] == 0 || steps[i] == std::numeric_limits<std::int64_t>::min())
                refuse(node, "slices with a step the sinc filters do not use");
            // Bounds past either end (the exporter writes the lowest int64 for "to the start") are clamped.
            std::int64_t start = starts[i], end = ends[i];
            if (start < 0)
                start = start < -dim ? -1 : start + dim;
            if (end < 0)
                end = end < -dim ? -1 : end + dim;
            std::int64_t count;
            if (steps[i] > 0) {
                start = std::clamp<std::int64_t>(start, 0, dim);
                end = std::clamp<std::int64_t>(end, 0, dim);
                count = end > start ? (end - start + steps[i] - 1) / steps[i] : 0;
            } else {
                start = std::clamp<std::int64_t>(start, 0, dim - 1);
                end = std::clamp<std::int64_t>(end, -1, dim - 1);
                count = start > end ? (start - end - steps[i] - 1) / -steps[i] : 0;
            }
            first[axis] = start;
            step[axis] = steps[i];
            out[axis] = count;
        }
        Value result{out, std::vector<float>(countOf(node, out))};
        const auto strides = stridesOf(data.shape);
        forEachIndex(out, [&](const std::vector<std::int64_t>& at, std::size_t n) {
            std::int64_t from = 0;
            for (std::size_t d = 0; d < rank; ++d)
                from += (first[d] + at[d] * step[d]) * strides[d];
            result.data[n] = data.data[std::size_t(from)];
        });
        return result;
    }

    Value concat(const Node& node) {
        if (node.inputs.empty())
            refuse(node, "joins nothing");
        std::vector<const Value*> parts;
        for (std::size_t i = 0; i < node.inputs.size(); ++i)
            parts.push_back(&value(node, i));
        const std::size_t rank = parts.front()->shape.size();
        const std::int64_t axis = normalisedAxis(node, node.integer("axis", 0), rank);
        Shape out = parts.front()->shape;
        out[std::size_t(axis)] = 0;
        for (const Value* part : parts) {
            if (part->shape.size() != rank)
                refuse(node, "joins tensors of shapes that do not fit together");
            for (std::size_t d = 0; d < rank; ++d)
                if (std::int64_t(d) != axis && part->shape[d] != out[d])
                    refuse(node, "joins tensors of shapes that do not fit together");
            out[std::size_t(axis)] += part->shape[std::size_t(axis)];
            countOf(node, out);
        }
        Value result{out, {}};
        result.data.reserve(countOf(node, out));
        // Row-major: for each position before the axis, each part's block in turn.
        std::size_t outer = 1;
        for (std::int64_t d = 0; d < axis; ++d)
            outer *= std::size_t(out[std::size_t(d)]);
        if (outer == 0)
            return result;
        for (std::size_t o = 0; o < outer; ++o)
            for (const Value* part : parts) {
                const std::size_t block = part->data.size() / outer;
                result.data.insert(result.data.end(), part->data.begin() + std::ptrdiff_t(o * block),
                                   part->data.begin() + std::ptrdiff_t((o + 1) * block));
            }
        return result;
    }

    const OnnxWeights& file_;
    std::map<std::string, Value> values_;
    std::map<std::string, Shape> leaves_; // the stored float tensors read, by name
};

} // namespace filter_graph

SegmentationFilterGraph SegmentationFilterGraph::evaluate(const OnnxWeights& file,
                                                          const OnnxWeights::Node& convolution) {
    using namespace filter_graph;
    const std::vector<Node>& nodes = file.nodes();
    std::map<std::string, std::size_t> producers;
    for (std::size_t i = 0; i < nodes.size(); ++i)
        for (const std::string& output : nodes[i].outputs)
            if (!output.empty())
                producers.emplace(output, i);

    Evaluation run(file);
    const std::string weight = convolution.inputs.size() > 1 ? convolution.inputs[1] : std::string();
    if (weight.empty())
        refuse(convolution, "has no filters");
    // The nodes the filters come from, back to stored tensors; a value that neither a node gives nor
    // the file stores is the graph's input, the samples.
    std::set<std::size_t> subgraph;
    std::vector<std::string> pending{weight};
    std::set<std::string> seen;
    while (!pending.empty()) {
        const std::string name = pending.back();
        pending.pop_back();
        if (name.empty() || !seen.insert(name).second || run.isStored(name))
            continue;
        const auto producer = producers.find(name);
        if (producer == producers.end())
            refuse(convolution, "computes its filters from the samples, which the segmentation network does not "
                                "do; the file is not a segmentation network this app can run");
        if (subgraph.insert(producer->second).second) {
            if (subgraph.size() > mostNodes)
                refuse(convolution, "computes its filters in more steps than the segmentation network has");
            for (const std::string& input : nodes[producer->second].inputs)
                pending.push_back(input);
        }
    }

    // The file's order is an order of evaluation.
    for (std::size_t index : subgraph)
        run.run(nodes[index]);
    const Value* filters = run.computed(weight);
    if (!filters || filters->shape.size() != 3 || filters->shape[0] <= 0 || filters->shape[0] % 2 != 0 ||
        filters->shape[1] != 1 || filters->shape[2] != SegmentationNetwork::kernelSize)
        refuse(convolution, "computes filters of shape " +
                                (filters ? Tensor::describe(filters->shape) : std::string("[]")) +
                                ", where the segmentation network's are [2·filters, 1, 251]");

    // What they were computed from: the band edges, one per filter of each kind, and otherwise numbers,
    // tensors of one value per filter and tensors of the filters' half length (the window and the times,
    // or what the exporter folded from them).
    const std::int64_t kinds = filters->shape[0] / 2;
    int perFilter = 0;
    for (const auto& [name, shape] : run.leaves()) {
        std::size_t count = 1;
        for (std::int64_t dim : shape)
            count *= std::size_t(dim);
        if (shape == Shape{kinds, 1})
            ++perFilter;
        else if (count != 1 && (shape.empty() || shape.back() != halfKernel))
            refuse(convolution, "computes its filters from \"" + name + "\" " + Tensor::describe(shape) +
                                    ", which is neither a band edge nor of the filters' half length");
    }
    if (perFilter < 2)
        refuse(convolution, "computes its filters from other than the learned band edges");

    SegmentationFilterGraph result;
    result.filters = Tensor(filters->shape, filters->data);
    for (std::size_t index : subgraph)
        result.nodes.insert(&nodes[index]);
    return result;
}

} // namespace corvanel
