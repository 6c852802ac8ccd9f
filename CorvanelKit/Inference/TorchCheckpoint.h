#pragma once

#include "CorvanelKit/Inference/Tensor.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corvanel {

// A checkpoint as torch.save writes it: a zip archive holding "<folder>/data.pkl", the pickled object, and
// "<folder>/data/<key>", the raw bytes of each tensor storage. The pickle is read, never run: only the opcodes
// that plain containers, numbers, texts and tensors need are understood, and the only callables it may name are
// collections.OrderedDict, torch._utils._rebuild_tensor_v2 and the storage types, each turned into a value here.
// Any other name (os.system, builtins.eval, ...) or opcode is refused before anything is built from it, so a
// downloaded file can never run code. Every length and offset is checked against the bytes; a damaged file
// gives InferenceError (damagedFile), a refused one InferenceError (refusedContent), never a read out of bounds.
// Sizes, counts, nesting and what the memo's shared values would expand to are bounded while the archive and
// the pickle are read (the limits below), so a hostile file is refused before it costs more than they allow.
class TorchCheckpoint {
public:
    // The published ReDimNet2 checkpoints are about 18 MB (B3, 4.1 M parameters) and hold some hundreds of
    // tensors; their pickle is some tens of kilobytes. Each limit leaves more than ten times that room.
    // What the archive's entries may inflate to, all together: ten times the largest published variant.
    static constexpr std::uint64_t maxArchiveBytes = 256ull << 20;
    // Entries in the archive: one storage a tensor, and a few more (data.pkl, version, byteorder).
    static constexpr std::size_t maxArchiveEntries = 65'536;
    // data.pkl alone.
    static constexpr std::uint64_t maxPickleBytes = 4ull << 20;
    // Values the pickle builds (and its stack, marks and memo hold): a tensor takes about a dozen. At roughly
    // 250 bytes a value this keeps a hostile pickle's tree under 64 MB.
    static constexpr std::size_t maxValues = 1u << 18;
    // The values a walk of the result meets, a value shared through the memo counted each time it is met:
    // without it, lists sharing their items 30 levels deep would be read as a billion leaves by any walk.
    static constexpr std::uint64_t maxExpandedValues = 1u << 18;
    // Far more than a state dict nests (four levels); deeper is a trap for the code that walks the result.
    static constexpr std::size_t maxNesting = 64;
    // Dimensions of one tensor; the model's deepest has four.
    static constexpr std::size_t maxTensorDimensions = 16;

    struct Value;
    // Values are owned by the checkpoint (and freed one by one, never by walking a tree), so a value may be
    // shared, and the pointers stay valid as long as the checkpoint does.
    using Item = const Value*;

    // A tensor: a view of one storage, in elements of the storage's type.
    struct TensorView {
        std::string storage; // the key of "data/<key>"
        std::string dtype;   // "float32", "float16", "bfloat16", "float64", "int64", "int32", "int16", "int8",
                             // "uint8", "bool"
        std::int64_t offset = 0;
        std::vector<std::int64_t> size, stride;
    };

    struct Value {
        enum class Kind { none, boolean, integer, real, text, list, tuple, dict, tensor, callable, storage };
        Kind kind = Kind::none;
        bool boolean = false;
        std::int64_t integer = 0;
        double real = 0;
        std::string text;                          // text; a callable's or storage type's name
        std::vector<Item> items;                   // list, tuple
        std::vector<std::pair<Item, Item>> pairs;  // dict, in insertion order
        TensorView tensor;                         // tensor; a storage's key and dtype
        // Levels below and including this value, and the values a walk of it meets; kept while reading.
        std::size_t nesting = 1;
        std::uint64_t expanded = 1;
        // Set once this value is inside another: from then on it is never changed, which keeps the two
        // counts above exact for every value holding it, and rules out a value holding itself.
        bool placed = false;

        // The dict entry under a text key; null when absent or when this is no dict.
        Item at(const std::string& key) const;
    };

    // Throws InferenceError: missingFile, damagedFile (no zip, no data.pkl, a bad pickle, a storage shorter
    // than its tensors), refusedContent (a global or opcode a checkpoint has no need of).
    static TorchCheckpoint open(const std::filesystem::path& path);
    // The archive's entries (name → bytes), as a zip reader gives them; `name` is the file, for messages.
    TorchCheckpoint(std::map<std::string, std::string> entries, std::string name);

    const Item& root() const { return root_; }
    // A tensor's values as float32 (integers converted as numpy's astype does), laid out contiguously.
    Tensor values(const TensorView& view) const;

private:
    std::string name_;
    std::map<std::string, std::string> storages_;
    std::vector<std::unique_ptr<Value>> values_;
    Item root_ = nullptr;
};

} // namespace corvanel
