/*
 * Reads the weights and the top-level nodes of an ONNX model straight from its protobuf bytes,
 * without a generated schema. Opening maps the file and walks it once: the parser descends from
 * model to graph to node to attribute, entering subgraphs as it meets them, and files each usable
 * tensor under its name. Large values stay in the mapped bytes and are converted only when a
 * caller asks for a tensor as float32 or as integers. Those conversions index without further
 * checks, because the parser has already matched each tensor's stored values to its shape and
 * type.
 */
#include "CorvanelKit/Inference/OnnxWeights.h"

#include "CorvanelKit/Inference/BFloat16.h"
#include "CorvanelKit/Inference/Float16.h"
#include "CorvanelKit/Inference/InferenceError.h"

#include <bit>
#include <cstring>
#include <limits>
#include <optional>

namespace corvanel {

// One stored tensor. Its values are in raw when hasRaw is set, otherwise in reals or integers,
// whose length then equals the element count of the shape.
struct OnnxWeights::Record {
    std::string name;
    DataType type = DataType::floatType;
    Tensor::Shape shape;
    // A view into the source's bytes, not a copy, so it is valid only while the source is alive.
    std::span<const std::uint8_t> raw; // raw_data, when the file stores it that way
    // Kept apart from raw being empty, because a tensor with a zero dimension may have raw data of
    // no bytes.
    bool hasRaw = false;
    std::vector<double> reals;          // float_data, double_data
    std::vector<std::int64_t> integers; // int32_data (which also carries 8/16-bit and half values), int64/uint64_data
};

namespace {

using Bytes = std::span<const std::uint8_t>;

// Graphs nest only through control flow; anything deeper than this is not a model but a trap.
constexpr int maximumDepth = 32;

// What the reader builds for a few bytes of the file is bounded in count, so that a small file cannot make it
// allocate far more than its size: an empty node costs two bytes of the file and some 200 of memory, a listed
// number one byte and eight. The models we run hold a few thousand nodes and keep their large weights as raw
// bytes, which are read in place; each bound is far above them.
constexpr std::size_t maximumNodes = std::size_t(1) << 16;       // every graph's, subgraphs included
// One total for the three kinds together, over the whole file and not for each node.
constexpr std::size_t maximumNodeEntries = std::size_t(1) << 18; // nodes' inputs, outputs and attributes
constexpr std::size_t maximumTensors = std::size_t(1) << 16;     // initializers and constants
// Counted as the dimensions are read, so a long list fails at its 33rd entry.
constexpr std::size_t maximumRank = 32;                          // a tensor's dimensions
constexpr std::size_t maximumListedValues = std::size_t(1)
                                            << 21; // numbers stored one by one, 16 MiB as 64-bit

// Protobuf's wire types by their numbers in the format. Types 3 and 4, the old group markers, are
// missing on purpose: next() refuses them.
enum class Wire { varint = 0, fixed64 = 1, bytes = 2, fixed32 = 5 };

// A reader over one protobuf message. Every read is bounded by the message, and a bad length or an
// unterminated varint fails with the file's name.
class Message {
public:
    // Neither the bytes nor the file name is copied; both must outlive the reader.
    Message(Bytes bytes, const std::string& file) : bytes_(bytes), file_(file) {}

    // Moves to the next field and reads its key; false means the message is used up. The caller
    // must then read or skip the value before calling again, or the value's bytes would be taken
    // for a key. A key byte of 0x3A is 58: field 58 >> 3 = 7 with wire type 58 & 7 = 2, a run of
    // bytes.
    bool next() {
        if (at_ >= bytes_.size())
            return false;
        const std::uint64_t key = varint();
        field_ = key >> 3;
        const auto type = unsigned(key & 7);
        if (type != 0 && type != 1 && type != 2 && type != 5)
            fail("field " + std::to_string(field_) + " has the unknown wire type " + std::to_string(type));
        wire_ = Wire(type);
        return true;
    }
    std::uint64_t field() const { return field_; }
    Wire wire() const { return wire_; }

    // Seven bits to a byte, lowest first, with the top bit set while more follow. The bytes AC 02
    // give 0x2C = 44 plus 2 << 7 = 256, so 300.
    std::uint64_t varint() {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 70; shift += 7) {
            if (at_ >= bytes_.size())
                fail("a number runs past the end of its message");
            const std::uint8_t byte = bytes_[at_++];
            // The tenth byte lands at bit 63, where one bit of room is left, so it can only be 0
            // or 1.
            if (shift == 63 && byte > 1)
                fail("a number is longer than 64 bits");
            value |= std::uint64_t(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                return value;
        }
        fail("a number is longer than 64 bits");
    }
    Bytes lengthDelimited() {
        const std::uint64_t length = varint();
        // Compared with what is left rather than by adding to at_, because a huge length would
        // wrap the sum. at_ never passes the end, so the subtraction cannot wrap.
        if (length > bytes_.size() - at_)
            fail("a field of " + std::to_string(length) + " bytes runs past the end of its message");
        const Bytes result = bytes_.subspan(at_, length);
        at_ += length;
        return result;
    }
    std::uint32_t fixed32() { return std::uint32_t(fixed(4)); }
    std::uint64_t fixed64() { return fixed(8); }
    std::string string() {
        const Bytes b = lengthDelimited();
        return std::string(reinterpret_cast<const char*>(b.data()), b.size());
    }
    // Reads the value by its wire type and drops it, with the same bounds checks as a field that
    // is used. This is how unknown fields are passed over.
    void skip() {
        switch (wire_) {
        case Wire::varint: varint(); break;
        case Wire::fixed64: fixed(8); break;
        case Wire::bytes: lengthDelimited(); break;
        case Wire::fixed32: fixed(4); break;
        }
    }
    // A repeated scalar field, packed (one length-delimited run) or not (one value per occurrence).
    template <typename Read> void repeated(Wire element, Read read) {
        // A packed run holds bare values without keys, so the inner reader never calls next(). The
        // callback gets the reader to take its value from and must consume it, or the loop would
        // not end.
        if (wire_ == Wire::bytes) {
            Message packed(lengthDelimited(), file_);
            while (packed.at_ < packed.bytes_.size())
                read(packed);
        } else if (wire_ == element) {
            read(*this);
        } else {
            fail("field " + std::to_string(field_) + " has the wrong wire type");
        }
    }

    [[noreturn]] void fail(const std::string& what) const {
        throw InferenceError(InferenceError::Code::damagedFile, file_ + ": " + what);
    }

private:
    std::uint64_t fixed(std::size_t size) {
        if (size > bytes_.size() - at_)
            fail("a fixed-size field runs past the end of its message");
        // Starts at zero so that a four-byte read leaves the upper half clear.
        std::uint64_t value = 0;
        std::memcpy(&value, bytes_.data() + at_, size); // little-endian, like the host
        at_ += size;
        return value;
    }

    Bytes bytes_;
    const std::string& file_;
    std::size_t at_ = 0;
    std::uint64_t field_ = 0;
    Wire wire_ = Wire::varint;
};

// The type comes from a number in the file by a plain cast, so it may match no case; such types,
// and those without a numeric form here, give nothing.
std::optional<std::size_t> elementSize(OnnxWeights::DataType type) {
    using T = OnnxWeights::DataType;
    switch (type) {
    case T::floatType: case T::int32: case T::uint32: return 4;
    case T::doubleType: case T::int64: case T::uint64: return 8;
    case T::float16: case T::bfloat16: case T::int16: case T::uint16: return 2;
    case T::uint8: case T::int8: case T::boolean: return 1;
    }
    return std::nullopt;
}

bool isFloating(OnnxWeights::DataType type) {
    using T = OnnxWeights::DataType;
    return type == T::floatType || type == T::doubleType || type == T::float16 || type == T::bfloat16;
}

// Walks one model and adds to the map and node list it was given. The counters belong to the
// parser and not to a message, so the limits hold for the file as a whole, however its contents
// are nested.
class Parser {
public:
    Parser(const std::string& file, std::map<std::string, std::shared_ptr<const OnnxWeights::Record>>& out,
           std::vector<OnnxWeights::Node>& nodes)
        : file_(file), out_(out), nodes_(nodes) {}

    void model(Bytes bytes) {
        Message m(bytes, file_);
        bool sawGraph = false;
        while (m.next()) {
            // Field 7 of the model is its graph. The other fields, such as versions and metadata,
            // are skipped.
            if (m.field() == 7 && m.wire() == Wire::bytes) {
                graph(m.lengthDelimited(), 0);
                sawGraph = true;
            } else {
                m.skip();
            }
        }
        if (!sawGraph)
            m.fail("holds no graph; it is not an ONNX model");
    }

private:
    // Counts one more of what `counter` counts, or fails past `limit`.
    void spend(std::size_t& counter, std::size_t limit, const Message& m, const char* what) {
        // The count goes up before the test, so exactly limit items pass and the next one fails.
        if (++counter > limit)
            m.fail("holds more than " + std::to_string(limit) + " " + what + "; it is not a model we run");
    }

    void graph(Bytes bytes, int depth) {
        Message m(bytes, file_);
        // Graphs, nodes and attributes call each other recursively, so this also bounds the stack.
        // The main graph is depth 0 and depth 32 is still accepted.
        if (depth > maximumDepth)
            m.fail("graphs nest deeper than " + std::to_string(maximumDepth) + " levels");
        while (m.next()) {
            // Field 1 holds the nodes and field 5 the initializers; the graph's own name, inputs
            // and outputs are skipped.
            if (m.field() == 1 && m.wire() == Wire::bytes)
                node(m.lengthDelimited(), depth);
            else if (m.field() == 5 && m.wire() == Wire::bytes)
                keep(tensor(m.lengthDelimited(), std::nullopt));
            else
                m.skip();
        }
    }

    void node(Bytes bytes, int depth) {
        Message m(bytes, file_);
        spend(nodesRead_, maximumNodes, m, "nodes");
        OnnxWeights::Node node;
        // Attributes are set aside until the whole node is read, because their handling depends on
        // the operator type and the first output, and protobuf does not promise the order of
        // fields.
        std::vector<Bytes> attributes;
        while (m.next()) {
            if (m.field() == 1 && m.wire() == Wire::bytes) {
                spend(nodeEntries_, maximumNodeEntries, m, "inputs, outputs and attributes of nodes");
                node.inputs.push_back(m.string());
            } else if (m.field() == 2 && m.wire() == Wire::bytes) {
                spend(nodeEntries_, maximumNodeEntries, m, "inputs, outputs and attributes of nodes");
                node.outputs.push_back(m.string());
            } else if (m.field() == 3 && m.wire() == Wire::bytes) {
                node.name = m.string();
            } else if (m.field() == 4 && m.wire() == Wire::bytes) {
                node.opType = m.string();
            } else if (m.field() == 5 && m.wire() == Wire::bytes) {
                spend(nodeEntries_, maximumNodeEntries, m, "inputs, outputs and attributes of nodes");
                attributes.push_back(m.lengthDelimited());
            } else {
                m.skip();
            }
        }
        const std::string output = node.outputs.empty() ? std::string() : node.outputs.front();
        // An attribute gets the output name only for a Constant, whose value is to be kept as a
        // tensor, and the node only at the top level. Nodes of subgraphs are read for their
        // weights but not listed.
        for (const Bytes& a : attributes)
            attribute(a, depth, node.opType == "Constant" ? std::optional<std::string>(output) : std::nullopt,
                      depth == 0 ? &node : nullptr);
        if (depth == 0)
            nodes_.push_back(std::move(node));
    }

    // Subgraphs are walked for their own weights; a Constant's value becomes a tensor named after its output.
    void attribute(Bytes bytes, int depth, const std::optional<std::string>& constant, OnnxWeights::Node* owner) {
        // The fields are collected first and interpreted after the loop, since the attribute's
        // name may come after its value. Subgraphs are the exception and are walked on the spot.
        Message m(bytes, file_);
        std::string name;
        std::optional<Bytes> tensorValue;
        std::optional<float> floatValue;
        std::optional<std::int64_t> intValue;
        std::string text;
        std::vector<double> floats;
        std::vector<std::int64_t> ints;
        bool sawFloats = false, sawInts = false;
        while (m.next()) {
            switch (m.field()) {
            case 1: name = m.string(); break;
            case 2:
                if (m.wire() != Wire::fixed32)
                    m.fail("an attribute's float has the wrong wire type");
                floatValue = std::bit_cast<float>(m.fixed32());
                break;
            // Negative numbers are stored as their 64-bit two's complement, so the cast brings the
            // sign back.
            case 3: intValue = std::int64_t(m.varint()); break;
            case 5: tensorValue = m.lengthDelimited(); break;
            case 6: graph(m.lengthDelimited(), depth + 1); break;
            case 7:
                sawFloats = true;
                // The value is read from r, which is the inner reader when the list is packed; m
                // has already moved past the run. m is passed to listed only for reporting a
                // failure.
                m.repeated(Wire::fixed32, [&](Message& r) {
                    listed(m);
                    floats.push_back(std::bit_cast<float>(r.fixed32()));
                });
                break;
            case 8:
                sawInts = true;
                m.repeated(Wire::varint, [&](Message& r) {
                    listed(m);
                    ints.push_back(std::int64_t(r.varint()));
                });
                break;
            case 4: if (m.wire() == Wire::bytes) text = m.string(); else m.skip(); break;
            case 11: graph(m.lengthDelimited(), depth + 1); break;
            default: m.skip(); break;
            }
        }
        // A single value is stored as a list of one, so readers of a node's attributes look in one
        // place for both forms. If both are present, the single value replaces the list.
        if (owner && !name.empty()) {
            OnnxWeights::Node::Attribute& a = owner->attributes[name];
            a.text = text;
            a.ints = sawInts ? ints : std::vector<std::int64_t>();
            if (intValue)
                a.ints = {*intValue};
            a.floats = sawFloats ? floats : std::vector<double>();
            if (floatValue)
                a.floats = {*floatValue};
        }
        // Only a Constant with a named output goes on to become a tensor.
        if (!constant || constant->empty())
            return;
        auto record = std::make_shared<OnnxWeights::Record>();
        record->name = *constant;
        if (name == "value" && tensorValue) {
            // The tensor is stored under the node's output name, which is what other nodes refer
            // to, and not under any name of its own.
            keep(tensor(*tensorValue, *constant));
            return;
        }
        if (name == "value_float" && floatValue) {
            // The shape stays empty, which makes the value a scalar, and the type stays the
            // record's default of float32.
            record->reals = {*floatValue};
        } else if (name == "value_floats" && sawFloats) {
            // The shape has to be taken before the list is moved out on the next line. The owner's
            // attribute holds its own copy.
            record->shape = {std::int64_t(floats.size())};
            record->reals = std::move(floats);
        } else if (name == "value_int" && intValue) {
            // The type must be set here: with the default of float32, integers() would refuse the
            // tensor.
            record->type = OnnxWeights::DataType::int64;
            record->integers = {*intValue};
        } else if (name == "value_ints" && sawInts) {
            record->type = OnnxWeights::DataType::int64;
            record->shape = {std::int64_t(ints.size())};
            record->integers = std::move(ints);
        } else {
            return; // a string or sparse constant: not a weight
        }
        keep(record);
    }

    // Reads one tensor and checks it against its shape. Gives null for an element type that is not
    // supported, which keep() then ignores, and throws for data that does not fit.
    std::shared_ptr<OnnxWeights::Record> tensor(Bytes bytes, const std::optional<std::string>& nameOverride) {
        Message m(bytes, file_);
        auto r = std::make_shared<OnnxWeights::Record>();
        int type = 0;
        bool external = false;
        spend(tensorsRead_, maximumTensors, m, "tensors");
        const auto dimension = [&](Message& v) {
            if (r->shape.size() == maximumRank)
                m.fail("a tensor has more than " + std::to_string(maximumRank) + " dimensions");
            r->shape.push_back(std::int64_t(v.varint()));
        };
        const auto real = [&](double value) {
            listed(m);
            r->reals.push_back(value);
        };
        const auto integer = [&](std::int64_t value) {
            listed(m);
            r->integers.push_back(value);
        };
        while (m.next()) {
            switch (m.field()) {
            case 1:
                m.repeated(Wire::varint, dimension);
                break;
            case 2: type = int(m.varint()); break;
            case 4:
                m.repeated(Wire::fixed32, [&](Message& v) { real(std::bit_cast<float>(v.fixed32())); });
                break;
            case 5:
                m.repeated(Wire::varint,
                           [&](Message& v) { integer(std::int64_t(std::int32_t(v.varint()))); });
                break;
            case 7:
                m.repeated(Wire::varint, [&](Message& v) { integer(std::int64_t(v.varint())); });
                break;
            case 8: r->name = m.string(); break;
            case 9: r->raw = m.lengthDelimited(); r->hasRaw = true; break;
            case 10:
                m.repeated(Wire::fixed64, [&](Message& v) { real(std::bit_cast<double>(v.fixed64())); });
                break;
            case 11:
                m.repeated(Wire::varint, [&](Message& v) { integer(std::int64_t(v.varint())); });
                break;
            // Either sign of external storage counts: entries in field 13, or the data location in
            // field 14 set to 1.
            case 13: external = true; m.skip(); break;
            case 14: if (m.varint() == 1) external = true; break;
            default: m.skip(); break;
            }
        }
        if (nameOverride)
            r->name = *nameOverride;
        // Built after the override so that errors carry the name the tensor will be stored under.
        const std::string where = "tensor \"" + r->name + "\"";
        if (external)
            throw InferenceError(InferenceError::Code::wrongTensor,
                                 file_ + ": " + where + " keeps its data in an external file, which is not supported");
        r->type = OnnxWeights::DataType(type);
        const auto size = elementSize(r->type);
        if (!size)
            return nullptr; // strings, complex numbers: never weights of a model we run

        // Dimensions are read as unsigned numbers and cast, so one with its top bit set shows up
        // here as negative. This has to run before the elements are counted.
        for (std::int64_t d : r->shape)
            if (d < 0)
                m.fail(where + " has a negative dimension");
        std::size_t count;
        // A shape whose element count is refused is reported as a damaged file, with the tensor's
        // name added.
        try {
            count = Tensor::elementCount(r->shape);
        } catch (const InferenceError&) {
            m.fail(where + " has the impossible shape " + Tensor::describe(r->shape));
        }
        // Room as float32 values does not make room for the stored type's bytes, which can wrap.
        if (count > std::numeric_limits<std::size_t>::max() / *size)
            m.fail(where + " has the impossible shape " + Tensor::describe(r->shape));
        const std::size_t stored = r->hasRaw ? r->raw.size() / *size : r->reals.size() + r->integers.size();
        // Raw data is compared in bytes and not in whole elements, so leftovers are noticed.
        // Float32 of shape [2, 3] needs 24 bytes; 25 would still round down to 6 elements but are
        // refused. The product cannot wrap after the check above.
        if ((r->hasRaw && r->raw.size() != count * *size) || (!r->hasRaw && stored != count))
            throw InferenceError(InferenceError::Code::wrongTensor,
                                 file_ + ": " + where + " holds " +
                                     (r->hasRaw ? std::to_string(r->raw.size()) + " bytes"
                                                : std::to_string(stored) + " values") +
                                     ", expected " + std::to_string(r->hasRaw ? count * *size : count) + " for shape " +
                                     Tensor::describe(r->shape));
        // Float32 and double values must be in the lists of reals. Both half types travel as bit
        // patterns in int32_data, so they are held to the integer list together with the integer
        // types. The conversions below rely on this when they index a list.
        if (!r->hasRaw && ((isFloating(r->type) && r->type != OnnxWeights::DataType::float16 &&
                            r->type != OnnxWeights::DataType::bfloat16)
                               ? !r->integers.empty()
                               : !r->reals.empty()))
            throw InferenceError(InferenceError::Code::wrongTensor,
                                 file_ + ": " + where + " keeps its values in a field of another type");
        return r;
    }

    void keep(std::shared_ptr<const OnnxWeights::Record> record) {
        // Tensors that are null or have no name are dropped. emplace leaves an existing entry
        // alone, so of two tensors with the same name the one stored first stays.
        if (record && !record->name.empty())
            out_.emplace(record->name, std::move(record));
    }

    // One more number stored one by one.
    void listed(const Message& m) {
        spend(listedValues_, maximumListedValues, m, "numbers stored one by one");
    }

    // References into the caller, so the parser must not outlive the model being opened.
    const std::string& file_;
    std::map<std::string, std::shared_ptr<const OnnxWeights::Record>>& out_;
    std::vector<OnnxWeights::Node>& nodes_;
    std::size_t nodesRead_ = 0, nodeEntries_ = 0, tensorsRead_ = 0, listedValues_ = 0;
};

// Copies the bytes instead of casting the pointer, because raw data can start at any offset in the
// file and need not be aligned for T.
template <typename T> T load(const std::uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

} // namespace

OnnxWeights OnnxWeights::open(const std::filesystem::path& path) { return OnnxWeights(ByteSource::map(path)); }

// The source is kept as a member because the records' raw views point into it. Parsing happens
// here in full, so a damaged file throws before an object exists.
OnnxWeights::OnnxWeights(std::shared_ptr<const ByteSource> source) : source_(std::move(source)) {
    Parser(source_->name(), tensors_, nodes_).model(source_->bytes());
}

// The fallback also covers an attribute that exists but holds no integers, such as one of text. Of
// a list, the first number is returned.
std::int64_t OnnxWeights::Node::integer(const std::string& attribute, std::int64_t otherwise) const {
    const auto found = attributes.find(attribute);
    return found == attributes.end() || found->second.ints.empty() ? otherwise : found->second.ints.front();
}

std::string OnnxWeights::Node::describe() const { return "\"" + name + "\" (" + opType + ")"; }

// The names come out sorted, since they are the keys of an ordered map, and not in the order of
// the file.
std::vector<std::string> OnnxWeights::names() const {
    std::vector<std::string> result;
    for (const auto& [name, record] : tensors_)
        result.push_back(name);
    return result;
}

// The single lookup behind the accessors below, so an unknown name fails in the same way in each
// of them.
const OnnxWeights::Record& OnnxWeights::record(const std::string& name) const {
    const auto found = tensors_.find(name);
    if (found == tensors_.end())
        throw InferenceError(InferenceError::Code::missingTensor, source_->name() + ": no tensor \"" + name + "\"");
    return *found->second;
}

const Tensor::Shape& OnnxWeights::shape(const std::string& name) const { return record(name).shape; }

OnnxWeights::DataType OnnxWeights::dataType(const std::string& name) const { return record(name).type; }

// Converts any supported type to float32 in a new tensor. Large integers are rounded, as float32
// is exact only up to 2^24: 16,777,217 becomes 16,777,216. Use integers() where exact values
// matter.
Tensor OnnxWeights::tensor(const std::string& name) const {
    const Record& r = record(name);
    Tensor result(r.shape);
    float* out = result.data();
    const std::size_t count = result.size();
    if (!r.hasRaw) {
        for (std::size_t i = 0; i < count; ++i) {
            // Each listed integer is the bit pattern of a half value and not its numeric value:
            // 15360 is 0x3C00, which is 1.0 as float16.
            if (r.type == DataType::float16)
                out[i] = Float16::toFloat(std::uint16_t(r.integers[i]));
            else if (r.type == DataType::bfloat16)
                out[i] = BFloat16::toFloat(std::uint16_t(r.integers[i]));
            else
                out[i] = r.reals.empty() ? float(r.integers[i]) : float(r.reals[i]);
        }
        return result;
    }
    const std::uint8_t* p = r.raw.data();
    // Offsets are i times the stored element size, and the parser has checked that raw holds
    // exactly count elements of that size.
    for (std::size_t i = 0; i < count; ++i) {
        switch (r.type) {
        case DataType::floatType: out[i] = load<float>(p + 4 * i); break;
        case DataType::doubleType: out[i] = float(load<double>(p + 8 * i)); break;
        case DataType::float16: out[i] = Float16::toFloat(load<std::uint16_t>(p + 2 * i)); break;
        case DataType::bfloat16: out[i] = BFloat16::toFloat(load<std::uint16_t>(p + 2 * i)); break;
        case DataType::uint8: case DataType::boolean: out[i] = float(p[i]); break;
        case DataType::int8: out[i] = float(load<std::int8_t>(p + i)); break;
        case DataType::int16: out[i] = float(load<std::int16_t>(p + 2 * i)); break;
        case DataType::uint16: out[i] = float(load<std::uint16_t>(p + 2 * i)); break;
        case DataType::int32: out[i] = float(load<std::int32_t>(p + 4 * i)); break;
        case DataType::uint32: out[i] = float(load<std::uint32_t>(p + 4 * i)); break;
        case DataType::int64: out[i] = float(load<std::int64_t>(p + 8 * i)); break;
        case DataType::uint64: out[i] = float(load<std::uint64_t>(p + 8 * i)); break;
        }
    }
    return result;
}

std::vector<std::int64_t> OnnxWeights::integers(const std::string& name) const {
    const Record& r = record(name);
    // Floating types are refused rather than truncated, which also keeps half bit patterns from
    // being returned as if they were integers.
    if (isFloating(r.type))
        throw InferenceError(InferenceError::Code::wrongTensor,
                             source_->name() + ": tensor \"" + name + "\" is floating point, expected integers");
    const std::size_t count = Tensor::elementCount(r.shape);
    if (!r.hasRaw)
        return std::vector<std::int64_t>(r.integers.begin(), r.integers.begin() + std::ptrdiff_t(count));
    std::vector<std::int64_t> result(count);
    const std::uint8_t* p = r.raw.data();
    for (std::size_t i = 0; i < count; ++i) {
        switch (r.type) {
        case DataType::uint8: case DataType::boolean: result[i] = p[i]; break;
        case DataType::int8: result[i] = load<std::int8_t>(p + i); break;
        case DataType::int16: result[i] = load<std::int16_t>(p + 2 * i); break;
        case DataType::uint16: result[i] = load<std::uint16_t>(p + 2 * i); break;
        case DataType::int32: result[i] = load<std::int32_t>(p + 4 * i); break;
        case DataType::uint32: result[i] = load<std::uint32_t>(p + 4 * i); break;
        case DataType::int64: result[i] = load<std::int64_t>(p + 8 * i); break;
        // Values from 2^63 up do not fit the signed result and come out negative.
        case DataType::uint64: result[i] = std::int64_t(load<std::uint64_t>(p + 8 * i)); break;
        default: break;
        }
    }
    return result;
}

} // namespace corvanel
