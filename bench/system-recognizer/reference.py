# Debian's pocketsphinx_continuous on the same file: the real-time factor over the whole file, and the
# chunk-to-final latency over its first seconds fed in real time through a pipe, 100 ms at a time, each
# line's latency from the chunk holding its last word to the line's output.
#
#     reference.py FILE.wav [paced seconds]   prints "reference rtf R latency L"
import subprocess, sys, threading, time, wave

path, paced = sys.argv[1], float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
with wave.open(path) as w:
    frames = w.getnframes()
    duration = frames / w.getframerate()
    pcm = w.readframes(frames)
with open(path, "rb") as f:
    header = f.read(44)

cli = ["pocketsphinx_continuous", "-logfn", "/dev/null"]
start = time.monotonic()
subprocess.run(cli + ["-infile", path], stdout=subprocess.DEVNULL, check=True)
rtf = (time.monotonic() - start) / duration

chunk = 1600 * 2
limit = min(len(pcm), int(paced * 16000) * 2)
process = subprocess.Popen(["stdbuf", "-oL"] + cli + ["-infile", "/dev/stdin", "-time", "yes"],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE)
origin = None

def feed():
    global origin
    process.stdin.write(header)
    process.stdin.flush()
    origin = time.monotonic()
    for at in range(0, limit, chunk):
        due = origin + (at + chunk) / 32000
        time.sleep(max(0, due - time.monotonic()))
        process.stdin.write(pcm[at : at + chunk])
        process.stdin.flush()
    process.stdin.close()

feeder = threading.Thread(target=feed)
feeder.start()
latencies = []
group = None  # [arrival of the line, end of its last real word]

def close(group):
    if group and group[1] is not None:
        chunk_end = -(-group[1] * 16000 // 1600) * 1600 / 16000
        if chunk_end * 32000 <= limit:
            latencies.append(group[0] - chunk_end)

# Each line is printed first, then its words with their times ("word start end probability").
for raw in process.stdout:
    line = raw.decode("utf-8", "replace")
    arrived = time.monotonic() - origin
    parts = line.split()
    if len(parts) == 4 and parts[1].replace(".", "", 1).isdigit():
        if group is not None and not parts[0].startswith(("<", "[")):
            group[1] = float(parts[2])
        continue
    close(group)
    group = [arrived, None]
close(group)
feeder.join()
process.wait()
latencies.sort()
median = latencies[len(latencies) // 2] if latencies else 0
print(f"reference rtf {rtf:.4f} latency {median:.3f} ({len(latencies)} lines paced)")
