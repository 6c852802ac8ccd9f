/*
 * Reads a PyTorch checkpoint archive into a tree of plain values without running anything the
 * pickle names. The archive's entries are split into the pickle and the raw storages, and a small
 * stack machine then interprets the pickle, accepting a short list of opcodes and constructors.
 * Tensors in the tree are only views, a storage key with offset, sizes and strides, checked
 * against their storage while the pickle is read. Their numbers are converted to float32 later,
 * one view at a time, by TorchCheckpoint::values. Storages must therefore be in place before the
 * pickle runs, and the limits on size, nesting and sharing are enforced as the tree grows.
 */
#include "CorvanelKit/Inference/TorchCheckpoint.h"

#include "CorvanelKit/Inference/BFloat16.h"
#include "CorvanelKit/Inference/Float16.h"
#include "CorvanelKit/Inference/InferenceError.h"
#include "Platform/Archive/ZipArchive.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <system_error>

namespace corvanel {
namespace {

using Value = TorchCheckpoint::Value;
using Item = TorchCheckpoint::Item;
using Kind = Value::Kind;
using TensorView = TorchCheckpoint::TensorView;

using Checkpoint = TorchCheckpoint;

struct StorageType {
    const char* global;
    const char* dtype;
    std::size_t size;
};
// One table serves both directions: global() and persistent() look types up by class name,
// dtypeSize by dtype. A new row also needs its own branch in TorchCheckpoint::values, where a
// dtype without one is read as unsigned bytes.
constexpr StorageType storageTypes[] = {
    {"FloatStorage", "float32", 4}, {"HalfStorage", "float16", 2},  {"BFloat16Storage", "bfloat16", 2},
    {"DoubleStorage", "float64", 8}, {"LongStorage", "int64", 8},   {"IntStorage", "int32", 4},
    {"ShortStorage", "int16", 2},   {"CharStorage", "int8", 1},    {"ByteStorage", "uint8", 1},
    {"BoolStorage", "bool", 1},
};

std::size_t dtypeSize(const std::string& dtype) {
    for (const StorageType& t : storageTypes)
        if (dtype == t.dtype)
            return t.size;
    // checkInsideStorage divides by this size, so a dtype must come from the table; persistent()
    // sees to that for every tensor built here.
    return 0;
}

// Reads a pickle of protocol 2 to 5 as torch.save writes it, building values instead of calling anything.
// Every value it makes goes into `values`, which owns them all.
class Unpickler {
public:
    // The bytes, the file name and the storages are borrowed, not copied, so the caller must keep
    // them alive until run() returns.
    Unpickler(std::string_view bytes, const std::string& file, const std::map<std::string, std::string>& storages,
              std::vector<std::unique_ptr<Value>>& values)
        : bytes_(bytes), file_(file), storages_(storages), values_(values) {}

    Item run() {
        if (bytes_.size() > Checkpoint::maxPickleBytes)
            refuse("is " + std::to_string(bytes_.size()) + " bytes long, more than a checkpoint's " +
                   std::to_string(Checkpoint::maxPickleBytes));
        // The loop ends by STOP or by a throw: each round takes at least one byte, and byte()
        // throws when none is left.
        while (true) {
            const std::uint8_t op = byte();
            switch (op) {
            case 0x80: byte(); break;                                  // PROTO
            case 0x95: take(8); break;                                 // FRAME: a length hint only
            case '.': return stop();                                   // STOP
            case '(': mark(); break;                                   // MARK
            case 'N': push(make(Kind::none)); break;                   // NONE
            case 0x88: push(boolean(true)); break;                     // NEWTRUE
            case 0x89: push(boolean(false)); break;                    // NEWFALSE
            // The cast to 32 signed bits comes before the widening to 64, so ff ff ff ff reads as
            // -1. BININT1 and BININT2 stay unsigned, and ff is 255 there.
            case 'J': push(integer(std::int32_t(little(4)))); break;   // BININT
            case 'K': push(integer(little(1))); break;                 // BININT1
            case 'M': push(integer(little(2))); break;                 // BININT2
            case 0x8a: push(long1()); break;                           // LONG1
            case 'G': push(real()); break;                             // BINFLOAT
            case 'X': push(text(little(4))); break;                    // BINUNICODE
            case 0x8c: push(text(little(1))); break;                   // SHORT_BINUNICODE
            case 0x8d: push(text(little(8))); break;                   // BINUNICODE8
            case '}': push(make(Kind::dict)); break;                   // EMPTY_DICT
            case ']': push(make(Kind::list)); break;                   // EMPTY_LIST
            case ')': push(make(Kind::tuple)); break;                  // EMPTY_TUPLE
            case 't': push(tuple(popMark())); break;                   // TUPLE
            case 0x85: push(tuple(popN(1))); break;                    // TUPLE1
            case 0x86: push(tuple(popN(2))); break;                    // TUPLE2
            case 0x87: push(tuple(popN(3))); break;                    // TUPLE3
            case 'l': { Value* l = make(Kind::list); append(l, popMark()); push(l); break; } // LIST
            case 'd': push(dict(popMark())); break;                    // DICT
            case 'a': { Value* v = pop(); append(top(), {v}); break; } // APPEND
            // The items must be taken in a statement of their own: only once popMark has closed
            // the mark does top() reach the list that lies beneath it.
            case 'e': { auto vs = popMark(); append(top(), vs); break; } // APPENDS
            // The value was pushed after its key, so it comes off first; the dict itself stays on
            // the stack.
            case 's': { Value* v = pop(); Value* k = pop(); setItems(top(), {k, v}); break; } // SETITEM
            case 'u': { auto kv = popMark(); setItems(top(), kv); break; } // SETITEMS
            case 'q': memoize(little(1)); break;                       // BINPUT
            case 'r': memoize(little(4)); break;                       // LONG_BINPUT
            case 0x94: memoize(memo_.size()); break;                   // MEMOIZE
            case 'h': push(get(little(1))); break;                     // BINGET
            case 'j': push(get(little(4))); break;                     // LONG_BINGET
            // The module is read in its own statement because C++ leaves the order of evaluating a
            // call's arguments open, and the two lines must be read in turn.
            case 'c': { const std::string module = line();            // GLOBAL
                        push(global(module, line())); break; }
            case 0x93: { Value* name = pop(); Value* module = pop();   // STACK_GLOBAL
                         if (module->kind != Kind::text || name->kind != Kind::text)
                             fail("names a global by something other than text");
                         push(global(module->text, name->text)); break; }
            case 'Q': push(persistent(pop())); break;                  // BINPERSID
            case 'R': { Value* args = pop(); Value* callable = pop(); push(reduce(callable, args)); break; } // REDUCE
            // Only the state is popped; the object stays on the stack as the opcode's result.
            case 'b': { Value* state = pop(); build(top(), state); break; } // BUILD
            default:
                refuse("holds the pickle opcode 0x" + hex(op) + ", which a checkpoint has no need of");
            }
        }
    }

private:
    // For a pickle that contradicts itself or breaks off. What is well formed but not allowed, or
    // beyond a size limit, goes to refuse() instead, so that callers can tell the two by their
    // error code.
    [[noreturn]] void fail(const std::string& what) const {
        throw InferenceError(InferenceError::Code::damagedFile, file_ + ": the pickle " + what);
    }
    [[noreturn]] void refuse(const std::string& what) const {
        throw InferenceError(InferenceError::Code::refusedContent, file_ + ": the pickle " + what + "; refused");
    }
    static std::string hex(unsigned value) {
        const char* digits = "0123456789abcdef";
        return std::string{digits[(value >> 4) & 15], digits[value & 15]};
    }
    // The stack, the marks and the memo grow by an opcode's few bytes each; their sum is held to the same
    // bound as the values.
    void checkRoom() const {
        if (stack_.size() + marks_.size() + memo_.size() >= Checkpoint::maxValues)
            refuse("holds more than " + std::to_string(Checkpoint::maxValues) + " values at once");
    }

    Value* make(Kind kind) {
        // Checked before the allocation, so a pickle of nothing but tiny opcodes stops at the
        // bound.
        if (values_.size() >= Checkpoint::maxValues)
            refuse("builds more than " + std::to_string(Checkpoint::maxValues) + " values");
        // Each Value has an allocation of its own, so the plain pointers in the stack, the memo
        // and the containers stay good while the vector grows.
        values_.push_back(std::make_unique<Value>());
        values_.back()->kind = kind;
        return values_.back().get();
    }

    std::uint8_t byte() {
        if (at_ >= bytes_.size())
            fail("ends before its STOP");
        return std::uint8_t(bytes_[at_++]);
    }
    std::string_view take(std::uint64_t count) {
        // Written as a subtraction because at_ never passes the end, while at_ + count could wrap
        // for a length of eight bytes taken from the file.
        if (count > bytes_.size() - at_)
            fail("ends inside a value");
        const std::string_view result = bytes_.substr(at_, count);
        at_ += count;
        return result;
    }
    std::uint64_t little(int count) {
        const std::string_view b = take(std::uint64_t(count));
        std::uint64_t value = 0;
        // The last byte is the highest, so the bytes 2c 01 give 0x012c, which is 300. Eight bytes
        // are the most that fit.
        for (int i = count - 1; i >= 0; --i)
            value = (value << 8) | std::uint8_t(b[std::size_t(i)]);
        return value;
    }
    std::string line() {
        const std::size_t end = bytes_.find('\n', at_);
        // A name may have up to 256 characters; the newline that ends it is consumed but not
        // returned.
        if (end == std::string_view::npos || end - at_ > 256)
            fail("names a global without ending the name");
        const std::string result(bytes_.substr(at_, end - at_));
        at_ = end + 1;
        return result;
    }

    void push(Value* value) {
        checkRoom();
        stack_.push_back(value);
    }
    void mark() {
        checkRoom();
        // A mark is the height of the stack at that moment. pop() and top() do not reach below the
        // newest mark, so the height stays valid until popMark uses it.
        marks_.push_back(stack_.size());
    }
    void memoize(std::uint64_t index) {
        Value* value = top();
        // Storing over an index already in use does not grow the memo, so only a new one needs
        // room.
        if (!memo_.contains(index))
            checkRoom();
        memo_[index] = value;
    }
    Value* pop() {
        // Values below the newest mark belong to whatever was begun before it, so for this purpose
        // the stack is empty at the mark.
        if (stack_.size() <= (marks_.empty() ? 0 : marks_.back()))
            fail("takes a value from an empty stack");
        Value* value = stack_.back();
        stack_.pop_back();
        return value;
    }
    Value* top() const {
        if (stack_.size() <= (marks_.empty() ? 0 : marks_.back()))
            fail("works on a value of an empty stack");
        return stack_.back();
    }
    std::vector<Value*> popN(std::size_t count) {
        std::vector<Value*> items(count);
        // Filled from the back, so the items keep the order they were pushed in: a, then b, gives
        // (a, b).
        for (std::size_t i = count; i-- > 0;)
            items[i] = pop();
        return items;
    }
    std::vector<Value*> popMark() {
        if (marks_.empty())
            fail("closes a mark it never set");
        const std::size_t mark = marks_.back();
        marks_.pop_back();
        std::vector<Value*> items(stack_.begin() + std::ptrdiff_t(mark), stack_.end());
        stack_.resize(mark);
        return items;
    }
    Value* get(std::uint64_t index) const {
        const auto found = memo_.find(index);
        if (found == memo_.end())
            fail("recalls the value " + std::to_string(index) + ", which it never stored");
        return found->second;
    }

    // Puts `item` inside `container`, keeping the nesting and the expanded size within their bounds here,
    // before anything could walk them. A container already inside another is never changed, so its
    // holders' counts stay true and no value can come to hold itself.
    void place(Value* container, Value* item) {
        // This also rules out longer cycles. Once list A lies inside list B, putting B into A
        // would change A, which is already placed, and so fails.
        if (container->placed)
            fail("changes a value after placing it inside another");
        // A container that has not been placed yet would pass the check above, so holding itself
        // directly needs its own test.
        if (item == container)
            fail("puts a value inside itself");
        item->placed = true;
        container->nesting = std::max(container->nesting, item->nesting + 1);
        if (container->nesting > Checkpoint::maxNesting)
            fail("nests deeper than " + std::to_string(Checkpoint::maxNesting) + " levels");
        // Counted once for every use: a list that recalls the same item from the memo ten times
        // adds that item's expanded size ten times, though only one Value exists.
        container->expanded += item->expanded;
        if (container->expanded > Checkpoint::maxExpandedValues)
            refuse("shares its values so often that it would expand to more than " +
                   std::to_string(Checkpoint::maxExpandedValues));
    }

    Value* boolean(bool v) {
        Value* value = make(Kind::boolean);
        value->boolean = v;
        return value;
    }
    Value* integer(std::int64_t v) {
        Value* value = make(Kind::integer);
        value->integer = v;
        return value;
    }
    Value* long1() {
        const std::uint64_t count = little(1);
        if (count > 8)
            refuse("holds an integer of " + std::to_string(count) + " bytes");
        if (count == 0)
            return integer(0);
        std::uint64_t v = little(int(count));
        // A single byte ff gives 255 with its top bit set, and filling the bits from 8 upward
        // makes it -1. Eight bytes already fill the integer, and a shift by 64 would be undefined,
        // so they skip this.
        if (count < 8 && (v >> (8 * count - 1)) & 1)
            v |= ~std::uint64_t(0) << (8 * count); // sign-extend
        return integer(std::int64_t(v));
    }
    Value* real() {
        const std::string_view b = take(8);
        std::uint64_t bits = 0;
        // The reverse of little(): a double's highest byte comes first in the pickle.
        for (char c : b)
            bits = (bits << 8) | std::uint8_t(c); // big-endian
        Value* value = make(Kind::real);
        value->real = std::bit_cast<double>(bits);
        return value;
    }
    Value* text(std::uint64_t length) {
        const std::string_view bytes = take(length);
        Value* value = make(Kind::text);
        value->text = std::string(bytes);
        return value;
    }
    Value* tuple(const std::vector<Value*>& items) {
        Value* value = make(Kind::tuple);
        value->items.reserve(items.size());
        for (Value* item : items) {
            place(value, item);
            value->items.push_back(item);
        }
        return value;
    }
    Value* dict(const std::vector<Value*>& items) {
        Value* value = make(Kind::dict);
        setItems(value, items);
        return value;
    }
    void append(Value* list, const std::vector<Value*>& items) {
        // The list may also come from the memo rather than be fresh; place() then decides whether
        // it can still change.
        if (list->kind != Kind::list)
            fail("appends to something other than a list");
        for (Value* item : items) {
            place(list, item);
            list->items.push_back(item);
        }
    }
    void setItems(Value* dict, const std::vector<Value*>& items) {
        if (dict->kind != Kind::dict)
            fail("sets an item of something other than a dict");
        if (items.size() % 2 != 0)
            fail("sets a key without a value");
        // Text keys are found through an index, so that a dict of many keys costs no more than reading them.
        auto& index = keys_[dict];
        for (std::size_t i = 0; i < items.size(); i += 2) {
            place(dict, items[i]);
            place(dict, items[i + 1]);
            if (items[i]->kind == Kind::text) {
                // The index holds views into the key Values' own text, which stays put because
                // `values` owns those Values and their text is not changed after they are made.
                const auto [at, added] = index.emplace(items[i]->text, dict->pairs.size());
                if (!added) {
                    // A repeated key keeps its first position and takes the last value: a=1, b=2,
                    // a=3 leaves (a, 3), (b, 2). The replaced value still counts towards the
                    // dict's expanded size. Keys that are not text are simply added, even when
                    // equal.
                    dict->pairs[at->second].second = items[i + 1];
                    continue;
                }
            }
            dict->pairs.emplace_back(items[i], items[i + 1]);
        }
    }

    // Only names that build data: anything else is refused here, before a REDUCE could reach it.
    Value* global(const std::string& module, const std::string& name) {
        const std::string full = module + "." + name;
        bool known = full == "collections.OrderedDict" || full == "torch._utils._rebuild_tensor_v2";
        if (module == "torch")
            for (const StorageType& t : storageTypes)
                known = known || name == t.global;
        if (!known)
            refuse("names " + full + ", which a checkpoint has no need of");
        // Nothing is looked up or loaded: the callable is just its full name, which reduce() and
        // persistent() compare as text.
        Value* value = make(Kind::callable);
        value->text = full;
        return value;
    }

    // ("storage", <storage type>, key, location, size): the bytes of "data/<key>".
    Value* persistent(const Value* id) {
        // The location and the size must be present but are not read; the storage's real byte
        // count comes from the archive when a tensor is checked.
        if (id->kind != Kind::tuple || id->items.size() < 5 || id->items[0]->kind != Kind::text ||
            id->items[0]->text != "storage" || id->items[1]->kind != Kind::callable ||
            id->items[2]->kind != Kind::text)
            refuse("refers to an outside object that is not a tensor storage");
        Value* value = make(Kind::storage);
        value->tensor.storage = id->items[2]->text;
        for (const StorageType& t : storageTypes)
            if (id->items[1]->text == std::string("torch.") + t.global)
                value->tensor.dtype = t.dtype;
        // A callable that is no storage type, such as collections.OrderedDict, passes the test
        // above and is caught here by its empty dtype.
        if (value->tensor.dtype.empty())
            refuse("gives a storage the type " + id->items[1]->text);
        return value;
    }

    std::vector<std::int64_t> integers(const Value* tuple, const char* what) const {
        if (tuple->kind != Kind::tuple)
            fail(std::string("gives a tensor a ") + what + " that is not a tuple");
        if (tuple->items.size() > Checkpoint::maxTensorDimensions)
            refuse(std::string("gives a tensor a ") + what + " of " + std::to_string(tuple->items.size()) +
                   " dimensions");
        std::vector<std::int64_t> result;
        for (const Value* v : tuple->items) {
            // Negative strides are turned away along with negative sizes, which lets
            // checkInsideStorage treat both as unsigned numbers.
            if (v->kind != Kind::integer || v->integer < 0)
                fail(std::string("gives a tensor a ") + what + " that is not a list of sizes");
            result.push_back(v->integer);
        }
        return result;
    }

    // A tensor's elements must lie inside its storage, and there must be no more of them than the storage
    // holds: a stride of 0 would otherwise let a few bytes stand for a tensor of any size. All tensors
    // together may not describe more than the archive could hold.
    void checkInsideStorage(const TensorView& t) {
        const auto storage = storages_.find(t.storage);
        if (storage == storages_.end())
            fail("gives a tensor the storage \"" + t.storage + "\", which is missing");
        const std::uint64_t bytes = storage->second.size();
        const std::uint64_t element = dtypeSize(t.dtype);
        // Products are checked against the storage's element count before they are taken, so none overflows.
        const std::uint64_t elements = bytes / element;
        // `last` is the index of the furthest element touched so far and `count` the number of
        // elements. Six floats with offset 0, size [2, 3] and stride [3, 1] move last from 0 to 3
        // to 5 and count from 1 to 2 to 6, which just fits.
        std::uint64_t last = std::uint64_t(t.offset), count = 1;
        // An offset equal to the element count passes at this point, since an empty tensor may sit
        // at the very end of its storage.
        bool outside = last > elements;
        bool empty = false;
        for (const std::int64_t size : t.size)
            empty = empty || size == 0;
        // While nothing is outside, last stays at or below elements, so elements - last cannot
        // wrap; and with no size of 0, the division by size is sound.
        for (std::size_t d = 0; d < t.size.size() && !empty && !outside; ++d) {
            const auto size = std::uint64_t(t.size[d]), stride = std::uint64_t(t.stride[d]);
            outside = size > elements || count > elements / size ||
                      (stride && size - 1 > (elements - last) / stride);
            if (!outside) {
                last += (size - 1) * stride;
                count *= size;
            }
        }
        if (empty)
            count = 0;
        // Here last must be a real index. In the example of six floats, an offset of 1 ends at
        // last = 6, passes the loop and is refused by this test.
        if (outside || (count > 0 && (last >= elements || count > elements)))
            throw InferenceError(InferenceError::Code::damagedFile,
                                 file_ + ": the storage \"" + t.storage + "\" holds " + std::to_string(bytes) +
                                     " bytes, fewer than its tensor of " + Tensor::describe(t.size) + " needs");
        // Added for every tensor rebuilt, so tensors that share one storage count in full each
        // time.
        tensorBytes_ += count * element;
        if (tensorBytes_ > Checkpoint::maxArchiveBytes)
            refuse("describes tensors of more than " + std::to_string(Checkpoint::maxArchiveBytes) + " bytes");
    }

    Value* reduce(const Value* callable, const Value* args) {
        if (callable->kind != Kind::callable || args->kind != Kind::tuple)
            refuse("calls something other than a known constructor");
        if (callable->text == "collections.OrderedDict") {
            Value* value = make(Kind::dict);
            if (!args->items.empty()) {
                // Only a literal list of pairs is taken, and each pair goes through setItems, so
                // repeated keys and the limits behave as they do for a plain dict.
                if (args->items.size() != 1 || args->items[0]->kind != Kind::list)
                    fail("makes an OrderedDict of something other than a list of pairs");
                for (const Value* pair : args->items[0]->items) {
                    if (pair->kind != Kind::tuple || pair->items.size() != 2)
                        fail("makes an OrderedDict of something other than pairs");
                    // The pair's items are already inside it, and so never change again.
                    setItems(value, {const_cast<Value*>(pair->items[0]), const_cast<Value*>(pair->items[1])});
                }
            }
            return value;
        }
        if (callable->text == "torch._utils._rebuild_tensor_v2") {
            // (storage, storage offset, size, stride, requires grad, backward hooks[, metadata])
            const auto& a = args->items;
            // The arguments after the stride may be absent and are not looked at.
            if (a.size() < 4 || a[0]->kind != Kind::storage || a[1]->kind != Kind::integer || a[1]->integer < 0)
                fail("rebuilds a tensor from something other than a storage");
            Value* value = make(Kind::tensor);
            // Copies the storage key and dtype that persistent() recorded, so one storage can
            // serve several tensors with views of their own.
            value->tensor = a[0]->tensor;
            value->tensor.offset = a[1]->integer;
            value->tensor.size = integers(a[2], "size");
            value->tensor.stride = integers(a[3], "stride");
            if (value->tensor.size.size() != value->tensor.stride.size())
                fail("gives a tensor as many strides as sizes");
            // Comes after the lengths are compared, because the check reads a stride for every
            // size.
            checkInsideStorage(value->tensor);
            return value;
        }
        refuse("calls " + callable->text + " with arguments");
    }

    // A state dict's OrderedDict carries its "_metadata" as the state; nothing else is built this way.
    void build(const Value* object, const Value* state) const {
        // The state is checked for its kind and then dropped: the dict keeps the items it has, and
        // the metadata does not appear in the result.
        if (object->kind != Kind::dict || (state->kind != Kind::dict && state->kind != Kind::none))
            refuse("sets the state of something other than a dict");
    }

    Item stop() {
        // One value and no open mark is the only valid end; anything else means that the opcodes
        // did not balance.
        if (stack_.size() != 1 || !marks_.empty())
            fail("stops with " + std::to_string(stack_.size()) + " values on its stack");
        return stack_.back();
    }

    std::string_view bytes_;
    const std::string& file_;
    const std::map<std::string, std::string>& storages_;
    std::vector<std::unique_ptr<Value>>& values_;
    std::size_t at_ = 0;
    std::uint64_t tensorBytes_ = 0;
    std::vector<Value*> stack_;
    std::vector<std::size_t> marks_;
    std::map<std::uint64_t, Value*> memo_;
    // For each dict, the position in its pairs of every text key. Looking up by pointer is sound
    // because no Value is freed during the run, so an address is not reused.
    std::unordered_map<const Value*, std::unordered_map<std::string_view, std::size_t>> keys_;
};

} // namespace

// Gives null both for a missing key and for a value that is no dict, so nested lookups need a test
// at each step. It scans the pairs in order; setItems keeps one pair per text key, so the first
// match is the only one.
Item Value::at(const std::string& key) const {
    if (kind != Kind::dict)
        return nullptr;
    for (const auto& [k, v] : pairs)
        if (k->kind == Kind::text && k->text == key)
            return v;
    return nullptr;
}

TorchCheckpoint TorchCheckpoint::open(const std::filesystem::path& path) {
    std::error_code error;
    // With the error code passed in, a path that cannot be examined throws no filesystem error but
    // counts as missing.
    if (!std::filesystem::exists(path, error))
        throw InferenceError(InferenceError::Code::missingFile, path.string() + ": no such file");
    std::map<std::string, std::string> entries;
    try {
        // The entry and byte limits go to the archive reader itself. The contents are moved out,
        // and of two entries with the same name the later one stays.
        for (platform::ZipArchive::ReadEntry& entry :
             platform::ZipArchive::read(path, {maxArchiveEntries, maxArchiveBytes}))
            entries[entry.name] = std::move(entry.contents);
    } catch (const platform::ZipError& zipError) {
        throw InferenceError(InferenceError::Code::damagedFile,
                             path.filename().string() + ": not a readable PyTorch archive (" + zipError.what() + ")");
    }
    return TorchCheckpoint(std::move(entries), path.filename().string());
}

TorchCheckpoint::TorchCheckpoint(std::map<std::string, std::string> entries, std::string name)
    : name_(std::move(name)) {
    // Every entry lies in one folder named by the writer: "<folder>/data.pkl", "<folder>/data/<key>".
    std::string folder;
    for (const auto& [entry, bytes] : entries) {
        const std::size_t slash = entry.find('/');
        // The text from the first slash on must match whole, so "model/data.pkl" gives the folder
        // "model", while a data.pkl two folders deep is passed over.
        if (slash != std::string::npos && entry.substr(slash) == "/data.pkl")
            folder = entry.substr(0, slash);
    }
    const auto pickle = entries.find(folder + "/data.pkl");
    if (folder.empty() || pickle == entries.end())
        throw InferenceError(InferenceError::Code::damagedFile, name_ + ": holds no data.pkl; it is no PyTorch checkpoint");
    const std::string prefix = folder + "/data/";
    // "model/data/0" becomes the storage "0", and the bare folder entry is left out by the size
    // test. The pickle's name does not begin with this prefix, so its bytes are not moved away and
    // can still be read below.
    for (auto& [entry, bytes] : entries)
        if (entry.size() > prefix.size() && entry.compare(0, prefix.size(), prefix) == 0)
            storages_[entry.substr(prefix.size())] = std::move(bytes);
    // Must come last, since tensors are checked against storages_ as they are read. The Values own
    // copies of their text, so the entries may go once the constructor returns.
    root_ = Unpickler(pickle->second, name_, storages_, values_).run();
}

// Copies a view into a dense row-major tensor. Nothing is checked against the storage again here:
// the view must be one from this checkpoint's own tree, already bounded by checkInsideStorage.
Tensor TorchCheckpoint::values(const TensorView& view) const {
    Tensor result(view.size);
    const std::string& bytes = storages_.at(view.storage);
    const std::size_t element = dtypeSize(view.dtype);
    const std::size_t count = result.size();
    std::vector<std::int64_t> index(view.size.size(), 0);
    for (std::size_t i = 0; i < count; ++i) {
        // The element's position is the offset plus index times stride over the dimensions. Size
        // [2, 3] with stride [1, 2] reads elements 0, 2, 4, 1, 3, 5, which is a transposed matrix
        // laid out row by row.
        std::int64_t at = view.offset;
        for (std::size_t d = 0; d < index.size(); ++d)
            at += index[d] * view.stride[d];
        const char* p = bytes.data() + std::size_t(at) * element;
        float v = 0;
        // The type of the sample decides how many bytes are copied, and the copy makes the
        // alignment within the storage irrelevant.
        const auto load = [p](auto sample) {
            std::memcpy(&sample, p, sizeof sample);
            return sample;
        };
        // The final branch takes both uint8 and bool. Wide types lose precision: an int64 beyond
        // 2^24 may round to a neighbouring float.
        if (view.dtype == "float32") v = load(float{});
        else if (view.dtype == "float16") v = Float16::toFloat(load(std::uint16_t{}));
        else if (view.dtype == "bfloat16") v = BFloat16::toFloat(load(std::uint16_t{}));
        else if (view.dtype == "float64") v = float(load(double{}));
        else if (view.dtype == "int64") v = float(load(std::int64_t{}));
        else if (view.dtype == "int32") v = float(load(std::int32_t{}));
        else if (view.dtype == "int16") v = float(load(std::int16_t{}));
        else if (view.dtype == "int8") v = float(load(std::int8_t{}));
        else v = float(load(std::uint8_t{}));
        result[i] = v;
        // Counts up like an odometer: the last dimension moves fastest, and one that reaches its
        // size returns to 0 and carries into the one before. A scalar has no dimensions, so its
        // single element needs no step.
        for (std::size_t d = index.size(); d-- > 0;) {
            if (++index[d] < view.size[d])
                break;
            index[d] = 0;
        }
    }
    return result;
}

} // namespace corvanel
