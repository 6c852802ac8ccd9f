/*
 * Turns a model folder into an audio encoder, a text decoder and a tokenizer, checking tensors
 * against expected types and shapes on the way. open parses config.json and opens the weights; the
 * constructor then settles the name prefix and the quantization format, on which later reads rest.
 * readEncoder and readDecoder take most sizes from the tensors, consult the config for what shapes
 * cannot tell, and fetch weights through a short-lived Reader. load runs these steps in order,
 * checks that the two networks fit each other, and adds the tokenizer and the thread pool.
 */
#include "CorvanelKit/Speech/QwenRepositoryReader.h"

#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelKit/Inference/InferenceBackend.h"
#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Inference/ModelJson.h"
#include "CorvanelKit/Speech/QwenMelFrontEnd.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {

using Code = InferenceError::Code;
using Shape = Tensor::Shape;

// [[noreturn]] lets callers go on after a failed test without an else: past the call, the tested
// condition is known to hold.
[[noreturn]] void fail(Code code, const std::string& message) { throw InferenceError(code, message); }


// The architecture's attention heads are 64 wide; the head count comes from the config only when the config
// describes the encoder the tensors hold (one published layout's config gives another model's numbers).
constexpr std::int64_t audioHeadWidth = 64;

bool isFloat(SafetensorsFile::DType dtype) {
    using D = SafetensorsFile::DType;
    return dtype == D::f32 || dtype == D::f16 || dtype == D::bf16;
}

// The first value of `key` anywhere in the config, depth first, with the object that holds it.
const nlohmann::json* findKey(const nlohmann::json& json, const std::string& key, const nlohmann::json** holder) {
    // A key in the object itself wins over one nested in an earlier member: {"a": {"k": 1}, "k":
    // 2} gives 2. Arrays are not searched, and holder is written only on a match.
    if (json.is_object()) {
        if (auto found = json.find(key); found != json.end()) {
            if (holder)
                *holder = &json;
            return &*found;
        }
        for (const auto& [name, value] : json.items())
            if (const nlohmann::json* found = findKey(value, key, holder))
                return found;
    }
    return nullptr;
}

// An absent key gives nullopt, so the caller picks a default or an error; a key that is present
// with another type, null included, is an error at once.
std::optional<double> findNumber(const nlohmann::json& config, const std::string& key) {
    const nlohmann::json* value = findKey(config, key, nullptr);
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        fail(Code::damagedFile, "config.json: \"" + key + "\" is not a number");
    return value->get<double>();
}

// What both network readers need to fetch checked tensors. It refers to the repository without
// owning it, so it must not outlive the QwenRepositoryReader it was made from.
struct Reader {
    const SafetensorsRepository& repository;
    QwenTensorNames names;
    std::optional<QuantizedMatrix::Format> format;

    const SafetensorsFile::TensorInfo& info(const std::string& name) const { return repository.info(name); }

    static void expectShape(const std::string& name, const Shape& got, const Shape& expected) {
        // The rank must match exactly, while a negative expected size accepts any value: {-1,
        // 1024} accepts [5000, 1024] but not [5000, 512]. A rank mismatch skips the loop, which
        // could otherwise index past the shorter shape.
        bool same = got.size() == expected.size();
        for (std::size_t i = 0; same && i < got.size(); ++i)
            same = expected[i] < 0 || got[i] == expected[i];
        if (!same)
            fail(Code::wrongTensor, "tensor \"" + name + "\": got " + Tensor::describe(got) + ", expected " +
                                        Tensor::describe(expected));
    }

    // A float matrix left where the file keeps it.
    StoredMatrix stored(const std::string& name, const Shape& expected) const {
        expectFloating(name, expected);
        return repository.stored(name);
    }

    Tensor floating(const std::string& name, const Shape& expected) const {
        expectFloating(name, expected);
        return repository.tensor(name);
    }

    // Runs before stored and floating fetch the values, so both hand out tensors whose type and
    // shape are already known to fit.
    void expectFloating(const std::string& name, const Shape& expected) const {
        const auto& found = info(name);
        if (!isFloat(found.dtype))
            fail(Code::wrongTensor, "tensor \"" + name + "\": got " + SafetensorsFile::dtypeName(found.dtype) +
                                        ", expected a floating-point type");
        expectShape(name, found.shape, expected);
    }

    // `<base>.weight` [rows, cols], quantized when the repository stores its scales; a negative size is
    // read from the tensor.
    QwenProjection projection(const std::string& base, std::int64_t rows, std::int64_t cols) const {
        if (!repository.contains(base + ".scales")) {
            // Packed codes without their scales: the scales are what is missing, not a float weight.
            if (repository.contains(base + ".weight") &&
                info(base + ".weight").dtype == SafetensorsFile::DType::u32)
                fail(Code::missingTensor,
                     "tensor \"" + base + ".scales\" is missing for the packed \"" + base + ".weight\"");
            return QwenProjection(floating(base + ".weight", {rows, cols}));
        }
        if (!format)
            fail(Code::damagedFile, "config.json gives no quantization for the quantized tensor \"" + base + ".weight\"");
        QuantizedMatrix matrix = repository.quantized(base, *format);
        // Compares the sizes the matrix reports, not the stored tensor's own shape, whose columns
        // count packed words.
        expectShape(base + ".weight", {matrix.rows(), matrix.cols()}, {rows, cols});
        return QwenProjection(std::move(matrix));
    }

    // One more than the highest layer number under the stem, or 0 if no name matches. Layers 0, 1
    // and 3 give 4, and the gap surfaces as a missing tensor once layer 2 is read.
    std::int64_t layerCount(const std::string& stem) const {
        std::int64_t count = 0;
        const std::string start = names.prefix + stem;
        for (const std::string& name : repository.names()) {
            if (name.rfind(start, 0) != 0)
                continue;
            // The number runs up to the next dot: where "12.fc1.weight" follows the stem, stoll
            // gets "12" and the count becomes at least 13. stoll throws both for text without a
            // number and for a number too large, and the catch below covers both.
            const std::size_t digits = name.find('.', start.size());
            try {
                count = std::max(count, std::int64_t(std::stoll(name.substr(start.size(), digits - start.size()))) + 1);
            } catch (const std::exception&) {
                fail(Code::damagedFile, "tensor \"" + name + "\" has no layer number");
            }
        }
        return count;
    }
};

// mlx stores convolution weights [out, kH, kW, in]; the kernels take [out, in, kH, kW].
Tensor channelsFirst(const Tensor& w) {
    const std::int64_t o = w.dim(0), kh = w.dim(1), kw = w.dim(2), in = w.dim(3);
    Tensor out({o, in, kh, kw});
    // Row-major offsets on both sides. For w of [2, 3, 3, 4], the value at a=1, y=0, x=2, c=1 is
    // read from ((1*3+0)*3+2)*4+1 = 45 and written to ((1*4+1)*3+0)*3+2 = 47.
    for (std::int64_t a = 0; a < o; ++a)
        for (std::int64_t y = 0; y < kh; ++y)
            for (std::int64_t x = 0; x < kw; ++x)
                for (std::int64_t c = 0; c < in; ++c)
                    out[std::size_t(((a * in + c) * kh + y) * kw + x)] = w[std::size_t(((a * kh + y) * kw + x) * in + c)];
    return out;
}

QwenAudioEncoder readEncoder(const Reader& r, const nlohmann::json& config) {
    const QwenTensorNames& n = r.names;
    const std::string conv1 = n.audio("conv2d1.weight");
    const Shape& first = r.info(conv1).shape;
    if (first.size() != 4)
        fail(Code::wrongTensor, "tensor \"" + conv1 + "\": got " + Tensor::describe(first) + ", expected [C, 1, 3, 3]");
    // The first convolution settles the order for all three, since its single input channel sits
    // where the other layout has a 3: [C, 3, 3, 1] against [C, 1, 3, 3]. A shape that is neither
    // counts as channels first and then fails the shape check in conv.
    const bool channelsLast = first[1] == 3 && first[2] == 3 && first[3] == 1;
    const std::int64_t channels = first[0];
    auto conv = [&](const std::string& role, std::int64_t in) {
        Tensor w = r.floating(n.audio(role), channelsLast ? Shape{channels, 3, 3, in} : Shape{channels, in, 3, 3});
        return channelsLast ? channelsFirst(w) : w;
    };

    QwenAudioEncoder::Dimensions d;
    d.convChannels = channels;
    if (auto bins = findNumber(config, "num_mel_bins"); bins && *bins != QwenMelFrontEnd::melBins)
        fail(Code::damagedFile, "config.json: the model takes " + std::to_string(std::int64_t(*bins)) +
                                    " mel bins, the front end makes " + std::to_string(QwenMelFrontEnd::melBins));
    d.melBins = QwenMelFrontEnd::melBins;
    // The mel axis shrinks in the convolutions as the time axis does, so the same function gives
    // the bands left; conv_out must then have channels * bands columns.
    const std::int64_t bands = QwenAudioEncoder::chunkTokens(d.melBins);
    const auto& convOut = r.info(n.audio("conv_out.weight"));
    if (convOut.shape.size() != 2)
        fail(Code::wrongTensor, "tensor \"" + n.audio("conv_out.weight") + "\": got " +
                                    Tensor::describe(convOut.shape) + ", expected [width, " +
                                    std::to_string(channels * bands) + "]");
    d.width = convOut.shape[0];
    // Layer 0 speaks for the rest: the other layers are held to its feed-forward width when they
    // are read below.
    d.ffnWidth = r.info(n.audioLayer(0, "fc1.weight")).shape.at(0);
    d.layers = r.layerCount(QwenTensorNames::audioLayers);
    d.outputWidth = r.info(n.audio("proj2.weight")).shape.at(0);

    // The fallback, for example 1024 / 64 = 16 heads. It stays unless the object with
    // encoder_attention_heads also has a d_model equal to the tensors' width.
    d.heads = d.width / audioHeadWidth;
    const nlohmann::json* audioConfig = nullptr;
    if (const nlohmann::json* heads = findKey(config, "encoder_attention_heads", &audioConfig)) {
        const auto width = audioConfig->find("d_model");
        if (heads->is_number_integer() && width != audioConfig->end() && width->is_number_integer() &&
            width->get<std::int64_t>() == d.width && heads->get<std::int64_t>() > 0)
            d.heads = heads->get<std::int64_t>();
        // The window sizes come from the object that holds the head count, whether or not its
        // width matched. With n_window 50 and n_window_infer 800, a chunk is 100 frames and a
        // window 800 / 100 = 8 chunks; where a key is absent, the value in Dimensions stays.
        if (auto window = audioConfig->find("n_window"); window != audioConfig->end() && window->is_number_integer())
            d.chunkFrames = 2 * window->get<std::int64_t>();
        // Must follow the n_window step, as it divides by the chunkFrames set there. The max
        // prevents a division by zero, and the check below then rejects the zero.
        if (auto infer = audioConfig->find("n_window_infer"); infer != audioConfig->end() && infer->is_number_integer())
            d.windowChunks = infer->get<std::int64_t>() / std::max<std::int64_t>(d.chunkFrames, 1);
    }
    // Heads must split the width evenly into parts of even size: width 1024 with 16 heads gives
    // 64, while 1000 with 16 leaves a remainder and fails. heads is tested first because the
    // remainders divide by it.
    if (d.heads <= 0 || d.width % d.heads != 0 || (d.width / d.heads) % 2 != 0 || d.chunkFrames <= 0 ||
        d.windowChunks <= 0 || d.layers == 0)
        fail(Code::damagedFile, "the audio encoder's sizes do not fit together: width " + std::to_string(d.width) +
                                    ", " + std::to_string(d.heads) + " heads, " + std::to_string(d.layers) +
                                    " layers, chunks of " + std::to_string(d.chunkFrames) + " frames");

    const std::int64_t w = d.width, f = d.ffnWidth;
    QwenAudioEncoder::Weights weights;
    weights.conv1Weight = conv("conv2d1.weight", 1);
    weights.conv1Bias = r.floating(n.audio("conv2d1.bias"), {channels});
    weights.conv2Weight = conv("conv2d2.weight", channels);
    weights.conv2Bias = r.floating(n.audio("conv2d2.bias"), {channels});
    weights.conv3Weight = conv("conv2d3.weight", channels);
    weights.conv3Bias = r.floating(n.audio("conv2d3.bias"), {channels});
    weights.convOutWeight = r.stored(n.audio("conv_out.weight"), {w, channels * bands});
    for (std::int64_t l = 0; l < d.layers; ++l) {
        // t reads norms and biases as tensors, m leaves the large matrices in the file through
        // stored; both check against the sizes gathered above.
        auto t = [&](const std::string& role, const Shape& shape) { return r.floating(n.audioLayer(l, role), shape); };
        auto m = [&](const std::string& role, const Shape& shape) { return r.stored(n.audioLayer(l, role), shape); };
        weights.layers.push_back({
            .attentionNormWeight = t("self_attn_layer_norm.weight", {w}),
            .attentionNormBias = t("self_attn_layer_norm.bias", {w}),
            .queryWeight = m("self_attn.q_proj.weight", {w, w}),
            .queryBias = t("self_attn.q_proj.bias", {w}),
            .keyWeight = m("self_attn.k_proj.weight", {w, w}),
            .keyBias = t("self_attn.k_proj.bias", {w}),
            .valueWeight = m("self_attn.v_proj.weight", {w, w}),
            .valueBias = t("self_attn.v_proj.bias", {w}),
            .outWeight = m("self_attn.out_proj.weight", {w, w}),
            .outBias = t("self_attn.out_proj.bias", {w}),
            .ffnNormWeight = t("final_layer_norm.weight", {w}),
            .ffnNormBias = t("final_layer_norm.bias", {w}),
            .fc1Weight = m("fc1.weight", {f, w}),
            .fc1Bias = t("fc1.bias", {f}),
            .fc2Weight = m("fc2.weight", {w, f}),
            .fc2Bias = t("fc2.bias", {w}),
        });
    }
    weights.finalNormWeight = r.floating(n.audio("ln_post.weight"), {w});
    weights.finalNormBias = r.floating(n.audio("ln_post.bias"), {w});
    weights.projector1Weight = r.stored(n.audio("proj1.weight"), {w, w});
    weights.projector1Bias = r.floating(n.audio("proj1.bias"), {w});
    weights.projector2Weight = r.stored(n.audio("proj2.weight"), {d.outputWidth, w});
    weights.projector2Bias = r.floating(n.audio("proj2.bias"), {d.outputWidth});
    return QwenAudioEncoder(d, std::move(weights));
}

// Goes from sizes to checks to layers, as readEncoder does. The embedding is read first, with both
// sizes open, because its rows and columns give the vocabulary and the width that later tensors
// must match.
QwenTextDecoder readDecoder(const Reader& r, const nlohmann::json& config, bool ownHead) {
    const QwenTensorNames& n = r.names;
    QwenTextDecoder::Dimensions d;
    QwenProjection embedding = r.projection(n.text("embed_tokens"), -1, -1);
    d.vocabulary = embedding.rows();
    d.width = embedding.cols();
    d.headWidth = r.info(n.textLayer(0, "self_attn.q_norm.weight")).shape.at(0);
    d.layers = r.layerCount(QwenTensorNames::textLayers);
    // The rows can be taken from the stored weight even when it is quantized, since packing
    // changes the columns and not the rows.
    auto rowsOf = [&](const std::string& base) {
        const auto& weight = r.info(base + ".weight");
        return weight.shape.at(0);
    };
    // Must come before the head counts, which divide by headWidth.
    if (d.headWidth <= 0 || d.headWidth % 2 != 0)
        fail(Code::wrongTensor, "tensor \"" + n.textLayer(0, "self_attn.q_norm.weight") + "\" gives heads of " +
                                    std::to_string(d.headWidth) + ", expected an even width");
    // With heads 128 wide, 2048 query rows give 16 heads. The division rounds down, but 2050 rows
    // do not slip through: q below becomes 16 * 128 = 2048, and reading q_proj against it fails.
    d.heads = rowsOf(n.textLayer(0, "self_attn.q_proj")) / d.headWidth;
    d.keyValueHeads = rowsOf(n.textLayer(0, "self_attn.k_proj")) / d.headWidth;
    d.ffnWidth = rowsOf(n.textLayer(0, "mlp.gate_proj"));
    // The base of the rotary positions cannot be read off a shape, so its absence is an error,
    // while rms_norm_eps falls back to 1e-6.
    const auto theta = findNumber(config, "rope_theta");
    if (!theta || *theta <= 0)
        fail(Code::damagedFile, "config.json gives no usable \"rope_theta\" for the text decoder");
    d.ropeTheta = *theta;
    d.rmsNormEps = float(findNumber(config, "rms_norm_eps").value_or(1e-6));
    // Query heads share key/value heads in equal groups: 16 over 8 gives groups of 2, and 16 over
    // 6 fails. keyValueHeads is tested for zero before the remainder divides by it.
    if (d.layers == 0 || d.heads == 0 || d.keyValueHeads == 0 || d.heads % d.keyValueHeads != 0)
        fail(Code::damagedFile, "the text decoder's sizes do not fit together: " + std::to_string(d.heads) +
                                    " query heads over " + std::to_string(d.keyValueHeads) + " key/value heads, " +
                                    std::to_string(d.layers) + " layers");

    const std::int64_t w = d.width, q = d.heads * d.headWidth, kv = d.keyValueHeads * d.headWidth, f = d.ffnWidth;
    std::vector<QwenTextDecoder::Layer> layers;
    for (std::int64_t l = 0; l < d.layers; ++l) {
        auto p = [&](const std::string& role, std::int64_t rows, std::int64_t cols) {
            return r.projection(n.textLayer(l, role), rows, cols);
        };
        auto t = [&](const std::string& role, std::int64_t size) { return r.floating(n.textLayer(l, role), {size}); };
        layers.push_back({
            .inputNorm = t("input_layernorm.weight", w),
            .postAttentionNorm = t("post_attention_layernorm.weight", w),
            .queryNorm = t("self_attn.q_norm.weight", d.headWidth),
            .keyNorm = t("self_attn.k_norm.weight", d.headWidth),
            .query = p("self_attn.q_proj", q, w),
            .key = p("self_attn.k_proj", kv, w),
            .value = p("self_attn.v_proj", kv, w),
            .out = p("self_attn.o_proj", w, q),
            .gate = p("mlp.gate_proj", f, w),
            .up = p("mlp.up_proj", f, w),
            .down = p("mlp.down_proj", w, f),
        });
    }
    std::optional<QwenProjection> head;
    // With ownHead the read is unconditional, so a repository without a head fails inside
    // projection, and -1 leaves the number of rows open. Otherwise a missing head leaves `head`
    // empty.
    if (ownHead || r.repository.contains(n.outputHead() + ".weight"))
        head = r.projection(n.outputHead(), ownHead ? -1 : d.vocabulary, w);
    Tensor finalNorm = r.floating(n.text("norm.weight"), {w});
    return QwenTextDecoder(d, {.embedding = std::move(embedding),
                               .outputHead = std::move(head),
                               .layers = std::move(layers),
                               .finalNorm = std::move(finalNorm)});
}

} // namespace

QwenRepositoryReader::QwenRepositoryReader(nlohmann::json config, SafetensorsRepository repository)
    : config_(std::move(config)), repository_(std::move(repository)) {
    // The unprefixed name is tried first. The prefix must be settled here, as the readers and
    // layerCount build tensor names from it.
    if (!repository_.contains("audio_tower.conv2d1.weight") && repository_.contains("thinker.audio_tower.conv2d1.weight"))
        names_.prefix = "thinker.";
    const auto names = repository_.names();
    // One tensor of scales is enough to need the format. A repository of float weights leaves
    // format_ empty, and its config need not describe a quantization.
    if (std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.ends_with(".scales"); }))
        format_ = QuantizedMatrix::Format::fromConfig(config_);
}

QwenRepositoryReader QwenRepositoryReader::open(const std::filesystem::path& folder) {
    const auto configPath = folder / "config.json";
    nlohmann::json config;
    try {
        config = ModelJson::parseFile(configPath);
    } catch (const FileError& error) {
        fail(error.code() == FileError::Code::noSuchFile ? Code::missingFile : Code::unreadableFile,
             configPath.string() + ": " + error.what());
    }
    // Tested before is_object so that broken JSON and valid JSON of another kind, such as an
    // array, get different messages.
    if (config.is_discarded())
        fail(Code::damagedFile, configPath.string() + ": not JSON, or past the bounds of a model's JSON");
    if (!config.is_object())
        fail(Code::damagedFile, configPath.string() + ": not a JSON object");
    return QwenRepositoryReader(std::move(config), SafetensorsRepository::open(folder));
}

QwenRepositoryReader::Model QwenRepositoryReader::load(const std::filesystem::path& folder, bool ownHead,
                                                       std::shared_ptr<ThreadPool> pool,
                                                       const NetworkCheck& checkNetworks) {
    QwenRepositoryReader reader = open(folder);
    auto encoder = std::make_shared<const QwenAudioEncoder>(reader.audioEncoder());
    auto decoder = std::make_shared<const QwenTextDecoder>(reader.textDecoder(ownHead));
    reader.checkFits(*encoder, *decoder);
    // Runs after checkFits, so the callback can count on the two networks having matching widths.
    if (checkNetworks)
        checkNetworks(reader, *decoder);
    // The tokenizer's files come after the networks, so when both are bad the error in the weights
    // is the one reported.
    SpeechTokenizer tokenizer = SpeechTokenizer::load(folder);
    // Left to the end, so a load that fails earlier does not ask for the shared backend here.
    if (!pool)
        pool = InferenceBackend::shared().pool();
    return Model{.reader = std::move(reader),
                 .encoder = std::move(encoder),
                 .decoder = std::move(decoder),
                 .tokenizer = std::move(tokenizer),
                 .pool = std::move(pool)};
}

std::int32_t QwenRepositoryReader::Model::addedToken(const std::string& content) const {
    return addedToken(content, tokenizer.addedTokenId(content));
}

std::int32_t QwenRepositoryReader::Model::addedToken(const std::string& content, std::optional<std::int32_t> id) const {
    const std::int64_t vocabulary = decoder->dimensions().vocabulary;
    if (!id)
        fail(Code::damagedFile, "tokenizer_config.json declares no \"" + content + "\" token");
    // The id has to index the embedding table: with 1000 embeddings, 999 passes and 1000 fails.
    // The bound is the decoder's row count, since the tokenizer may declare ids that the table
    // does not hold.
    if (*id < 0 || *id >= vocabulary)
        fail(Code::damagedFile, "the token \"" + content + "\" (" + std::to_string(*id) +
                                    ") lies outside the model's " + std::to_string(vocabulary) + " embeddings");
    return *id;
}

std::optional<double> QwenRepositoryReader::number(const std::string& key) const { return findNumber(config_, key); }

QwenAudioEncoder QwenRepositoryReader::audioEncoder() const {
    return readEncoder(Reader{.repository = repository_, .names = names_, .format = format_}, config_);
}

QwenTextDecoder QwenRepositoryReader::textDecoder(bool ownHead) const {
    return readDecoder(Reader{.repository = repository_, .names = names_, .format = format_}, config_, ownHead);
}

// The encoder and decoder are read separately, each checked within itself, so their widths are
// first compared here: 2048 encoder outputs against a text width of 1024 fail.
void QwenRepositoryReader::checkFits(const QwenAudioEncoder& encoder, const QwenTextDecoder& decoder) const {
    if (encoder.dimensions().outputWidth != decoder.dimensions().width)
        fail(Code::wrongTensor, "tensor \"" + names_.audio("proj2.weight") + "\": got " +
                                    std::to_string(encoder.dimensions().outputWidth) +
                                    " outputs, expected the text width " + std::to_string(decoder.dimensions().width));
}

} // namespace corvanel
