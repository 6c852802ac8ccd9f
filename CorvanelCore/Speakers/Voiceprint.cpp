#include "CorvanelCore/Speakers/Voiceprint.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace corvanel {
namespace {

constexpr float smallestNorm = 1e-6f;

float dot(std::span<const float> a, std::span<const float> b) {
    float sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += a[i] * b[i];
    return sum;
}

float norm(std::span<const float> v) {
    return std::sqrt(dot(v, v));
}

// The double whose shortest text is the shortest text of the float, so the file carries "0.1" rather
// than the float's exact binary value "0.10000000149011612".
double jsonFloat(float value) {
    if (!std::isfinite(value))
        return value; // the writer refuses it
    char buffer[32];
    auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    double widened = value;
    std::from_chars(buffer, written.ptr, widened);
    return widened;
}

} // namespace

std::optional<float> Voiceprint::distance(const Voiceprint& other) const {
    if (model != other.model || vector.empty() || vector.size() != other.vector.size())
        return std::nullopt;
    return 1.0f - dot(vector, other.vector);
}

std::optional<Voiceprint> Voiceprint::average(std::span<const Piece> pieces, std::string_view model) {
    std::size_t dimension = 0;
    for (const Piece& piece : pieces) {
        if (!piece.vector.empty()) {
            dimension = piece.vector.size();
            break;
        }
    }
    if (dimension == 0)
        return std::nullopt;

    std::vector<float> sum(dimension, 0.0f);
    double total = 0;
    for (const Piece& piece : pieces) {
        if (piece.vector.size() != dimension || !(piece.seconds > 0))
            continue;
        bool finite = true;
        for (float element : piece.vector)
            finite = finite && std::isfinite(element);
        if (!finite)
            continue;
        float length = norm(piece.vector);
        if (!(length > smallestNorm))
            continue;
        float weight = static_cast<float>(piece.seconds) / length;
        for (std::size_t i = 0; i < dimension; ++i)
            sum[i] += piece.vector[i] * weight;
        total += piece.seconds;
    }
    float length = norm(sum);
    if (!(total > 0) || !(length > smallestNorm))
        return std::nullopt;
    for (float& element : sum)
        element /= length;
    return Voiceprint{std::string(model), std::move(sum), total};
}

JsonValue Voiceprint::json() const {
    JsonValue elements = JsonValue::array();
    for (float element : vector)
        elements.push_back(jsonFloat(element));
    JsonValue value = JsonValue::object();
    value["model"] = model;
    value["vector"] = std::move(elements);
    value["speech"] = speech;
    return value;
}

Voiceprint Voiceprint::fromJson(const JsonValue& value, const std::string& where) {
    JsonObject object(value, where);
    Voiceprint voiceprint;
    voiceprint.model = object.string("model");
    const JsonValue& elements = object.array("vector");
    voiceprint.vector.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
        std::string path = object.pathOf("vector") + "[" + std::to_string(i) + "]";
        double element = JsonObject::numberValue(elements[i], path);
        if (std::fabs(element) > std::numeric_limits<float>::max()) {
            throw DecodingError(DecodingError::Code::dataCorrupted,
                                "The data couldn’t be read because it isn’t in the correct format. (" + path +
                                    ": the number does not fit in a 32-bit float)");
        }
        voiceprint.vector.push_back(static_cast<float>(element));
    }
    voiceprint.speech = object.number("speech");
    return voiceprint;
}

JsonValue voiceprintsJson(const VoiceprintMap& voiceprints) {
    JsonValue value = JsonValue::object();
    for (const auto& [speaker, voiceprint] : voiceprints)
        value[speaker.rawValue] = voiceprint.json();
    return value;
}

VoiceprintMap voiceprintsFromJson(const JsonValue& value, const std::string& where) {
    JsonObject object(value, where);
    VoiceprintMap voiceprints;
    for (auto it = value.begin(); it != value.end(); ++it)
        voiceprints.emplace(SpeakerID{it.key()},
                            Voiceprint::fromJson(it.value(), object.pathOf(it.key().c_str())));
    return voiceprints;
}

} // namespace corvanel
