#include "Corvanel/Prompts/PromptChime.h"

#include "CorvanelCore/Foundation/ThreadGuard.h"
#include "Platform/Audio/SoundOutput.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace corvanel {

namespace {

std::uint32_t little32(const char* bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}
std::uint16_t little16(const char* bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

} // namespace

PromptChime::PromptChime(QDBusConnection bus, std::function<std::shared_ptr<platform::SoundOutput>()> output,
                         QObject* parent)
    : QObject(parent), bus_(std::move(bus)), output_(std::move(output)) {}

PromptChime::~PromptChime() = default;

const char* PromptChime::resource(Sound sound) {
    return sound == Sound::start ? ":/sounds/prompt-start.wav" : ":/sounds/prompt-end.wav";
}

std::optional<PromptChime::Samples> PromptChime::decodedWav(const QByteArray& file) {
    const char* data = file.constData();
    const auto size = static_cast<std::size_t>(file.size());
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return std::nullopt;
    std::uint16_t channels = 0;
    std::uint16_t bits = 0;
    std::uint32_t rate = 0;
    bool pcm = false;
    for (std::size_t at = 12; at + 8 <= size;) {
        const std::uint32_t length = little32(data + at + 4);
        const std::size_t body = at + 8;
        if (length > size - body)
            return std::nullopt;
        if (std::memcmp(data + at, "fmt ", 4) == 0 && length >= 16) {
            pcm = little16(data + body) == 1;
            channels = little16(data + body + 2);
            rate = little32(data + body + 4);
            bits = little16(data + body + 14);
        } else if (std::memcmp(data + at, "data", 4) == 0) {
            if (!pcm || bits != 16 || channels == 0 || rate == 0)
                return std::nullopt;
            Samples samples;
            samples.sampleRate = rate;
            const std::size_t frameBytes = 2u * channels;
            for (std::size_t frame = body; frame + frameBytes <= body + length; frame += frameBytes)
                samples.frames.push_back(static_cast<std::int16_t>(little16(data + frame)) / 32768.0f);
            return samples;
        }
        at = body + length + (length & 1);
    }
    return std::nullopt;
}

const PromptChime::Samples* PromptChime::samples(Sound sound) {
    auto found = cache_.find(sound);
    if (found == cache_.end()) {
        std::shared_ptr<const Samples> loaded;
        QFile file(QString::fromLatin1(resource(sound)));
        if (file.open(QIODevice::ReadOnly))
            if (auto decoded = decodedWav(file.readAll()))
                loaded = std::make_shared<const Samples>(std::move(*decoded));
        found = cache_.emplace(sound, loaded).first;
    }
    return found->second.get();
}

void PromptChime::play(Sound sound) {
    QDBusMessage read = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    read << QString::fromLatin1(soundsNamespace) << QString::fromLatin1(eventSoundsKey);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, sound](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *call;
        if (!reply.isError()) {
            QVariant value = reply.argumentAt(0);
            // The portal's Read wraps the value in a second variant.
            for (int depth = 0; depth < 3 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
                value = qvariant_cast<QDBusVariant>(value).variant();
            if (value.metaType() == QMetaType::fromType<bool>() && !value.toBool()) {
                emit finished(false);
                return;
            }
        }
        start(sound);
    });
}

void PromptChime::start(Sound sound) {
    const Samples* loaded = samples(sound);
    if (!loaded || loaded->frames.empty())
        return;
    // A chime that still plays stops for the new one.
    playing_ = {};
    std::shared_ptr<const Samples> held = cache_[sound];
    // The thread is joined before the chime goes, so it may post back to it.
    playing_ = std::jthread(ThreadGuard::guarded("prompts", [this, held,
                                                             output = output_](std::stop_token stop) {
        bool played = false;
        try {
            std::shared_ptr<platform::SoundOutput> server = output ? output() : nullptr;
            if (server) {
                struct Progress {
                    std::mutex mutex;
                    std::condition_variable changed;
                    bool written = false;
                    bool ended = false;
                };
                auto progress = std::make_shared<Progress>();
                platform::PlaybackHandlers handlers;
                handlers.onWrite = [held, progress](float* into, std::size_t frames, std::uint64_t first) {
                    const std::size_t total = held->frames.size();
                    if (first >= total) {
                        std::lock_guard lock(progress->mutex);
                        progress->written = true;
                        progress->changed.notify_all();
                        return std::size_t{0};
                    }
                    const std::size_t count = std::min<std::size_t>(frames, total - first);
                    for (std::size_t i = 0; i < count; ++i)
                        into[i] = held->frames[first + i] * static_cast<float>(volume);
                    return count;
                };
                handlers.onEnded = [progress](bool) {
                    std::lock_guard lock(progress->mutex);
                    progress->ended = true;
                    progress->changed.notify_all();
                };
                auto stream = server->startPlayback(platform::AudioFormat::float32(held->sampleRate, 1, true), 0.1,
                                                    std::move(handlers));
                played = true;
                const auto length = std::chrono::duration<double>(held->frames.size() / held->sampleRate);
                std::stop_callback wake(stop, [progress] {
                    std::lock_guard lock(progress->mutex);
                    progress->changed.notify_all();
                });
                std::unique_lock lock(progress->mutex);
                progress->changed.wait_for(lock, std::chrono::duration_cast<std::chrono::milliseconds>(length) +
                                                     std::chrono::seconds(2),
                                           [&] { return progress->written || progress->ended || stop.stop_requested(); });
                lock.unlock();
                if (!stop.stop_requested())
                    std::this_thread::sleep_for(std::chrono::duration<double>(stream->latency()));
                stream->stop();
            }
        } catch (const std::exception&) {
            // No sound server: the prompt shows without its chime.
        }
        QMetaObject::invokeMethod(this, [this, played] { emit finished(played); }, Qt::QueuedConnection);
    }));
}

} // namespace corvanel
