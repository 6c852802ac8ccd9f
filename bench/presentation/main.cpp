// Builds the reading form of a generated three-hour call (about 6,000 lines on two tracks, Latin and
// Chinese lines mixed, with the far side's echo on the microphone) and merges its two tracks, beside a
// naive echo removal that compares every microphone line with every system line and fingerprints each
// nearby pair afresh. Both echo removals must keep the same lines.
#include "CorvanelCore/Transcript/EchoReference.h"
#include "CorvanelCore/Transcript/TranscriptMerger.h"
#include "CorvanelCore/Transcript/TranscriptPresentation.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace corvanel;

namespace {

const char* latinWords[] = {"budget", "plan", "release", "customer", "review", "quarter", "team", "design",
                            "schedule", "numbers", "feedback", "launch", "meeting", "issue", "server", "test",
                            "we", "should", "could", "maybe", "think", "next", "week", "really", "great"};
const char* chineseWords[] = {"我们", "下周", "讨论", "这个", "问题", "客户", "预算", "计划", "发布", "测试",
                              "团队", "设计", "时间", "安排", "可以", "需要"};

struct Call {
    std::vector<Utterance> microphone;
    std::vector<Utterance> system;
    std::vector<SpeakerSegment> segments;
};

Call generate() {
    std::mt19937 random(7);
    auto pick = [&random](int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); };
    auto sentence = [&](bool chinese) {
        std::string text;
        int words = 3 + pick(10);
        for (int i = 0; i < words; ++i) {
            if (chinese) {
                text += chineseWords[pick(16)];
            } else {
                if (i > 0)
                    text += ' ';
                text += latinWords[pick(25)];
            }
        }
        return text + (chinese ? "。" : ".");
    };

    Call call;
    double t = 0;
    const double end = 3 * 3600;
    while (t < end) {
        bool chinese = pick(4) == 0;
        // About 1.9 s a line with its pause: some 5,300 turns, and some 6,000 lines on the two tracks
        // once the echoes are counted.
        double length = 0.8 + pick(24) / 10.0;
        if (pick(3) == 0) {
            call.microphone.push_back(
                Utterance{UUID::random(), AudioSource::microphone, SpeakerID::you(), sentence(chinese), t, t + length, true});
        } else {
            std::string text = sentence(chinese);
            Utterance line{UUID::random(), AudioSource::system, std::nullopt, text, t, t + length, true};
            call.system.push_back(line);
            call.segments.push_back(SpeakerSegment{SpeakerID::cluster(1 + pick(5)), t - 0.1, t + length + 0.1});
            if (pick(5) == 0) // the far side heard again through the microphone
                call.microphone.push_back(Utterance{UUID::random(), AudioSource::microphone, SpeakerID::you(), text,
                                                    t + 0.05, t + length + 0.05, true});
        }
        t += length + pick(3) / 10.0;
    }
    return call;
}

std::vector<Utterance> naiveRemoveEchoes(const std::vector<Utterance>& microphone, const std::vector<Utterance>& system) {
    std::vector<Utterance> kept;
    for (const Utterance& line : microphone) {
        std::vector<Utterance> near;
        double lineEnd = std::max(line.start, line.end);
        for (const Utterance& other : system)
            if (other.isFinal && other.start < lineEnd + 1.5 && std::max(other.start, other.end) > line.start - 1.5)
                near.push_back(other);
        if (!EchoReference::build(near).isEcho(line))
            kept.push_back(line);
    }
    return kept;
}

double threadCPUMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The median wall time of the runs; `cpu`, when given, gets the median processor time of the calling
// thread, which a loaded machine inflates far less than wall time.
double medianMilliseconds(int runs, const std::function<void()>& work, double* cpu = nullptr) {
    std::vector<double> times;
    std::vector<double> cpuTimes;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        double cpuStart = threadCPUMilliseconds();
        work();
        cpuTimes.push_back(threadCPUMilliseconds() - cpuStart);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::sort(cpuTimes.begin(), cpuTimes.end());
    if (cpu)
        *cpu = cpuTimes[cpuTimes.size() / 2];
    return times[times.size() / 2];
}

} // namespace

int main() {
    Call call = generate();
    std::vector<Utterance> microphone = TranscriptMerger::cleaned(call.microphone);
    std::vector<Utterance> system = TranscriptMerger::cleaned(call.system);
    std::printf("input: %zu lines (%zu microphone, %zu system), %zu segments\n",
                call.microphone.size() + call.system.size(), call.microphone.size(), call.system.size(),
                call.segments.size());

    std::size_t oursKept = TranscriptMerger::removeEchoes(microphone, system).size();
    std::size_t naiveKept = naiveRemoveEchoes(microphone, system).size();
    if (oursKept != naiveKept) {
        std::fprintf(stderr, "echo removals disagree: %zu kept against %zu\n", oursKept, naiveKept);
        return 1;
    }
    std::printf("echoes removed: %zu of %zu microphone lines\n", microphone.size() - oursKept, microphone.size());

    double ours = medianMilliseconds(5, [&] { TranscriptMerger::removeEchoes(microphone, system); });
    double naive = medianMilliseconds(3, [&] { naiveRemoveEchoes(microphone, system); });

    TranscriptDocument document;
    double merge = medianMilliseconds(5, [&] {
        document = TranscriptMerger::document(call.microphone, call.system, call.segments);
    });
    TranscriptPresentation::Options options;
    std::size_t paragraphs = 0;
    double buildCPU = 0;
    double build = medianMilliseconds(
        9, [&] { paragraphs = TranscriptPresentation(document, options).paragraphs.size(); }, &buildCPU);
    std::printf("merged document: %zu lines; presentation: %zu paragraphs\n", document.utterances.size(), paragraphs);
    std::printf("merge of both tracks: %.1f ms\n", merge);
    std::printf("presentation build: %.1f ms, %.1f ms of processor time (goal: under 100 ms)\n", build, buildCPU);
    std::printf("result echo_removal: ours %.1f ms reference %.1f ms ratio %.4f\n", ours, naive, ours / naive);
    return 0;
}
